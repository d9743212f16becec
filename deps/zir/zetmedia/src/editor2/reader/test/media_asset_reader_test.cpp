/*
 * Checks what a reader delivers by comparing packet pts with the list ffprobe gives for the same
 * generated three-second clip. Each reader test opens its own asset and reader, adds outputs for
 * the video and audio tracks, and pulls samples, so queued packets and seek state do not leak
 * between tests. Later tests leave the clip out: a hand-fed output gets packets pushed straight
 * into its queue, with a fake reader standing behind it. A null error with a null sample means the
 * end, and a discontinuity arrives as an error of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "av_toolbox/packet_utils.h"
#include "av_toolbox/test/reading_test_util.h"
#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_output.h"

namespace kor {
namespace {

// The clip is made once, on the first call, and shared by the tests. If making it fails the path
// is empty, which is why the tests assert on it before opening anything.
const std::string& ClipPath() {
  static const std::string path = [] {
    const std::string p = test::ScratchPath("reader_clip.mp4");
    return test::MakeClip(p, "", 3.0, true) ? p : std::string();
  }();
  return path;
}

// Keeps the asset, the reader and both tracks alive together for the length of a test.
struct Opened {
  std::shared_ptr<MediaAsset> asset;
  std::shared_ptr<MediaAssetReader> reader;
  std::shared_ptr<MediaAssetTrack> video, audio;

  // A new output of `track`, added to the reader.
  std::shared_ptr<MediaAssetReaderOutput> AddOutput(const std::shared_ptr<MediaAssetTrack>& track) {
    auto output = std::make_shared<MediaAssetReaderOutput>(track);
    reader->AddOutput(output);
    return output;
  }
};

Opened Open() {
  Opened o;
  o.asset = std::make_shared<MediaAsset>(ClipPath());
  EXPECT_EQ(o.asset->Load(), nullptr);
  o.reader = std::make_shared<MediaAssetReader>(o.asset);
  // at(0) throws if the clip lacks the track, so the test stops here instead of carrying on with a
  // bad track.
  o.video = o.asset->GetTracks(AVMEDIA_TYPE_VIDEO).at(0);
  o.audio = o.asset->GetTracks(AVMEDIA_TYPE_AUDIO).at(0);
  return o;
}

// Reads to the end; the pts of every packet.
std::vector<int64_t> Drain(MediaAssetReaderOutput& output) {
  // A discontinuity marker counts as a failure here and ends the loop, so a caller that expects
  // one has to take it with NextSample first.
  std::vector<int64_t> pts;
  while (true) {
    std::shared_ptr<MediaSample> sample;
    std::shared_ptr<Error> err = output.NextSample(sample);
    EXPECT_EQ(err, nullptr);
    if (err || !sample) break;
    pts.push_back(sample->GetPacket()->pts);
  }
  return pts;
}

// Keeps ffprobe's packet order, which is the order an output is compared against. The tests take
// stream 0 as video and stream 1 as audio.
std::vector<int64_t> ProbePts(int stream) {
  std::vector<int64_t> pts;
  for (const auto& p : test::FfprobePackets(ClipPath()))
    if (p.stream == stream) pts.push_back(std::stoll(p.pts));
  return pts;
}

TEST(MediaAssetReaderTest, EachOutputGetsItsTrackInOrder) {
  ASSERT_FALSE(ClipPath().empty());
  Opened o = Open();
  auto video = o.AddOutput(o.video);
  auto audio = o.AddOutput(o.audio);
  EXPECT_EQ(o.reader->StartReading(), nullptr);
  EXPECT_EQ(o.reader->GetStatus(), MediaAssetReader::kStatusReading);
  // Alternate, as two consumers would.
  std::vector<int64_t> video_pts, audio_pts;
  bool video_done = false, audio_done = false;
  // The track that ends first is still asked for samples until the other ends, so a finished
  // output has to keep answering with a null error and a null sample.
  while (!video_done || !audio_done) {
    // The loop walks pointers to the two local variables, so comparing addresses tells which list
    // and which flag belong to the current output.
    for (auto* pair : {&video, &audio}) {
      std::shared_ptr<MediaSample> sample;
      ASSERT_EQ((*pair)->NextSample(sample), nullptr);
      if (!sample) {
        (pair == &video ? video_done : audio_done) = true;
        continue;
      }
      (pair == &video ? video_pts : audio_pts).push_back(sample->GetPacket()->pts);
    }
  }
  EXPECT_EQ(video_pts, ProbePts(0));
  EXPECT_EQ(audio_pts, ProbePts(1));
  EXPECT_TRUE(video->IsEnd());
  EXPECT_TRUE(audio->IsEnd());
  EXPECT_EQ(o.reader->GetStatus(), MediaAssetReader::kStatusCompleted);
  std::shared_ptr<MediaSample> sample;
  EXPECT_EQ(video->NextSample(sample), nullptr);
  EXPECT_EQ(sample, nullptr);
}

TEST(MediaAssetReaderTest, OutputsOnTwoThreadsEachGetTheirWholeTrack) {
  ASSERT_FALSE(ClipPath().empty());
  const std::vector<int64_t> want_video = ProbePts(0);
  const std::vector<int64_t> want_audio = ProbePts(1);
  // How the two threads interleave differs from run to run, so the whole scenario is repeated with
  // a fresh reader.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Opened o = Open();
    auto video = o.AddOutput(o.video);
    auto audio = o.AddOutput(o.audio);
    ASSERT_EQ(o.reader->StartReading(), nullptr);
    std::vector<int64_t> video_pts;
    // Only the second thread writes video_pts, and it is read after join, so the vector itself
    // needs no lock.
    std::thread other([&] { video_pts = Drain(*video); });
    const std::vector<int64_t> audio_pts = Drain(*audio);
    other.join();
    EXPECT_EQ(video_pts, want_video);
    EXPECT_EQ(audio_pts, want_audio);
    EXPECT_TRUE(video->IsEnd());
    EXPECT_TRUE(audio->IsEnd());
  }
}

TEST(MediaAssetReaderTest, PacketsOfATrackWithoutOutputAreParkedUpToALimit) {
  ASSERT_FALSE(ClipPath().empty());
  Opened o = Open();
  auto video = o.AddOutput(o.video);
  // Reading video to its end takes the reader past the audio packets too, and at this point no
  // output exists to take them.
  EXPECT_EQ(Drain(*video), ProbePts(0));

  // Only a parked sink exists for audio: no output, no reading through it.
  std::vector<std::shared_ptr<MediaSample>> samples;
  std::shared_ptr<Error> err = o.reader->AppendOutputSample(o.audio->GetStreamIndex(), samples);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->desc, "output not add to reader");
  EXPECT_STREQ(err->domain, "com.korvani.zir.MediaAssetReader");

  auto audio = o.AddOutput(o.audio);
  const std::vector<int64_t> all = ProbePts(1);
  // There must be more packets than the limit, both to show that older ones were dropped and to
  // keep the iterator subtraction below from going before begin().
  ASSERT_GT(all.size(), MediaAssetReader::kMaxParkedPackets);
  EXPECT_EQ(Drain(*audio), std::vector<int64_t>(all.end() - MediaAssetReader::kMaxParkedPackets, all.end()));
}

// The counterpart of parking: audio is ignored before the first read, so an output added
// afterwards finds nothing, not even the newest packets.
TEST(MediaAssetReaderTest, IgnoredTracksAreDropped) {
  ASSERT_FALSE(ClipPath().empty());
  Opened o = Open();
  o.reader->IgnoreTrack(o.audio->GetStreamIndex());
  auto video = o.AddOutput(o.video);
  Drain(*video);
  auto audio = o.AddOutput(o.audio);
  EXPECT_TRUE(Drain(*audio).empty());
}

TEST(MediaAssetReaderTest, AnOutputThatNeverReadsIsBounded) {
  ASSERT_FALSE(ClipPath().empty());
  // A limit of 0 keeps one packet.
  for (const size_t limit : {size_t{8}, size_t{0}}) {
    SCOPED_TRACE(limit);
    Opened o = Open();
    o.reader->SetMaxQueuedPackets(limit);
    auto video = o.AddOutput(o.video);
    auto audio = o.AddOutput(o.audio);
    // Video is read to the end first, so audio packets pile up in an output nobody has read and
    // the limit has to take effect.
    Drain(*video);
    // What waited is the newest packets; the gap before them was marked, and
    // an output that never read skips a leading marker.
    const std::vector<int64_t> got = Drain(*audio);
    const std::vector<int64_t> all = ProbePts(1);
    ASSERT_FALSE(got.empty());
    // For a limit of 8 at most 8 packets may remain; for 0 the bound becomes 1.
    EXPECT_LE(got.size(), std::max<size_t>(limit, 1));
    EXPECT_EQ(got, std::vector<int64_t>(all.end() - got.size(), all.end()));
  }
}

TEST(MediaAssetReaderTest, SeekMarksOnlyOutputsThatHaveRead) {
  ASSERT_FALSE(ClipPath().empty());
  Opened o = Open();
  auto video = o.AddOutput(o.video);
  auto audio = o.AddOutput(o.audio);
  std::shared_ptr<MediaSample> sample;
  // These reads make the video output one that has already delivered packets, which is what earns
  // it a marker after the seek. The audio output is deliberately left unread.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(video->NextSample(sample), nullptr);

  ASSERT_EQ(o.reader->Seek(o.video->GetStreamIndex(), 0, AVSEEK_FLAG_BACKWARD), nullptr);
  EXPECT_EQ(video->NextSample(sample), kDiscontinuousPacketError);
  ASSERT_EQ(video->NextSample(sample), nullptr);
  EXPECT_EQ(sample->GetPacket()->pts, ProbePts(0)[0]);
  // The audio output never read: no marker, just the packets after the seek.
  ASSERT_EQ(audio->NextSample(sample), nullptr);
  ASSERT_NE(sample, nullptr);
  EXPECT_LE(sample->GetPacket()->pts, 1024);
}

TEST(MediaAssetReaderTest, SeekBeyondTheEndEndsEveryOutput) {
  ASSERT_FALSE(ClipPath().empty());
  Opened o = Open();
  auto video = o.AddOutput(o.video);
  std::shared_ptr<MediaSample> sample;
  ASSERT_EQ(video->NextSample(sample), nullptr);
  const int64_t far = o.video->GetDuration() * 10;
  ASSERT_EQ(o.reader->Seek(o.video->GetStreamIndex(), far, AVSEEK_FLAG_BACKWARD), nullptr);
  // Backward seek lands on the last key frame; reading then ends.
  EXPECT_EQ(video->NextSample(sample), kDiscontinuousPacketError);
  // The marker was taken just above, so Drain sees plain packets from here on.
  const std::vector<int64_t> rest = Drain(*video);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), ProbePts(0).back());
  EXPECT_TRUE(video->IsEnd());
}

// An output fed by hand, for the positioning rules.
class FakeReader : public IMediaAssetReader {
 public:
  // Reports success without adding a sample. Together with IsTrackEOF being true, an output that
  // runs out of pushed packets has reached its end and does not wait for more.
  std::shared_ptr<Error> AppendOutputSample(int, std::vector<std::shared_ptr<MediaSample>>&) override {
    return nullptr;
  }
  bool IsTrackEOF(int) override { return true; }
};

// Opens up the queue and SetReader of the real output, so a test decides exactly which packets and
// markers are waiting.
class HandFedOutput : public MediaAssetReaderOutput {
 public:
  HandFedOutput() : MediaAssetReaderOutput(std::make_shared<MediaAssetTrack>()) {}
  void Attach(const std::shared_ptr<IMediaAssetReader>& reader) { SetReader(reader); }
  void Push(int64_t pts, bool key) {
    auto packet = NewPacketFromBuf(nullptr, 0, pts, pts, key, 0);
    packets_.push_back(MakePacketSample(packet));
  }
  void PushMarker() { packets_.push_back(kDiscontinuitySample); }
  // Writes a marker as -1, the same code the case table uses. Markers are recognised by being the
  // one shared kDiscontinuitySample object, not by their content.
  std::vector<int64_t> Left() {
    std::vector<int64_t> pts;
    for (const auto& s : packets_) pts.push_back(s == kDiscontinuitySample ? -1 : s->GetPacket()->pts);
    return pts;
  }
};

TEST(MediaAssetReaderOutputTest, FeedAndDropPositionsAtTheUsefulKeyPacket) {
  struct Case {
    std::vector<std::pair<int64_t, bool>> packets;  // pts, key; pts -1: marker
    bool allow_later;
    bool found, dropped;
    std::vector<int64_t> left;
  };
  // The target is 500. With later packets allowed, the key packet at 550 is preferred and 400 and
  // 450 go. Without that, the key packet at 400 is the one to decode from, so it stays at the
  // front and nothing is dropped. When 300 is in front of it, only 300 goes. If no key packet lies
  // at or after 500, as in the third case, allowing later ones still falls back to 400.
  const std::vector<Case> cases = {
      {{{400, true}, {450, false}, {550, true}}, true, true, true, {550}},
      {{{400, true}, {450, false}, {550, true}}, false, true, false, {400, 450, 550}},
      {{{300, false}, {400, true}, {450, false}, {500, false}}, true, true, true, {400, 450, 500}},
      {{{300, false}, {400, true}, {450, false}, {500, false}}, false, true, true, {400, 450, 500}},
      // Everything before a marker is stale.
      {{{100, true}, {-1, false}, {480, true}, {520, false}}, false, true, true, {480, 520}},
      // Nothing reaches the target: the end of the track settles it.
      {{{100, true}, {200, false}}, false, true, false, {100, 200}},
  };
  auto reader = std::make_shared<FakeReader>();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    HandFedOutput output;
    output.Attach(reader);
    for (const auto& p : cases[i].packets) p.first < 0 ? output.PushMarker() : output.Push(p.first, p.second);
    bool found = false, dropped = false;
    ASSERT_EQ(output.FeedAndDropPacketsForSample(500, cases[i].allow_later, found, dropped), nullptr);
    EXPECT_EQ(found, cases[i].found);
    EXPECT_EQ(dropped, cases[i].dropped);
    EXPECT_EQ(output.Left(), cases[i].left);
  }
}

TEST(MediaAssetReaderOutputTest, AMarkerAtTheFrontIsReportedOnce) {
  auto reader = std::make_shared<FakeReader>();
  HandFedOutput output;
  output.Attach(reader);
  output.PushMarker();
  output.Push(10, true);
  std::shared_ptr<MediaSample> sample;
  EXPECT_EQ(output.NextSample(sample), kDiscontinuousPacketError);
  EXPECT_EQ(sample, nullptr);
  ASSERT_EQ(output.NextSample(sample), nullptr);
  EXPECT_EQ(sample->GetPacket()->pts, 10);
  // The queue is empty now and the fake reader reports the track's end, so the result is a null
  // sample without an error.
  ASSERT_EQ(output.NextSample(sample), nullptr);
  EXPECT_EQ(sample, nullptr);
  EXPECT_TRUE(output.IsEnd());
}

}  // namespace
}  // namespace kor
