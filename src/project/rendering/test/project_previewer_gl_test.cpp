// The footage preview in a 960 x 480 player widget under Xvfb, on generated
// files: preparation, play to the end, the paused flat panorama against the
// generator's truth, a screenshot with its panorama tags, a photo, and
// releases at any moment of a preparation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Core/private/qt/oryolWidget.h"
#include "Core/test/qt_test_main.h"
#include "generator/generator.h"
#include "generator/truth.h"
#include "key_frame/key_frame.h"
#include "models/project_settings.h"
#include "kor_test/shell.h"
#include "models/source_group.h"
#include "project/items/project_source.h"
#include "project/rendering/project_previewer.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/application_state.h"

namespace atelier {
namespace {

template <class F>
bool PumpUntil(F cond, int limitMs = 60000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return cond();
}

void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }

QTemporaryDir* g_dir = nullptr;
std::string g_fisheye, g_equirect, g_photo;

std::string Make(const std::string& name, const std::function<void(korv::GeneratorOptions&)>& edit) {
  korv::GeneratorOptions o;
  o.out = QDir(g_dir->path()).filePath(QString::fromStdString(name)).toStdString();
  o.height = 480;
  o.frames = 30;
  o.thumbnail = false;
  edit(o);
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return o.out;
}

// What the previewer's signals did, counted on whichever thread sent them.
struct Signals {
  std::atomic<int> prepareStarted{0}, prepared{0}, prepareError{0}, completed{0}, error{0}, audio{0};
  std::atomic<bool> hasAudio{false};
  void Connect(ProjectPreviewer* p) {
    QObject::connect(p, &PreviewerBase::playPrepareStarted, [this] { prepareStarted++; });
    QObject::connect(p, &PreviewerBase::playPrepareFinished, [this] { prepared++; });
    QObject::connect(p, &PreviewerBase::playPreparedError, [this](int) { prepareError++; });
    QObject::connect(p, &PreviewerBase::playCompleted, [this] { completed++; });
    QObject::connect(p, &PreviewerBase::playError, [this](int, std::string) { error++; });
    QObject::connect(p, &PreviewerBase::audioChanged, [this](bool has) {
      hasAudio = has;
      audio++;
    });
  }
  int Total() const { return prepareStarted + prepared + prepareError + completed + error + audio; }
};

cv::Mat BgrOf(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat wrapped(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.bits()), rgb.bytesPerLine());
  cv::Mat bgr;
  cv::cvtColor(wrapped, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

class ProjectPreviewerGlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_dir = new QTemporaryDir();
    g_fisheye = Make("steps.korv", [](korv::GeneratorOptions& o) { o.rotation.kind = korv::RotationKind::kSteps; });
    g_equirect = Make("plain.mp4", [](korv::GeneratorOptions& o) {
      o.kind = korv::FileKind::kEquirectVideo;
      o.audio = false;
    });
    g_photo = Make("photo.jpg", [](korv::GeneratorOptions& o) { o.kind = korv::FileKind::kPhoto; });
  }
  static void TearDownTestSuite() { delete g_dir; }

  void SetUp() override {
    SourceGroupManager::SetApplicationManager(groups_);
    ApplicationState::Instance().Reset();
    widget_.resize(960, 480);
    widget_.show();
    ASSERT_TRUE(PumpUntil([&] { return widget_.isVisible(); }));
  }
  void TearDown() override {
    if (previewer_) {
      previewer_->Stop();
      previewer_->Release();
      previewer_.reset();
    }
    ApplicationState::Instance().Reset();
    SourceGroupManager::SetApplicationManager({});
  }

  void Open(const std::string& path, bool photo = false) {
    const QString name = QString::fromStdString(path);
    auto group = std::make_shared<SourceGroup>();
    group->AddFile(name);
    groups_->Register(name, group);
    const PreviewFilePath record({name}, PreviewFilePath::kFile, 0, 0);
    ApplicationState::Instance().SetPreviewPath(record);
    auto project = std::make_shared<Project>();
    auto source = project->CreateProjectSource();
    if (photo) {
      ASSERT_TRUE(source->AddSingleImageItem(record, 10000000, 30.0f, -1));
    } else {
      ASSERT_TRUE(source->AddVideoClipItem(record, -1));
    }
    previewer_ = std::make_shared<ProjectPreviewer>(project, &widget_);
    signals_ = std::make_unique<Signals>();
    signals_->Connect(previewer_.get());
  }

  bool Prepared() { return PumpUntil([&] { return signals_->prepared > 0 || signals_->prepareError > 0; }); }

  std::shared_ptr<SourceGroupManager> groups_ = std::make_shared<SourceGroupManager>();
  Oryol::OryolWidget widget_;
  std::shared_ptr<ProjectPreviewer> previewer_;
  std::unique_ptr<Signals> signals_;
};

TEST_F(ProjectPreviewerGlTest, PlaysADualFisheyeVideoAndShowsItsPanorama) {
  Open(g_fisheye);
  EXPECT_EQ(previewer_->GetCurrentPosition(), 0) << "no engine yet";
  previewer_->Prepare();
  ASSERT_TRUE(previewer_->GetRenderDelegate()) << "the renderer is up when Prepare returns";
  ASSERT_TRUE(Prepared());
  EXPECT_EQ(signals_->prepared, 1);
  EXPECT_EQ(signals_->prepareStarted, 1);
  EXPECT_EQ(signals_->audio, 1);
  EXPECT_TRUE(signals_->hasAudio);
  EXPECT_FALSE(previewer_->IsPlaying()) << "prepared paused";
  EXPECT_EQ(previewer_->GetDuration(), 1000);

  // The paused first frame in pano mode 4: the generator's panorama, with
  // no turn.
  const auto delegate = previewer_->GetProjectRenderDelegate();
  ASSERT_TRUE(PumpUntil([&] { return delegate->GetAsset() != nullptr; }));
  PumpFor(500);
  const cv::Mat shown = BgrOf(widget_.grabFramebuffer());
  ASSERT_EQ(shown.cols, 960);
  ASSERT_EQ(shown.rows, 480);
  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(g_fisheye + ".truth.json", &truth, &error)) << error;
  const cv::Mat scene = cv::imread(truth.scene_path);
  const cv::Mat want = korv::ExpectedPanorama(truth, scene, 0, shown.size(), false);
  cv::Mat mask(shown.size(), CV_8U, cv::Scalar(0));
  mask.rowRange(shown.rows / 6, shown.rows * 5 / 6).setTo(255);
  for (int seam : {shown.cols / 4, shown.cols * 3 / 4}) mask.colRange(seam - 24, seam + 24).setTo(0);
  const double psnr = korv::SmoothPanoramaPsnr(shown, want, mask);
  EXPECT_GE(psnr, 25.0);
  if (psnr < 25.0) {
    cv::imwrite(QDir(g_dir->path()).filePath("shown.png").toStdString(), shown);
    cv::imwrite(QDir(g_dir->path()).filePath("want.png").toStdString(), want);
  }

  // A screenshot at the file's own size, with the panorama tags.
  const QString shot = QDir(g_dir->path()).filePath("shot.png");
  previewer_->TakeScreenShot(shot);
  ASSERT_TRUE(PumpUntil([&] { return QFileInfo(shot).size() > 0; }, 20000));
  PumpFor(300);
  const QImage saved(shot);
  EXPECT_EQ(saved.size(), QSize(960, 480));
  int status = 0;
  const std::string tags = kor_test::Shell("exiv2 -px '" + shot.toStdString() + "' 2>&1", &status);
  EXPECT_NE(tags.find("Xmp.GPano.ProjectionType"), std::string::npos) << tags;
  // An unwritable target: one error line, no file.
  previewer_->TakeScreenShot(QStringLiteral("/nonexistent-folder/shot.png"));
  PumpFor(500);
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nonexistent-folder/shot.png")));

  previewer_->Play();
  EXPECT_TRUE(previewer_->IsPlaying());
  ASSERT_TRUE(PumpUntil([&] { return previewer_->GetCurrentPosition() > 300; }));
  ASSERT_TRUE(PumpUntil([&] { return signals_->completed > 0; }));
  EXPECT_EQ(signals_->error, 0);
  previewer_->Stop();
  EXPECT_FALSE(previewer_->IsPlaying());
  EXPECT_EQ(previewer_->GetCurrentPosition(), 0);
}

TEST_F(ProjectPreviewerGlTest, PlaysAnEquirectangularVideoWithoutSound) {
  Open(g_equirect);
  previewer_->Prepare();
  ASSERT_TRUE(Prepared());
  EXPECT_EQ(signals_->prepared, 1);
  EXPECT_FALSE(signals_->hasAudio) << "no audio stream";
  previewer_->Play();
  ASSERT_TRUE(PumpUntil([&] { return signals_->completed > 0; }));
  EXPECT_EQ(signals_->error, 0);
}

TEST_F(ProjectPreviewerGlTest, ShowsAPhoto) {
  Open(g_photo, true);
  previewer_->Prepare();
  ASSERT_TRUE(Prepared());
  EXPECT_EQ(signals_->prepared, 1);
  EXPECT_EQ(signals_->audio, 0) << "a photo says nothing of sound";
  PumpFor(500);
  const cv::Mat shown = BgrOf(widget_.grabFramebuffer());
  EXPECT_GT(cv::mean(shown)[1], 20.0) << "something is drawn";
}

TEST_F(ProjectPreviewerGlTest, CaptureModeFollowsTheKeyframesAtTheFrameTime) {
  Open(g_fisheye);
  ApplicationState::Instance().SetPreviewerMode(ApplicationState::kCapture);
  // Keyframes: pan 0 at 0 ms to pan 1.2, tilt 0.3, fov 90 degrees at 1000 ms.
  auto settings = ApplicationState::Instance().GetCurrentProjectSettings();
  ASSERT_TRUE(settings);
  SphericalRenderInfo a, b;
  a.distance = b.distance = 0.0;
  b.pan = 1.2;
  b.tilt = 0.3;
  b.fov = 1.5707963267948966;
  auto k0 = std::make_shared<KeyFrame>(QStringLiteral("point0"), 0, a);
  auto k1 = std::make_shared<KeyFrame>(QStringLiteral("point1"), 1000, b);
  settings->getTimelineModel()->recording.SetKeyframes(
      {std::make_shared<Transition>(QStringLiteral("point0-point1"), k0, k1)}, {k0, k1});
  previewer_->Prepare();
  ASSERT_TRUE(Prepared());
  const auto delegate = previewer_->GetProjectRenderDelegate();
  EXPECT_TRUE(delegate->IsPreviewMode());
  for (int stopAt : {250, 500, 750}) {
    previewer_->Play();
    ASSERT_TRUE(PumpUntil([&] { return delegate->GetCurrentFrameTime() >= stopAt; }));
    previewer_->Pause();
    PumpFor(300);
    const int64_t time = delegate->GetCurrentFrameTime();
    const SphericalRenderInfo want = settings->getTimelineModel()->recording.GetCameraTransform(uint64_t(time));
    const auto keyframe = delegate->GetCameraKeyframe(time);
    ASSERT_TRUE(delegate->GetSphereModel()) << "capture mode draws a sphere";
    EXPECT_NEAR(keyframe->GetCamera().pan, want.pan, 1e-4) << time;
    EXPECT_NEAR(keyframe->GetCamera().tilt, want.tilt, 1e-4) << time;
    EXPECT_NEAR(keyframe->GetCamera().fov, want.fov, 1e-4) << time;
    EXPECT_NEAR(keyframe->GetCamera().distance, want.distance, 1e-4) << time;
    EXPECT_GT(want.pan, 0.0);
  }
}

TEST_F(ProjectPreviewerGlTest, ReleaseDuringPreparationLeavesNothingBehind) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    Open(g_fisheye);
    previewer_->Prepare();
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
    previewer_->Release();
    const int after = signals_->Total();
    PumpFor(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(signals_->Total(), after) << "no notice after Release, round " << round;
    previewer_.reset();
  }
}

}  // namespace
}  // namespace atelier

int main(int argc, char** argv) { return Oryol::RunTestsInQtApplication<QApplication>(argc, argv); }
