/*
 * Answers metadata questions about a photo from its trailer and from its Exif and XMP tags. Parse
 * opens the trailer first and reads the tags when asked to, or when no trailer was found. While
 * reading the tags it also looks for an offset that older photos keep in Exif, and stores it in
 * legacyMetadata_. Later answers prefer extraInfoAsset_ and turn to legacyMetadata_ only when that
 * pointer is null. Close drops what was parsed but keeps the photo's bytes, so Parse can run
 * again.
 */
#include "Source/ImageAsset.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>

#include <exiv2/exiv2.hpp>

#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "extra_info/io_source.h"
#include "extra_info/serializer/tumi_v1_serializer.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

// One readMetadata call loads both kinds of tag, so their flags are set together.
constexpr uint32_t kExifRead = kAssetExif | kAssetXmp;

// Bytes come out little-endian whatever order the file uses: an orientation of 6 stored as a
// 16-bit value becomes 06 00. A negative size counts as empty.
std::vector<uint8_t> RawBytes(const Exiv2::Value& value) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(0L, value.size())));
  if (!bytes.empty()) value.copy(bytes.data(), Exiv2::littleEndian);
  return bytes;
}

// Whole-text decimal numbers joined by "_"; the list ends at the first
// piece that is no number.
std::vector<double> NumbersOf(const std::string& text) {
  std::vector<double> numbers;
  size_t start = 0;
  // Empty pieces are skipped and a partly numeric one ends the list: "1.5__2_3a_4" gives 1.5 and
  // 2. When the last piece is done, start becomes size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('_', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    if (!piece.empty()) {
      double v = 0;
      const auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
      if (r.ec != std::errc() || r.ptr != piece.data() + piece.size()) break;
      numbers.push_back(v);
    }
    start = end + 1;
  }
  return numbers;
}

}  // namespace

ImageAsset::ImageAsset(const std::string& path) : TrailerBackedAsset(ERROR), location_(path) {}

ImageAsset::ImageAsset(std::vector<uint8_t> bytes) : TrailerBackedAsset(ERROR), fileData_(std::move(bytes)) {}

ImageAsset::~ImageAsset() = default;

// Does nothing when bytes are already held. On failure fileData_ stays empty, because the bytes
// are read into a local vector and moved over only after the whole read succeeds.
bool ImageAsset::LoadFileData() {
  if (!fileData_.empty()) return true;
  std::unique_ptr<extra_info::IOSource> source;
  if (location_.IsHttp()) {
    source = std::make_unique<extra_info::HttpSource>(location_.text());
  } else {
    source = std::make_unique<extra_info::FileSource>(location_.GetPath());
  }
  int64_t size = 0;
  if (source->GetSize(&size) != 0 || size <= 0) return false;
  // Read takes its length as an int32_t, so a larger size could not be passed on.
  if (size > std::numeric_limits<int32_t>::max()) {
    LOG(ERROR) << "ImageAsset: " << size << " bytes are too many to hold";
    return false;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << "ImageAsset: cannot hold " << size << " bytes";
    return false;
  }
  if (source->Read(bytes.data(), static_cast<int32_t>(size), 0) != 0) {
    LOG(ERROR) << "ImageAsset: reading " << location_.text() << " failed";
    return false;
  }
  fileData_ = std::move(bytes);
  return true;
}

// --- Parsing ------------------------------------------------------------------

void ImageAsset::OpenTrailer() {
  if (fileData_.empty()) {
    extraInfoAsset_ = std::make_unique<ExtraInfoAsset>(GetPath());
  } else {
    extraInfoAsset_ = std::make_unique<ExtraInfoAsset>(fileData_, true);
  }
  // A null extraInfoAsset_ is how the other methods recognise a photo without a trailer, so an
  // asset that failed to parse must not stay.
  if (!extraInfoAsset_->Parse(kAssetTrailerParsedState)) extraInfoAsset_.reset();
}

// The trailer step must come first, since the second condition tests its outcome: asking for the
// trailer alone still reads Exif when none is found. A failed ReadExif leaves its flag clear, so a
// later call tries again.
bool ImageAsset::Parse(uint32_t flags) {
  if ((flags & kAssetTrailer) && !(flags_ & kAssetTrailer)) {
    OpenTrailer();
    flags_ |= kAssetTrailerParsedState;
  }
  if (((flags & kAssetExif) || !extraInfoAsset_) && !(flags_ & kAssetExif)) ReadExif();
  return true;
}

bool ImageAsset::ReadExif() {
  // Exiv2 reads no URLs here: a remote photo is read from its bytes.
  if (fileData_.empty() && location_.IsHttp()) LoadFileData();
  try {
    Exiv2::Image::AutoPtr image;
    if (!fileData_.empty()) {
      // Exiv2 reads this buffer in place, so fileData_ must stay unchanged for as long as
      // exifImage_ lives.
      image = Exiv2::ImageFactory::open(fileData_.data(), static_cast<long>(fileData_.size()));
    } else if (!GetPath().empty()) {
      image = Exiv2::ImageFactory::open(location_.GetPath());
    }
    if (!image.get()) return false;
    image->readMetadata();
    // Ownership moves only after readMetadata has succeeded, so a non-null exifImage_ has its tags
    // loaded.
    exifImage_.reset(image.release());
  } catch (const std::exception& e) {
    LOG(WARNING) << "image open failed... " << e.what();
    exifImage_.reset();
    return false;
  }
  // Set once exifImage_ is filled; OrientedSize dereferences the image on the strength of this
  // flag.
  flags_ |= kExifRead;
  if (!legacyMetadata_) {
    // The first tag that yields metadata wins, and the later ones are not looked at.
    if (!LegacyFromModel() && !LegacyFromMakerNote()) LegacyFromTag927c();
  }
  return true;
}

bool ImageAsset::LegacyFromModel() {
  Exiv2::ExifData& exif = exifImage_->exifData();
  auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Model"));
  if (it == exif.end()) return false;
  const std::string text = it->toString();
  extra_info::OffsetText decoded;
  // Plain offset text is kept as it stands and leaves cameraModel_ alone. Only the encoded form,
  // decoded below and rewritten as text, also sets the model.
  if (extra_info::IsOffsetText(text)) {
    legacyMetadata_ = std::make_unique<extra_info::MetadataContainer>();
    legacyMetadata_->Set("offset", extra_info::MetadataValue(text));
    return true;
  }
  if (extra_info::DecodeOffsetText(text, &decoded)) {
    legacyMetadata_ = std::make_unique<extra_info::MetadataContainer>();
    legacyMetadata_->Set("offset", extra_info::MetadataValue(extra_info::OffsetToText(decoded, 3)));
    cameraModel_ = kCameraModelDuo;
    return true;
  }
  return false;
}

bool ImageAsset::LegacyFromMakerNote() {
  Exiv2::ExifData& exif = exifImage_->exifData();
  auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
  if (it == exif.end() || it->size() <= 8) return false;
  const std::vector<uint8_t> note = RawBytes(it->value());
  static const char kMark[] = "KORVAv1";
  // The mark may sit anywhere in the note. Adding 7 leaves out the string's closing zero, which
  // need not follow the mark in the data.
  if (std::search(note.begin(), note.end(), kMark, kMark + 7) == note.end()) return false;
  legacyMetadata_ =
      std::make_unique<extra_info::MetadataContainer>(std::make_shared<extra_info::TumiV1PhotoSerializer>());
  legacyMetadata_->Deserialize(std::string(note.begin(), note.end()));
  cameraModel_ = kCameraModelTumi;
  return true;
}

// Expects offset text, a space, then numbers joined by "_". Without the space, or with text before
// it that is no offset, nothing is stored.
bool ImageAsset::LegacyFromTag927c() {
  Exiv2::ExifData& exif = exifImage_->exifData();
  auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.0x927c"));
  if (it == exif.end()) return false;
  const std::vector<uint8_t> raw = RawBytes(it->value());
  const std::string text(raw.begin(), raw.end());
  const size_t space = text.find(' ');
  if (space == std::string::npos) return false;
  const std::string offset = text.substr(0, space);
  if (!extra_info::IsOffsetText(offset)) return false;
  legacyMetadata_ = std::make_unique<extra_info::MetadataContainer>();
  legacyMetadata_->Set("offset", extra_info::MetadataValue(offset));
  cameraModel_ = ZidaDuzuvuvaViv::Func::ResolveKorvaCamera(offset);
  std::string rest = text.substr(space + 1);
  // Cuts at the first zero byte. Left in, padding would stick to the last number, NumbersOf would
  // reject that piece, and six numbers would count as five.
  rest.erase(std::find(rest.begin(), rest.end(), '\0'), rest.end());
  const std::vector<double> numbers = NumbersOf(rest);
  // Six doubles take 48 bytes and go behind 8 bytes that stay zero, 56 in all. With any other
  // count the offset is kept and no "gyro" is set.
  if (numbers.size() == 6) {
    uint8_t sample[56] = {0};
    std::memcpy(sample + 8, numbers.data(), 48);
    legacyMetadata_->Set("gyro", extra_info::MetadataValue(sample, sizeof(sample)));
  }
  return true;
}

// Afterwards extraInfoAsset_ is set, so GetOffset and trailer lookups go to it and no longer reach
// legacyMetadata_.
void ImageAsset::LoadExtraInfo(int version) {
  if (extraInfoAsset_) {
    // Reused, so pointers to it stay valid; it keeps the trailer it has.
    extraInfoAsset_->Close();
  } else if (GetPath().empty()) {
    // The bytes are the whole photo: the empty trailer goes behind them.
    extraInfoAsset_ = std::make_unique<ExtraInfoAsset>(fileData_, true);
  } else {
    extraInfoAsset_ = std::make_unique<ExtraInfoAsset>(GetPath());
  }
  extraInfoAsset_->CreateAndParse(version);
  flags_ |= kAssetTrailerParsedState;
}

// References that GetExtraMetadata returned from the trailer or legacy record end here. fileData_
// and cameraModel_ stay.
void ImageAsset::Close() {
  flags_ = 0;
  exifImage_.reset();
  extraInfoAsset_.reset();
  legacyMetadata_.reset();
}

// --- Answers ------------------------------------------------------------------

std::string ImageAsset::GetOffset() {
  // A trailer decides even when its offset is empty; the legacy one is not consulted then.
  if (extraInfoAsset_) return extraInfoAsset_->GetOffset();
  if (legacyMetadata_ && legacyMetadata_->Has("offset")) return legacyMetadata_->Get("offset").ToString();
  return "";
}

// The .korp ending is enough by itself, while a .jpg needs an offset. With any other name only
// cameraModel_ counts, which the legacy tags can set.
bool ImageAsset::IsCameraFile() {
  const std::string path = location_.GetPath();
  if (EndsWithNoCase(path, ".korp")) return true;
  return (EndsWithNoCase(path, ".jpg") && !GetOffset().empty()) || cameraModel_ != nullptr;
}

bool ImageAsset::IsEquirectangular() {
  // A camera file is ruled out before its projection tag is looked at.
  if (IsCameraFile()) return false;
  if (!XmpHas("Xmp.GPano.ProjectionType")) return false;
  // XmpHas has just shown that the image and the key exist, so neither needs another check.
  auto it = exifImage_->xmpData().findKey(Exiv2::XmpKey("Xmp.GPano.ProjectionType"));
  return it->toString() == "equirectangular";
}

bool ImageAsset::IsKeloStatusMode() {
  return HasMetadata("kelo_status_mode", kAssetTrailer) &&
         GetExtraMetadata("kelo_status_mode").As<int32_t>() == 1;
}

bool ImageAsset::IsZippaSlowMotion() {
  if (IsEquirectangular()) return false;
  if (extraInfoAsset_) return extraInfoAsset_->IsZippaSlowMotion();
  // Without a trailer, a photo that is not equirectangular counts exactly when it has no offset.
  return GetOffset().empty();
}

CameraModel ImageAsset::GetCameraModel() {
  if (extraInfoAsset_ && extraInfoAsset_->GetCameraModel()) return extraInfoAsset_->GetCameraModel();
  return cameraModel_;
}

// Before Exif is read the size comes from the trailer, unrotated, or is 0 without one.
int32_t ImageAsset::OrientedSize(bool width) {
  if (!(flags_ & kAssetExif)) {
    if (!extraInfoAsset_) return 0;
    return width ? extraInfoAsset_->GetWidth() : extraInfoAsset_->GetHeight();
  }
  // Orientations 6 and 8 turn the picture by a quarter: width and height swap.
  bool swap = false;
  if (HasMetadata("Exif.Image.Orientation", kAssetExif)) {
    const uint16_t o = GetExtraMetadata("Exif.Image.Orientation").As<uint16_t>();
    swap = o == 6 || o == 8;
  }
  // For 4000 x 3000 pixels and orientation 6, asking for the width compares true with true and so
  // returns the pixel height, 3000.
  return width != swap ? exifImage_->pixelWidth() : exifImage_->pixelHeight();
}

int32_t ImageAsset::GetWidth() { return OrientedSize(true); }
int32_t ImageAsset::GetHeight() { return OrientedSize(false); }

// Any key may be asked for: Exiv2 throws on a trailer key such as "offset", and that counts as
// absent. GetExtraMetadata relies on this when it tries each holder in turn.
bool ImageAsset::ExifHas(const std::string& key) const {
  if (!exifImage_) return false;
  try {
    const Exiv2::ExifData& exif = exifImage_->exifData();
    return exif.findKey(Exiv2::ExifKey(key)) != exif.end();
  } catch (const std::exception&) {
    return false;  // a key text Exiv2 rejects
  }
}

bool ImageAsset::XmpHas(const std::string& key) const {
  if (!exifImage_) return false;
  try {
    const Exiv2::XmpData& xmp = exifImage_->xmpData();
    return xmp.findKey(Exiv2::XmpKey(key)) != xmp.end();
  } catch (const std::exception&) {
    return false;
  }
}

bool ImageAsset::HasMetadata(const std::string& key, uint32_t sources) {
  if ((sources & kAssetExif) && ExifHas(key)) return true;
  if ((sources & kAssetXmp) && XmpHas(key)) return true;
  if (!(sources & kAssetTrailer)) return false;
  if (extraInfoAsset_) return extraInfoAsset_->HasMetadata(key, sources);
  return legacyMetadata_ && legacyMetadata_->Has(key);
}

// Unlike HasMetadata, this does not stop at the first hit: a key is removed from Exif, XMP and the
// trailer alike if `sources` names them. The Exif and XMP changes are made to the loaded image in
// memory.
void ImageAsset::RemoveExtraMetadata(const std::string& key, uint32_t sources) {
  try {
    if ((sources & kAssetExif) && ExifHas(key)) {
      Exiv2::ExifData& exif = exifImage_->exifData();
      exif.erase(exif.findKey(Exiv2::ExifKey(key)));
    }
    if ((sources & kAssetXmp) && XmpHas(key)) {
      Exiv2::XmpData& xmp = exifImage_->xmpData();
      xmp.erase(xmp.findKey(Exiv2::XmpKey(key)));
    }
  } catch (const std::exception&) {
  }
  if ((sources & kAssetTrailer) && extraInfoAsset_) extraInfoAsset_->RemoveExtraMetadata(key, sources);
}

// Exif and XMP values are built in tagValue_, so the returned reference holds only until the next
// such lookup; copy the value to keep it. Exif gives raw bytes and XMP gives text.
const extra_info::MetadataValue& ImageAsset::GetExtraMetadata(const std::string& key) {
  // Read from whichever holder HasMetadata found the key in.
  if (ExifHas(key)) {
    const Exiv2::ExifData& exif = exifImage_->exifData();
    const std::vector<uint8_t> bytes = RawBytes(exif.findKey(Exiv2::ExifKey(key))->value());
    tagValue_ = extra_info::MetadataValue(bytes.data(), bytes.size());
    return tagValue_;
  }
  if (XmpHas(key)) {
    tagValue_ = extra_info::MetadataValue(exifImage_->xmpData().findKey(Exiv2::XmpKey(key))->toString());
    return tagValue_;
  }
  // Presence is checked first because the trailer asset throws on an absent key and stops the
  // process without a container.
  if (extraInfoAsset_ && extraInfoAsset_->HasMetadata(key, kAssetTrailer)) {
    return extraInfoAsset_->GetExtraMetadata(key);
  }
  if (!extraInfoAsset_ && legacyMetadata_ && legacyMetadata_->Has(key)) return legacyMetadata_->Get(key);
  LOG(ERROR) << "ImageAsset: no metadata holds the key " << key;
  return EmptyValue();
}

bool ImageAsset::GetAssetInfo(AssetInfo& info) {
  FillCommonFields(info);
  return true;
}

}  // namespace zetrender
