#pragma once

// What the render library knows of the maker's lenses and cameras: the
// lens tables (polynomial, field of view; Source/lens), the predefined
// parameters of each lens type, and the gyroscope type and camera implied
// by a lens offset. Free functions over constant tables; failures are
// return values (false, -1, null) and a log line.

#include <memory>
#include <string>
#include <vector>

#include "CameraModel/FisheyeModel.h"
#include "Source/Asset.h"
#include "Source/OffsetConverter.h"
#include "Source/lens/LensTables.h"

namespace zetrender {

// Accessory variants of a lens to convert the offset for before the camera
// rules; only the first set flag that applies to the camera counts, in the
// order 4, 1, 2, 3.
struct OffsetConvertOptions {
  bool accessoryVariant1 = false;
  bool accessoryVariant2 = false;
  bool accessoryVariant3 = false;
  bool accessoryVariant4 = false;
};

}  // namespace zetrender

namespace ZidaDuzuvuvaViv {

// Parameters a lens type predefines. Callers start from a zeroed record.
struct PredefineLensParamater {
  double lensValue = 0.0;  // seam blend angle, degrees
  bool lensFlag = false;
  bool lensFlag2 = false;
  int logoParam = 0;
  int gyroType = 0;        // a kor::Stabilizer::GYROTYPE value
  zetrender::CameraModel cameraModel = nullptr;
};

// An offset version above 256 carries the version in its second byte.
int NormalizeLensVersion(int version);

// Fills `out` and returns true when the (full, unmasked) lens type has
// predefined parameters; lens type 32 also needs version 4 or 11.
// Otherwise `out` is untouched.
bool ResolveLensPredefineParamater(PredefineLensParamater& out, int lensType, int version);

// logoParam of the type's row, 0 without one.
int ResolveLensLogoParam(int version, int lensType);

// The fisheye model of an offset text, without predefined parameters;
// empty (and an E line) for an empty offset or one without lenses.
std::shared_ptr<zetrender::FisheyeModel> UtilResolveFisheyeModel(const std::string& offset);

namespace Func {

// The same, completed with the predefined parameters of the first lens
// type; empty when the type (or Kelo version) has none.
std::shared_ptr<zetrender::FisheyeModel> ResolveFisheyeModel(const std::string& offset);
// The protection accessory an offset's lens type was made for: 17 (Kestra
// waterproof case) 1, 27 (Kestra7 waterproof case) 2, 24 (Kestra7 diving
// shell under water) 3, 29 (Kestra7 diving shell above water) 4, any other
// 0. Only the low 8 bits count.
int ResolveProtectionKind(int lensType);

// Gyroscope type from the offset's first lens, or from the camera name
// when the offset is empty; -1 when neither gives one.
int ResolveGyroTypeByCameraName(const std::string& offset, const std::string& cameraModelName);

// The same for an asset's offset and camera; a KestraV selfie file turns
// 17 into 19 and 18 into 20.
int ResolveGyroType(zetrender::Asset* asset);

// The offset to render a camera file with: the file's offset converted for
// its camera, capture mode, window crop and accessory. Empty when the file
// is no camera file or has no usable offset. The converter is not used.
std::string ResolveRenderOffset(const zetrender::AssetInfo& info, zetrender::OffsetConverter& converter,
                                const zetrender::OffsetConvertOptions& options = {});

// A firmware version text ("v1.13.1", "v1.13.1_build7") as its dotted
// numbers; empty when it does not start with them.
std::vector<int> FirmwareNumbers(const std::string& version);

// Camera of the offset's first lens, or null.
zetrender::CameraModel ResolveKorvaCamera(const std::string& offset);

}  // namespace Func
}  // namespace ZidaDuzuvuvaViv
