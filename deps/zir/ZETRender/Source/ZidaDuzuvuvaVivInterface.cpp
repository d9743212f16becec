#include "Source/ZidaDuzuvuvaVivInterface.h"

#include <algorithm>
#include <vector>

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

// A field the row does not write keeps the caller's value.
constexpr double kKeepValue = -1.0;
constexpr int kKeepGyro = -1;

struct PredefinedRow {
  int lensType;
  int version;  // normalised version the row needs, 0 for any
  double lensValue;
  bool lensFlag;
  bool lensFlag2;
  int gyroType;
  const CameraModel* camera;
};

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
  return count > 0 && static_cast<int>(types.size()) >= count ? count : std::min(count, 0);
}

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

int NormalizeLensVersion(int version) { return version > 256 ? (version >> 8) & 0xFF : version; }

bool ResolveLensPredefineParamater(PredefineLensParamater& out, int lensType, int version) {
  const int normalised = NormalizeLensVersion(version);
  for (const PredefinedRow& row : kPredefinedRows) {
    if (row.lensType != lensType) continue;
    if (row.version != 0 && row.version != normalised) continue;
    if (row.lensValue != kKeepValue) out.lensValue = row.lensValue;
    out.lensFlag = row.lensFlag;
    out.lensFlag2 = row.lensFlag2;
    out.logoParam = 1;
    if (row.gyroType != kKeepGyro) out.gyroType = row.gyroType;
    out.cameraModel = *row.camera;
    return true;
  }
  return false;
}

int ResolveLensLogoParam(int version, int lensType) {
  PredefineLensParamater params;
  return ResolveLensPredefineParamater(params, lensType, version) ? params.logoParam : 0;
}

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
    zetrender::FisheyeImageModel lens = zetrender::FisheyeImageModel::FromLensType(types[i] & 0xFF);
    params.getLensCircle(lens.centerX, lens.centerY, lens.radius, i);
    float aboutX = 0, aboutY = 0, aboutZ = 0;
    params.getRotation(aboutX, aboutY, aboutZ, i);
    lens.yaw = aboutZ;
    lens.pitch = aboutY;
    lens.roll = aboutX;
    params.getImageSize(lens.width, lens.height, i);
    lenses.push_back(lens);
  }
  int version = 0;
  params.getVersion(version);
  auto model = std::make_shared<zetrender::FisheyeModel>(std::move(lenses));
  model->lensType = model->imageModels.front().lensType;
  model->version = NormalizeLensVersion(version);
  return model;
}

namespace Func {

std::shared_ptr<zetrender::FisheyeModel> ResolveFisheyeModel(const std::string& offset) {
  std::shared_ptr<zetrender::FisheyeModel> model = UtilResolveFisheyeModel(offset);
  if (!model) {
    LOG(ERROR) << "ResolveFisheyeModel failed! offset:" << offset;
    return model;
  }
  PredefineLensParamater params;
  if (!ResolveLensPredefineParamater(params, model->imageModels.front().lensType, model->version)) {
    LOG(ERROR) << "Get Camera:" << " ResolveLensPredefineParamater failed!";
    return nullptr;
  }
  model->lensValue = static_cast<int32_t>(params.lensValue);
  model->lensFlag = params.lensFlag;
  model->lensFlag2 = params.lensFlag2;
  return model;
}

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
  if (camera == nullptr) {
    LOG(ERROR) << "camera is nullptr !!!";
  } else {
    name = zetrender::GetCameraModelName(camera);
  }
  int gyroType = ResolveGyroTypeByCameraName(asset->GetOffset(), name);
  if (gyroType == -1) LOG(ERROR) << "GyroType error!";
  if (camera == zetrender::kCameraModelKestraV && asset->IsSelfie()) {
    if (gyroType == kGyroSorelFisheye) gyroType = kGyroSorelFisheyeReverse;
    if (gyroType == kGyroSorelWideAngle) gyroType = kGyroSorelWideAngleReverse;
  }
  return gyroType;
}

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

}  // namespace Func
}  // namespace ZidaDuzuvuvaViv
