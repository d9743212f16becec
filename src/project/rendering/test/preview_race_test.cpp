// The preview's threads against each other, also run under ThreadSanitizer:
// the delegate's setters, play state and drag-animation stop on the GUI
// thread against the render thread's frame groups, command batches and
// gestures; and releases of a previewer at any moment of its preparation.
// The footage is made at build time (KOR_PREVIEW_RACE_FISHEYE).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "Core/test/qt_test_main.h"
#include "project/rendering/test/preview_delegate_fixture.h"
#include "project/rendering/test/previewer_widget_fixture.h"

namespace atelier {
namespace {

using preview_test::LinearPath;
using preview_test::PumpFor;

std::string Fisheye() {
  const char* path = std::getenv("KOR_PREVIEW_RACE_FISHEYE");
  return path ? path : "";
}

class PreviewDelegateRace : public preview_test::PreviewDelegateFixture {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Fisheye().empty()) << "KOR_PREVIEW_RACE_FISHEYE is not set";
    PreviewDelegateFixture::SetUp();
  }
};
class PreviewerRace : public preview_test::PreviewerWidgetFixture {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Fisheye().empty()) << "KOR_PREVIEW_RACE_FISHEYE is not set";
    PreviewerWidgetFixture::SetUp();
  }
};

TEST_F(PreviewDelegateRace, SettersAndPlayStateRaceTheRenderThreadSafely) {
  auto settings = Preview(Fisheye());
  LinearPath(settings->getTimelineModel()->recording);
  const std::string path = Fisheye();
  delegate_->SetPreviewModeEnabled(true);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  // The render thread's part: frame groups, the command batch, gestures.
  std::thread render([&] {
    for (int t = 0; !stop; t += 33) {
      Frame(path, t % 20000);
      RunFrame();
      if (const auto controller = Controller()) delegate_->OnCameraControllerChanged(controller.get());
      frames++;
    }
  });
  for (int i = 0; i < 400 || frames < 50; ++i) {
    delegate_->SetPanoMode(i % 5);
    delegate_->SetLogoEnabled(i % 2);
    delegate_->SetFov(1.0f);
    delegate_->SetPlaying(i % 3 != 0);
    if (i % 7 == 0) delegate_->StopDragAnimation();
    if (i % 11 == 0) delegate_->SetKeyframeEditing(i % 2);
    delegate_->GetCameraKeyframe(i);
    if (i % 13 == 0) delegate_->SetPreviewModeEnabled(i % 2);
  }
  stop = true;
  render.join();
  RunFrame();
  EXPECT_EQ(delegate_->PendingCommands(), 0u);
}

TEST_F(PreviewerRace, ReleaseDuringPreparationLeavesNothingBehind) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    Open(Fisheye());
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
