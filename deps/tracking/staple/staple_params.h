#pragma once

// Settings of the single-object tracker and of the models it drives.

#include <string>

namespace bva {

struct StapleParams {
  int fixed_area = 22500;  // area of the normalised background region
  double merge_factor = 0.3;  // weight of the colour response in the blend
  std::string merge_method = "const_factor";
  double inner_padding = 0.2;  // shrinks the foreground region inside the target
  int histogram_bins = 32;  // colour model: bins per channel
  double colour_learning_rate = 0.04;
  int cell_size = 4;  // cell of the response grid

  // Translation filter.
  std::string feature_type = "fhog";
  int filter_cell_size = 4;
  double filter_lambda = 0.001;
  double filter_learning_rate = 0.01;
  bool per_channel_denominator = false;
  double output_sigma_factor = 0.0625;  // width of the filter's Gaussian label

  // Scale estimator.
  bool scale_adaptation = true;
  int scale_cell_size = 4;
  double scale_learning_rate = 0.025;
  double scale_sigma_factor = 0.25;
  int scale_count = 33;
  double scale_model_factor = 1.0;
  double scale_step = 1.02;
  double scale_model_max_area = 512;
  double scale_lambda = 0.001;

  // Occlusion model.
  float occlusion_threshold = 1.0f;
  float occlusion_learning_rate = 0.2f;
  float occlusion_update_ratio = 0.5f;

  // Lost test.
  double lost_apce_threshold = 6.0;
  double lost_peak_threshold = 0.1;

  bool visualization = false;  // debug windows
};

}  // namespace bva
