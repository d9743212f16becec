/*
 * Checks AudioReader and BgmReader on real media files, whose paths come from environment
 * variables. The AudioReader tests open a clip, drain it and compare the unit times in
 * milliseconds with the frame times ffprobe reports for the same file. The BgmReader tests pull
 * unit after unit and keep a running sum of delivered samples, which each frame's pts must equal.
 * Init or Open has to succeed before units can be read; the failure tests check that reading after
 * a failed one gives an error. Files made along the way go to one scratch directory, where a later
 * run overwrites them.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "audio/audio_reader.h"
#include "audio/bgm_reader.h"
#include "kor_test/shell.h"

namespace {

using kor::AudioReader;
using kor::BgmReader;
using kor::ExporterFileClip;
using kor::MediaUnit;
using kor_test::Shell;

// An unset variable becomes an empty path, because building a std::string from a null pointer is
// undefined.
std::string Fixture(const char* name) {
  const char* path = std::getenv(name);
  return path ? path : "";
}

// Start and end are in milliseconds, the scale of MediaUnit::time, and the speed segment list
// stays empty.
std::shared_ptr<ExporterFileClip> Clip(const std::string& path, int64_t start, int64_t end) {
  return std::make_shared<ExporterFileClip>(path, start, end, std::vector<kor::SpeedSegment>{});
}

// Creates the directory but not the file, so a name nobody has written, such as missing.mp4, stays
// missing. Repeated calls are fine: create_directories accepts a directory that exists.
std::string Scratch(const std::string& name) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "audio_readers";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The audio frames' pts in ms as ffprobe reads them.
std::vector<int64_t> ProbedAudioTimes(const std::string& path) {
  // ffprobe prints a fraction such as 1/48000. stoll stops at the slash, which gives the
  // numerator; the denominator is parsed from the text after it.
  const std::string timeBase =
      Shell("ffprobe -v error -select_streams a -show_entries stream=time_base -of csv=p=0 '" + path + "'");
  const int64_t num = std::stoll(timeBase);
  const int64_t den = std::stoll(timeBase.substr(timeBase.find('/') + 1));
  std::istringstream lines(Shell("ffprobe -v error -select_streams a -show_entries frame=pts -of csv=p=0 '" + path + "'"));
  std::vector<int64_t> times;
  for (std::string line; std::getline(lines, line);) {
    // Adding den / 2 before the division rounds to the nearest millisecond: pts 2048 at 1/48000
    // gives (2048000 + 24000) / 48000 = 43, not 42. Empty lines are skipped because stoll throws
    // on them.
    if (!line.empty()) times.push_back((std::stoll(line) * 1000 * num + den / 2) / den);
  }
  return times;
}

// A null unit without an error is the normal end. An error is recorded as a failure and also ends
// the loop, and the guard keeps a reader that never ends from hanging the test.
std::vector<std::shared_ptr<MediaUnit>> ReadAll(AudioReader* reader) {
  std::vector<std::shared_ptr<MediaUnit>> units;
  for (int guard = 0; guard < 100000; ++guard) {
    std::shared_ptr<MediaUnit> unit;
    const auto error = reader->ReadNext(unit);
    EXPECT_EQ(nullptr, error) << error;
    if (error || !unit) break;
    units.push_back(unit);
  }
  return units;
}

TEST(AudioReader, UnitsFromTheClipStartToItsEnd) {
  const std::string path = Fixture("KOR_AUDIO_A");
  const auto probed = ProbedAudioTimes(path);
  // The last case below indexes probed[80], so a shorter list has to stop the test here.
  ASSERT_GT(probed.size(), 100u);
  struct Case {
    int64_t start, end;
  };
  // The end exactly on a frame's time: that frame still comes.
  for (const Case& c : {Case{0, 3000}, Case{500, 2000}, Case{700, probed[80]}}) {
    SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
    AudioReader reader(Clip(path, c.start, c.end));
    ASSERT_EQ(nullptr, reader.Init());
    std::vector<int64_t> expected;
    for (int64_t t : probed) {
      // Both bounds are inclusive, and a frame counts by its own time. With 1024-sample frames at
      // 48 kHz counted from 0, a start of 500 drops the frame at 491, though it sounds until 512,
      // and begins with the one at 512.
      if (t >= c.start && t <= c.end) expected.push_back(t);
    }
    std::vector<int64_t> times;
    for (const auto& u : ReadAll(&reader)) {
      EXPECT_EQ(kor::kMediaUnitAudio, u->type);
      ASSERT_EQ(1u, u->samples.size());
      times.push_back(u->time);
    }
    EXPECT_EQ(expected, times);
  }
}

TEST(AudioReader, EdgesAndFailures) {
  const std::string path = Fixture("KOR_AUDIO_A");
  // The end before the first frame at the start.
  {
    AudioReader reader(Clip(path, 1000, 990));
    ASSERT_EQ(nullptr, reader.Init());
    // Starts out non-null so that the check below proves ReadNext clears the pointer at the end of
    // the clip.
    std::shared_ptr<MediaUnit> unit = std::make_shared<MediaUnit>();
    EXPECT_EQ(nullptr, reader.ReadNext(unit));
    EXPECT_EQ(nullptr, unit);
  }
  // Only the first file of a clip is read.
  {
    auto clip = std::make_shared<ExporterFileClip>(std::vector<std::string>{path, Scratch("missing.mp4")}, 0, 500,
                                                   std::vector<kor::SpeedSegment>{});
    AudioReader reader(clip);
    ASSERT_EQ(nullptr, reader.Init());
    EXPECT_FALSE(ReadAll(&reader).empty());
  }
  // A video-only file, a missing one, and reading before a good Init.
  {
    AudioReader reader(Clip(Fixture("KOR_AUDIO_SILENT"), 0, 1000));
    const auto error = reader.Init();
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(222, error->code);
    EXPECT_STREQ("AudioReader", error->domain);
    EXPECT_EQ("no audio tracks", error->desc);
    std::shared_ptr<MediaUnit> unit;
    // After a failed Init the answer is an error, not the null unit that would look like a normal
    // end.
    EXPECT_NE(nullptr, reader.ReadNext(unit));
  }
  {
    AudioReader reader(Clip(Scratch("missing.mp4"), 0, 1000));
    EXPECT_NE(nullptr, reader.Init());
    std::shared_ptr<MediaUnit> unit;
    EXPECT_NE(nullptr, reader.ReadNext(unit));
  }
}

// Re-encodes the audio of `source` (ffmpeg arguments for the codec).
std::string Transcode(const std::string& source, const std::string& name, const std::string& codec) {
  const std::string out = Scratch(name);
  int status = -1;
  // -y overwrites the result of an earlier run and -vn drops any video. A failed run is recorded
  // below, but the path is still returned.
  Shell("ffmpeg -v error -y -i '" + source + "' -vn " + codec + " '" + out + "' 2>&1", &status);
  EXPECT_EQ(0, status) << codec;
  return out;
}

TEST(BgmReader, ClipsFollowEachOtherOnOneSampleCount) {
  const std::string a = Fixture("KOR_AUDIO_A");
  const std::string b = Fixture("KOR_AUDIO_B");
  const std::string mp3 = Transcode(b, "b.mp3", "-c:a libmp3lame -b:a 128k");
  // AAC, MP3 (1152-sample frames, a 1/14112000 time base) and AAC again.
  BgmReader music({Clip(a, 0, 1000), Clip(mp3, 0, 1000), Clip(b, 0, 500)});
  ASSERT_EQ(nullptr, music.Open());
  ASSERT_NE(nullptr, music.GetTrack());
  EXPECT_EQ(1024, music.frameSize());
  EXPECT_EQ(48000, music.sampleRate());
  const int firstFormat = music.GetTrack()->GetFormat();

  int64_t delivered = 0;  // samples at 48 kHz
  std::vector<int64_t> clipStarts;
  int64_t previousPts = -1;
  int silent = 0;
  // 2.5 s of 1024-sample frames at 48 kHz is about 118 units, so 200 leaves room for the five
  // silent ones and still bounds the loop.
  for (int i = 0; i < 200 && silent < 5; ++i) {
    std::shared_ptr<MediaUnit> unit;
    ASSERT_EQ(nullptr, music.NextUnit(unit));
    ASSERT_NE(nullptr, unit);
    const AVFrame& frame = *unit->samples.front()->GetFrame();
    EXPECT_EQ(delivered, frame.pts) << i;
    EXPECT_EQ((delivered * 1000 + 24000) / 48000, unit->time) << i;  // ms, rounded to nearest
    if (frame.pts < previousPts) ADD_FAILURE() << "pts went back at " << i;
    // Only the MP3 clip has 1152-sample frames, so the first such frame marks the second clip's
    // start. The size check keeps later ones out.
    if (frame.nb_samples == 1152 && clipStarts.size() == 1) clipStarts.push_back(unit->time);
    if (clipStarts.empty()) clipStarts.push_back(unit->time);
    previousPts = frame.pts;
    delivered += static_cast<int64_t>(frame.nb_samples) * 48000 / frame.sample_rate;
    // After the list: silence of the first clip's shape.
    if (i > 10 && frame.nb_samples == 1024 && frame.format == firstFormat &&
        frame.sample_rate == 48000) {
      // Looks at the first channel only. The i > 10 above keeps a quiet opening of the first clip
      // from counting as the closing silence.
      const float* s = reinterpret_cast<const float*>(frame.data[0]);
      bool zero = true;
      for (int k = 0; k < frame.nb_samples; ++k) zero = zero && s[k] == 0.0f;
      if (zero) ++silent;
    }
  }
  EXPECT_EQ(5, silent);
  ASSERT_EQ(2u, clipStarts.size());
  EXPECT_EQ(0, clipStarts[0]);
  // The second clip begins where the first one's samples end (about 1 s).
  EXPECT_NEAR(1000, clipStarts[1], 45);
  EXPECT_EQ(nullptr, music.GetTrack());  // past the last clip
  EXPECT_GT(delivered, 48000 * 2);
}

TEST(BgmReader, PcmTracksTakeTheDefaultFrameSize) {
  // PCM streams carry no frame size: the reader counts in 1024-sample frames.
  for (const char* name : {"pcm.wav", "pcm.mov"}) {
    SCOPED_TRACE(name);
    const std::string pcm = Transcode(Fixture("KOR_AUDIO_B"), name, "-c:a pcm_s16le -ar 48000");
    BgmReader music({Clip(pcm, 0, 1000)});
    ASSERT_EQ(nullptr, music.Open());
    EXPECT_EQ(1024, music.frameSize());
    EXPECT_EQ(48000, music.sampleRate());
    int64_t delivered = 0;
    double peak = 0;
    while (delivered < 48000) {
      std::shared_ptr<MediaUnit> unit;
      ASSERT_EQ(nullptr, music.NextUnit(unit));
      ASSERT_NE(nullptr, unit);
      const AVFrame& frame = *unit->samples.front()->GetFrame();
      ASSERT_EQ(delivered, frame.pts);
      delivered += frame.nb_samples;
      for (int ch = 0; ch < frame.ch_layout.nb_channels; ++ch) {
        for (int i = 0; i < frame.nb_samples; ++i) {
          double v = 0;
          // The decoder may deliver any of these three layouts; another one leaves v at 0, and the
          // peak check then fails. Interleaved stereo keeps both channels in data[0], hence i * 2
          // + ch, while planar data has one plane per channel.
          if (frame.format == AV_SAMPLE_FMT_S16) v = reinterpret_cast<const int16_t*>(frame.data[0])[i * 2 + ch] / 32768.0;
          if (frame.format == AV_SAMPLE_FMT_S16P) v = reinterpret_cast<const int16_t*>(frame.extended_data[ch])[i] / 32768.0;
          if (frame.format == AV_SAMPLE_FMT_FLTP) v = reinterpret_cast<const float*>(frame.extended_data[ch])[i];
          peak = std::max(peak, std::abs(v));
        }
      }
    }
    EXPECT_GT(peak, 0.05);  // the clip's tones, not silence
  }
}

TEST(BgmReader, EmptyListsAndFailures) {
  // Having no clips is not an error for Open.
  BgmReader empty({});
  EXPECT_EQ(nullptr, empty.Open());

  BgmReader broken({Clip(Fixture("KOR_AUDIO_SILENT"), 0, 1000)});
  EXPECT_NE(nullptr, broken.Open());
  std::shared_ptr<MediaUnit> unit;
  EXPECT_NE(nullptr, broken.NextUnit(unit));  // the failed reader stays current and answers an error
}

}  // namespace
