// The timeline's tracks: scale, conversions, zoom, trims and clips.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "widgets/timeline/test/timeline_fixture.h"
#include "widgets/timeline/timeline_tracks_model.h"

namespace atelier {
namespace {

using Tracks = TimelineTracksModel;
using timeline_test::Previewed;

class TracksModelTest : public ::testing::Test {
 protected:
  Previewed previewed_;
  testing::RecordingMainWindow window_;
  Tracks tracks_;
  // Listens to the model's signals in each test and aborts on an inconsistent one, such as a row
  // count that does not match the announced rows. It is declared after tracks_ because it takes
  // its address, and so is destroyed before it.
  QAbstractItemModelTester tester_{&tracks_, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(TracksModelTest, ConversionsUseThePlayRateOneWay) {
  ASSERT_EQ(tracks_.tickInterval(), 50);
  EXPECT_EQ(tracks_.position2TimeMs(25), 500);
  // 510 ms is 25.5 px at 50 px a second, so the two roundings differ.
  EXPECT_EQ(tracks_.timeMs2PositionFloor(510), 25);
  EXPECT_EQ(tracks_.timeMs2PositionCeil(510), 26);
  // The cursor moves by one frame at 30 frames a second.
  EXPECT_DOUBLE_EQ(tracks_.cursorStep(), 50.0 / 30.0);
  previewed_.project().getStitchingPrefs()->play_rate = 2.0;
  EXPECT_EQ(tracks_.position2TimeMs(25), 1000);
  // Only position to time applies the rate. At rate 2, 25 px gives 1000 ms but 1000 ms gives 50
  // px, so the two calls do not undo each other.
  EXPECT_EQ(tracks_.timeMs2PositionFloor(1000), 50);
  // A rate that is not positive counts as 1.
  previewed_.project().getStitchingPrefs()->play_rate = 0.0;
  EXPECT_EQ(tracks_.position2TimeMs(25), 500);
}

TEST_F(TracksModelTest, ZoomLevelsAndFittingTheWidth) {
  ASSERT_EQ(tracks_.appendClip(0, previewed_.preview), 0);
  EXPECT_DOUBLE_EQ(tracks_.Clips()[0].duration, 10.0);
  EXPECT_DOUBLE_EQ(tracks_.Clips()[0].fps, 10.0);
  struct Level {
    int level, tick;
    double factor;
    int length;  // of the 10 s clip
  };
  // The length is 10 s * tick * factor, with fractions going up here: level 6 gives 10 * 30 *
  // 0.125 = 37.5 and so 38, level 8 gives 7.5 and so 8.
  for (const Level& l : {Level{0, 60, 1, 600}, Level{1, 50, 1, 500}, Level{3, 30, 1, 300}, Level{4, 30, 0.5, 150},
                         Level{5, 30, 0.25, 75}, Level{6, 30, 0.125, 38}, Level{7, 30, 0.05, 15},
                         Level{8, 30, 0.025, 8}}) {
    // A new spy for each level. From level 4 on the tick stays 30 and only the factor changes, yet
    // the signal must still come once, or the scene would keep the old scale.
    QSignalSpy tick(&tracks_, &Tracks::tickIntervalChanged);
    tracks_.SetZoomLevel(l.level);
    EXPECT_EQ(tracks_.tickInterval(), l.tick) << l.level;
    EXPECT_DOUBLE_EQ(tracks_.tickTimeFactor(), l.factor) << l.level;
    EXPECT_EQ(tracks_.tracksAreaLength(), l.length) << l.level;
    ASSERT_EQ(tick.count(), 1);
    EXPECT_EQ(tick.at(0).at(0).toInt(), l.tick);
  }
  // The fit keeps some room beside the clip: 500 px fit into 530 but not into 520, which falls to
  // level 2. If no level fits, as with 10 px, the last one is used.
  for (const auto& [width, level] : {std::pair{530, 1}, {520, 2}, {10, 8}}) {
    tracks_.FitZoomToWidth(width);
    EXPECT_EQ(tracks_.ZoomLevel(), level) << width;
  }
  // At twice the play rate the track is half as long.
  tracks_.SetZoomLevel(1);
  previewed_.project().getStitchingPrefs()->play_rate = 2.0;
  EXPECT_EQ(tracks_.tracksAreaLength(), 250);
  // A clip's duration role gives timeline seconds: 10 s of footage at rate 2 last 5 s.
  EXPECT_DOUBLE_EQ(tracks_.index(0, 0, tracks_.index(0, 0)).data(Tracks::kDurationRole).toDouble(), 5.0);
}

TEST_F(TracksModelTest, AppendTakesTheProjectsTrimsAndOnlyTrackZero) {
  previewed_.timeline().trim_start = 2500;
  previewed_.timeline().trim_end = 12000;  // beyond the clip
  QSignalSpy seeked(&tracks_, &Tracks::seeked);
  // A clip for a track other than 0 is refused with -1 and adds no row.
  EXPECT_EQ(tracks_.appendClip(1, previewed_.preview), -1);
  EXPECT_EQ(tracks_.rowCount(tracks_.index(0, 0)), 0);
  ASSERT_EQ(tracks_.appendClip(0, previewed_.preview), 0);
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimIn(), 2.5);
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimOut(), 10.0);
  ASSERT_EQ(seeked.count(), 1);
  // The seek goes to the trim-in of 2.5 s in whole seconds, cut to 2.
  EXPECT_EQ(seeked.at(0).at(0).toInt(), 2);
  EXPECT_FALSE(window_.isWindowModified());  // reading trims changes nothing
  // The trim-out is limited only in the model. The project keeps its 12000, as loading a clip must
  // not edit the file.
  EXPECT_EQ(previewed_.timeline().trim_end, 12000);

  // A tracked clip: its length and its configuration's trims.
  tracks_.RemoveAllClips();
  auto config = std::make_shared<VortraSettings::VortraClipConfig>();
  config->id = 7;
  config->trim_start = 1000;
  config->trim_end = 3000;
  previewed_.project().getVortraSettings()->clips.push_back(config);
  PreviewFilePath clip({previewed_.video}, PreviewFilePath::kTrackedClip, 2000, 6000);
  // The id links the clip to the configuration above. Its length is 6000 - 2000 ms = 4 s, and its
  // trims come from that configuration, not from the project's 2500 and 12000.
  clip.clip_id = 7;
  tracks_.appendClip(0, clip);
  EXPECT_DOUBLE_EQ(tracks_.GetTotalDuration(), 4.0);
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimIn(), 1.0);
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimOut(), 3.0);

  // Without a project: the whole clip.
  ApplicationState::Instance().SetPreviewPath(PreviewFilePath());
  tracks_.RemoveAllClips();
  tracks_.appendClip(0, previewed_.preview);
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimIn(), 0.0);
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimOut(), 10.0);
}

TEST_F(TracksModelTest, TrimSettersClampAndWriteByThePage) {
  tracks_.appendClip(0, previewed_.preview);
  QSignalSpy trimIn(&tracks_, &Tracks::trimInChanged);
  tracks_.setTrimIn(-3);
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimIn(), 0.0);
  EXPECT_EQ(trimIn.count(), 0);  // it was 0 already
  tracks_.setTrimOut(12);         // limited to the clip
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimOut(), 10.0);
  tracks_.setTrimOut(6);
  tracks_.setTrimIn(20);
  // The trim-in cannot pass the trim-out, so 20 becomes 6.
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimIn(), 6.0);
  tracks_.setTrimIn(20);
  // The second call is limited to the same 6 and emits nothing; a signal is sent only if the
  // stored value changes.
  EXPECT_EQ(trimIn.count(), 1);
  EXPECT_EQ(previewed_.timeline().trim_start, 6000);
  EXPECT_EQ(previewed_.timeline().trim_end, 6000);
  EXPECT_TRUE(window_.isWindowModified());

  tracks_.setTrimIn(3);
  tracks_.setTrimOut(2);  // raised to the trim-in
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimOut(), 3.0);
  tracks_.setTrimOut(0);  // unset, not clamped
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimOut(), 0.0);
  tracks_.setTrimIn(8);   // up to the clip's end while no trim-out is set
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimIn(), 8.0);
  tracks_.setTrimOut(5);
  // The trim-out cannot fall below the trim-in, so 5 becomes 8.
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimOut(), 8.0);

  // Reading: timeline seconds.
  previewed_.project().getStitchingPrefs()->play_rate = 2.0;
  // The stored trim is in seconds of the clip, while trimIn() divides it by the play rate: 8 / 2 =
  // 4.
  EXPECT_DOUBLE_EQ(tracks_.trimIn(), 4.0);
  previewed_.project().getStitchingPrefs()->play_rate = 1.0;

  // The tracked-clip page writes the previewed clip's configuration; the
  // group page writes nowhere.
  auto config = std::make_shared<VortraSettings::VortraClipConfig>();
  config->id = 0;
  previewed_.project().getVortraSettings()->clips.push_back(config);
  ApplicationState::Instance().SetFootageListPage(ApplicationState::kTrackedClipsPage);
  tracks_.setTrimIn(1.5);
  tracks_.setTrimOut(4.25);
  EXPECT_EQ(config->trim_start, 1500);
  EXPECT_EQ(config->trim_end, 4250);
  // Still the 8 s written before the page changed; the two setters above touched only the clip's
  // configuration.
  EXPECT_EQ(previewed_.timeline().trim_start, 8000);
  ApplicationState::Instance().SetFootageListPage(ApplicationState::kGroupPage);
  tracks_.setTrimIn(2);
  EXPECT_EQ(config->trim_start, 1500);
  EXPECT_EQ(previewed_.timeline().trim_start, 8000);
}

TEST_F(TracksModelTest, PlayRateListenerRefreshesTheScene) {
  // Without this call the play rate change below would reach no listener.
  tracks_.RemoveAllClips();  // registers the listener with the project
  tracks_.appendClip(0, previewed_.preview);
  QStringList order;
  QObject::connect(&tracks_, &Tracks::tickIntervalChanged, [&] { order << "tickInterval"; });
  QObject::connect(&tracks_, &Tracks::tracksAreaLengthChanged, [&] { order << "tracksAreaLength"; });
  QObject::connect(&tracks_, &Tracks::trimOutChanged, [&] { order << "trimOut"; });
  QObject::connect(&tracks_, &Tracks::trimInChanged, [&] { order << "trimIn"; });
  QObject::connect(&tracks_, &Tracks::dataChanged, [&](const QModelIndex& index, const QModelIndex&, const QVector<int>& roles) {
    // Logs the row and the first role. value(0) gives 0 for an empty list, where indexing would
    // fail.
    order << QString("data(%1,%2)").arg(index.row()).arg(roles.value(0));
  });
  previewed_.project().getStitchingPrefs()->SetPlayRate(2.0);
  // Compares the order as well as the set: the scale and the length are announced before the
  // trims, so that a handle placed on a trim signal already uses the new scale.
  EXPECT_EQ(order, (QStringList{"tickInterval", "tracksAreaLength", "trimOut", "trimIn", "data(0,259)"}));
  order.clear();
  previewed_.project().getStitchingPrefs()->SetDewarpType(1);  // another kind: ignored
  EXPECT_TRUE(order.isEmpty());
}

TEST_F(TracksModelTest, ClipOperations) {
  for (int i = 0; i < 3; ++i) tracks_.appendClip(0, previewed_.preview);
  const QModelIndex track = tracks_.index(0, 0);
  EXPECT_EQ(track.data().toString(), "Video Track");
  // The duration role depends on the row: for a track it is the length in pixels, for a clip
  // seconds.
  EXPECT_EQ(track.data(Tracks::kDurationRole).toInt(), tracks_.tracksAreaLength());
  EXPECT_FALSE(tracks_.index(1, 0).isValid());
  EXPECT_EQ(tracks_.rowCount(track), 3);
  const QModelIndex clip = tracks_.index(1, 0, track);
  EXPECT_EQ(clip.parent(), track);
  EXPECT_EQ(clip.data(Tracks::kSourceRole).toString(), previewed_.video);
  EXPECT_FALSE(clip.data(Tracks::kAudioLevelsRole).isValid());
  EXPECT_FALSE(tracks_.setData(clip, 1, Tracks::kInRole));
  EXPECT_EQ(tracks_.roleNames().size(), 10);

  // Moving a clip onto itself and naming a track other than 0 both return false; the valid move of
  // clip 0 to row 2 returns true.
  EXPECT_FALSE(tracks_.switchClip(0, 1, 1));
  EXPECT_FALSE(tracks_.switchClip(1, 0, 1));
  EXPECT_TRUE(tracks_.switchClip(0, 0, 2));
  // Splits at 4 s: the first piece ends there, and the second starts there and lasts 10 - 4 = 6 s.
  tracks_.SplitClip(0, 0, 4);
  ASSERT_EQ(tracks_.rowCount(track), 4);
  EXPECT_DOUBLE_EQ(tracks_.Clips()[0].out, 4.0);
  EXPECT_DOUBLE_EQ(tracks_.Clips()[1].in, 4.0);
  EXPECT_DOUBLE_EQ(tracks_.Clips()[1].duration, 6.0);
  // Takes seconds: 5 lies beyond the first piece, which ends at 4. A track that does not exist
  // gives -1.
  EXPECT_EQ(tracks_.ClipIndexAtPosition(0, 5), 1);
  EXPECT_EQ(tracks_.ClipIndexAtPosition(1, 5), -1);
  tracks_.CopyClip(0, 3);
  tracks_.RemoveClip(0, 9);  // no such row
  tracks_.RemoveClip(0, 0);
  // The copy makes 5 rows, the removal of row 9 does nothing, and that of row 0 leaves 4.
  EXPECT_EQ(tracks_.rowCount(track), 4);
  // The trim-out follows the new total, so it does not point past the remaining clips.
  EXPECT_DOUBLE_EQ(tracks_.StoredTrimOut(), tracks_.GetTotalDuration());
  tracks_.RemoveAllClips();
  EXPECT_EQ(tracks_.rowCount(track), 0);
  EXPECT_EQ(tracks_.tracksAreaLength(), 0);
}

}  // namespace
}  // namespace atelier
