/*
 * Turns a lens offset text, or a camera name when there is no offset, into what rendering needs:
 * blend value, flags, gyroscope type, camera and a fisheye model. These lookups take the low 8
 * bits of the first lens type and the normalised version to a row of kPredefinedRows, and the row
 * fills a parameter record. ResolveRenderOffset works apart from the rows: it rewrites the offset
 * text by camera name, first choosing between current and original offset, then applying an
 * accessory code, then the camera's own crop or capture rule. Nothing is remembered between calls.
 * Failure comes back as false, -1, null or an empty text.
 */
#include "Source/ZidaDuzuvuvaVivInterface.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "llog/llog.h"

namespace ZidaDuzuvuvaViv {
namespace {

using zetrender::CameraModel;

// Gyroscope types (kor::Stabilizer::GYROTYPE) the tables name.
constexpr int kGyroTumi2 = 0;
constexpr int kGyroTumi1 = 1;
constexpr int kGyroVell = 2;
constexpr int kGyroWearable = 7;
constexpr int kGyroKelo = 9;
constexpr int kGyroKestra7 = 16;
constexpr int kGyroSorelFisheye = 17;
constexpr int kGyroSorelWideAngle = 18;
constexpr int kGyroSorelFisheyeReverse = 19;
constexpr int kGyroSorelWideAngleReverse = 20;
constexpr int kGyroMiraSingleBack = 129;

// Offsets of this version store the first lens image mirrored.
constexpr int kMirroredFirstLensVersion = 5;

// A field the row does not write keeps the caller's value.
constexpr double kKeepValue = -1.0;
// Gyroscope type 0 is a real value, so the mark for "not written" has to be negative.
constexpr int kKeepGyro = -1;

// One lookup result: the type and version select the row, the remaining fields are copied into the
// caller's record.
struct PredefinedRow {
  int lensType;
  int version;  // normalised version the row needs, 0 for any
  // Compared exactly with kKeepValue, so -1 cannot be used as a real value here.
  double lensValue;
  bool lensFlag;
  bool lensFlag2;
  int gyroType;
  // Held as a pointer to the camera constant, so the constant is read at lookup time and not while
  // this table is being initialised.
  const CameraModel* camera;
};

// Searched from the top, and the first row that fits wins. A row with version 0 fits every
// version, so placed above a versioned row of the same type it would hide it. Type 32 has no such
// row: version 4 gives lensFlag true, version 11 gives false, and version 5 finds nothing.
const PredefinedRow kPredefinedRows[] = {
    {2, 0, 25, false, false, kGyroTumi1, &zetrender::kCameraModelTumi},
    {4, 0, 30, false, false, kKeepGyro, &zetrender::kCameraModelDuo},
    {11, 0, 10, false, false, kGyroVell, &zetrender::kCameraModelVell},
    {13, 0, 20, true, true, kGyroTumi2, &zetrender::kCameraModelKestra},
    {15, 0, 10, false, false, kGyroMiraSingleBack, &zetrender::kCameraModelMira},
    {16, 0, 20, false, false, kGyroTumi1, &zetrender::kCameraModelTumiE},
    {17, 0, 20, true, true, kGyroTumi2, &zetrender::kCameraModelKestra},
    {19, 0, 18, true, false, kGyroKestra7, &zetrender::kCameraModelKestra7},
    {23, 0, 15, false, false, kGyroMiraSingleBack, &zetrender::kCameraModelMira},
    {24, 0, 10, false, false, kGyroKestra7, &zetrender::kCameraModelKestra7},
    {27, 0, 5, true, false, kGyroKestra7, &zetrender::kCameraModelKestra7},
    {29, 0, 10, true, false, kGyroKestra7, &zetrender::kCameraModelKestra7},
    {30, 0, 20, true, false, kGyroWearable, &zetrender::kCameraModelZippa},
    {32, 4, 20, true, false, kGyroKelo, &zetrender::kCameraModelKelo},
    {32, 11, 20, false, false, kGyroKelo, &zetrender::kCameraModelKelo},
    {33, 0, 18, false, false, kGyroSorelFisheye, &zetrender::kCameraModelKestraV},
    {34, 0, kKeepValue, false, false, kGyroSorelWideAngle, &zetrender::kCameraModelKestraV},
    {35, 0, kKeepValue, false, false, kGyroSorelWideAngle, &zetrender::kCameraModelKestraV},
    {38, 0, 18, false, false, kGyroSorelFisheye, &zetrender::kCameraModelKestraV},
    {39, 0, 18, false, false, kGyroSorelFisheye, &zetrender::kCameraModelKestraV},
    {40, 0, 18, false, false, kGyroSorelFisheye, &zetrender::kCameraModelKestraV},
};

// Lens type a camera stands for when its file has no offset.
struct CameraLens {
  const CameraModel* camera;
  int lensType;
  // Passed to the lookup as the lens version; 0 is enough where the type's row accepts every
  // version.
  int version;
};

// A Kelo file without offset takes the 11 row: both rows give gyroscope
// type 9, and without a version the lookup would fail.
const CameraLens kCameraLenses[] = {
    {&zetrender::kCameraModelVell, 11, 0},    {&zetrender::kCameraModelDuo, 4, 0},
    {&zetrender::kCameraModelZippa, 30, 0},   {&zetrender::kCameraModelTumi, 2, 0},
    {&zetrender::kCameraModelTumiE, 16, 0},   {&zetrender::kCameraModelKestra, 13, 0},
    {&zetrender::kCameraModelKestra7, 19, 0}, {&zetrender::kCameraModelMira, 23, 0},
    {&zetrender::kCameraModelKelo, 32, 11},
};

// First lens type (low 8 bits) and normalised version of an offset text;
// false when the text holds no lens.
// The lens count of a parsed offset text (0 for a text without lenses),
// with the lens types of every lens.
int ParseLenses(const std::string& offset, kor::OffsetParams& params, std::vector<int>& types) {
  params.setOffset(offset);
  int count = 0;
  params.getLensCount(count);
  params.getLensTypes(types);
  // A count above the number of types read becomes 0, so a caller that gets a positive count may
  // index types up to it: count 2 with one type gives min(2, 0) = 0. A negative count passes
  // through unchanged, and callers refuse it along with 0.
  return count > 0 && static_cast<int>(types.size()) >= count ? count : std::min(count, 0);
}

// Writes both outputs on success only, so after false the caller still has its own starting
// values.
bool FirstLensOf(const std::string& offset, int* lensType, int* version) {
  kor::OffsetParams params;
  std::vector<int> types;
  if (ParseLenses(offset, params, types) < 1) return false;
  int parsedVersion = 0;
  params.getVersion(parsedVersion);
  *lensType = types[0] & 0xFF;
  *version = NormalizeLensVersion(parsedVersion);
  return true;
}

}  // namespace

// Example: 2848 is 11 * 256 + 32, so it gives 11, while a plain 11 stays 11. The value 256 itself
// is not above the limit and is returned as it is.
int NormalizeLensVersion(int version) { return version > 256 ? (version >> 8) & 0xFF : version; }

// The lens type is compared whole, so callers mask it to 8 bits first if it may carry higher bits.
// The version may be raw or normalised: a normalised one is at most 256 and passes through
// unchanged.
bool ResolveLensPredefineParamater(PredefineLensParamater& out, int lensType, int version) {
  const int normalised = NormalizeLensVersion(version);
  for (const PredefinedRow& row : kPredefinedRows) {
    if (row.lensType != lensType) continue;
    if (row.version != 0 && row.version != normalised) continue;
    // Types 34 and 35 have no blend value of their own, so a caller that starts from a fresh
    // record ends up with 0.
    if (row.lensValue != kKeepValue) out.lensValue = row.lensValue;
    out.lensFlag = row.lensFlag;
    out.lensFlag2 = row.lensFlag2;
    // Set for whichever row matched, which is why ResolveLensLogoParam amounts to asking whether a
    // row exists.
    out.logoParam = 1;
    if (row.gyroType != kKeepGyro) out.gyroType = row.gyroType;
    out.cameraModel = *row.camera;
    return true;
  }
  return false;
}

// Takes the version before the lens type, the reverse of the lookup it calls; both are int, so a
// swap would compile unnoticed.
int ResolveLensLogoParam(int version, int lensType) {
  PredefineLensParamater params;
  return ResolveLensPredefineParamater(params, lensType, version) ? params.logoParam : 0;
}

// Builds one image model per lens in offset order. The returned model has at least one lens, which
// lets callers use front() or index 0 without a check.
std::shared_ptr<zetrender::FisheyeModel> UtilResolveFisheyeModel(const std::string& offset) {
  if (offset.empty()) {
    LOG(ERROR) << "offset is empty!";
    return nullptr;
  }
  kor::OffsetParams params;
  std::vector<int> types;
  const int count = ParseLenses(offset, params, types);
  if (count <= 0) {
    LOG(ERROR) << "lens count error! lensCount:" << count;
    return nullptr;
  }
  std::vector<zetrender::FisheyeImageModel> lenses;
  for (int i = 0; i < count; ++i) {
    // The type gives the lens its starting values; circle, rotation and image size are then
    // overwritten with those of the offset.
    zetrender::FisheyeImageModel lens = zetrender::FisheyeImageModel::FromLensType(types[i] & 0xFF);
    params.getLensCircle(lens.centerX, lens.centerY, lens.radius, i);
    float aboutX = 0, aboutY = 0, aboutZ = 0;
    params.getRotation(aboutX, aboutY, aboutZ, i);
    // The offset gives rotations about x, y and z, and the model names them differently: z is yaw,
    // y is pitch, x is roll.
    lens.yaw = aboutZ;
    lens.pitch = aboutY;
    lens.roll = aboutX;
    params.getImageSize(lens.width, lens.height, i);
    lenses.push_back(lens);
  }
  int version = 0;
  params.getVersion(version);
  auto model = std::make_shared<zetrender::FisheyeModel>(std::move(lenses));
  // The first lens speaks for the whole model; later lenses keep their own type in their image
  // model.
  model->lensType = model->imageModels.front().lensType;
  model->version = NormalizeLensVersion(version);
  return model;
}

namespace Func {

// Higher bits are dropped before the choice: 273 is 256 + 17 and gives 1, the same as 17.
int ResolveProtectionKind(int lensType) {
  switch (lensType & 0xFF) {
    case 17: return 1;
    case 27: return 2;
    case 24: return 3;
    case 29: return 4;
    default: return 0;
  }
}

std::shared_ptr<zetrender::FisheyeModel> ResolveFisheyeModel(const std::string& offset) {
  std::shared_ptr<zetrender::FisheyeModel> model = UtilResolveFisheyeModel(offset);
  if (!model) {
    LOG(ERROR) << "ResolveFisheyeModel failed! offset:" << offset;
    return model;
  }
  PredefineLensParamater params;
  // A model without a matching row is discarded even though its geometry was read, so callers
  // never get one with unset parameters.
  if (!ResolveLensPredefineParamater(params, model->imageModels.front().lensType, model->version)) {
    LOG(ERROR) << "Get Camera:" << " ResolveLensPredefineParamater failed!";
    return nullptr;
  }
  // The fraction is cut off by the cast; types 34 and 35 give 0 because their rows leave the
  // record's initial value.
  model->lensValue = static_cast<int32_t>(params.lensValue);
  model->lensFlag = params.lensFlag;
  // Whether the first lens image is stored mirrored is a property of the
  // offset, not of the lens: version 5 marks it, and the blenders and the
  // calibration flip that lens by the version alone. The lens table's
  // second flag (set for the KESTRA lenses) would mirror unmirrored
  // footage in the GL objects only.
  model->lensFlag2 = model->version == kMirroredFirstLensVersion;
  return model;
}

// The name is looked up first, but an offset that is not empty overrides both type and version. An
// offset that cannot be read gives -1 and does not fall back to the name. Type 4 writes no
// gyroscope type, so it returns the record's initial 0.
int ResolveGyroTypeByCameraName(const std::string& offset, const std::string& cameraModelName) {
  int lensType = -1;
  int version = 0;
  for (const CameraLens& entry : kCameraLenses) {
    if (cameraModelName == (*entry.camera)->displayName) {
      lensType = entry.lensType;
      version = entry.version;
      break;
    }
  }
  // KestraV is absent from kCameraLenses because its lens types lead to different gyroscope types,
  // 17 or 18. With no offset to decide, 17 is returned after the log line.
  if (offset.empty() && cameraModelName == zetrender::kCameraModelKestraV->displayName) {
    LOG(ERROR) << "SOREL's offset is empty!!! We could not judge GyroType!";
    return kGyroSorelFisheye;
  }
  if (!offset.empty()) {
    if (!FirstLensOf(offset, &lensType, &version)) {
      LOG(ERROR) << "UnpackLensTypeFromOffset ERROR!";
      return -1;
    }
  }
  // Reached with -1 when the offset is empty and the name is in no table entry.
  if (lensType < 0) return -1;
  PredefineLensParamater params;
  if (!ResolveLensPredefineParamater(params, lensType, version)) return -1;
  return params.gyroType;
}

int ResolveGyroType(zetrender::Asset* asset) {
  if (asset == nullptr) {
    LOG(ERROR) << "Asset is nullptr !!!";
    return -1;
  }
  const CameraModel camera = asset->GetCameraModel();
  std::string name;
  // A missing camera is logged but does not end the call: with an empty name the offset alone can
  // still give the type.
  if (camera == nullptr) {
    LOG(ERROR) << "camera is nullptr !!!";
  } else {
    name = zetrender::GetCameraModelName(camera);
  }
  int gyroType = ResolveGyroTypeByCameraName(asset->GetOffset(), name);
  if (gyroType == -1) LOG(ERROR) << "GyroType error!";
  // The reversed types are chosen here because the lookup by name and offset knows nothing of
  // selfie mode. The second test cannot undo the first, since 19 differs from 18.
  if (camera == zetrender::kCameraModelKestraV && asset->IsSelfie()) {
    if (gyroType == kGyroSorelFisheye) gyroType = kGyroSorelFisheyeReverse;
    if (gyroType == kGyroSorelWideAngle) gyroType = kGyroSorelWideAngleReverse;
  }
  return gyroType;
}

// Uses the offset alone, so unlike the gyroscope lookup it has no camera name to fall back on.
CameraModel ResolveKorvaCamera(const std::string& offset) {
  if (offset.empty()) return nullptr;
  int lensType = 0;
  int version = 0;
  if (!FirstLensOf(offset, &lensType, &version)) {
    LOG(ERROR) << "UnpackLensTypeFromOffset ERROR!";
    return nullptr;
  }
  PredefineLensParamater params;
  return ResolveLensPredefineParamater(params, lensType, version) ? params.cameraModel : nullptr;
}

// Reads digit groups joined by single dots after an optional v and stops at anything else:
// "v1.13.1_build7" gives 1, 13, 1. A dot with no digit after it ends the list too.
std::vector<int> FirmwareNumbers(const std::string& version) {
  std::vector<int> numbers;
  size_t i = !version.empty() && (version[0] == 'v' || version[0] == 'V') ? 1 : 0;
  while (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i]))) {
    int n = 0;
    // The limit prevents int overflow: the largest value still extended is 99999999, which becomes
    // at most 999999999. If digits remain after that, the number is stored and the list ends.
    while (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i])) && n < 100000000) {
      n = n * 10 + (version[i++] - '0');
    }
    numbers.push_back(n);
    if (i + 1 < version.size() && version[i] == '.' && std::isdigit(static_cast<unsigned char>(version[i + 1]))) {
      ++i;
    } else {
      break;
    }
  }
  return numbers;
}

namespace {

std::string ConvertByType(const std::string& offset, uint32_t code) {
  std::string out;
  kor::convertOffsetByType(offset, out, code);
  return out;
}

// Code of a window crop from W0 to W1 among the four crop sizes; -1 else.
int CropCode(int w0, int w1, int first) {
  const std::pair<int, int> sizes[] = {{1520, 1504}, {1504, 1520}, {3040, 2880}, {2880, 3040}};
  for (int i = 0; i < 4; ++i) {
    if (sizes[i].first == w0 && sizes[i].second == w1) return first + i;
  }
  return -1;
}

// Firmware at or after 1.13.1, by its numbers (an unreadable one is not).
bool FirmwareAtLeast1131(const std::string& version) {
  std::vector<int> numbers = FirmwareNumbers(version);
  if (numbers.empty()) return false;
  // Missing parts count as 0, which also makes begin() + 3 valid: "1.13" becomes 1, 13, 0 and is
  // too old, "2" becomes 2, 0, 0 and passes. Parts after the third are not compared.
  numbers.resize(std::max<size_t>(numbers.size(), 3), 0);
  const std::vector<int> threshold = {1, 13, 1};
  return !std::lexicographical_compare(numbers.begin(), numbers.begin() + 3, threshold.begin(), threshold.end());
}

// The Zippa slow-motion crop from 3040 to 2720.
std::string ZippaCrop(const std::string& offset) {
  const std::shared_ptr<zetrender::FisheyeModel> m = UtilResolveFisheyeModel(offset);
  if (!m) return offset;
  std::vector<zetrender::FisheyeImageModel> lenses = m->imageModels;
  // Brings the lens data to an image height of 3040 first, so that the fixed pixel shifts below
  // fit.
  const float s = 3040.0f / static_cast<float>(lenses[0].height);
  const int width = static_cast<int>(lenses.size()) * 2720;
  for (size_t i = 0; i < lenses.size() && i < 2; ++i) {
    // The crop takes (3040 - 2720) / 2 = 160 pixels from each side of each square image. Side by
    // side, the second image also loses the 320 removed from the first, hence 480. At scale 1,
    // centres at 1520 and 4560 move to 1360 and 4080, the middles of two 2720 squares.
    lenses[i].centerX = s * lenses[i].centerX - (i == 0 ? 160.0f : 480.0f);
    lenses[i].centerY = s * lenses[i].centerY - 160.0f;
    lenses[i].radius = s * lenses[i].radius;
    lenses[i].width = width;
    lenses[i].height = 2720;
  }
  // Version and type are packed as version * 256 + type, the layout NormalizeLensVersion reads:
  // version 11 with type 30 gives 2846.
  return zetrender::FisheyeModel(std::move(lenses), 0, (m->version << 8) | m->lensType).ToOffsetString();
}

}  // namespace

std::string ResolveRenderOffset(const zetrender::AssetInfo& info, zetrender::OffsetConverter& /*converter*/,
                                const zetrender::OffsetConvertOptions& options) {
  using namespace zetrender;
  if (!info.isCameraFile.value_or(false)) {
    LOG(ERROR) << "Fix Me TODO:";
    return "";
  }
  std::string offset = info.offset.value_or("");
  if (offset.empty()) {
    LOG(ERROR) << "offset is empty, maby is not fisheye mode!";
    return "";
  }
  kor::OffsetParams params;
  std::vector<int> types;
  if (ParseLenses(offset, params, types) < 1) {
    LOG(ERROR) << "Lens num is 0";
    return "";
  }
  int version = 0;
  params.getVersion(version);
  // The raw version is compared here, not the normalised one. If the original offset is present
  // but empty, the current one stays in use.
  if ((version == 5 || version == 9) && info.originalOffset) {
    if (!info.originalOffset->empty()) {
      offset = *info.originalOffset;
    } else {
      LOG(ERROR) << "accessory offset, but original_offset is missing";
    }
  }
  LOG(INFO) << "Origin Offset:" << offset;

  const std::string camera = info.cameraModelName.value_or("");
  auto is = [&camera](CameraModel model) { return camera == model->displayName; };
  // Accessory codes per camera for variants 4, 1, 2, 3 (0: none).
  int accessory[4] = {0, 0, 0, 0};
  // Index 0 belongs to variant 4 and indices 1 to 3 to variants 1 to 3, matching the order of
  // flags below. A variant the camera lacks stays 0 and is passed over: a Kestra with variants 4
  // and 1 both set gets code 4.
  if (is(kCameraModelKestra)) accessory[1] = 4;
  if (is(kCameraModelKestra7)) accessory[1] = 5, accessory[2] = 6, accessory[3] = 7;
  if (is(kCameraModelKestraV)) accessory[0] = 23, accessory[2] = 24, accessory[3] = 22;
  const bool flags[4] = {options.accessoryVariant4, options.accessoryVariant1, options.accessoryVariant2,
                         options.accessoryVariant3};
  for (int i = 0; i < 4; ++i) {
    if (flags[i] && accessory[i] != 0) {
      offset = ConvertByType(offset, static_cast<uint32_t>(accessory[i]));
      break;
    }
  }

  // The source width alone decides whether there is a crop; any size that is absent reads as 1.
  const bool crop = info.windowCropSrcWidth.has_value();
  const int w0 = info.windowCropSrcWidth.value_or(1);
  const int h0 = info.windowCropSrcHeight.value_or(1);
  const int w1 = info.windowCropDstWidth.value_or(1);
  const int h1 = info.windowCropDstHeight.value_or(1);
  auto cropped = [&](const std::string& from) {
    std::string out;
    kor::convertOffset(from, out, w0, h0, w1, h1, w1, h1, 0.0f, 0.0f);
    return out;
  };

  // Starts as the offset after any accessory conversion, so a branch that converts nothing still
  // returns a usable text.
  std::string result = offset;
  if (is(kCameraModelKestra)) {
    if (info.isVideo.value_or(false) && info.isBulletTime.value_or(false)) {
      result = ConvertByType(offset, 0);
    } else {
      // A KESTRA file other than a bullet-time video keeps its offset: no fault.
      LOG(INFO) << "Fix Me TODO:";
    }
  } else if (is(kCameraModelKestra7)) {
    if (crop) {
      // Only widths pick the code, and a pair outside the four sizes leaves the offset as it is.
      const int code = CropCode(w0, w1, 8);
      if (code >= 0) result = ConvertByType(offset, static_cast<uint32_t>(code));
    } else if (info.isVideo.value_or(false)) {
      int code = -1;
      // Tested before the firmware, so a 100 frames per second video gets code 8 even on firmware
      // that would otherwise give 10.
      if (info.frameRate && *info.frameRate == 100.0) {
        code = 8;
      } else if (w0 == 1504 && w1 == 1504) {
        code = 8;
      } else if (FirmwareAtLeast1131(info.firmwareVersion.value_or(""))) {
        code = 10;
      }
      if (code >= 0) result = ConvertByType(offset, static_cast<uint32_t>(code));
    } else {
      LOG(INFO) << "Fix Me TODO:";
    }
  } else if (is(kCameraModelTumiE)) {
    LOG(INFO) << "Tumie camera, do nothing!";
  } else if (is(kCameraModelKelo)) {
    const int code = crop ? CropCode(w0, w1, 16) : -1;
    if (code >= 0) {
      result = ConvertByType(offset, static_cast<uint32_t>(code));
    } else {
      LOG(INFO) << "Fix Me TODO:";
    }
  } else if (is(kCameraModelZippa)) {
    if (crop && w0 == 3040 && w1 == 2720) result = ZippaCrop(offset);
  } else if (is(kCameraModelKestraV)) {
    // The type comes from the offset parsed at the start, before the original offset or an
    // accessory code replaced the text.
    const int firstType = types[0] & 0xFF;
    if (firstType == 34 || firstType == 35) {
      if (!crop) {
        LOG(ERROR) << "Does not has scrop!!!";
      } else if (info.isSelfie.value_or(false)) {
        LOG(INFO) << "--- WideAgnle offset convert Begin ---";
        // Alignment has to precede the crop, because the crop takes the aligned text as its input.
        // Copying it into offset also makes the closing log line show the aligned text.
        kor::alignOffsetForWideAngle(offset, result, 180.0f, 0, 0);
        LOG(INFO) << "alignOffsetForWideAngle before:" << offset;
        LOG(INFO) << "alignOffsetForWideAngle after:" << result;
        offset = result;
        result = cropped(offset);
        LOG(INFO) << "convertOffset before:" << offset;
        LOG(INFO) << "convertOffset after:" << result;
        LOG(INFO) << "--- WideAgnle offset convert End ---";
      } else {
        result = cropped(offset);
      }
    } else if (firstType == 33) {
      if (crop) {
        result = cropped(offset);
      } else {
        LOG(ERROR) << "Does not has scrop!!!";
      }
    }
  } else {
    LOG(ERROR) << "Fix Me TODO:";
  }
  LOG(INFO) << "Offset:" << offset;
  LOG(INFO) << "Camera:" << camera;
  LOG(INFO) << "convertToOffset:" << result;
  return result;
}

}  // namespace Func
}  // namespace ZidaDuzuvuvaViv
