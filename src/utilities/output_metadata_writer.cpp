/*
 * Carries the metadata of a source photo over to an exported picture and stamps screenshots with
 * fresh tags. CopyImageMetadata() opens both files, then changes the target's tags in memory in a
 * fixed order: Exif, position, panorama. WriteScreenshotMetadata() does the same with basic tags.
 * The file on disk changes only at the final writeMetadata(). Errors thrown by exiv2 are caught
 * and reported as false or an empty result.
 */
#include "utilities/output_metadata_writer.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <exiv2/exiv2.hpp>

#include <QCoreApplication>
#include <QDateTime>

#include "Source/ImageAsset.h"
#include "utilities/build_info.h"

namespace atelier {
namespace util {
namespace {

const char kDefaultModel[] = "Korvani Camera";
const char kMappedModel[] = "Korvani Kestra Q";
// In lower case because GetExifModelName() lowers the model before searching for it.
const char kMappedWord[] = "kestra7";
const char kMaker[] = ATELIER_MAKER_NAME;

// Source tags an output never takes over.
const char* const kExcludedTags[] = {"XResolution", "YResolution", "ResolutionUnit", "JPEGInterchangeFormat",
                                     "JPEGInterchangeFormatLength", "MakerNote", "GPSLatitudeRef", "GPSLatitude",
                                     "GPSLongitudeRef", "GPSLongitude", "GPSAltitude", "GPSTag", "UserComment",
                                     "0x9286", "0x927c"};

// Compares the bare tag name, so a listed tag is excluded in whichever Exif group it occurs.
bool Excluded(const std::string& name) {
  for (const char* tag : kExcludedTags) {
    if (name == tag) return true;
  }
  return false;
}

std::string Software() {
  return QCoreApplication::applicationName().toStdString() + " " + build_info::kVersion;
}

// exiv2's XMP parser must be set up once before threads use it.
void PrepareExiv2() {
  static std::once_flag once;
  std::call_once(once, [] { Exiv2::XmpParser::initialize(); });
}

// The file opened and read, or null on any exiv2 error.
Exiv2::Image::AutoPtr Open(const std::string& path) {
  PrepareExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    if (!image.get()) return Exiv2::Image::AutoPtr();
    // Needed before any change: writeMetadata() replaces the file's metadata with what the image
    // object holds, so tags that weren't read would be lost. It also fills in the pixel size used
    // for the panorama tags.
    image->readMetadata();
    return image;
  } catch (const std::exception&) {
    return Exiv2::Image::AutoPtr();
  }
}

}  // namespace

std::optional<OutputMetadataWriter::Position> OutputMetadataWriter::PositionOfRecord(const unsigned char* data,
                                                                                     size_t size) {
  // A short record is no position: writing one would place the photo at
  // 0 S, 0 W, below sea level.
  if (!data || size < 24) return std::nullopt;
  double values[3];
  std::memcpy(values, data, sizeof values);
  return Position{values[0], values[1], values[2]};
}

// Gives degrees, minutes and tenths of a second as Exif rationals: 48.8584 leaves 51.504 minutes,
// then 302.4 tenths, so "48/1 51/1 302/10". Truncating instead of rounding keeps the seconds from
// reaching 60. The sign is dropped here, and the caller writes it as N/S or E/W.
std::string OutputMetadataWriter::DegreesText(double degrees) {
  const double a = std::fabs(degrees);
  const int whole = static_cast<int>(a);
  const double minutes = (a - whole) * 60.0;
  const int whole_minutes = static_cast<int>(minutes);
  const int tenths = static_cast<int>((minutes - whole_minutes) * 60.0 * 10.0);
  return std::to_string(whole) + "/1 " + std::to_string(whole_minutes) + "/1 " + std::to_string(tenths) + "/10";
}

// Leaves the text untouched when it returns false. ExifKey throws on a key it doesn't know, which
// ends as false too.
bool OutputMetadataWriter::ReadExifTag(const char* key, std::string* text, Exiv2::Image* image) {
  if (!key || !image || image->exifData().empty()) return false;
  try {
    Exiv2::ExifData& exif = image->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) return false;
    *text = it->toString();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Any model read from the file comes back in lower case, with one exception: a model containing
// the mapped word becomes the fixed display name. Without a model tag the default name is returned
// with its capitals.
std::string OutputMetadataWriter::GetExifModelName(Exiv2::Image* image) {
  std::string model = kDefaultModel;
  std::string text;
  if (image && ReadExifTag("Exif.Image.Model", &text, image)) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    model = text;
  }
  return model.find(kMappedWord) != std::string::npos ? kMappedModel : model;
}

void OutputMetadataWriter::CopyExifTags(Exiv2::Image* source, Exiv2::Image* target) {
  if (!source || !target) return;
  Exiv2::ExifData& out = target->exifData();
  if (target->mimeType() != "image/jpeg") {
    // A TIFF-based picture (an exported DNG) keeps its own first directory,
    // which describes its image data: only the camera's identity, the
    // Exif directory and the time are taken from the source.
    for (const Exiv2::Exifdatum& datum : source->exifData()) {
      const std::string key = datum.key();
      const bool identity = key == "Exif.Image.Make" || key == "Exif.Image.DateTime" || key == "Exif.Image.Artist" ||
                            key == "Exif.Image.Copyright";
      if ((datum.groupName() == "Photo" || identity) && !Excluded(datum.tagName())) out[key] = datum.value();
    }
    // Set after the loop, so the adjusted name is what stays in the target.
    out["Exif.Image.Model"] = GetExifModelName(source);
    return;
  }
  // A JPEG target starts empty, so its Exif data comes from the source and the lines below.
  // Position tags must therefore be written after this method.
  out.clear();
  for (const Exiv2::Exifdatum& datum : source->exifData()) {
    if (!Excluded(datum.tagName())) out.add(datum);
  }
  // The user comment and maker note are present and empty. exiv2 leaves out
  // values of no bytes and tags of these numbers in the first directory, so
  // the maker note is one NUL byte in the Exif directory, where readers
  // look for it.
  out["Exif.Photo.UserComment"] = "";
  out["Exif.Image.0x9286"] = "";
  out["Exif.Image.0x927c"] = "";
  const Exiv2::byte nul = 0;
  Exiv2::DataValue note(&nul, 1, Exiv2::invalidByteOrder, Exiv2::undefined);
  out["Exif.Photo.MakerNote"] = note;
  // Assigning through the key replaces the model copied in the loop instead of adding a second
  // one.
  out["Exif.Image.Model"] = GetExifModelName(source);
}

void OutputMetadataWriter::CopyGpsTags(const std::string& source_path, Exiv2::Image* source, Exiv2::Image* target) {
  if (!source || !target || source_path.empty()) return;
  std::optional<Position> position;
  zetrender::ImageAsset asset(source_path);
  // The trailer's position record takes precedence over the source's Exif position. The Exif tags
  // are read only when there is no complete record.
  if (asset.Parse(285) && asset.HasMetadata("gps", zetrender::kAssetTrailer)) {
    const extra_info::MetadataValue& record = asset.GetExtraMetadata("gps");
    position = PositionOfRecord(record.data(), record.size());
  }
  Exiv2::ExifData& out = target->exifData();
  if (position) {
    out["Exif.GPSInfo.GPSLatitude"] = DegreesText(position->latitude);
    out["Exif.GPSInfo.GPSLatitudeRef"] = position->latitude > 0 ? "N" : "S";
    out["Exif.GPSInfo.GPSLongitude"] = DegreesText(position->longitude);
    out["Exif.GPSInfo.GPSLongitudeRef"] = position->longitude > 0 ? "E" : "W";
    // Altitude is stored as a magnitude in tenths of a metre, with the side of sea level in the
    // reference tag: -12.34 gives "123/10" and reference "1".
    out["Exif.GPSInfo.GPSAltitude"] = std::to_string(static_cast<int>(std::fabs(position->altitude) * 10)) + "/10";
    out["Exif.GPSInfo.GPSAltitudeRef"] = position->altitude > 0 ? "0" : "1";
    return;
  }
  // For this model the Exif position isn't used as a substitute, so without a record no position
  // is copied.
  if (GetExifModelName(source) == kMappedModel) return;
  for (const char* key : {"Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSAltitude",
                          "Exif.GPSInfo.GPSLatitudeRef", "Exif.GPSInfo.GPSLongitudeRef",
                          "Exif.GPSInfo.GPSAltitudeRef"}) {
    std::string text;
    // Tags the source lacks are skipped, leaving whatever the target already has for them.
    if (ReadExifTag(key, &text, source)) out[key] = text;
  }
}

void OutputMetadataWriter::WriteGPanoTags(Exiv2::Image* image) {
  if (!image) return;
  const int w = image->pixelWidth(), h = image->pixelHeight();
  // The longer side is taken as the panorama's width: both 7680x3840 and 3840x7680 give 7680 by
  // 3840. Cropped and full sizes are equal with offsets of 0, which declares the picture a
  // complete panorama.
  const std::string large = std::to_string(std::max(w, h)), small = std::to_string(std::min(w, h));
  Exiv2::XmpData& xmp = image->xmpData();
  xmp["Xmp.GPano.UsePanoramaViewer"] = "True";
  xmp["Xmp.GPano.ProjectionType"] = "equirectangular";
  xmp["Xmp.GPano.CroppedAreaImageWidthPixels"] = large;
  xmp["Xmp.GPano.CroppedAreaImageHeightPixels"] = small;
  xmp["Xmp.GPano.FullPanoWidthPixels"] = large;
  xmp["Xmp.GPano.FullPanoHeightPixels"] = small;
  xmp["Xmp.GPano.CroppedAreaLeftPixels"] = "0";
  xmp["Xmp.GPano.CroppedAreaTopPixels"] = "0";
  xmp["Xmp.GPano.InitialViewVerticalFOVDegrees"] = "95";
  // Read from this same image, so its Exif model must be set before this method is called.
  xmp["Xmp.GPano.CaptureSoftware"] = GetExifModelName(image);
  xmp["Xmp.GPano.StitchingSoftware"] = Software();
  xmp["Xmp.GPano.InitialHorizontalFOVDegrees"] = "100";
}

void OutputMetadataWriter::WriteBasicExif(Exiv2::Image* image) {
  if (!image) return;
  Exiv2::ExifData& exif = image->exifData();
  exif["Exif.Image.Make"] = kMaker;
  exif["Exif.Image.Model"] = kDefaultModel;
  exif["Exif.Image.Software"] = Software();
  exif["Exif.Image.DateTime"] =
      QDateTime::currentDateTime().toString("yyyy:MM:dd HH:mm:ss").toLocal8Bit().toStdString();
}

bool OutputMetadataWriter::CopyImageMetadata(const std::string& source, const std::string& target,
                                             bool write_panorama_tags) {
  if (source.empty() || target.empty()) return false;
  Exiv2::Image::AutoPtr in = Open(source);
  if (!in.get()) return false;
  Exiv2::Image::AutoPtr out = Open(target);
  if (!out.get()) return false;
  try {
    // The order matters: CopyExifTags() clears a JPEG target's Exif data, which would wipe a
    // position written earlier, and WriteGPanoTags() reads the model it sets.
    CopyExifTags(in.get(), out.get());
    CopyGpsTags(source, in.get(), out.get());
    if (write_panorama_tags) WriteGPanoTags(out.get());
    out->writeMetadata();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool OutputMetadataWriter::WriteScreenshotMetadata(const std::string& path) {
  Exiv2::Image::AutoPtr image = Open(path);
  if (!image.get()) return false;
  try {
    WriteBasicExif(image.get());
    // Exactly 2:1, such as 4096x2048, is taken as a full panorama. Other shapes get the basic tags
    // alone.
    if (image->pixelWidth() == 2 * image->pixelHeight()) WriteGPanoTags(image.get());
    image->writeMetadata();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string OutputMetadataWriter::ReadExifModel(const std::string& path) {
  if (path.empty()) return "";
  Exiv2::Image::AutoPtr image = Open(path);
  // Empty means the file couldn't be read. A readable file without a model tag gives the default
  // name instead.
  if (!image.get()) return "";
  return GetExifModelName(image.get());
}

}  // namespace util
}  // namespace atelier
