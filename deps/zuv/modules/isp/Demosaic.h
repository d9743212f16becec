#pragma once

// Demosaicing of 16-bit Bayer mosaics by ratio corrected demosaicing (RCD),
// the inverse (re-mosaicing a colour image), and (from its own header)
// defect-pixel correction.
//
//   auto d = zuv::isp::Demosaic::Create(zuv::isp::kRGGB, 4095.f, 0, 0);
//   cv::Mat bgr;                              // made CV_16UC3 when empty
//   d->Exec(mosaic, bgr);
//   cv::Mat back(bgr.size(), CV_16UC1);
//   d->Mosaic(bgr, back);                     // back == mosaic
//
// The kind of the images picks the backend: cv::Mat on the CPU (row chunks
// on the facade's own workers, one per processor thread), cv::UMat with OpenCL,
// cv::cuda::GpuMat with CUDA (pre-allocated images; without a driver -1
// and "cuda error: ..."). Input and output must be of one kind.
//
// Samples are divided by the white level (65535 when it is 0, with one
// warning a facade) and the result multiplied by it: own samples come
// back unchanged, interpolated values lie in [0, white level]. Colour
// images are B, G, R; R, G, B for pixel format 1.
//
// Statuses: -10 for images the call cannot use ("Unknown input data type,
// or input out type not matching. ", "input must be CV_16UC1", "output must
// be CV_16UC3 with same size as input", "output not pre-allocated"), -1
// after a failed kernel; the output is then left as it was. Callers may
// ignore them.

#include <memory>

#include <opencv2/core.hpp>

#include "isp/defect_pixel_correction/defect_pixel_correction.h"
#include "llog/status.h"

namespace zuv {
namespace isp {

// Colour filter layouts by raw type code (those of zuv::RawType), named by
// the colours of the top-left 2 x 2 cell read row by row.
enum RawType : int { kGRBG = 0, kRGGB = 1, kBGGR = 2, kGBRG = 3 };

class DemosaicImpl;

class Demosaic {
 public:
  // Algorithm 0 (RCD) only; any other logs "not implemented yet." and gives
  // an empty pointer. A raw type outside 0..3 treats every site as red.
  static std::shared_ptr<Demosaic> Create(int rawType, float whiteLevel, int algorithm, int pixelFormat);

  // One call on a host mosaic with a demosaic of its own, 500 rows at a
  // time (each with 6 rows of context), into `dst` (made CV_16UC3 of the
  // mosaic's size unless it is). -2 "not implemented yet." for another
  // algorithm or a mosaic that is not a cv::Mat.
  static Status DemosaicOnce(cv::InputArray src, cv::OutputArray dst, int rawType, float whiteLevel, int algorithm,
                             int pixelFormat);
  // The bands of DemosaicOnce with this object: a caller that demosaics
  // frame after frame keeps the object and its working images.
  Status ExecInBands(const cv::Mat& mosaic, cv::OutputArray dst);

  // One-channel mosaic (at least 2 x 2) -> CV_16UC3 colour image of its
  // size; an empty output is created.
  Status Exec(cv::InputArray in, cv::OutputArray out);
  // CV_16UC3 colour image (B, G, R) -> the CV_16UC1 mosaic `out`, which
  // must exist with the image's size.
  Status Mosaic(cv::InputArray in, cv::OutputArray out);

  void SetWhiteLevel(float whiteLevel);
  void SetRawType(int rawType);
  int rawType() const;
  float whiteLevel() const;

  ~Demosaic();

 private:
  Demosaic();
  std::shared_ptr<DemosaicImpl> impl_;
  cv::Mat band_;  // one band's colour in ExecInBands, kept while bands keep their height
};

}  // namespace isp
}  // namespace zuv
