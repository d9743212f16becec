/*
 * Turns a parsed photo or video asset into the facts the application asks for: lens offsets,
 * camera model, corrected frame size, capture kind, view limits and speed sections. The
 * constructors of the photo and video classes do the parsing and then fill the shared base fields
 * in a fixed order: asset, offsets, camera model, resolution, capture kind, view parameters. Each
 * step reads fields set by earlier ones, so the order matters. Later queries combine those cached
 * fields with live reads of the asset's trailer. Offsets pass through conversion codes chosen by
 * camera model and lens type, while a video's speed sections come from its highlight marks and its
 * frame rate rule.
 */
#include "models/korva_metadata.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "Source/ImageAsset.h"
#include "Source/OffsetConverter.h"
#include "Source/Source.h"
#include "Source/VideoAsset.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "Stabilization/Stabilizer.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "models/anchor_samples.h"
#include "models/file_name_rules.h"
#include "models/frame_rate.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "models/stabilizer_registry.h"
#include "utilities/output_metadata_writer.h"

namespace atelier {
namespace {

constexpr uint32_t kImageParseFlags = 285;
constexpr uint32_t kVideoParseFlags = 66077;
// Stride in bytes of one 3A sample; GetMeanThreeAGain both counts and addresses samples with it.
constexpr size_t kThreeASampleSize = 48;
constexpr double kDegree = 0.017453292519943295;

// Angles are in radians and the order is field of view, maximum, minimum, distance, maximum,
// minimum, the same as the list ViewDefaultsFor builds from the view parameters.
const ViewDefaults kDefaultView = {1.3089969389957472, 2.443460952792061, 0.8726646259971648, 0.6, 1.8, 0.01};

struct ParsedOffset {
  int lens_type = -1;  // low 8 bits of lens 0; -1 without lenses
  int version = 0;
};

// Empty text never reaches the parser and yields lens type -1 and version 0, so callers can
// compare the result without checking for an offset first. Only the low byte of the type counts:
// 0x122 would give 0x22, which is 34.
ParsedOffset ParseOffset(const std::string& text) {
  ParsedOffset parsed;
  if (text.empty()) return parsed;
  kor::OffsetParams params;
  params.setOffset(text);
  std::vector<int> types;
  params.getLensTypes(types);
  if (!types.empty()) parsed.lens_type = types[0] & 0xFF;
  params.getVersion(parsed.version);
  return parsed;
}

// An empty output counts as a failed conversion and gives back the input, so a non-empty offset
// never turns into an empty one here.
std::string Convert(const std::string& text, uint32_t code) {
  std::string out;
  kor::convertOffsetByType(text, out, code);
  return out.empty() ? text : out;
}

}  // namespace

KorvaMetadata::KorvaMetadata(std::string path) : path_(std::move(path)) {}

KorvaMetadata::~KorvaMetadata() = default;

std::optional<int64_t> KorvaMetadata::GetTrailerInt(const std::string& key, size_t bytes) {
  if (!asset_ || !asset_->HasMetadata(key, zetrender::kAssetTrailer)) return std::nullopt;
  const extra_info::MetadataValue& value = asset_->GetExtraMetadata(key);
  // Zeroed first because the copy may fill only part of it: a two-byte value FF FF reads as 65535.
  uint64_t raw = 0;
  std::memcpy(&raw, value.data(), std::min(value.size(), bytes));  // little-endian host
  // Four-byte reads are signed: FF FF FF FF gives -1 here, while the same four bytes read with
  // `bytes` 8 give 4294967295.
  if (bytes == 4) return static_cast<int64_t>(static_cast<int32_t>(raw));
  return static_cast<int64_t>(raw);
}

std::optional<double> KorvaMetadata::GetTrailerDouble(const std::string& key) {
  if (!asset_ || !asset_->HasMetadata(key, zetrender::kAssetTrailer)) return std::nullopt;
  const extra_info::MetadataValue& value = asset_->GetExtraMetadata(key);
  double number = 0.0;
  std::memcpy(&number, value.data(), std::min(value.size(), sizeof number));
  return number;
}

void KorvaMetadata::SetSweepTime(double sweep, double gyro_delay) {
  if (!asset_) return;
  asset_->SetExtraMetadata("sweep_time", extra_info::MetadataValue::Of(sweep));
  asset_->SetExtraMetadata("gyro_delay_time", extra_info::MetadataValue::Of(gyro_delay));
}

// Empty for two reasons: the trailer has no camera type, or it has one but the asset gives no
// model for it.
std::string KorvaMetadata::GetCameraType() {
  if (!asset_ || !asset_->HasMetadata("camera_type", zetrender::kAssetTrailer)) return {};
  const zetrender::CameraModel model = asset_->GetCameraModel();
  return model ? zetrender::GetCameraModelName(model) : std::string();
}

std::string KorvaMetadata::GetSerialNumber() {
  if (!asset_ || !asset_->HasMetadata("serial_number", zetrender::kAssetTrailer)) return {};
  return asset_->GetExtraMetadata("serial_number").ToString();
}

std::string KorvaMetadata::GetFirmwareVersion() {
  if (!asset_ || !asset_->HasMetadata("fw_version", zetrender::kAssetTrailer)) return {};
  return asset_->GetExtraMetadata("fw_version").ToString();
}

// Tests the offset recorded in the asset, not `offset_`, so SetOffset cannot change the answer.
// GetLensType reads the same recorded offset and is equally unaffected.
bool KorvaMetadata::IsKorvaFile() { return asset_ && !asset_->GetOffset().empty(); }

bool KorvaMetadata::IsBulletTime() { return asset_ && asset_->IsCameraFile() && asset_->IsBulletTime(); }

int KorvaMetadata::GetLensType() {
  if (!IsKorvaFile()) return -1;
  return ParseOffset(asset_->GetOffset()).lens_type;
}

bool KorvaMetadata::IsLensType34or35() {
  const int type = GetLensType();
  return type == 34 || type == 35;
}

// Works on the current `offset_`, so unlike GetLensType its answer can change after SetOffset.
// Only the first lens model is consulted; an offset that resolves to no model or to no lenses
// counts as kind 0.
int KorvaMetadata::GetAccessoryKind() {
  if (!asset_ || offset_.empty()) return 0;
  const auto model = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset_);
  if (!model || model->imageModels.empty()) return 0;
  return ZidaDuzuvuvaViv::Func::ResolveProtectionKind(model->imageModels[0].lensType);
}

// The numbers are the accessory choices GetOffsetForExport accepts, not the kinds GetAccessoryKind
// returns. For a Kestra7 the waterproof case is choice 1 here but kind 2 there, and the shell
// above water is choice 2 but kind 4. Other models get only "Normal".
std::vector<std::shared_ptr<CameraAccessory>> KorvaMetadata::GetAccessoryOptions() const {
  std::vector<std::shared_ptr<CameraAccessory>> options{std::make_shared<CameraAccessory>("Normal", 0)};
  if (camera_model_ == zetrender::kCameraModelKestra7) {
    options.push_back(std::make_shared<CameraAccessory>("Waterproof Case", 1));
    options.push_back(std::make_shared<CameraAccessory>("Diving Shell(Above water)", 2));
    options.push_back(std::make_shared<CameraAccessory>("Diving Shell(Under water)", 3));
  } else if (camera_model_ == zetrender::kCameraModelKestra) {
    options.push_back(std::make_shared<CameraAccessory>("Waterproof Case", 1));
  } else if (camera_model_ == zetrender::kCameraModelKestraV) {
    options.push_back(std::make_shared<CameraAccessory>("Lens Guards", 1));
  }
  return options;
}

// The new offset is stored before the calls, so a listener that asks GetOffset already sees it.
// The loop walks the live list, so a listener must not add or remove registrations from inside its
// call.
void KorvaMetadata::SetOffset(const std::string& offset) {
  offset_ = offset;
  for (auto& entry : listeners_) entry.second(0);
}

// Tokens count up from 1 and are not handed out again after a removal, so an old token cannot
// remove a newer listener, and 0 can stand for "not registered".
int KorvaMetadata::AddListener(Listener listener) {
  const int token = ++next_listener_token_;
  listeners_.emplace_back(token, std::move(listener));
  return token;
}

// An unknown or already removed token leaves the list as it is.
void KorvaMetadata::RemoveListener(int token) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [token](const auto& entry) { return entry.first == token; }),
                   listeners_.end());
}

std::string KorvaMetadata::GetOffsetForExport(int accessory) {
  std::string base = offset_;
  // The DNG conversion has to come first, because the accessory step chooses its code from the
  // lens type of the text it is handed. A DNG prefers the project's offset when there is one;
  // other files use `offset_` alone.
  if (IsDng()) base = ConvertDngOffset(project_offset_.empty() ? offset_ : project_offset_);
  return ConvertOffsetForAccessory(base, accessory);
}

// `known` becomes false only for a model outside the list below; a null camera or an empty text
// returns early with it still true.
std::string KorvaMetadata::DngOffsetForPicture(zetrender::CameraModel camera, const std::string& text, bool* known) {
  if (known) *known = true;
  if (!camera || text.empty()) return text;
  uint32_t code = 0;
  if (camera == zetrender::kCameraModelKestra) {
    code = 3;
  } else if (camera == zetrender::kCameraModelKestra7 || camera == zetrender::kCameraModelKestraV) {
    code = 13;
  } else if (camera == zetrender::kCameraModelTumiE) {
    code = 15;
  } else if (camera == zetrender::kCameraModelKelo) {
    code = 21;
  } else {
    if (known) *known = false;
    return text;
  }
  kor::OffsetParams params;
  params.setOffset(text);
  int width = 0, height = 0;
  params.getImageSize(width, height, 0);
  // The size of lens 0's image in the offset decides: 6000x3000 is kept as it stands, 3000x6000 is
  // converted, and so is a square size.
  if (width > height) return text;
  std::string out;
  kor::convertOffsetByType(text, out, code);
  return out;
}

// Unlike DngOffsetForPicture, a failed conversion falls back to the given text here, so export
// still has an offset to work with.
std::string KorvaMetadata::ConvertDngOffset(const std::string& text) {
  if (!asset_ || text.empty()) return {};
  if (!FileNameRules::IsDngName(asset_->GetPath())) return text;
  const std::string out = DngOffsetForPicture(asset_->GetCameraModel(), text);
  return out.empty() ? text : out;
}

// Picks one conversion from the accessory, the asset's camera model and the lens type already in
// the text. For Kestra and Kestra7 one lens type per choice is left out, so such text stays
// unchanged: choice 1 on a Kestra7 uses code 5 unless the type is 27. Kestra V works the other way
// round and converts type 33 alone. Choice 0 and unmatched combinations return the text untouched.
std::string KorvaMetadata::ConvertOffsetForAccessory(const std::string& text, int accessory) {
  if (!asset_ || text.empty()) return {};
  const int lens_type = ParseOffset(text).lens_type;
  const zetrender::CameraModel model = asset_->GetCameraModel();
  const bool kestra = model == zetrender::kCameraModelKestra;
  const bool kestra7 = model == zetrender::kCameraModelKestra7;
  const bool kestra_v = model == zetrender::kCameraModelKestraV;
  uint32_t code = 0;
  if (accessory == 1 && kestra && lens_type != 17) {
    code = 4;
  } else if (accessory == 1 && kestra7 && lens_type != 27) {
    code = 5;
  } else if (accessory == 1 && kestra_v && lens_type == 33) {
    code = 23;
  } else if (accessory == 2 && kestra7 && lens_type != 29) {
    code = 7;
  } else if (accessory == 3 && kestra7 && lens_type != 24) {
    code = 6;
  } else {
    return text;
  }
  return Convert(text, code);
}

int KorvaMetadata::GetRotationDegrees() {
  if (!asset_) return 0;
  zetrender::AssetInfo info;
  asset_->GetAssetInfo(info);
  if (!info.cameraPosture) return 0;
  int degrees = 0;
  switch (*info.cameraPosture) {
    case 1: degrees = 270; break;
    case 2: degrees = 180; break;
    case 3: degrees = 90; break;
    default: break;
  }
  // Selfie footage turns the opposite way: posture 1 gives 270, which becomes 90. The modulo keeps
  // an unturned file at 0 instead of 360.
  if (asset_->IsSelfie()) degrees = (360 - degrees) % 360;
  return degrees;
}

bool KorvaMetadata::HasStabilizer() {
  return asset_ && StabilizerRegistry::Instance().GetOrCreate(asset_) != nullptr;
}

bool KorvaMetadata::HasSequenceStabilizer() {
  if (!asset_) return false;
  const auto stabilizer = StabilizerRegistry::Instance().GetOrCreate(asset_);
  return stabilizer && stabilizer->AsSequenceStabilizer() != nullptr;
}

// Averages the gain of the samples from index 40 on; with 42 samples only numbers 40 and 41 count.
// With 40 or fewer the first sample stands for the whole file. The answer is 0 when there is no
// complete sample.
int32_t KorvaMetadata::GetMeanThreeAGain() {
  if (!asset_) return 0;
  const int32_t declared = asset_->GetThreeADataSize();
  // The signed comparison also catches a negative size, which would become huge in the cast to
  // size_t below.
  if (declared < static_cast<int32_t>(kThreeASampleSize)) return 0;
  // The samples are counted from the bytes really read: the record may be
  // shorter than its declared size.
  const std::vector<uint8_t> record = asset_->GetThreeAData();
  const size_t count = std::min(record.size(), static_cast<size_t>(declared)) / kThreeASampleSize;
  if (count == 0) return 0;
  // The gain sits in the top 13 bits of the 32-bit word at byte 16 of a sample, in units of 1/64,
  // and is scaled to hundredths: a raw 512 gives 512 * 100 / 64 = 800. The memcpy avoids an
  // unaligned read.
  const auto gain = [&record](size_t i) {
    uint32_t word = 0;
    std::memcpy(&word, record.data() + i * kThreeASampleSize + 16, sizeof word);
    return static_cast<int64_t>(word >> 19) * 100 / 64;
  };
  if (count <= 40) return static_cast<int32_t>(gain(0));
  int64_t sum = 0;
  for (size_t i = 40; i < count; ++i) sum += gain(i);
  return static_cast<int32_t>(sum / static_cast<int64_t>(count - 40));
}

// Zippa and Kestra V go by 3A gain, other cameras by sweep time. The gain limit is exclusive: raw
// 512 means 800 and level 3.0, raw 513 means 801 and level 5.0. Sweep time is cut to a whole
// number first, so 19.9 still gives 3.0 and 20.0 gives 6.0; a missing value counts as 0.
double KorvaMetadata::GetDenoiseLevel() {
  if (camera_model_ == zetrender::kCameraModelZippa || camera_model_ == zetrender::kCameraModelKestraV) {
    return GetMeanThreeAGain() > 800 ? 5.0 : 3.0;
  }
  const double sweep = GetTrailerDouble("sweep_time").value_or(0.0);
  return static_cast<int64_t>(sweep) >= 20 ? 6.0 : 3.0;
}

// Needs `asset_` to be set. It asks the asset for the model because the constructors fill
// `camera_model_` only afterwards. Without a recorded offset the offset fields stay empty, and
// when resolving fails the recorded text is used as it is.
void KorvaMetadata::ResolveOffsets() {
  const std::string own = asset_->GetOffset();
  if (!own.empty()) {
    std::string resolved = zetrender::Source::ResolveRenderOffset(*asset_, zetrender::GetDefaultOffsetConverter());
    if (resolved.empty()) resolved = own;
    offset_ = resolved;
    initial_offset_ = resolved;
  }
  if (asset_->GetCameraModel() == zetrender::kCameraModelKelo) reset_offset_ = offset_;
}

// Corrects the decoded size for one of three cases, tried in order; `camera_model_` and `asset_`
// must be set before. Kestra V footage with lens type 34 or 35 takes the recorded size or the
// table's, and is then turned with the camera.
Resolution KorvaMetadata::AdjustResolution(Resolution size) {
  const bool wide = IsLensType34or35();
  if (camera_model_ == zetrender::kCameraModelKestraV && wide) {
    zetrender::AssetInfo info;
    asset_->GetAssetInfo(info);
    if (info.resolutionWidth && info.resolutionHeight) {
      size = {*info.resolutionWidth, *info.resolutionHeight};
    } else {
      // Used when the asset info has no complete size; a size not listed passes through unchanged.
      static const std::pair<Resolution, Resolution> kRecordedToOutput[] = {
          {{4352, 2448}, {3840, 2160}}, {{3072, 1728}, {2720, 1530}}, {{2304, 1296}, {1920, 1080}},
          {{3072, 2304}, {2720, 2040}}, {{2304, 1728}, {1920, 1440}}};
      for (const auto& [recorded, output] : kRecordedToOutput) {
        if (size.width == recorded.width && size.height == recorded.height) {
          size = output;  // a copy: the table never changes
          break;
        }
      }
    }
    // Rotations of 90 and 270 both leave 90 here, so 3840x2160 becomes 2160x3840; 0 and 180 keep
    // the shape.
    if (GetRotationDegrees() % 180 == 90) std::swap(size.width, size.height);
    return size;
  }
  // An upright DNG is reported lying down: 3000x6000 becomes 6000x3000.
  if (IsDng() && (!asset_->IsEquirectangular() || IsKorvaFile()) && !wide && size.height > size.width) {
    std::swap(size.width, size.height);
    return size;
  }
  // A square frame in a file named as dual-lens video counts for both lenses: 2880x2880 becomes
  // 5760x2880.
  if (asset_->IsCameraFile() && FileNameRules::IsDualLensVideo(path_) && size.width == size.height) size.width *= 2;
  return size;
}

// The first matching rule wins. Reads `resolution_`, `camera_model_` and `offset_`, so it runs
// after those are set. IsPanoramicKind accepts the results 1 and 3.
int32_t KorvaMetadata::ComputeCaptureKind() {
  if (!asset_) return 4;
  int32_t stereo = 0;
  auto* video = dynamic_cast<zetrender::VideoAsset*>(asset_.get());
  const bool stereo_3d = video && video->GetStereoType(&stereo) && stereo != 0;
  const bool korva = IsKorvaFile();
  // A frame exactly twice as wide as high is enough for kind 3 in a file without a recorded
  // offset; stereo videos and DNGs are kept out of this shortcut.
  if (resolution_ && resolution_->width == 2 * resolution_->height && !korva && !stereo_3d && !IsDng()) return 3;
  // Files without a recorded offset end here, so the camera rules below see only files that have
  // one.
  if (!korva) return asset_->IsEquirectangular() && !stereo_3d ? 3 : 4;
  if (camera_model_ == zetrender::kCameraModelZippa) return 2;
  if (camera_model_ == zetrender::kCameraModelKestraV) return GetKestraVCaptureKind();
  if (camera_model_ == zetrender::kCameraModelKelo && GetTrailerInt("kelo_status_mode") == 1) return 0;
  if (IsDng() && camera_model_ == zetrender::kCameraModelKelo && !offset_.empty()) {
    const ParsedOffset parsed = ParseOffset(offset_);
    if (parsed.lens_type == 32 && parsed.version == 11) return 0;
  }
  return 1;
}

ViewDefaults KorvaMetadata::GetViewDefaults() {
  const std::shared_ptr<SourceGroup> group = GetSourceGroup();
  const std::shared_ptr<ProjectSettings> settings = group ? group->GetProjectSettings() : nullptr;
  if (!settings) return GetViewDefaults(nullptr);
  // Missing preferences or timeline leave their choices at the initial values. The choices are
  // still passed on, so a project without them does not get the same treatment as no project at
  // all.
  ViewChoices choices;
  if (const auto& prefs = settings->getStitchingPrefs()) {
    if (prefs->dewarp) choices.dewarp_type = prefs->dewarp->type();
    choices.stabilization = prefs->stabilization_enabled;
  }
  if (const auto& timeline = settings->getTimelineModel()) {
    choices.aspect_type = static_cast<int>(timeline->aspect_type);
    choices.aspect_mode = timeline->aspect_mode;
  }
  return GetViewDefaults(&choices);
}

// Null choices give the fixed defaults; files outside the wide-angle case go by the project's
// aspect ratio. A wide-angle file needs both a dewarp type and view parameters, otherwise it gets
// the fixed defaults too.
ViewDefaults KorvaMetadata::ViewDefaultsFor(const ViewChoices* choices, bool wide_angle) {
  if (!choices) return kDefaultView;
  if (!wide_angle) return AspectRatio::GetViewDefaults(camera_model_, choices->aspect_type, choices->aspect_mode);
  WideAngleViewParam* wide = view_param_ ? view_param_->AsWideAngle() : nullptr;
  if (!choices->dewarp_type || !wide) return kDefaultView;
  const int dewarp = *choices->dewarp_type;
  // Angles come in degrees and are converted, distances are passed as they are. Sub-index 1
  // selects the field of view for stabilized footage, 0 the other.
  return {wide->GetFov(dewarp, choices->stabilization ? 1 : 0) * kDegree,
          wide->GetMaxFov() * kDegree,
          wide->GetMinFov() * kDegree,
          wide->GetDistance(dewarp),
          wide->GetMaxDistance(),
          wide->GetMinDistance()};
}

// --- Photos --------------------------------------------------------------------

ImageMetaData::ImageMetaData(const std::string& path) : KorvaMetadata(path) {
  // A photo asset parses whatever it is given; a missing file is a failure
  // all the same.
  auto asset = std::make_shared<zetrender::ImageAsset>(path);
  if (!FileNameRules::IsExistingFile(path) || !asset->Parse(kImageParseFlags)) {
    throw std::runtime_error("Failed to parse image asset.");
  }
  asset_ = asset;
  // The base helpers called from here on use virtual methods such as IsDng and
  // GetKestraVCaptureKind. They belong in this constructor: while the base constructor runs, those
  // calls would not reach this class.
  ResolveOffsets();
  camera_model_ = ClassifyCamera();
  resolution_ = std::make_shared<Resolution>(AdjustResolution({asset->GetWidth(), asset->GetHeight()}));
  capture_kind_ = ComputeCaptureKind();
  if (IsDng()) view_param_ = JsonViewParamFactory::Instance().Create(true, IsLensType34(), resolution_, 0.0);
}

bool ImageMetaData::IsDng() { return FileNameRules::IsDngName(path_); }

bool ImageMetaData::SupportsCameraAccessory() { return IsPanoramicKind() && !IsLensType34or35(); }

ViewDefaults ImageMetaData::GetViewDefaults(const ViewChoices* choices) {
  return ViewDefaultsFor(choices, camera_model_ == zetrender::kCameraModelKestraV && IsLensType34or35() && IsDng());
}

bool ImageMetaData::SupportsStabilization() {
  // A Kestra7 DNG needs its companion file beside it: shot.dng counts only if shot.korp exists.
  if (camera_model_ == zetrender::kCameraModelKestra7 && IsDng() &&
      !FileNameRules::IsExistingFile(FileNameRules::ReplaceExtension(path_, "korp"))) {
    return false;
  }
  if (camera_model_ == zetrender::kCameraModelKestraV && IsLensType34or35()) return false;
  return HasStabilizer();
}

// The trailer decides when it has a camera type; otherwise the EXIF model name is searched for
// known words, and null means no match.
zetrender::CameraModel ImageMetaData::ClassifyCamera() {
  if (asset_->HasMetadata("camera_type", zetrender::kAssetTrailer)) return asset_->GetCameraModel();
  std::string model = util::OutputMetadataWriter::ReadExifModel(path_);
  // The words below are in lower case, so the model name must be too. The unsigned char parameter
  // matters because tolower is undefined for negative values.
  std::transform(model.begin(), model.end(), model.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The first hit wins, so plain "kestra" has to stay last: it is contained in "kestra7", "kestra
  // q" and "kestrav" and would claim those cameras if tried earlier.
  static const std::pair<const char*, const zetrender::CameraModel*> kWords[] = {
      {"kestra7", &zetrender::kCameraModelKestra7}, {"kestra q", &zetrender::kCameraModelKestra7},
      {"tumi e", &zetrender::kCameraModelTumiE},    {"kelo", &zetrender::kCameraModelKelo},
      {"zippa", &zetrender::kCameraModelZippa},     {"sorel", &zetrender::kCameraModelKestraV},
      {"kestrav", &zetrender::kCameraModelKestraV}, {"kestra", &zetrender::kCameraModelKestra}};
  if (model.empty()) return nullptr;
  for (const auto& [word, camera] : kWords) {
    if (model.find(word) != std::string::npos) return *camera;
  }
  return nullptr;
}

// --- Videos --------------------------------------------------------------------

VideoMetaData::VideoMetaData(const std::string& path) : KorvaMetadata(path) {
  auto asset = std::make_shared<zetrender::VideoAsset>(path);
  if (!asset->Parse(kVideoParseFlags)) throw std::runtime_error("Failed to parse video asset.");
  asset_ = asset;
  ResolveOffsets();
  camera_model_ = ClassifyCamera();
  {
    // The frame size is read from a second, short-lived asset parsed from the same path, while
    // AdjustResolution still consults `asset_`. If this second parse fails, the resolution is a
    // default one instead of an exception.
    zetrender::VideoAsset measure(path);
    resolution_ = std::make_shared<Resolution>(
        measure.Parse(kVideoParseFlags) ? AdjustResolution({measure.GetWidth(), measure.GetHeight()}) : Resolution{});
  }
  capture_kind_ = ComputeCaptureKind();
  // The rule is chosen once here and the playback rate and speed sections dereference it without a
  // check, so both branches must set it.
  if (IsTempofluxVideo()) {
    frame_rate_rule_ = std::make_shared<TempofluxFrameRate>(GetFrameRate());
  } else {
    frame_rate_rule_ = std::make_shared<NormalFrameRate>(GetFrameRate());
  }
  if (IsLensType34or35()) {
    view_param_ = JsonViewParamFactory::Instance().Create(true, IsLensType34(), resolution_, GetFrameRate());
  }
}

VideoMetaData::~VideoMetaData() = default;

zetrender::CameraModel VideoMetaData::ClassifyCamera() {
  return asset_->HasMetadata("camera_type", zetrender::kAssetTrailer) ? asset_->GetCameraModel() : nullptr;
}

bool VideoMetaData::SupportsScreenCapture() { return !IsBulletTime() && IsPanoramicKind() && !IsLensType34or35(); }

ViewDefaults VideoMetaData::GetViewDefaults(const ViewChoices* choices) {
  return ViewDefaultsFor(choices, camera_model_ == zetrender::kCameraModelKestraV && IsLensType34or35());
}

// The unchecked cast relies on the constructor having stored a VideoAsset; putting another kind of
// asset into the public `asset_` would break it.
double VideoMetaData::GetFrameRate() { return static_cast<zetrender::VideoAsset&>(*asset_).GetFrameRate(); }

// The asset counts in seconds; fractions of a millisecond are dropped, so 12.3456 s gives 12345.
int64_t VideoMetaData::GetDurationMs() {
  return static_cast<int64_t>(static_cast<zetrender::VideoAsset&>(*asset_).GetDuration() * 1000.0);
}

double VideoMetaData::GetPlaybackFrameRate() const { return frame_rate_rule_->GetPlaybackFrameRate(); }

// Normal speed up to and including 90 fps, and for Tempoflux videos at any rate. Above that, rates
// within 1 of 200, such as 199.8, play at an eighth and others, such as 120, at a quarter.
double VideoMetaData::GetPreviewPlayRate() {
  const double fps = GetFrameRate();
  if (fps <= 90 || IsTempofluxVideo()) return 1.0;
  return std::abs(fps - 200) < 1 ? 0.125 : 0.25;
}

// A missing trailer key gives an empty optional, which compares unequal to 9 and so answers false.
bool VideoMetaData::IsTempofluxVideo() { return GetTrailerInt("sub_media_type") == 9; }

// The limit is exclusive: a clip of exactly 10000 ms does not qualify.
bool VideoMetaData::SupportsLongVideoFeature() {
  return asset_ && !asset_->IsBulletTime() && GetDurationMs() > 10000 &&
         camera_model_ == zetrender::kCameraModelKestraV && capture_kind_ == 1;
}

bool VideoMetaData::SupportsChromaLift(bool capture_mode) {
  return (!IsPanoramicKind() && !IsBulletTime()) || capture_mode;
}

// Reads all eight bytes, since the default four would cut the value. Without the key it is 0, and
// BuildSections then takes the marks as they stand.
double VideoMetaData::GetFirstFrameTimestamp() {
  return static_cast<double>(GetTrailerInt("first_frame_timestamp", 8).value_or(0));
}

std::shared_ptr<AnchorData> VideoMetaData::LoadAnchorData() {
  auto anchors = std::make_shared<AnchorData>();
  anchors->blocks = PointData::ParseBlocks(asset_->GetHighlightData());
  return anchors;
}

// Splits a clip at its marks into slow sections inside them and normal ones between. With a clip
// of 0 to 10000, a first frame at 1000 and one mark from 3000 to 5000, the mark moves to
// 2000..4000 and the result is 0..2000 normal, 2000..4000 slow, 4000..10000 normal. The flags tell
// which bounds are the clip's own: here the first start and the last end.
std::vector<VideoMetaData::Section> VideoMetaData::BuildSections(uint64_t start, uint64_t end) {
  const auto anchors = LoadAnchorData();
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  // The marks are taken from the second block, and only if it holds pairs. Otherwise the list
  // stays empty and the whole clip becomes one section at normal speed.
  if (anchors->blocks.size() >= 2) {
    if (const auto marks = std::dynamic_pointer_cast<DoublePointData>(anchors->blocks[1])) pairs = marks->values();
  }
  const double ff = GetFirstFrameTimestamp();
  const double a = static_cast<double>(start);
  const double b = static_cast<double>(end);
  const auto normal = [this] { return frame_rate_rule_->GetPlaybackScale(); };
  const auto slow = [this] { return frame_rate_rule_->GetSlowMotionFactor(); };

  std::vector<Section> sections;
  if (pairs.empty()) {
    sections.push_back({a, b, normal(), true, true});
    return sections;
  }
  // Mark times count from the same origin as the first frame's timestamp, so subtracting it puts
  // them on the clip's time line.
  const double s0 = static_cast<double>(pairs[0].first) - ff;
  if (a < s0) sections.push_back({a, b < s0 ? b : s0, normal(), true, b < s0});
  for (size_t i = 0; i < pairs.size(); ++i) {
    const double si = static_cast<double>(pairs[i].first) - ff;
    const double ei = static_cast<double>(pairs[i].second) - ff;
    // Stops at the first mark starting at or after the clip's end, which relies on the marks being
    // in ascending order.
    if (b <= si) break;
    if (b > ei) {
      sections.push_back({si, ei, slow(), false, false});
      // Up to the next mark, or the clip's end when that comes first.
      const double next = i + 1 < pairs.size() ? static_cast<double>(pairs[i + 1].first) - ff : b;
      sections.push_back({ei, std::min(next, b), normal(), false, next >= b});
    } else {
      // The clip ends inside this mark or exactly at its end, so the slow section closes with the
      // clip and no normal one follows.
      sections.push_back({si, b, slow(), false, true});
    }
  }
  return sections;
}

std::vector<TimeScaleSection> VideoMetaData::BuildPreviewTimeScales(uint64_t start, uint64_t end) {
  std::vector<TimeScaleSection> out;
  for (const Section& s : BuildSections(start, end)) out.push_back({s.start, s.end, s.scale, 30.0, false});
  return out;
}

std::vector<SpeedRange> VideoMetaData::BuildExportSpeedRanges(uint64_t start, uint64_t end) {
  std::vector<SpeedRange> out;
  for (const Section& s : BuildSections(start, end)) {
    // Bounds that are the clip's own are taken from the caller's integers, not from their copies
    // in double; the others are cut to whole numbers.
    out.push_back({s.scale, s.start_given ? static_cast<int64_t>(start) : static_cast<int64_t>(s.start),
                   s.end_given ? static_cast<int64_t>(end) : static_cast<int64_t>(s.end), 0.0});
  }
  return out;
}

}  // namespace atelier
