// The player with no sound device at all: OpenAL Soft is given a back end
// that does not exist (the program's test environment). A clip with sound
// plays on silently at its pace, the device is tried only every few
// seconds, and the volume button says that there is no sound.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "av_toolbox/audio/al_audio_render.h"
#include "utilities/workspace_settings.h"
#include "widgets/kit/custom_button.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/player/test/player_fixture.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using player_test::Previewed;

TEST(PlayerWithoutSoundDevice, PlaysOnSilentlyAndSaysSo) {
  WorkspaceSettings::Instance().SetLoopPlayback(false);
  wt::RecordingMainWindow window;
  PlayerWidget player;
  player.resize(800, 500);
  player.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&player));
  CustomButton* volume = player.GetToolBar()->GetVolumeButton();
  const QString ownTip = volume->toolTip();

  Previewed previewed(player_test::Footage("VID_sound.korv", [](korv::GeneratorOptions& o) {
    o.frames = 150;  // 5 s
    o.audio = true;
  }));
  bool prepared = false;
  QObject::connect(player.GetCanvas(), &PlayerCanvas::playerPrepareFinished, [&] { prepared = true; });
  const int attemptsBefore = kor::ALAudioRender::DeviceOpenAttempts();
  player.SetProjectActive(true, previewed.record);
  player.OnPreviewFile(previewed.record);
  ASSERT_TRUE(wt::WaitFor([&] { return prepared; }, 60000));
  ASSERT_TRUE(player.GetCanvas()->IsPlaying());

  // 3.5 s of the clip, at its pace.
  QElapsedTimer played;
  played.start();
  ASSERT_TRUE(wt::WaitFor([&] { return player.GetCanvas()->GetCurrentTime() >= 3500; }, 60000))
      << player.GetCanvas()->GetCurrentTime();
  EXPECT_GE(played.elapsed(), 2500);
  EXPECT_TRUE(player.GetCanvas()->IsPlaying());
  // Once as the player starts, again after 2 s; one try for each buffer
  // would make some 45 a second.
  const int attempts = kor::ALAudioRender::DeviceOpenAttempts() - attemptsBefore;
  std::printf("%d open attempts in %lld ms of play\n", attempts, static_cast<long long>(played.elapsed()));
  EXPECT_GE(attempts, 1);
  EXPECT_LE(attempts, 4);

  EXPECT_TRUE(kor::ALAudioRender::SoundDeviceMissing());
  ASSERT_TRUE(wt::WaitFor([&] { return volume->property("noSoundDevice").toBool(); }, 5000));
  EXPECT_EQ(volume->toolTip(), "No sound device: the video plays without sound");
  // The tip is the tool bar's own again when a device is there.
  player.GetToolBar()->SetSoundDeviceMissing(false);
  EXPECT_EQ(volume->toolTip(), ownTip);
  player.OnFootageCleared();
  WorkspaceSettings::Instance().SetLoopPlayback(true);
}

}  // namespace
}  // namespace atelier
