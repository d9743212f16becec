/*
 * Points a sphere model's camera along a stored track and writes screenshots of the rendered view.
 * Both constructors build a controller over the one sequence; the kind of renderer decides what
 * triggers the camera. A new frame group updates the frame time, and applyTrackedView then looks
 * up the view for that time, either from the on-screen render loop or directly in the notification
 * for offscreen rendering. Screenshots take their size from a project settings source shared by
 * all delegates and guarded by a mutex.
 */
#include "vortra/rendering/vortra_render_delegate.h"

#include <mutex>

extern "C" {
#include <libavutil/frame.h>
}

#include <QImage>
#include <glm/gtc/quaternion.hpp>

#include "RenderModel/SphereRenderModel.h"
#include "Renderer/HybridRender.h"
#include "Renderer/HybridRenderCapturer.h"
#include "Renderer/OffscreenRender.h"
#include "Util/CameraController/BaseCameraController.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"
#include "models/capture_options.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "project/items/project_item.h"
#include "vortra/model/tracker_controller.h"

namespace atelier {

namespace {

std::mutex g_sourceMutex;
VorTraRenderDelegate::ProjectSettingsSource g_settingsSource;

std::shared_ptr<ProjectSettings> CurrentProjectSettings() {
  // The source runs while the lock is held, so it must not call SetProjectSettingsSource itself:
  // the mutex is not recursive and would deadlock.
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  return g_settingsSource ? g_settingsSource() : nullptr;
}

}  // namespace

void VorTraRenderDelegate::SetProjectSettingsSource(ProjectSettingsSource source) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_settingsSource = std::move(source);
}

VorTraRenderDelegate::VorTraRenderDelegate(std::shared_ptr<zetrender::HybridRender> render, TracksObjectPtr sequence)
    : hybridRender_(std::move(render)),
      sequence_(std::move(sequence)),
      controller_(std::make_shared<QuatTrackerController>(TracksList{sequence_})) {
  // The callback holds a bare `this`, which is why the destructor has to clear it.
  if (hybridRender_) hybridRender_->SetRenderLoopCallback([this] { applyTrackedView(); });
}

VorTraRenderDelegate::VorTraRenderDelegate(std::shared_ptr<zetrender::OffscreenRender> render,
                                           TracksObjectPtr sequence, const std::shared_ptr<ProjectItem>& item)
    : offscreenRender_(std::move(render)),
      sequence_(std::move(sequence)),
      controller_(std::make_shared<QuatTrackerController>(TracksList{sequence_})) {
  // Only the first file decides the group. With no item, no files or no group the lookup is
  // skipped and the delegate works all the same.
  const std::vector<std::string> files = item ? item->GetFiles() : std::vector<std::string>{};
  const auto group = files.empty() ? nullptr : SourceGroup::GroupOfFile(QString::fromLocal8Bit(files.front().c_str()));
  const auto settings = group ? group->GetProjectSettings() : nullptr;
  if (settings && settings->getVortraSettings() && sequence_) {
    settings->getVortraSettings()->getClipConfig(sequence_->ti);  // logs a missing record
  }
}

VorTraRenderDelegate::~VorTraRenderDelegate() {
  // The loop must not call into a delegate that is gone.
  if (hybridRender_) hybridRender_->SetRenderLoopCallback(nullptr);
}

void VorTraRenderDelegate::OnFrameGroupUpdated(zetrender::SequenceSource* source,
                                               const std::shared_ptr<kor::VideoSampleGroup>& previous,
                                               const std::shared_ptr<kor::VideoSampleGroup>& current) {
  // The base class takes in the new group before its current frame time is read on the next line.
  RenderDelegateBase::OnFrameGroupUpdated(source, previous, current);
  frameTime_ = GetCurrentFrameTime();
  if (offscreenRender_) applyTrackedView();
}

glm::mat4 VorTraRenderDelegate::viewMatrixAt(int64_t time) const { return controller_->getViewMatrix(time); }

std::shared_ptr<zetrender::RenderModel> VorTraRenderDelegate::rootModel() const {
  if (hybridRender_) {
    if (auto model = hybridRender_->GetRootRenderModel()) return model;
  }
  return offscreenRender_ ? offscreenRender_->GetRootRenderModel() : nullptr;
}

void VorTraRenderDelegate::applyTrackedView() {
  // The cast gives null both for a missing model and for one that is not a sphere; in either case
  // there is no camera to turn.
  auto sphere = std::dynamic_pointer_cast<zetrender::SphereRenderModel>(rootModel());
  if (!sphere) return;
  const std::shared_ptr<zetrender::BaseCameraController>& camera = sphere->GetCameraController();
  if (!camera) return;
  // The camera's rotation is the inverse of the tracked view.
  const glm::quat rotation = glm::quat_cast(glm::inverse(glm::mat3(controller_->getViewMatrix(frameTime_))));
  // The rotation is worked out beforehand, so the lock covers just the write. Where the track does
  // not cover frameTime_ the view is the identity, and the camera returns to its unturned
  // direction instead of keeping the last one.
  camera->Lock();
  camera->SetViewQuaternion(rotation);
  camera->Unlock();
}

bool VorTraRenderDelegate::SaveFrame(const std::shared_ptr<AVFrame>& frame, const QString& path) {
  if (!frame || !frame->data[0]) return false;
  // QImage wraps the frame's pixels without copying them, so the frame must outlive the image. The
  // pixel format is not checked here: callers have to pass RGBA.
  const QImage image(frame->data[0], frame->width, frame->height, frame->linesize[0], QImage::Format_RGBA8888);
  if (image.isNull()) return false;
  if (!image.save(path, nullptr, 100)) {
    LOG(ERROR) << "Failed to save screen shot: " << path.toLocal8Bit().constData();
    return false;
  }
  return true;
}

void VorTraRenderDelegate::TakeScreenShot(const std::string& path) {
  // On this early return the path of an earlier screenshot stays as it was.
  if (path.empty() || !hybridRender_) return;
  screenShotPath_ = QString::fromLocal8Bit(path.c_str());
  int type = 6;
  if (const auto settings = CurrentProjectSettings()) {
    if (settings->getVortraSettings()) type = settings->getVortraSettings()->aspect_type;
  }
  const auto [width, height] = AspectRatio::GetTargetResolution(nullptr, type, true, false);
  const QString target = screenShotPath_;
  // The callback captures its own copy of the path, so it depends neither on the delegate nor on a
  // later screenshot changing screenShotPath_.
  zetrender::SnapShotRequest request(width, height, [target](const std::shared_ptr<AVFrame>& frame) {
    if (frame) SaveFrame(frame, target);
  });
  // This has to agree with the Format_RGBA8888 that SaveFrame assumes.
  request.pixelFormats = {AV_PIX_FMT_RGBA};
  hybridRender_->SnapShot(request);
}

}  // namespace atelier
