#pragma once

// The preview delegate of a previewed file on a renderer that never starts:
// the test calls the render thread's steps (frame groups, the command batch)
// itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "key_frame/key_frame.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "project/items/project_source.h"
#include "project/rendering/project_render_delegate.h"
#include "RenderModel/SphereRenderModel.h"
#include "Renderer/HybridRender.h"
#include "Util/CameraController/CameraController.h"
#include "utilities/application_state.h"

namespace atelier {
namespace preview_test {

class PreviewDelegateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SourceGroupManager::SetApplicationManager(groups_);
    ApplicationState::Instance().Reset();
    renderer_ = std::make_shared<zetrender::HybridRender>();
    project_ = std::make_shared<Project>();
    delegate_ = ProjectRenderDelegate::Create(project_, renderer_);
  }
  void TearDown() override {
    delegate_.reset();
    // Never shown: the model goes here, not on a render thread that has no
    // interaction dispatcher to detach it from.
    if (renderer_) renderer_->SetRootRenderModel(nullptr);
    if (renderer_) renderer_->Quit();
    renderer_.reset();
    ApplicationState::Instance().Reset();
    SourceGroupManager::SetApplicationManager({});
  }

  // A fresh delegate and renderer.
  void Reset() {
    TearDown();
    SetUp();
  }

  // Makes `path` the previewed file with a project of its own.
  std::shared_ptr<ProjectSettings> Preview(const std::string& path) {
    const QString name = QString::fromStdString(path);
    auto group = std::make_shared<SourceGroup>();
    group->AddFile(name);
    groups_->Register(name, group);
    ApplicationState::Instance().SetPreviewPath(PreviewFilePath({name}, PreviewFilePath::kFile, 0, 0));
    meta_ = MetadataCache::Instance().Get(name);
    meta_->SetSourceGroup(group);
    return group->GetProjectSettings();
  }

  // A frame group of the previewed file at `ms`, as the previewer tags it.
  void Frame(const std::string& path, double ms, bool tagged = true) {
    auto sample = std::make_shared<kor::MediaSample>(std::shared_ptr<AVFrame>());
    const auto& meta = sample->GetMeta();
    meta->sampleTimeMs = ms;
    if (tagged) {
      meta->attributes["asset"] = kor::any(meta_->GetAsset());
      meta->attributes["url"] = kor::any(path);
    }
    auto group = std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample});
    delegate_->OnFrameGroupUpdated(nullptr, nullptr, group);
  }

  int RootType() {
    const auto root = delegate_->GetRootModel();
    return root ? root->GetModelType().GetType() : -1;
  }
  std::shared_ptr<zetrender::CameraController> Controller() {
    const auto sphere = delegate_->GetSphereModel();
    return sphere ? std::dynamic_pointer_cast<zetrender::CameraController>(sphere->GetCameraController()) : nullptr;
  }
  void RunFrame() { delegate_->OnRenderFrame(); }

  std::shared_ptr<SourceGroupManager> groups_ = std::make_shared<SourceGroupManager>();
  std::shared_ptr<zetrender::HybridRender> renderer_;
  std::shared_ptr<Project> project_;
  std::shared_ptr<ProjectRenderDelegate> delegate_;
  std::shared_ptr<KorvaMetadata> meta_;
};

// Pan 0 at 0 s to pan 1 at 20 s.
inline void LinearPath(RecordingModel& recording) {
  SphericalRenderInfo a, b;
  b.pan = 1.0;
  auto k0 = std::make_shared<KeyFrame>(QStringLiteral("point0"), 0, a);
  auto k1 = std::make_shared<KeyFrame>(QStringLiteral("point1"), 20000, b);
  auto t = std::make_shared<Transition>(QStringLiteral("point0-point1"), k0, k1);
  recording.SetKeyframes({t}, {k0, k1});
}

}  // namespace preview_test
}  // namespace atelier
