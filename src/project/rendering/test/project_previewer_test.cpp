// The project previewer without a window: its duration at the project's
// play rate, the clip it builds for the engine (sound or not), and which
// camera reports from the delegate it passes on.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "generator/generator.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "project/items/project_source.h"
#include "project/rendering/project_previewer.h"
#include "utilities/application_state.h"

namespace atelier {
namespace {

// Opens the clip-building step to the test.
class OpenPreviewer : public ProjectPreviewer {
 public:
  using ProjectPreviewer::CreateMediaClips;
  using ProjectPreviewer::ProjectPreviewer;
};

// The fixture owns the SourceGroupManager and hands it to the application, so lookups made through
// the application manager during a test reach the groups registered by Open.
class ProjectPreviewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SourceGroupManager::SetApplicationManager(groups_);
    // ApplicationState is one instance for the whole process. Without the reset, a preview path or
    // keyframe selection set by one test would still be there for the next.
    ApplicationState::Instance().Reset();
  }
  void TearDown() override {
    ApplicationState::Instance().Reset();
    SourceGroupManager::SetApplicationManager({});
  }
  // Generates a small clip in the temporary folder and returns its path. The check is an EXPECT
  // because a method that returns a value cannot use ASSERT, so a failed generation still returns
  // the path and the test goes on.
  std::string Make(const std::string& name, int fps, int frames, bool audio) {
    korv::GeneratorOptions o;
    o.out = QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
    o.height = 240;
    o.fps_num = fps;
    o.frames = frames;
    o.audio = audio;
    o.thumbnail = false;
    o.truth = false;
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    return o.out;
  }
  // A previewer of `path` with its project settings.
  std::shared_ptr<OpenPreviewer> Open(const std::string& path, std::shared_ptr<ProjectSettings>* settings = nullptr) {
    const QString name = QString::fromStdString(path);
    auto group = std::make_shared<SourceGroup>();
    group->AddFile(name);
    groups_->Register(name, group);
    // The record and the registered group share the same name, which ties the clip item added
    // below to its group and so to the settings handed back through the out parameter.
    const PreviewFilePath record({name}, PreviewFilePath::kFile, 0, 0);
    ApplicationState::Instance().SetPreviewPath(record);
    auto project = std::make_shared<Project>();
    project->CreateProjectSource()->AddVideoClipItem(record, -1);
    if (settings) *settings = group->GetProjectSettings();
    return std::make_shared<OpenPreviewer>(project, nullptr);
  }

  QTemporaryDir dir_;
  std::shared_ptr<SourceGroupManager> groups_ = std::make_shared<SourceGroupManager>();
};

TEST_F(ProjectPreviewerTest, DurationRunsAtThePlayRate) {
  std::shared_ptr<ProjectSettings> settings;
  auto previewer = Open(Make("ten.korv", 30, 300, false), &settings);
  // 300 frames at 30 fps last 10 s, so 10000 ms at the normal rate. At a play rate of 0.5 the same
  // clip takes 10000 / 0.5 = 20000 ms.
  EXPECT_EQ(previewer->GetDuration(), 10000);
  // The settings are shared with the group, so this change shows in the next GetDuration without
  // the previewer being opened again.
  settings->getStitchingPrefs()->play_rate = 0.5;
  EXPECT_EQ(previewer->GetDuration(), 20000);
  EXPECT_EQ(previewer->GetCurrentPosition(), 0) << "no engine";
  EXPECT_FALSE(previewer->IsPlaying());
  EXPECT_EQ(previewer->GetVolume(), 0.0);
  EXPECT_FALSE(previewer->GetCameraKeyframe(0)) << "no delegate before the renderer";
}

TEST_F(ProjectPreviewerTest, SoundOfTheClip) {
  struct Case {
    const char* name;
    int fps;
    bool audio;
    bool heard;
  };
  const std::vector<Case> cases = {
      {"sound.korv", 30, true, true},
      {"silent.korv", 30, false, false},
      {"fast.korv", 100, true, false},  // above 90 fps the preview is muted
  };
  for (const Case& c : cases) {
    auto previewer = Open(Make(c.name, c.fps, 20, c.audio));
    // The spy has to be connected before CreateMediaClips, since the signal is emitted during that
    // call and a later spy would miss it.
    QSignalSpy spy(previewer.get(), &PreviewerBase::audioChanged);
    const auto configs = previewer->CreateMediaClips();
    EXPECT_FALSE(configs.empty()) << c.name;
    // Exactly one report per build is expected, also for a clip without sound. It is an ASSERT
    // because the next line reads the first entry, which must exist.
    ASSERT_EQ(spy.count(), 1) << c.name;
    EXPECT_EQ(spy.first().first().toBool(), c.heard) << c.name;
  }
  // No item: no tracks and nothing said of sound.
  auto empty = std::make_shared<OpenPreviewer>(std::make_shared<Project>(), nullptr);
  QSignalSpy spy(empty.get(), &PreviewerBase::audioChanged);
  EXPECT_TRUE(empty->CreateMediaClips().empty());
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(ProjectPreviewerTest, PassesOnTheCameraOfOneSelectedKeyframe) {
  auto previewer = Open(Make("camera.korv", 30, 10, false));
  QSignalSpy spy(previewer.get(), &ProjectPreviewer::cameraTransformChanged);
  SphericalRenderInfo camera;
  camera.pan = 0.7;
  struct Case {
    QSet<QString> selection;
    int emitted;
  };
  // The third case has one entry in the set and still expects no signal, so a set size of one is
  // not enough: the entry must name a single point rather than a pair.
  const std::vector<Case> cases = {
      {{QStringLiteral("point1")}, 1},
      {{QStringLiteral("point1"), QStringLiteral("point2")}, 0},
      {{QStringLiteral("point1-point2")}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    // Clearing makes the count belong to this case alone, and the selection is set before the
    // camera report because it decides whether that report is passed on.
    spy.clear();
    ApplicationState::Instance().SetKeyframeSelection(c.selection);
    previewer->OnCameraTransformChanged(camera);
    EXPECT_EQ(spy.count(), c.emitted) << c.selection.size();
  }
  // The last case above emits nothing, so the spy starts empty here and the one entry checked
  // below must come from the next report.
  ASSERT_TRUE(spy.isEmpty());
  ApplicationState::Instance().SetKeyframeSelection({QStringLiteral("point1")});
  previewer->OnCameraTransformChanged(camera);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_DOUBLE_EQ(spy.first().first().value<SphericalRenderInfo>().pan, 0.7);
}

}  // namespace
}  // namespace atelier
