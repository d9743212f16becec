// The footage browser, the player and the settings panel side by side,
// wired as the main window wires them: generator files imported, a tile
// double-clicked, the player shows the stitched panorama, the docks load
// for it, and Steadix steadies the view across the camera's step.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kor_test/bgr_image.h"
#include "generator/truth.h"
#include "models/footage_loader.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/workspace_settings.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/footage/thumbnail_containers.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_widget.h"
#include "widgets/player/rendering_widget.h"
#include "widgets/settings/stabilization_dock.h"
#include "widgets/settings/stitching_dock.h"
#include "widgets/settings/stitching_preference_panel.h"
#include "widgets/settings/test/settings_fixture.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using namespace settings_test;

// Has to stay below the 45 frames that Make generates.
constexpr int kFrame = 42;  // 1.4 s: after the camera's first 20-degree step

using kor_test::BgrOf;

// Generates a clip or photo in a folder of its own below the shared temporary one. Unlike Footage
// it keeps no record of what it has made, and it leaves the truth option at its default, because
// the test reads the truth file written beside the clip.
QString Make(const QString& name, const std::function<void(korv::GeneratorOptions&)>& edit) {
  korv::GeneratorOptions o;
  o.out = (FootageDir().path() + "/three/" + name).toStdString();
  QDir().mkpath(FootageDir().path() + "/three");
  o.height = 240;
  o.frames = 45;
  o.thumbnail = false;
  o.audio = false;
  // Runs after the defaults above, so a caller can override any of them.
  edit(o);
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return QString::fromStdString(o.out);
}

// The three panels in one window, connected as the main window's layout
// connects them.
class ThreePanels {
 public:
  ThreePanels() {
    auto* splitter = new QSplitter(Qt::Horizontal, &window);
    footage = new FootageListPanel(splitter);
    player = new PlayerWidget(splitter);
    settings = new StitchingPreferencePanel(&window);
    splitter->addWidget(footage);
    splitter->addWidget(player);
    splitter->addWidget(settings);
    // Extra width goes to the player alone; the panels beside it keep theirs.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    window.setCentralWidget(splitter);

    PlayerCanvas* canvas = player->GetCanvas();
    settings->SetPlayerCanvas(canvas);
    QObject::connect(settings, &StitchingPreferencePanel::offsetNeedUpdate, canvas, &PlayerCanvas::OnOffsetCalibration);
    QObject::connect(settings, &StitchingPreferencePanel::offsetReset, canvas, &PlayerCanvas::OnOffsetReset);
    // The signal is taken as a notice, and the ratio is read from the current project when it
    // arrives. Without a project the player is left as it is.
    QObject::connect(settings, &StitchingPreferencePanel::aspectRatioChanged, player, [this] {
      if (const auto project = ApplicationState::Instance().GetCurrentProjectSettings())
        player->OnAspectRatioChanged(static_cast<AspectRatioType>(project->getTimelineModel()->aspect_type));
    });
    // The window's preview of an item: the player panel first, then the docks.
    QObject::connect(footage, &FootageListPanel::previewFile, &window, [this](const PreviewFilePath& record) {
      // The path comes first because the current project is looked up through the application
      // state; the panels called next would otherwise find the previous one.
      ApplicationState::Instance().SetPreviewPath(record);
      player->SetProjectActive(true, record);
      player->OnPreviewFile(record);
      settings->SetProjectActive(true, record);
    });
    settings->SetProjectActive(false, PreviewFilePath());
  }
  // Runs while the window and its panels still exist, since members are destroyed after this body.
  ~ThreePanels() { player->OnFootageCleared(); }

  // Owns the panels through the splitter; the pointers below own nothing.
  wt::RecordingMainWindow window;
  FootageListPanel* footage = nullptr;
  PlayerWidget* player = nullptr;
  StitchingPreferencePanel* settings = nullptr;
};

TEST(ThreePanels, ATilePreviewedStitchedAndSteadied) {
  auto& store = WorkspaceSettings::Instance();
  // These settings are shared by the whole program, so the test sets what it relies on. Without
  // looping, the short clip cannot start over while the test waits.
  store.SetFootageViewMode(1);
  store.SetLastPreviewPanoMode(4);
  store.SetLoopPlayback(false);
  const QString photo = Make("IMG_still.korp", [](korv::GeneratorOptions& o) { o.kind = korv::FileKind::kPhoto; });
  const QString steps = Make("VID_steps.korv", [](korv::GeneratorOptions& o) { o.rotation.kind = korv::RotationKind::kSteps; });
  // Declared before the panels and the loader, so it outlives both; the loader is given a plain
  // pointer to it.
  auto registry = std::make_shared<SourceGroupManager>();
  SourceGroupManager::SetApplicationManager(registry);
  ApplicationState::Instance().Reset();

  ThreePanels panels;
  panels.window.resize(1400, 800);
  panels.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panels.window));

  FootageLoader loader({photo, steps}, registry.get());
  loader.LoadFootagesAsync();
  // Read straight after the call, so both groups have to be there when it returns.
  ASSERT_EQ(loader.loaded_groups.size(), 2);
  for (const auto& group : loader.loaded_groups)
    if (group->GetFiles().value(0) == steps) {
      // Switched off before the clip is previewed, so the first picture is unsteadied and the
      // click below turns Steadix on, not off.
      group->GetProjectSettings()->getStitchingPrefs()->stabilization_enabled = false;
      group->GetProjectSettings()->getStitchingPrefs()->directional_lock = false;
    }
  panels.footage->AddFootages(loader.loaded_groups);

  // Once prepared, the player starts the clip from its start: it is paused
  // and seeked after the preparation of the last preview the clicks asked for.
  PlayerCanvas* canvas = panels.player->GetCanvas();
  bool prepared = false;
  QObject::connect(panels.footage, &FootageListPanel::previewFile, [&] { prepared = false; });
  QObject::connect(canvas, &PlayerCanvas::playerPrepareFinished, [&] { prepared = true; });

  FootageThumbnailWidget* tile = panels.footage->Grid()->TileOf(steps);
  ASSERT_NE(tile, nullptr);
  ASSERT_TRUE(wt::WaitFor([&] { return tile->isVisible(); }));
  const QPoint at = tile->rect().center();
  // The events of a real double-click in their order: press, release, double-click, release.
  QTest::mousePress(tile, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(tile, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_TRUE(wt::WaitFor([&] { return ApplicationState::Instance().GetPreviewPathString() == steps; }));

  std::shared_ptr<ProjectRenderDelegate> delegate;
  ASSERT_TRUE(wt::WaitFor(
      [&] {
        // Fetched again on every poll, because the delegate may be missing or still hold another
        // asset. The one that passes is kept for the checks below.
        delegate = canvas->GetRenderDelegate();
        return prepared && delegate && delegate->GetAsset() && delegate->GetAsset()->GetPath() == steps.toStdString();
      },
      60000));
  // Paused before seeking, so playback cannot run on from the new position. Frame 42 is 42 * 1000
  // / 30 = 1400 ms, with no remainder lost.
  canvas->PausePlayback();
  canvas->OnSeekPlayer(kFrame * 1000 / 30);
  // The frame of the seek, not one that playback went past before the pause.
  ASSERT_TRUE(wt::WaitFor([&] { return std::abs(delegate->GetCurrentFrameTime() - kFrame * 1000.0 / 30) < 500.0 / 30; },
                          60000))
      << delegate->GetCurrentFrameTime();
  ASSERT_FALSE(canvas->IsPlaying());

  // The docks loaded for the camera video.
  StitchingDock& dock = *panels.settings->stitchingDock();
  QCheckBox* steadix = dock.stabilizationDock()->steadixBox();
  EXPECT_EQ(steadix->text(), "Use steadix");
  EXPECT_TRUE(steadix->isEnabled());
  EXPECT_FALSE(steadix->isChecked());
  EXPECT_TRUE(panels.settings->calibrationSection()->isVisible());
  EXPECT_TRUE(panels.settings->logoSection()->isVisible());

  // The stitched panorama, then steadied by a click.
  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(steps.toStdString() + ".truth.json", &truth, &error)) << error;
  const cv::Mat scene = cv::imread(truth.scene_path);
  // Grabs the picture anew at each call, so the waits below measure what is on screen at that
  // moment.
  const auto view = [&] { return BgrOf(canvas->GetRenderingWidget()->grabFramebuffer()); };
  // The expected pictures and the mask are made in this size, so the view must not be resized from
  // here on.
  const cv::Size size = view().size();
  ASSERT_GT(size.area(), 0);
  // Two pictures of the same frame: one as the camera was turned, one held to the world. They can
  // be told apart because the camera has already taken its step by frame 42.
  const cv::Mat camera = korv::ExpectedPanorama(truth, scene, kFrame, size, false);
  const cv::Mat world = korv::ExpectedPanorama(truth, scene, kFrame, size, true);
  cv::Mat mask(size, CV_8U, cv::Scalar(0));
  // Keeps the middle two thirds of the height, then cuts 24 columns around each seam. At 1200 by
  // 600 that leaves rows 100 to 499 without columns 288 to 311 and 888 to 911. The seams must be
  // cleared after the fill, or it would cover them again.
  mask.rowRange(size.height / 6, size.height * 5 / 6).setTo(255);
  for (int seam : {size.width / 4, size.width * 3 / 4}) mask.colRange(seam - 12, seam + 12).setTo(0);
  const auto psnr = [&](const cv::Mat& want) { return korv::SmoothPanoramaPsnr(view(), want, mask); };
  // The floor of 20 dB shows that a panorama is there at all; the margin of 1 dB shows which of
  // the two it is.
  EXPECT_TRUE(wt::WaitFor([&] { return psnr(camera) > 20.0 && psnr(camera) > psnr(world) + 1.0; }, 30000))
      << "camera " << psnr(camera) << " world " << psnr(world);

  Click(steadix);
  // The same margin the other way round: the click must turn the better match from camera to
  // world.
  EXPECT_TRUE(wt::WaitFor([&] { return psnr(world) > psnr(camera) + 1.0; }, 30000))
      << "camera " << psnr(camera) << " world " << psnr(world);
  EXPECT_TRUE(panels.window.isWindowModified());
  wt::SaveGrab(wt::Grab(&panels.window), "three_panels");
  // Both are shared by the whole program and would reach later tests. The panels are still alive
  // here and are destroyed after this.
  ApplicationState::Instance().Reset();
  SourceGroupManager::SetApplicationManager({});
}

}  // namespace
}  // namespace atelier
