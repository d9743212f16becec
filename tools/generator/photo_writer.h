#pragma once

// Photo files of the generator: JPEG (TurboJPEG) with Exif and XMP written
// through Exiv2.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace korv {

struct PhotoSpec {
  cv::Mat picture;             // BGR
  std::string camera_model;    // Exif.Image.Model unless model_tag is set
  std::string model_tag;       // legacy: offset (or its Base64) in the model tag
  std::vector<uint8_t> maker_note;  // legacy: Exif.Photo.MakerNote
  std::string tag_927c;        // legacy: Exif.Image.0x927c
  bool equirectangular = false;  // Xmp.GPano tags of a plain panorama
  int orientation = 1;           // Exif.Image.Orientation, 1..8 (pixels stay as given)
};

bool EncodeJpeg(const cv::Mat& bgr, int quality, std::vector<uint8_t>* out);
bool WritePhotoFile(const std::string& path, const PhotoSpec& spec, std::string* error);

}  // namespace korv
