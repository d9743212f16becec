#pragma once

// Camera metadata in the image files the application writes: the source
// photo's Exif and GPS in exported photos (and, when asked, the GPano tags
// of a 360-degree panorama), fixed Exif tags in screenshots, and a photo's
// model name. Every exiv2 error makes an operation fail quietly; a failed
// operation leaves the file untouched.
//
//   OutputMetadataWriter::CopyImageMetadata(source, exported, true);
//   OutputMetadataWriter::WriteScreenshotMetadata(png_or_jpeg);

#include <optional>
#include <string>

namespace Exiv2 {
class Image;
}

namespace atelier {
namespace util {

class OutputMetadataWriter {
 public:
  struct Position {
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
    double altitude = 0;   // metres
  };

  static bool CopyImageMetadata(const std::string& source, const std::string& target, bool write_panorama_tags);
  static bool WriteScreenshotMetadata(const std::string& path);
  // The photo's model name as GetExifModelName gives it; empty when the
  // file cannot be read.
  static std::string ReadExifModel(const std::string& path);

  static void CopyExifTags(Exiv2::Image* source, Exiv2::Image* target);
  static void CopyGpsTags(const std::string& source_path, Exiv2::Image* source, Exiv2::Image* target);
  static void WriteGPanoTags(Exiv2::Image* image);
  static void WriteBasicExif(Exiv2::Image* image);
  // "Korvani Camera" without a model tag; "Korvani Kestra Q" for a model
  // naming the kestra7; else the model in lower case.
  static std::string GetExifModelName(Exiv2::Image* image);
  static bool ReadExifTag(const char* key, std::string* text, Exiv2::Image* image);

  // The position in a trailer "gps" record (three little-endian doubles);
  // none when the record is shorter than 24 bytes.
  static std::optional<Position> PositionOfRecord(const unsigned char* data, size_t size);
  // "<deg>/1 <min>/1 <tenths of seconds>/10" of |degrees|, each truncated.
  static std::string DegreesText(double degrees);
};

}  // namespace util
}  // namespace atelier
