// The settings panel on generated footage of every kind: which groups and
// sections a load shows (and that a load writes and emits nothing), what
// each control changed with the mouse writes and sends to the preview's
// render delegate, and the collapsible sections.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "Renderer/HybridRender.h"
#include "project/items/project_source.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/workspace_settings.h"
#include "widgets/kit/combo_box.h"
#include "widgets/settings/calib_logo_docks.h"
#include "widgets/settings/option_docks.h"
#include "widgets/settings/stabilization_dock.h"
#include "widgets/settings/stitching_dock.h"
#include "widgets/settings/stitching_preference_panel.h"
#include "widgets/settings/test/settings_fixture.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using namespace settings_test;

// The letters of the groups and sections a user sees: S stabilization,
// D its direction box, A accessory, O stitching optimization, R aspect
// ratio, P projection type, T True Audio, Y play rate, W dewarp type,
// then after '|' C calibration and L logo settings.
QString Shown(StitchingPreferencePanel& panel) {
  StitchingDock& dock = *panel.stitchingDock();
  // isVisibleTo asks whether the widget would show if the panel did, so the answer does not depend
  // on the window or on scrolling. A hidden ancestor between the two still counts as hidden, so
  // hiding a container takes the letters of its groups away too.
  const auto seen = [&](QWidget* w) { return w->isVisibleTo(&panel); };
  QString out;
  // The order here is the order of the letters in the result, and the expected strings of the
  // tests are compared whole. Moving an entry means rewriting them.
  const std::pair<char, QWidget*> groups[] = {
      {'S', dock.stabilizationDock()->group()}, {'D', dock.stabilizationDock()->directionBox()},
      {'A', dock.accessoryDock()->group()},     {'O', dock.optimizationGroup()},
      {'R', dock.aspectRatioGroup()},           {'P', dock.projectionGroup()},
      {'T', dock.audioGroup()},                 {'Y', dock.playRateDock()->group()},
      {'W', dock.dewarpDock()->group()}};
  for (const auto& g : groups)
    if (seen(g.second)) out += g.first;
  // The bar is added even when no section follows, so "SDPT|" says that both sections are hidden.
  out += '|';
  if (seen(panel.calibrationSection())) out += 'C';
  if (seen(panel.logoSection())) out += 'L';
  return out;
}

// A shown window with the panel as its central widget, a renderer and a delegate whose commands
// are applied by hand, so a test sees exactly what a control has queued. The window is declared
// first and therefore destroyed last, after the fixture's delegate and renderer pointers.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_ = std::make_shared<zetrender::HybridRender>();
    delegate_ = ProjectRenderDelegate::Create(std::make_shared<Project>(), renderer_);
    delegate_->SetCommandObserver([this](int32_t kind) { commands_.push_back(kind); });
    window_.resize(400, 900);
    window_.setCentralWidget(panel_ = new StitchingPreferencePanel(&window_));
    // The panel gets its delegate through this callback, so a test can take the preview away by
    // clearing withDelegate_ without building a new panel.
    panel_->SetRenderDelegateSource([this] { return withDelegate_ ? delegate_ : nullptr; });
    window_.show();
    // A failure here skips the test body, but TearDown still runs; the delegate and the renderer
    // it uses are already set by then.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  void TearDown() override {
    // The fixture lets go of the delegate first, then the renderer loses its root model, and then
    // it is told to quit.
    delegate_.reset();
    renderer_->SetRootRenderModel(nullptr);
    renderer_->Quit();
    // The check is static in StitchingDock and would otherwise carry over from one test into the
    // next.
    StitchingDock::SetProtectionCaseCheck(nullptr);
  }

  // The commands queued since the last call, as the render thread applies them.
  std::vector<int32_t> Commands() {
    // Cleared before processing, so the result holds just the kinds observed during this pass.
    // Calling it also empties the queue for the next step of a test, which is why some checks for
    // no commands matter beyond their own line.
    commands_.clear();
    delegate_->ProcessCommands();
    return commands_;
  }
  void Load(const Previewed& previewed, int kind = PreviewFilePath::kFile) {
    // The preview path is not set here: the constructor of Previewed has done that, so a Previewed
    // must be alive while its record is loaded. The events are processed afterwards so that posted
    // layout and show events are done before a test looks at the widgets.
    panel_->SetProjectActive(true, previewed.Record(kind));
    QApplication::processEvents();
  }

  wt::RecordingMainWindow window_;
  StitchingPreferencePanel* panel_ = nullptr;
  std::shared_ptr<zetrender::HybridRender> renderer_;
  std::shared_ptr<ProjectRenderDelegate> delegate_;
  std::vector<int32_t> commands_;
  bool withDelegate_ = true;
};

TEST_F(PanelTest, EachKindOfFileShowsItsGroups) {
  // Pins the answer of the check for the whole test, so the accessory and group states do not
  // depend on whatever check is otherwise in place.
  StitchingDock::SetProtectionCaseCheck([](const QString&) { return false; });
  struct Case {
    const char* name;
    Kind kind;
    int groupType;
    const char* shown;
    const char* steadix;
    const char* direction;  // "" when hidden
    int layouts;            // projection entries (-1: not looked at)
  };
  const int single = SourceGroup::kUnclassified;
  // The Zippa rows use the same file; only the group type differs, and it alone turns "SRTY|" into
  // "SRY|", dropping True Audio. The checkbox text is compared even where S is missing, as in
  // "kelo_3d_photo", because the box keeps its text while its group is hidden.
  const Case cases[] = {
      {"kestrav", Kind::kKestraV, single, "SDAOT|CL", "Use steadix", "Lock Direction", -1},
      // Stitching Optimization is the Kestra V's alone.
      {"kestra", Kind::kKestra, single, "SDAT|CL", "Use steadix", "Lock Direction", -1},
      {"zippa", Kind::kZippa, single, "SRTY|", "Use steadix", "", -1},
      {"zippa_timelapse", Kind::kZippa, SourceGroup::kVideoStaticTimelapse, "SRY|", "Use steadix", "", -1},
      {"kelo_3d", Kind::kKelo3D, single, "SDPT|", "Use steadix", "Lock Vertical Direction", 6},
      {"kelo_3d_photo", Kind::kKelo3DPhoto, single, "P|", "Automatic horizontal correction", "", 6},
      {"kelo_3d_dng", Kind::kKelo3DDng, single, "P|", "Automatic horizontal correction", "", 2},
      {"kestrav_lens34", Kind::kKestraVWide, single, "STW|", "Use steadix", "", -1},
      {"kestrav_120fps", Kind::kKestraVFast, single, "SDAO|CL", "Use steadix", "Lock Direction", -1},
      {"kestrav_lens34_120fps", Kind::kKestraVWideFast, single, "SW|", "Use steadix", "", -1},
      {"photo", Kind::kPhoto, single, "SA|CL", "Automatic horizontal correction", "", -1},
      {"dng", Kind::kDng, single, "SA|CL", "Automatic horizontal correction", "", -1},
      {"bullet_time", Kind::kBulletTime, single, "SDA|CL", "Use steadix", "Lock Direction", -1},
      {"equirect", Kind::kEquirect, single, "SDAT|", "Use steadix", "Lock Direction", -1},
      {"flat", Kind::kFlat, single, "SD|", "Use steadix", "Lock Direction", -1},
  };
  // One panel goes through all the rows in turn, so a row also proves that groups shown for the
  // row before it are hidden again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Previewed previewed(Footage(c.kind), c.groupType);
    // Both snapshots are taken before the load: the serialized project catches a change in memory,
    // the file's bytes catch a save. Either could happen without the other.
    const QByteArray before = previewed.Serialized();
    const QByteArray file = FileBytes(previewed.group->GetProjectFilePath());
    // Made after the project and before the load, and new for each row, so they hold the signals
    // of this load alone.
    SignalProbe stitching(panel_->stitchingDock()), logo(panel_->logoDock()), calib(panel_->calibDock()),
        panel(panel_);
    // The window is shared by the rows, so its recorded calls and its modified mark have to start
    // clean.
    window_.calls.clear();
    window_.setWindowModified(false);
    Load(previewed);

    EXPECT_EQ(Shown(*panel_), c.shown);
    StabilizationDock& stabilization = *panel_->stitchingDock()->stabilizationDock();
    EXPECT_EQ(stabilization.steadixBox()->text(), c.steadix);
    // An empty string stands for a hidden direction box and skips the comparison; the missing D in
    // the shown letters covers that case.
    if (*c.direction) EXPECT_EQ(stabilization.directionBox()->text(), c.direction);
    if (c.layouts >= 0) EXPECT_EQ(panel_->stitchingDock()->projectionList()->count(), c.layouts);
    // Loading writes nothing, emits nothing and leaves the window clean.
    EXPECT_EQ(previewed.Serialized(), before);
    EXPECT_EQ(FileBytes(previewed.group->GetProjectFilePath()), file);
    EXPECT_TRUE((stitching.Emitted() + logo.Emitted() + calib.Emitted() + panel.Emitted()).isEmpty())
        << (stitching.Emitted() + logo.Emitted() + calib.Emitted() + panel.Emitted()).join(",").toStdString();
    EXPECT_FALSE(window_.isWindowModified());
    EXPECT_TRUE(window_.calls.isEmpty()) << window_.calls.join(",").toStdString();
    EXPECT_TRUE(Commands().empty());
    wt::SaveGrab(wt::Grab(panel_), QString("settings_panel_") + c.name);
  }
}

TEST_F(PanelTest, KestraVOffersLensGuardsAndKeloSixLayouts) {
  StitchingDock::SetProtectionCaseCheck([](const QString&) { return false; });
  {
    // The block ends this Previewed before the next is made. Its destructor resets the application
    // state and clears the group manager, both shared, which must not happen after the second one
    // has registered itself.
    Previewed kestra(Footage(Kind::kKestraV));
    Load(kestra);
    CameraAccessoryDock& accessory = *panel_->stitchingDock()->accessoryDock();
    EXPECT_EQ(accessory.button(1)->text(), "Lens Guards");
    // With the check answering false, the first two accessories can be chosen and the last two
    // cannot.
    EXPECT_TRUE(accessory.button(0)->isEnabled() && accessory.button(1)->isEnabled());
    EXPECT_FALSE(accessory.button(2)->isEnabled() || accessory.button(3)->isEnabled());
    EXPECT_EQ(accessory.checkedId(), 0);
  }
  Previewed kelo(Footage(Kind::kKelo3D));
  Load(kelo);
  ComboBox* layouts = panel_->stitchingDock()->projectionList();
  ASSERT_EQ(layouts->count(), 6);
  EXPECT_EQ(layouts->itemText(0), "Horizontal VR180 3D(LR)");
  // The entry's data is the stored value, not its index: entry 0 stores 1, entry 3 stores 8 and
  // entry 5 stores 32, which fits 1 shifted left by the index.
  EXPECT_EQ(layouts->itemData(5).toInt(), 32);
  // A fresh project of a Kelo 180-degree video takes the left-right layout.
  EXPECT_EQ(layouts->currentIndex(), 0);
  // A load writes nothing, so this value was in the project before the list was filled; the list
  // merely shows it as entry 0.
  EXPECT_EQ(kelo.prefs().projection_layout, 1u);
}

TEST_F(PanelTest, NothingPreviewedAndTrackedClips) {
  Previewed kestra(Footage(Kind::kKestraV));
  StitchingDock::SetProtectionCaseCheck([](const QString&) { return false; });
  Load(kestra);
  // The starting point: without it, the hidden container below could be a panel that never loaded.
  ASSERT_EQ(Shown(*panel_), "SDAOT|CL");

  // An auto-tracking clip: the whole container goes.
  Load(kestra, PreviewFilePath::kTrackedClip);
  // The path is the same as before and just the kind of the record differs, so the kind alone
  // decides this.
  EXPECT_FALSE(panel_->docksContainer()->isVisibleTo(panel_));

  // Nothing previewed: the empty state, both boxes unchecked and disabled.
  ApplicationState::Instance().Reset();
  panel_->SetProjectActive(false, PreviewFilePath());
  // The container was hidden by the tracked clip, so the empty state has to bring it back.
  EXPECT_TRUE(panel_->docksContainer()->isVisibleTo(panel_));
  EXPECT_EQ(Shown(*panel_), "SDA|");
  StabilizationDock& stabilization = *panel_->stitchingDock()->stabilizationDock();
  EXPECT_FALSE(stabilization.steadixBox()->isChecked() || stabilization.steadixBox()->isEnabled());
  EXPECT_FALSE(stabilization.directionBox()->isChecked() || stabilization.directionBox()->isEnabled());
  EXPECT_FALSE(panel_->stitchingDock()->accessoryDock()->button(0)->isEnabled());
  wt::SaveGrab(wt::Grab(panel_), "settings_panel_empty");
}

// Every control with the mouse: the field it writes, the window marked
// modified, and what reaches the preview.
TEST_F(PanelTest, ControlsWriteTheProjectAndReachThePreview) {
  StitchingDock::SetProtectionCaseCheck([](const QString&) { return false; });
  // The spies sit on the panel, not on the docks, so they prove that a dock's change is passed on.
  // They live through all three blocks, so their counts add up.
  QSignalSpy offset(panel_, &StitchingPreferencePanel::offsetNeedUpdate);
  QSignalSpy reset(panel_, &StitchingPreferencePanel::offsetReset);
  QSignalSpy aspect(panel_, &StitchingPreferencePanel::aspectRatioChanged);
  QSignalSpy audio(panel_, &StitchingPreferencePanel::audioDenoiseTypeChanged);
  StitchingDock& dock = *panel_->stitchingDock();

  {
    Previewed kestra(Footage(Kind::kKestraV));
    // Set before the load, which reads them into the controls. From a known start, one click has
    // one possible result: false becomes true, and accessory 0 becomes 1.
    kestra.prefs().stabilization_enabled = false;
    kestra.prefs().directional_lock = false;
    kestra.prefs().shell_type = 0;
    WorkspaceSettings::Instance().SetDefaultLogoEnabled(false);
    Load(kestra);

    // Checks one click and clears up after it: the modified mark is taken off and the queue
    // emptied, so the next click has to cause both itself. An empty list means that the control
    // sends the render delegate nothing.
    const auto expectWrite = [&](const char* what, std::vector<int32_t> commands) {
      SCOPED_TRACE(what);
      EXPECT_TRUE(window_.isWindowModified());
      EXPECT_EQ(Commands(), commands);
      window_.setWindowModified(false);
    };
    Click(dock.stabilizationDock()->steadixBox());
    EXPECT_TRUE(kestra.prefs().stabilization_enabled);
    expectWrite("steadix", {ProjectRenderDelegate::kStabilization});
    EXPECT_TRUE(delegate_->IsStabilizationEnabled());

    Click(dock.stabilizationDock()->directionBox());
    EXPECT_TRUE(kestra.prefs().directional_lock);
    expectWrite("lock", {ProjectRenderDelegate::kLockDirection});
    EXPECT_TRUE(delegate_->IsLockDirection());

    Click(dock.imageFusionBox());
    EXPECT_TRUE(kestra.prefs().image_fusion);
    expectWrite("fusion", {});
    Click(dock.droneSuiteBox());
    EXPECT_TRUE(kestra.prefs().drone_suite);
    expectWrite("skyline", {});
    Click(dock.dynamicStitchingBox());
    EXPECT_FALSE(kestra.prefs().dynamic_stitching);
    expectWrite("dynamic", {});
    Click(dock.accessoryDock()->button(1));
    EXPECT_EQ(kestra.prefs().shell_type, 1);
    expectWrite("lens guards", {});
    // One emission for each of the four stitching controls: image fusion, skyline, dynamic
    // stitching and the accessory. Steadix and the direction lock reach the preview as commands
    // instead. The argument is false here and true for a calibration run.
    EXPECT_EQ(offset.count(), 4);
    for (const auto& args : offset) EXPECT_FALSE(args.at(0).toBool());

    Click(dock.audioButton(2));
    EXPECT_EQ(kestra.prefs().audio_denoise_type, 2);
    expectWrite("true audio", {});
    EXPECT_EQ(audio.count(), 1);

    // The logo: workspace settings, nothing marked modified.
    LogoDock& logo = *panel_->logoDock();
    Click(logo.enabledBox());
    EXPECT_TRUE(WorkspaceSettings::Instance().GetDefaultLogoEnabled());
    EXPECT_EQ(Commands(), std::vector<int32_t>{ProjectRenderDelegate::kLogoEnabled});
    EXPECT_TRUE(delegate_->IsLogoEnabled());
    const int size = logo.sizeSlider()->value();
    // The press lands 2 pixels from the right end, yet the value may rise by 1 only: a click on
    // the groove is a step, not a jump to the mouse. The slider must therefore start below its
    // maximum.
    QTest::mouseClick(logo.sizeSlider(), Qt::LeftButton, {},
                      QPoint(logo.sizeSlider()->width() - 2, logo.sizeSlider()->height() / 2));
    EXPECT_EQ(logo.sizeSlider()->value(), size + 1);
    EXPECT_EQ(Commands(), std::vector<int32_t>{ProjectRenderDelegate::kLogoSize});
    QTest::mouseClick(logo.resetButton(), Qt::LeftButton);
    EXPECT_EQ(Commands(), std::vector<int32_t>{ProjectRenderDelegate::kLogoPath});
    EXPECT_EQ(QString::fromStdString(delegate_->GetLogoPath()), WorkspaceSettings::Instance().GetDefaultLogoPath());
    EXPECT_FALSE(window_.isWindowModified());

    // Calibration: a run, then its reset.
    QTest::mouseClick(panel_->calibDock()->startButton(), Qt::LeftButton);
    // Four stitching changes plus this run make 5. It is an ASSERT because the next line reads the
    // last emission.
    ASSERT_EQ(offset.count(), 5);
    EXPECT_TRUE(offset.last().at(0).toBool());
    QTest::mouseClick(panel_->calibDock()->resetButton(), Qt::LeftButton);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_TRUE(Commands().empty());
  }
  {
    Previewed kelo(Footage(Kind::kKelo3D));
    Load(kelo);
    ChooseEntry(dock.projectionList(), 3);
    EXPECT_EQ(kelo.prefs().projection_layout, 8u);
    EXPECT_TRUE(window_.isWindowModified());
    EXPECT_EQ(Commands(), std::vector<int32_t>{ProjectRenderDelegate::kProjection});
  }
  {
    Previewed zippa(Footage(Kind::kZippa));
    Load(zippa);
    // The projection choice above left the shared window modified.
    window_.setWindowModified(false);
    ChooseEntry(dock.aspectRatioList(), 1);  // 9:16(Wide)
    // One entry sets two fields: entry 1 gives type 2 with mode 1. The pair goes both to the
    // project's timeline and to the workspace settings.
    EXPECT_EQ(zippa.project().getTimelineModel()->aspect_type, 2u);
    EXPECT_EQ(zippa.project().getTimelineModel()->aspect_mode, 1);
    EXPECT_EQ(WorkspaceSettings::Instance().GetAspectRatioType(), 2);
    EXPECT_EQ(WorkspaceSettings::Instance().GetAspectRatioMode(), 1);
    EXPECT_TRUE(window_.isWindowModified());
    EXPECT_EQ(Commands(), std::vector<int32_t>{ProjectRenderDelegate::kAspectRatio});
    EXPECT_EQ(aspect.count(), 1);

    // Without a delegate the project is still written, the preview hears nothing.
    withDelegate_ = false;
    window_.setWindowModified(false);
    ChooseEntry(dock.aspectRatioList(), 2);  // 1:1(Wide)
    EXPECT_EQ(zippa.project().getTimelineModel()->aspect_type, 0u);
    EXPECT_TRUE(window_.isWindowModified());
    // Still 1 from the choice above: without a delegate the panel does not announce the new ratio
    // either, although the project has it.
    EXPECT_EQ(aspect.count(), 1);
    EXPECT_TRUE(Commands().empty());
    withDelegate_ = true;

    QSignalSpy rates(dock.playRateDock(), &PlayRateDock::playRateChanged);
    ChooseEntry(dock.playRateDock()->list(), 3);  // 2x
    EXPECT_EQ(zippa.prefs().play_rate, 2.0);
    ASSERT_EQ(rates.count(), 1);
    // The play rate leaves the dock as a signal, with no render command.
    EXPECT_TRUE(Commands().empty());
  }
}

TEST_F(PanelTest, WithoutAProjectNothingIsWrittenOrEmitted) {
  StitchingDock::SetProtectionCaseCheck([](const QString&) { return false; });
  Previewed kestra(Footage(Kind::kKestraV));
  Load(kestra);
  // The file stays previewed, but no registry knows its group.
  const QByteArray before = kestra.Serialized();
  // The group itself lives on, held by the Previewed, so its project can still be serialized and
  // compared below. Only the way from the preview path to the project is cut.
  SourceGroupManager::SetApplicationManager({});
  ASSERT_EQ(ApplicationState::Instance().GetCurrentProjectSettings(), nullptr);
  SignalProbe stitching(panel_->stitchingDock()), panel(panel_);
  StitchingDock& dock = *panel_->stitchingDock();
  Click(dock.stabilizationDock()->steadixBox());
  Click(dock.dynamicStitchingBox());
  Click(dock.accessoryDock()->button(1));
  Click(dock.audioButton(1));
  EXPECT_TRUE(dock.accessoryDock()->button(1)->isChecked());  // the user's choice stays
  EXPECT_EQ(kestra.Serialized(), before);
  EXPECT_TRUE((stitching.Emitted() + panel.Emitted()).isEmpty());
  EXPECT_FALSE(window_.isWindowModified());
  EXPECT_TRUE(Commands().empty());
}

TEST_F(PanelTest, SectionHeadersCollapseEachAlone) {
  StitchingDock::SetProtectionCaseCheck([](const QString&) { return false; });
  Previewed kestra(Footage(Kind::kKestraV));
  Load(kestra);
  QTabWidget* sections[] = {panel_->applicationSection(), panel_->calibrationSection(), panel_->logoSection()};
  const auto clickHeader = [](QTabWidget* section) {
    QTabBar* bar = section->tabBar();
    // The section's tab bar serves as its header, and its first tab is what a user clicks.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  };
  for (QTabWidget* section : sections) {
    // Measured while the section is open, then used as the limit for both states.
    const int barHeight = section->tabBar()->height();
    clickHeader(section);
    // Waits instead of checking at once, since the new height need not be there when the click
    // returns.
    ASSERT_TRUE(wt::WaitFor([&] { return section->height() <= barHeight; }));
    EXPECT_EQ(section->maximumHeight(), barHeight);
    for (QTabWidget* other : sections)
      if (other != section) EXPECT_GT(other->height(), other->tabBar()->height());
    wt::SaveGrab(wt::Grab(panel_), "settings_panel_collapsed");
    // The second click reopens the section before the loop moves on, so the others are open again
    // when the next one is tried.
    clickHeader(section);
    EXPECT_TRUE(wt::WaitFor([&] { return section->height() > barHeight; }));
    // The open section has a large fixed limit, not Qt's own QWIDGETSIZE_MAX of 16777215, and it
    // must be in place as soon as the section is taller than its header.
    EXPECT_EQ(section->maximumHeight(), 1000000);
  }
}

}  // namespace
}  // namespace atelier
