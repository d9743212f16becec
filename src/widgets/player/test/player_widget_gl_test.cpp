// The player panel on generated footage under Xvfb, driven as a user
// would: a 4 s dual-fisheye clip prepared, played, paused, seeked, looped,
// its panorama against the generator's truth, its two tones in the sound
// written by OpenAL's wave back-end, the volume popup, the projection menu
// and the input switch; a photo; a file that cannot be prepared.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Renderer/HybridRender.h"
#include "generator/generator.h"
#include "generator/truth.h"
#include "kor_test/shell.h"
#include "test/support/tone_meter.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "project/items/project_item.h"
#include "project/items/project_source.h"
#include "project/rendering/previewer_base.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/stitching_optimizer.h"
#include "utilities/workspace_settings.h"
#include "widgets/kit/custom_button.h"
#include "widgets/player/control_panel.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_switcher.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/player/rendering_widget.h"
#include "widgets/player/test/player_fixture.h"
#include "widgets/player/volume_control.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using player_test::Previewed;

// The sound goes to OpenAL Soft's wave back-end: 16-bit stereo at 48 kHz
// into a file of this program's own, set before anything opens a device.
std::string g_waveFile;
const bool g_waveOutput = [] {
  const std::string dir = QDir::tempPath().toStdString() + "/player_gl_test_" + std::to_string(::getpid());
  QDir().mkpath(QString::fromStdString(dir));
  g_waveFile = dir + "/sound.wav";
  const std::string conf = dir + "/alsoft.conf";
  std::ofstream(conf) << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 48000\n"
                      << "[wave]\nfile = " << g_waveFile << "\n";
  ::setenv("ALSOFT_CONF", conf.c_str(), 1);
  ::setenv("ALSOFT_DRIVERS", "wave", 1);
  // The sound of one run is of no use after it.
  std::atexit([] { QDir(QFileInfo(QString::fromStdString(g_waveFile)).path()).removeRecursively(); });
  return true;
}();

using kor_export_test::PeakToneLevel;
using kor_export_test::ReadStereoWave;
using kor_export_test::WaveSound;

// Stereo 16-bit samples the wave file holds (its length past the header).
size_t WaveSamples() {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(g_waveFile, error);
  return error || bytes < 44 ? 0 : size_t(bytes - 44) / 4;
}

cv::Mat BgrOf(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat wrapped(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.bits()), rgb.bytesPerLine());
  cv::Mat bgr;
  cv::cvtColor(wrapped, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

double MeanDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size()) return 255.0;
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  const cv::Scalar m = cv::mean(diff);
  return (m[0] + m[1] + m[2]) / 3.0;
}

QString ClipPath() {
  return player_test::Footage("VID_clip.korv", [](korv::GeneratorOptions& o) {
    o.height = 480;
    o.frames = 120;
    o.audio = true;
    o.truth = true;
  });
}

class PlayerWidgetGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WorkspaceSettings::Instance().SetLoopPlayback(true);
    player_.resize(1000, 650);
    player_.show();
    ASSERT_TRUE(wt::WaitFor([&] { return player_.isVisible(); }));
  }
  void TearDown() override {
    player_.OnFootageCleared();
    WorkspaceSettings::Instance().SetLoopPlayback(true);
  }

  // Previews `previewed` as the main window does and waits for the
  // preparation (or its failure).
  void Preview(Previewed& previewed) {
    player_.SetProjectActive(true, previewed.record);
    player_.OnPreviewFile(previewed.record);
  }
  PlayerCanvas& canvas() { return *player_.GetCanvas(); }
  PlayerToolBar& bar() { return *player_.GetToolBar(); }
  cv::Mat Shown() { return BgrOf(canvas().GetRenderingWidget()->grabFramebuffer()); }
  // The picture once the paused view shows one frame steadily (the view
  // reads black until the renderer has drawn into it) and the renderer
  // rests: a view easing into a preset may draw its last steps further
  // apart than two grabs.
  cv::Mat SettledPicture() {
    auto drawn = [](const cv::Mat& m) {
      const cv::Scalar mean = cv::mean(m);
      return mean[0] + mean[1] + mean[2] > 15.0;
    };
    const auto resting = [&] {
      const auto previewer = canvas().GetPreviewer();
      const auto renderer = previewer ? previewer->GetRenderer() : nullptr;
      return !renderer || renderer->IsResting();
    };
    cv::Mat last = Shown();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
      QTest::qWait(150);
      cv::Mat now = Shown();
      if (drawn(now) && MeanDifference(now, last) < 0.5 && resting()) return now;
      last = now;
    }
    return last;
  }

  wt::RecordingMainWindow window_;
  PlayerWidget player_;
};

TEST_F(PlayerWidgetGlTest, PlaysTheClipWithItsPanoramaAndTones) {
  Previewed previewed(ClipPath());
  QList<std::pair<int64_t, bool>> prepared;
  QList<bool> status;
  QObject::connect(&canvas(), &PlayerCanvas::playerPrepareFinished,
                   [&](int64_t ms, bool playing) { prepared << std::make_pair(ms, playing); });
  QObject::connect(&player_, &PlayerWidget::playerStatusChanged, [&](bool playing) { status << playing; });
  const size_t fullFrom = WaveSamples();  // where this clip's sound begins
  Preview(previewed);
  ASSERT_TRUE(wt::WaitFor([&] { return !prepared.isEmpty(); }, 60000));

  // The duration is the file's, as ffprobe reads it, within a frame.
  int rc = -1;
  const std::string probed = kor_test::Shell(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + previewed.record.GetFirstFile().toStdString() +
          "'",
      &rc);
  ASSERT_EQ(rc, 0) << probed;
  EXPECT_NEAR(prepared[0].first, std::stod(probed) * 1000.0, 34.0);
  EXPECT_TRUE(prepared[0].second);
  EXPECT_TRUE(canvas().IsPlaying());
  EXPECT_EQ(bar().GetPlayButton()->iconBasePath(), ":/player/pause");
  EXPECT_TRUE(bar().GetVolumeButton()->isEnabled()) << "the clip has sound";

  // The sound at full volume, then at 40 %. The preview fades the clip's
  // sound in over its first second and out over its last, so both levels
  // are measured between 1 s and 3 s. The wave back-end writes in real
  // time, so what the file holds before the change is made is all at full
  // volume, and once the change has reached the player everything but the
  // mix that was in progress (one update, about 21 ms, and the file's stream
  // buffer) comes after it: 100 ms of sound are left out after what the
  // file holds then. (On a loaded machine the test may be held up between
  // the two reads while full-volume sound goes on being written.) Each
  // level is that of the tone where it plays undisturbed, the highest of
  // its windows: fades, and the gaps of late buffers a loaded machine makes
  // the player drop, only lower a window. So the full level is read from
  // all the clip's sound before the change, and the 40 % one from the half
  // second after it, however late a loaded machine writes the file.
  auto waitPlayedTo = [&](int64_t ms) { return wt::WaitFor([&] { return canvas().GetCurrentTime() >= ms; }, 30000); };
  bar().GetVolumeControl()->SetVolume(100);
  ASSERT_TRUE(wt::WaitFor([&] { return bar().GetTimeLabel()->text() == "00:00:01/00:00:04"; }, 30000))
      << bar().GetTimeLabel()->text().toStdString();
  ASSERT_TRUE(waitPlayedTo(1900));
  const size_t fullTo = ReadStereoWave(g_waveFile).left.size();
  bar().GetVolumeControl()->SetVolume(40);
  ASSERT_NEAR(canvas().GetPreviewer()->GetVolume(), 0.4, 1e-6) << "the slider's change reaches the player at once";
  const size_t partFrom = ReadStereoWave(g_waveFile).left.size() + 4800;
  ASSERT_TRUE(waitPlayedTo(2900));
  ASSERT_TRUE(wt::WaitFor([&] { return WaveSamples() >= partFrom + 24000; }, 30000))
      << "the wave file holds half a second after the change";
  const WaveSound sound = ReadStereoWave(g_waveFile);
  const size_t partTo = std::min(sound.left.size(), partFrom + 24000);
  const double left440 = PeakToneLevel(sound.left, fullFrom, fullTo, 440);
  const double right660 = PeakToneLevel(sound.right, fullFrom, fullTo, 660);
  EXPECT_GT(left440, 0.05);
  EXPECT_GT(right660, 0.05);
  EXPECT_LT(PeakToneLevel(sound.left, fullFrom, fullTo, 660), left440 / 10) << "660 Hz is the right channel's";
  EXPECT_LT(PeakToneLevel(sound.right, fullFrom, fullTo, 440), right660 / 10) << "440 Hz is the left channel's";
  EXPECT_NEAR(PeakToneLevel(sound.left, partFrom, partTo, 440) / left440, 0.4, 0.05);
  EXPECT_NEAR(PeakToneLevel(sound.right, partFrom, partTo, 660) / right660, 0.4, 0.05);
  // The change is heard at once: the first 0.1 s after the skipped mix is
  // no louder than 40 % (a gap in the sound only makes a window quieter).
  EXPECT_LT(kor_export_test::ToneAmplitude(sound.left, partFrom, 4800, 440) / left440, 0.45);
  EXPECT_LT(kor_export_test::ToneAmplitude(sound.right, partFrom, 4800, 660) / right660, 0.45);

  // Play toggles: paused on the play icon.
  status.clear();
  bar().GetPlayButton()->click();
  EXPECT_EQ(status, QList<bool>{false});
  EXPECT_FALSE(canvas().IsPlaying());
  EXPECT_EQ(bar().GetPlayButton()->iconBasePath(), ":/player/play");

  // The paused equirectangular view is the truth's panorama of its frame.
  const auto delegate = canvas().GetRenderDelegate();
  ASSERT_TRUE(delegate);
  const cv::Mat shown = SettledPicture();
  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(previewed.record.GetFirstFile().toStdString() + ".truth.json", &truth, &error)) << error;
  const int frame = static_cast<int>(std::lround(delegate->GetCurrentFrameTime() * 30.0 / 1000.0));
  const cv::Mat want = korv::ExpectedPanorama(truth, cv::imread(truth.scene_path), frame, shown.size(), false);
  cv::Mat mask(shown.size(), CV_8U, cv::Scalar(0));
  mask.rowRange(shown.rows / 6, shown.rows * 5 / 6).setTo(255);
  for (int seam : {shown.cols / 4, shown.cols * 3 / 4}) mask.colRange(seam - shown.cols / 40, seam + shown.cols / 40).setTo(0);
  const double psnr = korv::SmoothPanoramaPsnr(shown, want, mask);
  EXPECT_GE(psnr, 20.0) << "frame " << frame;
  wt::SaveGrab(wt::Grab(&player_), "player_clip_paused");
  cv::imwrite(wt::ScreenshotFolder().toStdString() + "/player_clip_paused_view.png", shown);
  EXPECT_EQ(shown.cols * 1, shown.rows * 2) << "the view keeps the clip's 2:1";

  // A seek while paused says nothing; while playing it pauses.
  status.clear();
  canvas().OnSeekPlayer(500);
  EXPECT_TRUE(status.isEmpty());
  bar().GetPlayButton()->click();
  ASSERT_TRUE(canvas().IsPlaying());
  status.clear();
  canvas().OnSeekPlayer(800);
  EXPECT_EQ(status, QList<bool>{false});
  EXPECT_FALSE(canvas().IsPlaying());
  EXPECT_EQ(bar().GetPlayButton()->iconBasePath(), ":/player/play");

  // The canvas's volume steps stop at the ends.
  canvas().SetVolume(0.995);
  canvas().OnVolumeLevelUp();
  EXPECT_DOUBLE_EQ(canvas().GetPreviewer()->GetVolume(), 1.0);
  canvas().SetVolume(0.005);
  canvas().OnVolumeLevelDown();
  EXPECT_DOUBLE_EQ(canvas().GetPreviewer()->GetVolume(), 0.0);

  // A calibration is handed the play position.
  std::vector<int64_t> handed;
  canvas().SetCalibrationFactory([&](const std::string& path, int64_t positionMs) {
    handed.push_back(positionMs);
    auto* optimizer = new StitchingOptimizer(path, positionMs);
    const QString current = QString::fromStdString(MetadataCache::Instance().TryGet(previewed.record.GetFirstFile())->GetOffset());
    return PlayerCanvas::CalibrationWorker{optimizer, [optimizer, current] { emit optimizer->optimizationFinished(current); }};
  });
  canvas().OnSeekPlayer(2500);
  ASSERT_TRUE(wt::WaitFor([&] { return std::abs(canvas().GetCurrentTime() - 2500) < 100; }));
  const int64_t position = canvas().GetCurrentTime();
  canvas().OnOffsetCalibration(true);
  ASSERT_TRUE(wt::WaitFor([&] { return canvas().RunningCalibrations() == 0; }));
  EXPECT_EQ(handed, std::vector<int64_t>{position});
}

TEST_F(PlayerWidgetGlTest, AtTheEndLoopsOrStops) {
  Previewed previewed(ClipPath());
  previewed.timeline().trim_start = 2500;
  int prepared = 0;
  QObject::connect(&canvas(), &PlayerCanvas::playerPrepareFinished, [&] { ++prepared; });
  QSignalSpy completed(&canvas(), &PlayerCanvas::playerPlayCompleted);
  Preview(previewed);
  ASSERT_TRUE(wt::WaitFor([&] { return prepared > 0; }, 60000));
  EXPECT_GE(canvas().GetCurrentTime(), 2400) << "starts at the trim start";

  // Loop on: back to the trim start, playing.
  ASSERT_TRUE(wt::WaitFor([&] { return completed.count() > 0; }, 30000));
  ASSERT_TRUE(wt::WaitFor([&] { return canvas().GetCurrentTime() >= 2500 && canvas().GetCurrentTime() < 3500; }));
  EXPECT_TRUE(canvas().IsPlaying());
  EXPECT_EQ(bar().GetPlayButton()->iconBasePath(), ":/player/pause");

  // Loop off: stops on the play icon.
  WorkspaceSettings::Instance().SetLoopPlayback(false);
  ASSERT_TRUE(wt::WaitFor([&] { return completed.count() > 1; }, 30000));
  ASSERT_TRUE(wt::WaitFor([&] { return !canvas().IsPlaying(); }));
  EXPECT_EQ(bar().GetPlayButton()->iconBasePath(), ":/player/play");
  QTest::qWait(500);
  EXPECT_FALSE(canvas().IsPlaying());
}

TEST_F(PlayerWidgetGlTest, VolumePopupProjectionAndInputSwitch) {
  Previewed previewed(ClipPath());
  int prepared = 0;
  QObject::connect(&canvas(), &PlayerCanvas::playerPrepareFinished, [&] { ++prepared; });
  Preview(previewed);
  ASSERT_TRUE(wt::WaitFor([&] { return prepared > 0; }, 60000));
  bar().GetPlayButton()->click();
  ASSERT_FALSE(canvas().IsPlaying());

  // The popup opens above its button at 40 %; mute and back.
  CustomButton* volume = bar().GetVolumeButton();
  QRect popup, button;
  int level = -1;
  wt::ModalResponder responder;
  responder.Do([&](QWidget* menu) {
    popup = menu->geometry();
    button = QRect(volume->mapToGlobal(QPoint(0, 0)), volume->size());
    level = bar().GetVolumeControl()->GetSlider()->value();
    VolumeControl* control = bar().GetVolumeControl();
    control->GetMuteButton()->click();
    EXPECT_EQ(control->GetLabel()->text(), "0%");
    EXPECT_EQ(volume->iconBasePath(), ":/player/mute");
    control->GetMuteButton()->click();
    static_cast<QMenu*>(menu)->close();
  });
  volume->click();
  ASSERT_TRUE(wt::WaitFor([&] { return responder.Answered() == 1; }));
  EXPECT_EQ(level, 40);
  EXPECT_LE(popup.bottom(), button.top()) << "above the button";
  EXPECT_NEAR(popup.center().x(), button.center().x(), 2);
  EXPECT_EQ(bar().GetVolume(), 40);
  EXPECT_NEAR(canvas().GetPreviewer()->GetVolume(), 0.4, 1e-6);

  // "Asteroid" changes the picture and is stored.
  const cv::Mat flat = SettledPicture();
  for (QAction* action : player_.GetSwitcher()->GetProjectionMenu()->actions()) {
    if (action->text() == "Asteroid") action->trigger();
  }
  EXPECT_EQ(WorkspaceSettings::Instance().GetLastPreviewPanoMode(), 1);
  ASSERT_TRUE(wt::WaitFor([&] { return MeanDifference(Shown(), flat) > 10.0; }));

  // With input off a drag leaves the little planet; with input on it turns it.
  RenderingWidget* view = canvas().GetRenderingWidget();
  auto drag = [&] { wt::DragFromCentre(view); };
  const cv::Mat before = SettledPicture();
  canvas().SetInputEnabled(false);
  drag();
  const cv::Mat blocked = SettledPicture();
  EXPECT_LT(MeanDifference(blocked, before), 2.0);
  if (MeanDifference(blocked, before) >= 2.0) {
    cv::imwrite(wt::ScreenshotFolder().toStdString() + "/player_drag_before.png", before);
    cv::imwrite(wt::ScreenshotFolder().toStdString() + "/player_drag_blocked.png", blocked);
  }
  canvas().SetInputEnabled(true);
  drag();
  EXPECT_TRUE(wt::WaitFor([&] { return MeanDifference(Shown(), before) > 5.0; }, 10000));
  cv::imwrite(wt::ScreenshotFolder().toStdString() + "/player_asteroid_turned.png", Shown());
  WorkspaceSettings::Instance().SetLastPreviewPanoMode(4);
}

TEST_F(PlayerWidgetGlTest, APhotoIsShownStill) {
  Previewed previewed(player_test::Footage("IMG_still.jpg", [](korv::GeneratorOptions& o) {
    o.kind = korv::FileKind::kPhoto;
    o.height = 240;
  }));
  QSignalSpy prepared(&canvas(), &PlayerCanvas::playerPrepareFinished);
  QSignalSpy previewPrepared(&canvas(), &PlayerCanvas::previewPrepared);
  Preview(previewed);
  ASSERT_TRUE(wt::WaitFor([&] { return previewPrepared.count() > 0; }, 60000));
  ASSERT_EQ(canvas().GetProjectSource()->GetItemCount(), 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<SingleImageItem>(canvas().GetProjectSource()->GetItem(0)));
  QTest::qWait(300);
  EXPECT_EQ(prepared.count(), 0) << "a photo neither seeks nor plays";
  EXPECT_FALSE(bar().GetPlayButton()->isEnabled());
  EXPECT_FALSE(bar().GetTrimLeftButton()->isEnabled());
  EXPECT_EQ(bar().GetTimeLabel()->styleSheet(), "color: transparent;");
  EXPECT_GT(cv::mean(SettledPicture())[1], 20.0) << "something is drawn";

  // A merged photo group plays as one virtual image. (This one is no
  // registered group, so it has no merged picture and cannot be prepared:
  // its end is awaited, the message answered.)
  PreviewFilePath group = previewed.record;
  group.kind = PreviewFilePath::kMergedGroup;
  QSignalSpy ended(&canvas(), &PlayerCanvas::previewPrepared);
  QSignalSpy failed(&canvas(), &PlayerCanvas::playerPrepareErrorOccured);
  wt::ModalResponder responder(60000);
  responder.ClickButton("OK");
  canvas().SetPreviewPath(group, false);
  ASSERT_EQ(canvas().GetProjectSource()->GetItemCount(), 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<VirtualImageItem>(canvas().GetProjectSource()->GetItem(0)));
  EXPECT_TRUE(wt::WaitFor([&] { return ended.count() > 0 || (failed.count() > 0 && responder.Answered() > 0); }, 60000));
  QTest::qWait(300);
}

TEST_F(PlayerWidgetGlTest, AFileThatCannotBePreparedIsRemoved) {
  Previewed previewed(player_test::Footage("VID_cut.korv", [](korv::GeneratorOptions& o) {
    o.damage = korv::Damage::kTruncatedMedia;
  }));
  QSignalSpy failed(&canvas(), &PlayerCanvas::playerPrepareErrorOccured);
  QSignalSpy removed(&canvas(), &PlayerCanvas::removeCurrent);
  wt::ModalResponder responder(60000);
  responder.ClickButton("OK");
  Preview(previewed);
  ASSERT_TRUE(wt::WaitFor([&] { return removed.count() > 0; }, 60000));
  EXPECT_EQ(failed.count(), 1);
  EXPECT_EQ(responder.Texts(),
            QStringList{"Failed to load the file since it's corrupted. It will be removed from the list."});
}

TEST_F(PlayerWidgetGlTest, PlayRateChangesReprepareOncePerProject) {
  Previewed previewed(ClipPath());
  QSignalSpy started(&canvas(), &PlayerCanvas::playerPrepareStarted);
  // Previewed twice: one listener stays.
  canvas().SetPreviewPath(previewed.record, true);
  canvas().SetPreviewPath(previewed.record, true);
  ASSERT_TRUE(wt::WaitFor([&] { return started.count() >= 1; }, 60000));
  QTest::qWait(300);
  started.clear();
  previewed.project().getStitchingPrefs()->SetPlayRate(0.25);
  ASSERT_TRUE(wt::WaitFor([&] { return started.count() >= 1; }, 60000));
  QTest::qWait(1000);
  EXPECT_EQ(started.count(), 1) << "one re-preparation per rate change";
  const auto sections = canvas().GetProjectSource()->GetItem(0)->GetTimeScaleSections();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_DOUBLE_EQ(sections[0].scale, 4.0);
  EXPECT_DOUBLE_EQ(sections[0].rate, 30.0);
  previewed.project().getStitchingPrefs()->SetPlayRate(1.0);

  // Once the canvas moves on, the project's preferences hold nothing of it.
  canvas().ClearPreview();
  started.clear();
  previewed.project().getStitchingPrefs()->SetPlayRate(0.5);
  QTest::qWait(300);
  EXPECT_EQ(started.count(), 0);
}

// The optimizer on a rig photo whose lens 1 was turned 0.7 degrees: its
// offset replaces the turned one everywhere and the preview is rebuilt with
// it; the reset brings back the file's own offset and its sharper seams.
TEST_F(PlayerWidgetGlTest, CalibratesAPerturbedOffset) {
  // Lens circles large enough for the calibration to find them.
  Previewed previewed(player_test::Footage("IMG_calibrate.jpg", [](korv::GeneratorOptions& o) {
    o.kind = korv::FileKind::kPhoto;
    o.height = 960;
    o.camera_model = "Korvani Kestra7";
    o.lens_type = 19;
    o.truth = true;
  }));
  const auto metadata = MetadataCache::Instance().TryGet(previewed.record.GetFirstFile(), true);
  ASSERT_TRUE(metadata);
  const std::string stored = metadata->GetOffset();
  QStringList tokens = QString::fromStdString(stored).split('_');
  ASSERT_EQ(tokens.size(), 16);
  tokens[11] = QString::number(tokens[11].toDouble() + 0.7, 'f', 3);
  const std::string turned = tokens.join('_').toStdString();
  metadata->SetOffset(turned);

  QSignalSpy prepared(&canvas(), &PlayerCanvas::previewPrepared);
  Preview(previewed);
  ASSERT_TRUE(wt::WaitFor([&] { return prepared.count() > 0; }, 60000));
  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(previewed.record.GetFirstFile().toStdString() + ".truth.json", &truth, &error)) << error;
  const cv::Mat scene = cv::imread(truth.scene_path);
  // The PSNR of the bands about the two seams, against the truth's panorama.
  auto seamPsnr = [&](const cv::Mat& shown) {
    const cv::Mat want = korv::ExpectedPanorama(truth, scene, 0, shown.size(), false);
    cv::Mat mask(shown.size(), CV_8U, cv::Scalar(0));
    for (int seam : {shown.cols / 4, shown.cols * 3 / 4}) {
      mask(cv::Rect(seam - shown.cols / 20, shown.rows / 6, shown.cols / 10, shown.rows * 2 / 3)).setTo(255);
    }
    return korv::SmoothPanoramaPsnr(shown, want, mask);
  };
  const cv::Mat turnedPicture = SettledPicture();
  const double before = seamPsnr(turnedPicture);

  window_.calls.clear();
  canvas().OnOffsetCalibration(true);
  EXPECT_EQ(window_.calls.value(0), "ShowBusyOverlay");
  EXPECT_EQ(canvas().RunningCalibrations(), 1);
  ASSERT_TRUE(wt::WaitFor([&] { return canvas().RunningCalibrations() == 0; }, 300000));
  EXPECT_TRUE(window_.calls.contains("HideBusyOverlay"));
  const std::string found = metadata->GetOffset();
  EXPECT_NE(found, turned) << "the optimizer's offset is applied";
  EXPECT_EQ(metadata->project_offset_, found);
  EXPECT_EQ(previewed.project().getStitchingPrefs()->calibrate_offset.toStdString(), found);
  EXPECT_TRUE(window_.calls.contains("UpdateWindowTitle(" + previewed.record.GetFirstFile() + ")"));
  EXPECT_TRUE(window_.isWindowModified());
  // The preview is rebuilt with the new offset: the picture a fresh
  // preview of the file now shows.
  EXPECT_TRUE(wt::WaitFor([&] { return MeanDifference(Shown(), turnedPicture) > 0.5; }, 20000));
  const double after = seamPsnr(SettledPicture());
  player_.OnPreviewFile(previewed.record);
  ASSERT_TRUE(wt::WaitFor([&] { return prepared.count() > 1; }, 60000));
  QTest::qWait(500);
  EXPECT_NEAR(seamPsnr(SettledPicture()), after, 0.2);
  std::cerr << "seam-band PSNR against the truth: " << before << " dB with lens 1 turned, " << after
            << " dB with the optimizer's offset\n";
  EXPECT_GT(after, before + 1.0) << "the calibrated offset stitches better than the turned one";

  // Reset: the file's own offset again.
  // The calibrated offset is close to the stored one, so the reset need not
  // change the picture visibly: what counts is the stored offset's seams.
  canvas().OnOffsetReset();
  EXPECT_EQ(metadata->GetOffset(), stored);
  EXPECT_TRUE(wt::WaitFor([&] { return seamPsnr(Shown()) > before + 1.0; }, 20000));
  EXPECT_GT(seamPsnr(SettledPicture()), before + 1.0) << "the stored offset stitches better than the turned one";
  EXPECT_TRUE(metadata->project_offset_.empty());
  EXPECT_TRUE(previewed.project().getStitchingPrefs()->calibrate_offset.isEmpty());
}

// The developer panel drives the previewed footage's view.
TEST_F(PlayerWidgetGlTest, DeveloperPanelReachesTheDelegate) {
  Previewed previewed(ClipPath());
  int prepared = 0;
  QObject::connect(&canvas(), &PlayerCanvas::playerPrepareFinished, [&] { ++prepared; });
  Preview(previewed);
  ASSERT_TRUE(wt::WaitFor([&] { return prepared > 0; }, 60000));
  const auto delegate = canvas().GetRenderDelegate();
  ASSERT_TRUE(delegate);
  // A sphere view, whose camera the panel sets.
  for (QAction* action : player_.GetSwitcher()->GetProjectionMenu()->actions()) {
    if (action->text() == "Perspective") action->trigger();
  }
  ASSERT_TRUE(wt::WaitFor([&] { return delegate->GetSphereModel() != nullptr; }));
  WorkspaceSettings::Instance().SetLastPreviewPanoMode(4);

  ControlPanel panel(nullptr, &player_);
  panel.SetMetadata(MetadataCache::Instance().TryGet(previewed.record.GetFirstFile(), true));
  RenderParamDock& dock = *panel.GetRenderParamDock();
  dock.GetBox(RenderParamDock::kAspect)->setValue(1.5);
  dock.GetBox(RenderParamDock::kYaw)->setValue(30.0);
  const double yaw = 30.0 * M_PI / 180.0;
  const double fov = previewed.timeline().view_vertical_fov * M_PI / 180.0;
  EXPECT_TRUE(wt::WaitFor([&] {
    const auto camera = delegate->GetCameraKeyframe(0)->GetCamera();
    return std::abs(camera.pan - yaw) < 1e-3 && std::abs(camera.fov - fov) < 1e-3;
  })) << delegate->GetCameraKeyframe(0)->GetCamera().pan;
  EXPECT_EQ(player_.GetResizer()->GetRatio(), std::make_pair(1500, 1000));
  const QSize view = canvas().GetRenderingWidget()->size();
  EXPECT_NEAR(view.width() / 1.5, view.height(), 1.0) << view.width() << "x" << view.height();
}

}  // namespace
}  // namespace atelier
