#pragma once

// What a render model and its projection objects need to know about one
// input: the projection type, the image layout, the lens model, mesh
// density, the optical-flow stitching options and a few diagnostics. A
// plain copyable value; copies share the fisheye model.
//
//   auto type = RenderModelType::SphereStitching(model, false);
//   if (type.NeedsFisheyeModel() && !type.GetFisheyeModel()) ...;
//   type.PrintInfo();

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Base/ImageLayout.h"
#include "CameraModel/FisheyeModel.h"

namespace zetrender {

class RenderModelType {
 public:
  enum Type : int32_t {
    AUTO = 0,
    SPHERE_AUTO = 1,
    SPHERE_STITCHING = 2,
    SPHERE_EQUIRECTANGULAR = 3,
    SPHERE_FISHEYE_DEWARP = 4,
    PLANE_AUTO = 10,
    PLANE_STITCHING = 11,
    PLANE_EQUIRECTANGULAR = 12,
    PLANE_FISHEYE_DEWARP = 13,
    PLANE_MERCATOR = 15,
    PLANE = 20,
  };

  explicit RenderModelType(Type type = AUTO) : type_(type) {}

  // The constructors of the fully described types; each starts from the
  // defaults and sets the fields it takes.
  static RenderModelType SphereStitching(std::shared_ptr<FisheyeModel> model, bool dynamicVertex,
                                         ImageLayout layout = ImageLayout::HORIZONTAL_MERGED, int32_t viewportMode = 0);
  static RenderModelType PlaneStitching(std::shared_ptr<FisheyeModel> model, bool dynamicVertex,
                                        ImageLayout layout = ImageLayout::HORIZONTAL_MERGED, int32_t viewportMode = 0);
  static RenderModelType SphereFisheyeDewarp(std::shared_ptr<FisheyeModel> model, int32_t fisheyeIndex,
                                             bool dynamicVertex, ImageLayout layout = ImageLayout::HORIZONTAL_MERGED,
                                             int32_t viewportMode = 0);
  static RenderModelType PlaneFisheyeDewarp(std::shared_ptr<FisheyeModel> model, int32_t fisheyeIndex,
                                            bool dynamicVertex, int32_t outputEquiType,
                                            ImageLayout layout = ImageLayout::HORIZONTAL_MERGED,
                                            int32_t viewportMode = 0);
  static RenderModelType SphereEquirectangular(int32_t inputEquiType,
                                               ImageLayout layout = ImageLayout::HORIZONTAL_MERGED,
                                               int32_t viewportMode = 0);
  static RenderModelType PlaneEquirectangular(int32_t inputEquiType,
                                              ImageLayout layout = ImageLayout::HORIZONTAL_MERGED,
                                              int32_t viewportMode = 0);
  static RenderModelType PlaneMercator(float maxVerticalAngle, int32_t inputEquiType,
                                       ImageLayout layout = ImageLayout::HORIZONTAL_MERGED, int32_t viewportMode = 0);

  Type GetType() const { return type_; }
  void SetType(Type type) { type_ = type; }
  ImageLayout GetImageLayout() const { return imageLayout_; }
  void SetImageLayout(ImageLayout layout) { imageLayout_ = layout; }
  int32_t GetViewportMode() const { return viewportMode_; }
  void SetViewportMode(int32_t mode) { viewportMode_ = mode; }
  std::shared_ptr<FisheyeModel> GetFisheyeModel() const { return fisheyeModel_; }
  void SetFisheyeModel(std::shared_ptr<FisheyeModel> model) { fisheyeModel_ = std::move(model); }
  int32_t GetFisheyeIndex() const { return fisheyeIndex_; }
  void SetFisheyeIndex(int32_t index) { fisheyeIndex_ = index; }
  bool GetDynamicVertex() const { return dynamicVertex_; }
  void SetDynamicVertex(bool on) { dynamicVertex_ = on; }
  int32_t GetDynamicStitchType() const { return dynamicStitchType_; }
  void SetDynamicStitchType(int32_t type) { dynamicStitchType_ = type; }
  int32_t GetDynamicStitchAccuracyLevel() const { return dynamicStitchAccuracyLevel_; }
  void SetDynamicStitchAccuracyLevel(int32_t level) { dynamicStitchAccuracyLevel_ = level; }
  bool GetDroneSuite() const { return droneSuite_; }
  void SetDroneSuite(bool on) { droneSuite_ = on; }
  bool GetBlenderFlag() const { return droneSuite_; }
  bool GetImageFusion() const { return imageFusion_; }
  void SetImageFusion(bool on) { imageFusion_ = on; }
  bool GetColorAdjust() const { return colorAdjust_; }
  void SetColorAdjust(bool on) { colorAdjust_ = on; }
  float GetDynamicStitchBlendAngle() const { return dynamicStitchBlendAngle_; }
  void SetDynamicStitchBlendAngle(float radians) { dynamicStitchBlendAngle_ = radians; }
  int32_t GetFisheyeObjectLevel() const { return fisheyeObjectLevel_; }
  void SetFisheyeObjectLevel(int32_t level) { fisheyeObjectLevel_ = level; }
  int32_t GetOutputEquiType() const { return outputEquiType_; }
  void SetOutputEquiType(int32_t type) { outputEquiType_ = type; }
  int32_t GetInputEquiType() const { return inputEquiType_; }
  void SetInputEquiType(int32_t type) { inputEquiType_ = type; }
  int32_t GetSliceCount() const { return sliceCount_; }
  void SetSliceCount(int32_t count) { sliceCount_ = count; }
  uint8_t GetStackCount() const { return stackCount_; }
  void SetStackCount(uint8_t count) { stackCount_ = count; }
  float GetMaxVerticalAngle() const { return maxVerticalAngle_; }
  void SetMaxVerticalAngle(float radians) { maxVerticalAngle_ = radians; }
  bool GetSkipCameraCorrection() const { return skipCameraCorrection_; }
  void SetSkipCameraCorrection(bool skip) { skipCameraCorrection_ = skip; }

  // An empty text releases the fisheye model; a text that does not resolve
  // leaves none and logs "offset is invalid!".
  void SetOffset(const std::string& offset);
  // The fisheye model's offset text, empty without a model.
  std::string GetOffset() const;

  // 1 sphere, 2 plane stitching, 3 plane. Unresolved (AUTO) types and
  // numbers outside the table stop the program.
  int GetCategory() const;
  bool NeedsFisheyeModel() const { return NeedsFisheyeModel(type_); }
  static bool NeedsFisheyeModel(int32_t type) { return type == 2 || type == 4 || type == 11 || type == 13; }
  bool UsesCameraCorrection() const { return type_ == SPHERE_STITCHING && !skipCameraCorrection_; }

  // 1 when the first lens image looks the other way, 0 without a model.
  int32_t GetLensFacing() const;
  int32_t GetFirstLensSide() const { return GetLensFacing(); }
  // Half a turn about y when the view is turned, else the identity.
  glm::mat4 GetFacingRotationMatrix(std::optional<int32_t> facing = std::nullopt) const;
  glm::quat GetFacingQuaternion(int32_t facing) const;

  void SetStitchDebugOptions(const std::string& directory, bool performanceTrace, int32_t level);
  bool GetStitchDebugOptions(std::string* directory = nullptr, bool* performanceTrace = nullptr,
                             int32_t* level = nullptr) const;

  // "SPHERE_STITCHING(offset: empty )" and the like.
  std::string GetDescription() const;
  static std::string RenderModelTypeName(int32_t type);
  // One information line per field between the Begin and End markers.
  void PrintInfo() const;

  friend bool operator==(const RenderModelType& a, const RenderModelType& b);
  friend bool operator!=(const RenderModelType& a, const RenderModelType& b) { return !(a == b); }

  // Plain fields.
  bool useIcoSphere = false;
  uint32_t icoSphereDivideLevel = 1;
  int32_t planeRotationDegree = 0;
  int32_t dynamicStitchMapWidth = 200;
  int32_t dynamicStitchMapHeight = 100;

 private:
  Type type_ = AUTO;
  ImageLayout imageLayout_ = ImageLayout::HORIZONTAL_MERGED;
  int32_t viewportMode_ = 0;
  std::shared_ptr<FisheyeModel> fisheyeModel_;
  int32_t fisheyeIndex_ = 0;
  bool dynamicVertex_ = false;
  int32_t dynamicStitchType_ = 0;
  int32_t dynamicStitchAccuracyLevel_ = 0;
  bool droneSuite_ = false;
  bool imageFusion_ = false;
  bool colorAdjust_ = false;
  float dynamicStitchBlendAngle_ = 0.10472f;
  int32_t fisheyeObjectLevel_ = 7;
  int32_t outputEquiType_ = 0;
  int32_t inputEquiType_ = 0;
  int32_t sliceCount_ = 100;
  uint8_t stackCount_ = 50;
  float maxVerticalAngle_ = 1.04719755f;  // pi / 3
  bool skipCameraCorrection_ = false;
  bool stitchDebugEnabled_ = false;
  uint8_t stitchPerformanceTrace_ = 0;
  int32_t stitchDebugLevel_ = 0;
  std::string stitchDebugDirectory_;
};

// Lens-model equality as the type compares it: model fields exactly, lens
// offsets and sizes within 1e-6.
bool SameFisheyeModel(const FisheyeModel& a, const FisheyeModel& b);

}  // namespace zetrender
