/*
 * Draws a file's pictures offscreen through a render model chosen from the camera, the lens layout
 * and the settings. Switching files builds a renderer, a media source and a feeder inside one GL
 * environment that outlives them; each render then updates the source, applies changed settings,
 * feeds the textures, draws and reads the result into the request's sample. Two settings records
 * steer it: the applied one describes what the context shows, the requested one what the host
 * wants, and their differences are worked off before a frame is drawn. The GL work belongs to the
 * render thread, which also has to release it.
 */
#include "rendering_context.h"

#include <chrono>
#include <cmath>

#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/Gfx.h"
#include "Gfx/private/displayMgr.h"
#include "Media/private/gl.h"
#include "RenderModel/CompositeRenderModel.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/RenderModelFactory.h"
#include "RenderModel/RenderModelFeatures.h"
#include "RenderModel/SphereRenderModel.h"
#include "Renderer/OffscreenRender.h"
#include "Source/ImageAsset.h"
#include "Source/VideoAsset.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "Source/legacy/FrameFeeder.h"
#include "Source/legacy/Source.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Util/CameraController/CameraController.h"
#include "file_object.h"
#include "helpers.h"
#include "llog/llog.h"

namespace kormedia {

namespace {

using zetrender::RenderModelType;
using Clock = std::chrono::steady_clock;

constexpr float kBulletTimeYaw = 1.0421361f;
constexpr float kBulletTimePitch = 0.8125f;
constexpr double kPi = 3.14159265358979323846;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Null for an empty model as well as for one that cannot be stabilized, so callers need a single
// test.
zetrender::StabilizerFeature* StabilizerOf(const std::shared_ptr<zetrender::RenderModel>& model) {
  return dynamic_cast<zetrender::StabilizerFeature*>(model.get());
}

// A model's stabilizer, with the mode it starts in (no stabilizer: nothing).
void AttachStabilizer(zetrender::StabilizerFeature* feature, const std::shared_ptr<zetrender::Stabilizer>& stabilizer,
                      bool on) {
  if (!feature || !stabilizer) return;
  feature->SetStabilizer(stabilizer);
  feature->SetStabilizationEnabled(on);
}

// The sub-models of a composite that can take a stabilizer.
std::vector<zetrender::StabilizerFeature*> SubModelStabilizers(const std::shared_ptr<zetrender::RenderModel>& model) {
  // The list is empty for a model that is no composite, so loops over it simply do nothing.
  std::vector<zetrender::StabilizerFeature*> features;
  zetrender::CompositeRenderModel* composite = model ? model->AsComposite() : nullptr;
  if (!composite) return features;
  for (const auto& entry : composite->GetSetup().subModels) {
    if (auto* feature = StabilizerOf(entry.model)) features.push_back(feature);
  }
  return features;
}

// The stereo sub-models' stabilization: on, the full-direction type (the
// heading one when the view follows it), then the stabilizer.
void StabilizeEyes(const std::shared_ptr<zetrender::RenderModel>& model,
                   const std::shared_ptr<zetrender::Stabilizer>& stabilizer, bool on, bool zDirectional) {
  // Without a stabilizer the sub-models are left as they are. With stabilization off they still
  // receive it, but disabled and with its type unchanged.
  if (!stabilizer) return;
  for (zetrender::StabilizerFeature* feature : SubModelStabilizers(model)) {
    feature->SetStabilizationEnabled(on);
    if (on) {
      stabilizer->SetStabType(zetrender::kFullDirectional);
      if (zDirectional) stabilizer->SetStabType(zetrender::kZDirectional);
    }
    feature->SetStabilizer(stabilizer);
  }
}

// Runs `fn` on the sphere model's camera controller under its lock.
template <typename Fn>
void WithCameraController(zetrender::SphereRenderModel& model, Fn fn) {
  const auto& controller = model.GetCameraController();
  if (!controller) return;
  // The guard unlocks in its destructor, so the controller is released even if the callback
  // throws.
  struct Guard {
    zetrender::BaseCameraController& c;
    explicit Guard(zetrender::BaseCameraController& controller) : c(controller) { c.Lock(); }
    ~Guard() { c.Unlock(); }
  } guard(*controller);
  fn(*controller);
}

bool IsVellOrTumi(zetrender::CameraModel model) {
  return model == zetrender::kCameraModelVell || model == zetrender::kCameraModelTumi ||
         model == zetrender::kCameraModelTumiE;
}

}  // namespace

bool stereoViewOf(int32_t viewType, StereoView* view) {
  struct Row {
    int32_t viewType;
    StereoView view;
  };
  // View types come in pairs, 1 and 2, 4 and 8, 16 and 32, whose rows differ only in the eye swap.
  // They are matched as whole values, not as bits: 3 finds no row, and the caller's view stays
  // untouched.
  static const Row rows[] = {
      {1, {7, 1, false}}, {2, {7, 1, true}}, {4, {8, 1, false}},
      {8, {8, 1, true}},  {16, {8, 0, false}}, {32, {8, 0, true}},
  };
  for (const Row& row : rows) {
    if (row.viewType == viewType) {
      *view = row.view;
      return true;
    }
  }
  return false;
}

float verticalFov(float horizontalFov, int32_t aspectRatio) {
  int32_t w = 16;
  int32_t h = 9;
  Helper::getAspectRatio(aspectRatio, &w, &h);
  // Scales the tangent of the half angle, not the angle itself. At 16:9 a horizontal 90 degrees
  // has a half tangent of 1, times 9/16 is 0.5625, which gives about 58.7 degrees vertically.
  return float(2.0 * std::atan(std::tan(double(horizontalFov) / 2.0) * double(h) / double(w)));
}

// The order of the list is the order in which renderFrame applies the changes; the view type comes
// last because it replaces the whole stereo model. Equal records give an empty list, so an
// unchanged frame rebuilds nothing.
std::vector<SettingsField> changedSettings(const MediaSettings& applied, const MediaSettings& requested) {
  std::vector<SettingsField> fields;
  if (applied.accessoryMode != requested.accessoryMode) {
    fields.push_back(SettingsField::kAccessoryMode);
  }
  if (applied.stabilization != requested.stabilization) {
    fields.push_back(SettingsField::kStabilization);
  }
  if (applied.zDirectional != requested.zDirectional) {
    fields.push_back(SettingsField::kZDirectional);
  }
  if (applied.viewType != requested.viewType) {
    fields.push_back(SettingsField::kViewType);
  }
  return fields;
}

// Writes the type only when it returns true. Following the view's heading wins over the layout;
// otherwise layout 1 gives the full-direction type and layout 0 the still one, while layout 2
// gives false.
bool stabTypeFor(int32_t cameraType, bool bulletTime, bool hasStabilizer, int32_t layoutMode, bool zDirectional,
                 int* type) {
  // These cases leave the stabilizer's type alone; for bullet time, updateStabilizer sets it.
  if (cameraType == kCameraZippa || bulletTime || !hasStabilizer) {
    return false;
  }
  if (zDirectional) {
    *type = zetrender::kZDirectional;
    return true;
  }
  if (layoutMode == 1) {
    *type = zetrender::kFullDirectional;
    return true;
  }
  if (layoutMode == 0) {
    *type = zetrender::kStill;
    return true;
  }
  return false;
}

// Null means that no model could be made, for an empty offset or an unknown view type.
// updateStereoModel then keeps the old model, while a newly built context starts without one.
std::shared_ptr<zetrender::RenderModel> createStereoRenderModel(const std::string& offset, int32_t fisheyeLayout,
                                                                bool isVideo, int32_t viewType) {
  if (offset.empty()) return nullptr;
  StereoView view;
  if (!stereoViewOf(viewType, &view)) {
    LOG(WARNING) << "unknown Kelo view type: " << viewType << ", the two-eye model is kept";
    return nullptr;
  }
  auto fisheye = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset);
  const auto layout = zetrender::ImageLayout::Value(fisheyeLayout);
  return zetrender::RenderModelFactory::CreateFisheye3DVRPanorama(
      fisheye, layout, isVideo, view.outputEquiType, zetrender::ImageLayout::Value(view.outputLayout),
      view.swapEyes);
}

RenderingContext::RenderingContext() = default;

RenderingContext::~RenderingContext() {
  // Release() on the render thread normally came first; GL objects of a
  // context left here go with the environment.
  releaseRenderingContext();
  env_.reset();
}

// Null before a renderer exists and also when the renderer holds no model, so callers check the
// result only once.
std::shared_ptr<zetrender::RenderModel> RenderingContext::rootModel() const {
  return offscreenRender_ ? offscreenRender_->GetRootRenderModel() : nullptr;
}

void RenderingContext::SwitchTo(FileObject& file) {
  releaseRenderingContext();
  initRenderingContext(file);
  // The result of the build is not checked here. The flag tells the Render that follows for the
  // same task not to repeat a failed build at once.
  triedInSwitch_ = true;
}

void RenderingContext::Release() {
  // The source and renderer are shut down while their environment still exists; only then is it
  // given up.
  releaseRenderingContext();
  env_.reset();
}

// False means no asset or no environment, and then there is no renderer either. A missing render
// model still counts as success, because a later settings change can supply one.
bool RenderingContext::initRenderingContext(FileObject& file) {
  const std::shared_ptr<zetrender::Asset> asset = file.getAsset();
  if (!asset) return false;
  // The three records are copied, so every choice below rests on one state even if the host
  // changes them during the build.
  const MediaInfo info = *file.getMediaInfo();
  const MediaAttributes attributes = *file.getMediaAttributes();
  const MediaSettings applied = *file.getMediaSettings();
  const std::shared_ptr<zetrender::Stabilizer> stabilizer = file.getStabilizer();

  // The environment is kept from file to file, so only the first build, or one after a failure,
  // has to create it.
  if (!env_) {
    // The pool is filled at initialize; without a display it is tried
    // again here, at every request, until it works.
    if (!Oryol::PlatformSetupStage1()) {
      LOG(ERROR) << "offscreen back-end not set up, frames are not drawn";
      return false;
    }
    env_ = std::make_shared<Oryol::OffscreenEnv>(nullptr);
    if (!env_->IsValid()) {
      LOG(ERROR) << "no offscreen environment for the render thread, frames are not drawn";
      env_.reset();
      return false;
    }
  }
  Oryol::AppContext* context = env_->GetAppContext();

  // The frame is committed here, after its read-back (renderFrame).
  offscreenRender_ = std::make_shared<zetrender::OffscreenRender>(info.width, info.height, false);
  offscreenRender_->Init(context, file.getCudaContext());

  // Video is fed group by group through a sequence source, while a still image comes straight from
  // its asset. The context is assigned before Init in both cases.
  if (attributes.isVideo) {
    source_ = std::make_shared<zetrender::legacy::SequenceSource>(false, file.getCudaContext());
  }
  else {
    source_ = std::make_shared<zetrender::legacy::ImageAssetSource>(
        std::dynamic_pointer_cast<zetrender::ImageAsset>(asset));
  }
  source_->appContext = context;
  source_->Init();
  feeder_.reset(new zetrender::legacy::FrameGroupFeeder(context));

  RenderModelType type(RenderModelType::PLANE_STITCHING);
  // Dynamic vertices are used for video only, and not for the Vell and Tumi camera models.
  type.SetDynamicVertex(!IsVellOrTumi(asset->GetCameraModel()) && asset->IsVideo());
  // Built with the applied accessory mode; a different requested one is brought in by
  // updateFisheyeModel at the end.
  const std::string offset = file.getRenderOffset(applied.accessoryMode);
  LOG(INFO) << "Crop offset: " << offset << "media info width: " << info.width
            << "media info height: " << info.height << ", File: " << asset->GetPath();
  type.SetFisheyeModel(ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset));
  type.SetImageLayout(file.hasPairedFiles() ? zetrender::ImageLayout::RESPECTIVE_2_IMAGES
                                            : zetrender::ImageLayout::HORIZONTAL_MERGED);

  std::shared_ptr<zetrender::RenderModel> model;
  // Without lens data there is nothing to stitch or dewarp, so the picture is drawn as a flat
  // plane, whatever the layout mode says.
  const bool noOffset = attributes.cameraType == kCameraOther || asset->GetOffset().empty();
  if (noOffset) {
    model = std::make_shared<zetrender::PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
  }
  else if (attributes.layoutMode == 0 && !attributes.isBulletTime) {
    model = std::make_shared<zetrender::PlaneStitchingRenderModel>(type);
    AttachStabilizer(StabilizerOf(model), stabilizer, applied.stabilization);
  }
  else if (attributes.layoutMode == 0) {
    // Bullet-time footage is drawn on a sphere instead of the flat stitch, which gives it a camera
    // controller and with it a view angle that can be set.
    type.SetType(RenderModelType::SPHERE_STITCHING);
    if (attributes.cameraType == kCameraKestra) type.SetImageLayout(zetrender::ImageLayout::BULLET_TIME_MERGED);
    type.SetDynamicVertex(false);
    auto sphere = std::make_shared<zetrender::SphereRenderModel>(type);
    AttachStabilizer(sphere.get(), stabilizer, applied.stabilization);
    WithCameraController(*sphere, [](zetrender::BaseCameraController& controller) {
      // Only yaw and pitch are replaced; the other two components are read back and passed on
      // unchanged.
      const glm::vec4 angle = controller.GetViewAngle();
      controller.SetViewAngle(kBulletTimeYaw, kBulletTimePitch, angle.z, angle.w);
    });
    model = sphere;
  }
  else if (attributes.layoutMode == 1) {
    // A null model passes through the next line without effect, as it has no sub-models. Following
    // the heading is left off here and added from the requested settings below.
    model = createStereoRenderModel(offset, type.GetImageLayout(), attributes.isVideo, applied.viewType);
    StabilizeEyes(model, stabilizer, applied.stabilization && attributes.isVideo, false);
  }
  else if (attributes.layoutMode == 2) {
    auto video = std::dynamic_pointer_cast<zetrender::VideoAsset>(asset);
    // Above 90 frames per second the footage is shown flat: 120 takes this branch, while exactly
    // 90 is still dewarped.
    if (attributes.isVideo && video && video->GetFrameRate() > 90.0) {
      model = std::make_shared<zetrender::PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
    }
    else {
      type.SetType(RenderModelType::SPHERE_FISHEYE_DEWARP);
      type.SetDynamicVertex(true);
      auto sphere = std::make_shared<zetrender::SphereRenderModel>(type);
      const std::array<float, 6> p = Helper::getViewParameters(attributes.aspectRatio);
      // The view table gives the horizontal angle, but the view mode and the gyro filter below
      // take the vertical one.
      const float vfov = verticalFov(p[0], attributes.aspectRatio);
      if (stabilizer) {
        auto sequence = std::dynamic_pointer_cast<zetrender::SequenceStabilizer>(stabilizer);
        if (sequence && attributes.subMediaType != 8) {
          int32_t w = 16, h = 9;
          Helper::getAspectRatio(attributes.aspectRatio, &w, &h);
          // The last argument is height over width, 0.5625 for 16:9, so the filter works with the
          // shape of the picture actually shown.
          sequence->SetGyroFilterRenderFovAdjust(1.0, double(p[3]), double(vfov), double(h) / double(w));
        }
      }
      AttachStabilizer(sphere.get(), stabilizer, applied.stabilization);
      WithCameraController(*sphere, [&](zetrender::BaseCameraController& base) {
        auto* controller = dynamic_cast<zetrender::CameraController*>(&base);
        // Another kind of controller keeps its own default view.
        if (!controller) return;
        // The arguments form three groups, hence the jumping indices: the starting view (pitch 0,
        // vertical angle, distance), then the lower limits (-90 degrees, smallest field of view,
        // smallest distance), then the upper ones (90 degrees, largest field of view, largest
        // distance).
        zetrender::SphereViewMode mode(0.0f, vfov, p[3], float(-kPi / 2), p[2], p[5], float(kPi / 2), p[1], p[4],
                                       false);
        controller->ApplySphereViewMode(mode, true);
      });
      model = sphere;
    }
  }
  if (!model) LOG(WARNING) << "no render model for " << asset->GetPath() << ", its frames are not drawn";
  // A null model is accepted here; renderFrame refuses to draw until there is one.
  offscreenRender_->SetRootRenderModel(model);

  // The context starts from the applied settings; the requested ones follow.
  const MediaSettings requested = file.getRequestedSettings() ? *file.getRequestedSettings() : applied;
  // The order counts: the type is chosen after the stabilizer is attached, so it has the last
  // word, and the stereo model comes last because it replaces the root. The applied record is not
  // changed here, so renderFrame still finds the differences, applies them again and records them.
  updateFisheyeModel(file, requested);
  updateStabilizer(file, requested);
  updateStabType(file, requested);
  updateStereoModel(file, requested);
  return true;
}

// The environment stays, ready for the next file. Each part is tested first, so a context that was
// never or only partly built can be released too.
void RenderingContext::releaseRenderingContext() {
  if (feeder_) feeder_.reset();
  if (source_) {
    source_->Deinit();
    source_.reset();
  }
  if (offscreenRender_) {
    offscreenRender_->SetRootRenderModel(nullptr);
    // The renderer ends the process when dropped before its Deinit.
    offscreenRender_->Deinit();
    offscreenRender_.reset();
  }
}

bool RenderingContext::Render(FileObject& file, const std::shared_ptr<kor::VideoSampleGroup>& input,
                              const std::shared_ptr<kor::MediaSample>& output) {
  // A context that could not be built is tried again at the next task.
  const bool tried = triedInSwitch_;
  triedInSwitch_ = false;
  // Without a renderer, a task whose switch just failed ends here. At the next task for the same
  // file the flag is false, so the build is tried once more.
  if (!offscreenRender_ && (tried || !initRenderingContext(file))) return false;
  const Clock::time_point start = Clock::now();
  if (input) {
    // A still image has a different kind of source, so the cast fails and a group would be
    // ignored. RGBA requests bring no group and draw what the source already holds.
    if (auto sequence = std::dynamic_pointer_cast<zetrender::legacy::SequenceSource>(source_)) {
      sequence->FeedSampleGroup(input);
    }
  }
  if (source_->PrepareAndCheckUpdate()) source_->Update();
  timings_.uploadS += SecondsSince(start);
  return renderFrame(output, file);
}

// Settings are applied here, on the render thread and between two frames, because they change
// models that the drawing uses.
bool RenderingContext::renderFrame(const std::shared_ptr<kor::MediaSample>& output, FileObject& file) {
  const std::shared_ptr<MediaSettings> applied = file.getMediaSettings();
  const std::shared_ptr<MediaSettings> requestedRecord = file.getRequestedSettings();
  if (applied && requestedRecord) {
    // The host may write its record meanwhile: this frame applies one copy.
    const MediaSettings requested = *requestedRecord;
    for (SettingsField field : changedSettings(*applied, requested)) {
      switch (field) {
        case SettingsField::kAccessoryMode: applyAccessoryMode(file, requested); break;
        case SettingsField::kStabilization: applyStabilization(file, requested); break;
        case SettingsField::kZDirectional: applyZDirectional(file, requested); break;
        case SettingsField::kViewType: applyViewType(file, requested); break;
      }
    }
  }
  // Tested after the settings, since a changed view type may just have given a context without a
  // model its first one.
  if (!offscreenRender_->GetRootRenderModel()) return false;
  Clock::time_point start = Clock::now();
  if (!feeder_->Feed(*offscreenRender_, source_->GetMediaTextureGroup())) return false;
  timings_.uploadS += SecondsSince(start);

  start = Clock::now();
  // Drawn into the renderer's own target, with no sample passed, so that the read-back is a
  // separate step and can be timed by itself.
  if (!offscreenRender_->RenderToSample(nullptr)) return false;
  // GL calls return before the GPU has done the work. Waiting costs speed, so it happens only
  // while stages are timed; otherwise part of the draw is counted as read-back.
  if (stageTiming_) glFinish();
  timings_.drawS += SecondsSince(start);
  start = Clock::now();
  const bool read = offscreenRender_->ReadToSample(output);
  // The commit comes after the read-back and before its result is tested, so a failed read still
  // closes the frame.
  env_->gfx()->CommitFrame();
  timings_.readBackS += SecondsSince(start);
  if (!read) {
    LOG(ERROR) << "the rendered frame could not be read into the request's picture";
    return false;
  }
  timings_.frames++;
  return true;
}

void RenderingContext::applyAccessoryMode(FileObject& file, const MediaSettings& requested) {
  // Without a renderer the applied mode is not recorded, so the difference remains and is found
  // again at a later frame.
  if (!offscreenRender_) return;
  updateFisheyeModel(file, requested);
  file.getMediaSettings()->accessoryMode = requested.accessoryMode;
}

void RenderingContext::applyStabilization(FileObject& file, const MediaSettings& requested) {
  updateStabilizer(file, requested);
  // The value is recorded after the update has run; from then on changedSettings no longer reports
  // this field.
  file.getMediaSettings()->stabilization = requested.stabilization;
}

void RenderingContext::applyZDirectional(FileObject& file, const MediaSettings& requested) {
  updateStabType(file, requested);
  file.getMediaSettings()->zDirectional = requested.zDirectional;
}

void RenderingContext::applyViewType(FileObject& file, const MediaSettings& requested) {
  updateStereoModel(file, requested);
  file.getMediaSettings()->viewType = requested.viewType;
}

void RenderingContext::updateFisheyeModel(FileObject& file, const MediaSettings& requested) {
  const std::shared_ptr<zetrender::RenderModel> model = rootModel();
  if (!model) return;
  // Takes the current model type and exchanges only its lens part, so the layout and vertex
  // choices made at the build are kept.
  RenderModelType type = model->GetModelType();
  type.SetFisheyeModel(ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(file.getRenderOffset(requested.accessoryMode)));
  model->UpdateModel(type);
}

void RenderingContext::updateStabilizer(FileObject& file, const MediaSettings& requested) {
  if (!offscreenRender_) return;
  const std::shared_ptr<zetrender::RenderModel> model = rootModel();
  const std::shared_ptr<zetrender::Stabilizer> stabilizer = file.getStabilizer();
  const MediaAttributes& attributes = *file.getMediaAttributes();
  const bool on = requested.stabilization;
  // In the stereo layout the root is a composite and the stabilizer belongs to its sub-models, so
  // the root itself is not asked.
  if (attributes.layoutMode == 1) {
    StabilizeEyes(model, stabilizer, on, requested.zDirectional);
    return;
  }
  zetrender::StabilizerFeature* feature = StabilizerOf(model);
  if (!feature || !stabilizer) return;
  feature->SetStabilizationEnabled(on);
  if (attributes.layoutMode == 0) {
    // The type is set only when stabilization goes on; switching it off disables the feature and
    // leaves the type as it was.
    if (on) stabilizer->SetStabType(attributes.isBulletTime ? zetrender::kBulletTime : zetrender::kStill);
    feature->SetStabilizer(stabilizer);
  }
  else if (attributes.layoutMode == 2) {
    // A Zippa model holds the stabilizer only while stabilization is on.
    feature->SetStabilizer(on ? stabilizer : nullptr);
  }
}

void RenderingContext::updateStabType(FileObject& file, const MediaSettings& requested) {
  const std::shared_ptr<zetrender::Stabilizer> stabilizer = file.getStabilizer();
  const MediaAttributes& attributes = *file.getMediaAttributes();
  int type = 0;
  if (stabTypeFor(attributes.cameraType, attributes.isBulletTime, stabilizer != nullptr, attributes.layoutMode,
                  requested.zDirectional, &type)) {
    // The pointer needs no test of its own, because stabTypeFor returns false when there is no
    // stabilizer.
    stabilizer->SetStabType(zetrender::StabType(type));
  }
}

void RenderingContext::updateStereoModel(FileObject& file, const MediaSettings& requested) {
  const MediaAttributes& attributes = *file.getMediaAttributes();
  if (attributes.layoutMode != 1 || !offscreenRender_) return;
  // Every value comes from the requested record, so a frame that changes accessory mode and view
  // type together builds the new model with the new lens offset.
  auto model = createStereoRenderModel(file.getRenderOffset(requested.accessoryMode),
                                       file.hasPairedFiles() ? 2 : 0, attributes.isVideo, requested.viewType);
  if (!model) return;  // the previous model stays
  // The new model's sub-models have no stabilizer yet, so it is attached before the model becomes
  // the root and is drawn. For still images stabilization stays off.
  StabilizeEyes(model, file.getStabilizer(), requested.stabilization && attributes.isVideo, requested.zDirectional);
  offscreenRender_->SetRootRenderModel(model);
}

}  // namespace kormedia
