/*
 * Allocates the default-valued records of a batch export up front, so every accessor returns a
 * non-null pointer from construction on.
 */
#include "widgets/dialogs/hybrid_batch_export_params.h"

// The members are const, so this list is the only place where a record can be attached.
HybridBatchExportParams::HybridBatchExportParams()
    : pano_video_(std::make_shared<PanoVideoExportParams>()),
      pano_photo_(std::make_shared<PanoPhotoExportParams>()),
      single_lens_video_(std::make_shared<SingleLensVideoExportParams>()),
      single_lens_photo_(std::make_shared<SingleLensPhotoExportParams>()),
      vr180_video_(std::make_shared<VR180VideoExportParams>()),
      vr180_photo_(std::make_shared<VR180PhotoExportParams>()),
      wide_angle_video_(std::make_shared<SingleLensVideoExportParams>()),
      wide_angle_photo_(std::make_shared<SingleLensPhotoExportParams>()),
      vortra_clip_(std::make_shared<VortraClipExportParams>()) {}

HybridBatchExportParams::~HybridBatchExportParams() = default;
