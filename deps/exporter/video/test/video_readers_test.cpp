/*
 * Checks the readers on media files: fixtures named by environment variables, and scratch files
 * made from them with ffmpeg. A typical test runs Init, drains the reader with ReadAll, splits the
 * units by type and compares them with two independent sources: the number Code reads out of each
 * picture, and the times and durations ffprobe reports. The picture numbers show lost, repeated or
 * misordered frames, the probed values show wrong times. The still-picture readers need no file
 * and are checked against computed times.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "generator/scene.h"
#include "kor_test/shell.h"
#include "test/support/cpu_frame_render.h"
#include "util/time_managers.h"
#include "video/couple_video_reader.h"
#include "video/image_readers.h"
#include "video/single_video_reader.h"

namespace {

using kor::MediaUnit;
using kor::VideoReaderConfig;
using kor_test::Shell;

// getenv gives null for a variable that is not set, and a std::string must not be built from null,
// hence the fallback.
std::string Fixture(const char* name) {
  const char* path = std::getenv(name);
  return path ? path : "";
}

// Changes the last "_00_" in the path, so gap_00_001.mp4 gives gap_10_001.mp4 and a like pattern
// in an earlier directory name is left alone. The path must contain it: otherwise rfind gives npos
// and replace throws.
std::string TwinOf(const std::string& path) {
  std::string twin = path;
  twin.replace(twin.rfind("_00_"), 4, "_10_");
  return twin;
}

// Creates the directory but not the file, so a name that no test writes can stand for a missing
// file.
std::string Scratch(const std::string& name) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "video_readers";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Runs ffmpeg; the output file must exist afterwards.
void Ffmpeg(const std::string& args, const std::string& out) {
  // Output left by an earlier run would satisfy the existence check below even if ffmpeg wrote
  // nothing.
  std::filesystem::remove(out);
  int status = -1;
  Shell("ffmpeg -v error -y " + args + " '" + out + "' 2>&1", &status);
  // A failed ASSERT leaves just this helper; the calling test is marked as failed but runs on.
  ASSERT_EQ(0, status) << args;
  ASSERT_TRUE(std::filesystem::exists(out)) << out;
}

VideoReaderConfig Software() {
  VideoReaderConfig config;
  config.softwareDecoder = true;
  return config;
}

std::vector<std::shared_ptr<MediaUnit>> ReadAll(kor::VideoReader* reader) {
  std::vector<std::shared_ptr<MediaUnit>> units;
  // The bound keeps a reader that does not end from hanging the run; such a reader then fails the
  // check after the loop, which expects no further unit.
  for (int guard = 0; guard < 100000; ++guard) {
    std::shared_ptr<MediaUnit> unit;
    const auto error = reader->ReadUnit(unit);
    EXPECT_EQ(nullptr, error) << error;
    if (error || !unit) break;
    units.push_back(unit);
  }
  std::shared_ptr<MediaUnit> after;
  EXPECT_EQ(nullptr, reader->ReadUnit(after));  // the end stays the end
  EXPECT_EQ(nullptr, after);
  return units;
}

std::vector<std::shared_ptr<MediaUnit>> OfType(const std::vector<std::shared_ptr<MediaUnit>>& units, int type) {
  std::vector<std::shared_ptr<MediaUnit>> out;
  for (const auto& u : units) {
    if (u->type == type) out.push_back(u);
  }
  return out;
}

// Converts the decoded frame to BGR and reads the number shown in the picture, with a cell size
// that follows from the frame height. The tests expect the n-th frame of a fixture, counted from
// 0, to carry n.
int Code(const kor::MediaSample& sample) {
  const AVFrame& frame = *sample.GetFrame();
  return korv::ReadFrameCode(kor_export_test::FrameToBgr(frame), korv::FrameCodeCell(frame.height));
}

// The video frames' times as ffprobe reads them: pts in the stream's time
// base, in ms rounded to nearest (halves away from zero).
std::vector<int64_t> ProbedVideoTimes(const std::string& path) {
  const std::string timeBase =
      Shell("ffprobe -v error -select_streams v -show_entries stream=time_base -of csv=p=0 '" + path + "'");
  // The text looks like "1/30000" with a newline after it. stoll stops at the first character that
  // is not a digit, so this takes the 1 and the next line takes the 30000.
  const int64_t num = std::stoll(timeBase);
  const int64_t den = std::stoll(timeBase.substr(timeBase.find('/') + 1));
  std::istringstream lines(Shell("ffprobe -v error -select_streams v -show_entries frame=pts -of csv=p=0 '" + path + "'"));
  std::vector<int64_t> times;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const int64_t scaled = std::stoll(line) * 1000 * num;
    // Adding half the divisor turns the truncating division into rounding for times from 0 up: pts
    // 2002 at 1/30000 gives (2002000 + 15000) / 30000 = 67, the same as the reader's av_rescale_q.
    times.push_back((scaled + den / 2) / den);
  }
  return times;
}

double ProbedAudioSeconds(const std::string& path) {
  return std::stod(
      Shell("ffprobe -v error -select_streams a -show_entries stream=duration -of csv=p=0 '" + path + "'"));
}

double AudioSeconds(const std::vector<std::shared_ptr<MediaUnit>>& units) {
  int64_t samples = 0;
  // Replaced by the rate of the frames as they are met; the starting value keeps the division
  // valid when there is no audio, and the result is then 0.
  int rate = 48000;
  for (const auto& u : OfType(units, kor::kMediaUnitAudio)) {
    samples += u->samples.front()->GetFrame()->nb_samples;
    rate = u->samples.front()->GetFrame()->sample_rate;
  }
  return static_cast<double>(samples) / rate;
}

// Per stream the times never decrease, and a unit never runs ahead of the
// other stream by more than one of its frames.
void ExpectInterleaved(const std::vector<std::shared_ptr<MediaUnit>>& units) {
  // Indexed by unit type, which relies on the audio and video types being 0 and 1, as does `1 -
  // u->type` below. A value of -1 means that the stream has not delivered yet.
  int64_t last[2] = {-1, -1};
  for (size_t i = 0; i < units.size(); ++i) {
    const auto& u = units[i];
    ASSERT_GE(u->time, last[u->type]) << "unit " << i;
    last[u->type] = u->time;
    const int other = 1 - u->type;
    if (last[other] >= 0) {
      // Bounds the lead over the other stream's latest unit. Once one stream has ended the other
      // runs past this limit, so the tests in which a stream stops early do not call this helper.
      EXPECT_LE(u->time - last[other], 67) << "unit " << i;
    }
  }
}

TEST(SingleVideoReader, WholeFilesDeliverEveryFrameAtItsTime) {
  for (const char* name : {"KOR_READER_30", "KOR_READER_2997"}) {
    SCOPED_TRACE(name);
    const std::string path = Fixture(name);
    kor::SingleVideoReader reader(path, 0, true);
    ASSERT_EQ(nullptr, reader.Init(Software()));
    ASSERT_NE(nullptr, reader.GetAudioTrack());
    const auto units = ReadAll(&reader);
    const auto video = OfType(units, kor::kMediaUnitVideo);
    const auto probed = ProbedVideoTimes(path);
    // The fixed count guards against the reader and ffprobe both losing the same frames, which
    // comparing the two sizes alone would not show.
    ASSERT_EQ(90u, video.size());
    ASSERT_EQ(probed.size(), video.size());
    for (size_t i = 0; i < video.size(); ++i) {
      ASSERT_EQ(1u, video[i]->samples.size());
      // Code equal to index over the whole list rules out a skipped, repeated or swapped frame at
      // once.
      EXPECT_EQ(static_cast<int>(i), Code(*video[i]->samples[0])) << i;
      EXPECT_EQ(probed[i], video[i]->time) << i;
      EXPECT_EQ(0.0, video[i]->rotation);
    }
    ExpectInterleaved(units);
    // Video first on equal times.
    ASSERT_GE(units.size(), 2u);
    EXPECT_EQ(kor::kMediaUnitVideo, units[0]->type);
    // Conditional because the second unit may be video again: after video at 0 both last times are
    // still 0, and the tie goes to video once more.
    if (units[1]->time == units[0]->time) {
      EXPECT_EQ(kor::kMediaUnitAudio, units[1]->type);
    }
    // The tolerance is one block of 1024 samples at 48 kHz, about 21 ms, so losing or repeating
    // two blocks fails.
    EXPECT_NEAR(ProbedAudioSeconds(path), AudioSeconds(units), 1024.0 / 48000);
  }
}

// With the software decoder the probe reads the container's facts of the
// video and decodes none of it (no pixel format learnt); the facts are
// those of the probe that decodes, which a hardware decoder still gets.
TEST(SingleVideoReader, SoftwareDecodersProbeDecodesNoVideo) {
  const std::string path = Fixture("KOR_READER_30");
  kor::SingleVideoReader software(path, 0, true);
  ASSERT_EQ(nullptr, software.Init(Software()));
  kor::SingleVideoReader hardware(path, 0, true);
  ASSERT_EQ(nullptr, hardware.Init(VideoReaderConfig{}));  // falls back to software decoding here
  const auto fast = software.GetVideoTrack();
  const auto full = hardware.GetVideoTrack();
  ASSERT_NE(nullptr, fast);
  ASSERT_NE(nullptr, full);
  // The pixel format is learnt by decoding, so its absence shows that fast parsing was on for the
  // software path.
  EXPECT_EQ(AV_PIX_FMT_NONE, fast->GetFormat());
  EXPECT_EQ(AV_PIX_FMT_YUV420P, full->GetFormat());
  const std::string probed = Shell("ffprobe -v error -select_streams v -show_entries stream=width,height "
                                   "-of default=nw=1:nk=1 '" + path + "'");
  // ffprobe prints each value on a line of its own, and the expected text is built with the same
  // newlines, the last one included.
  EXPECT_EQ(probed, std::to_string(fast->GetWidth()) + "\n" + std::to_string(fast->GetHeight()) + "\n");
  EXPECT_EQ(full->GetWidth(), fast->GetWidth());
  EXPECT_EQ(full->GetHeight(), fast->GetHeight());
  for (const auto& track : {fast, full}) {
    EXPECT_EQ(30, av_q2d(track->GetAvgFrameRate()));
  }
  // av_cmp_q compares values, not the stored numerator and denominator, and gives 0 when they are
  // equal.
  EXPECT_EQ(0, av_cmp_q(full->GetTimeBase(), fast->GetTimeBase()));
  EXPECT_EQ(full->GetDuration(), fast->GetDuration());
  EXPECT_EQ(full->GetExtradata(), fast->GetExtradata());
  EXPECT_EQ(full->GetKeyFrameTimestamps(), fast->GetKeyFrameTimestamps());
  ASSERT_NE(nullptr, software.GetAudioTrack());
  EXPECT_EQ(hardware.GetAudioTrack()->GetFormat(), software.GetAudioTrack()->GetFormat()) << "audio is still probed";
}

TEST(SingleVideoReader, RangeStartsAtOrAfterItsStartAndKeepsTheEndFrame) {
  struct Case {
    int64_t start, end;
    int firstCode, lastCode;
  };
  // Frame n lies at n * 1000 / 30 ms. For 510 to 1990, frame 15 at 500 is too early and 16 at 533
  // comes first; 59 at 1967 is the last, since 60 at 2000 is past the end.
  const Case cases[] = {
      {0, 2000, 0, 60},      // 61 frames: the frame at exactly 2000 ms is delivered
      {500, 1000, 15, 30},   // a frame exactly at the start
      {510, 1990, 16, 59},   // between frames
      {-300, 500, 0, 15},    // a start before the file (an extended clip start)
  };
  const std::string path = Fixture("KOR_READER_30");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
    kor::SingleVideoReader reader(path, c.start, c.end, 0, true);
    ASSERT_EQ(nullptr, reader.Init(Software()));
    const auto units = ReadAll(&reader);
    const auto video = OfType(units, kor::kMediaUnitVideo);
    // Both ends count, hence the + 1: codes 16 to 59 are 44 frames.
    ASSERT_EQ(static_cast<size_t>(c.lastCode - c.firstCode + 1), video.size());
    for (size_t i = 0; i < video.size(); ++i) EXPECT_EQ(c.firstCode + static_cast<int>(i), Code(*video[i]->samples[0]));
    for (const auto& u : OfType(units, kor::kMediaUnitAudio)) {
      EXPECT_GE(u->time, c.start);
      EXPECT_LE(u->time, c.end);
    }
    ExpectInterleaved(units);
  }
}

TEST(SingleVideoReader, FilesWithoutSomeStreams) {
  // No audio in the file although it is asked for.
  {
    kor::SingleVideoReader reader(Fixture("KOR_READER_SILENT"), 0, true);
    VideoReaderConfig config;  // hardware decoding asked for: falls back here
    ASSERT_EQ(nullptr, reader.Init(config));
    EXPECT_EQ(nullptr, reader.GetAudioTrack());
    const auto units = ReadAll(&reader);
    // The total and the video count are both 30, so no unit of another type can be among them.
    EXPECT_EQ(30u, units.size());
    EXPECT_EQ(30u, OfType(units, kor::kMediaUnitVideo).size());
  }
  // Audio not asked for.
  {
    kor::SingleVideoReader reader(Fixture("KOR_READER_30"), 0, false);
    ASSERT_EQ(nullptr, reader.Init(Software()));
    EXPECT_EQ(nullptr, reader.GetAudioTrack());
    EXPECT_EQ(90u, ReadAll(&reader).size());
  }
  // Audio shorter than the video: the video goes on alone.
  {
    const std::string shortAudio = Scratch("short_audio.mp4");
    // The filter keeps the first second of audio while the video is copied, so all 90 pictures
    // keep their codes and the two streams end far apart.
    Ffmpeg("-i '" + Fixture("KOR_READER_30") + "' -map 0:v -map 0:a -c:v copy -af atrim=0:1 -c:a aac", shortAudio);
    kor::SingleVideoReader reader(shortAudio, 0, true);
    ASSERT_EQ(nullptr, reader.Init(Software()));
    const auto units = ReadAll(&reader);
    const auto video = OfType(units, kor::kMediaUnitVideo);
    ASSERT_EQ(90u, video.size());
    EXPECT_EQ(89, Code(*video.back()->samples[0]));
    // Somewhat over a second is allowed, since audio is coded in whole blocks and the last one can
    // reach past the cut.
    EXPECT_LT(AudioSeconds(units), 1.1);
    // Past the audio's end only video comes.
    size_t lastAudio = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      if (units[i]->type == kor::kMediaUnitAudio) lastAudio = i;
    }
    EXPECT_LT(units[lastAudio]->time, 1100);
    // At 30 fps about 60 of the 90 frames lie past the first second. The difference also counts
    // the last audio unit itself, and 50 leaves room for where exactly the audio stops.
    EXPECT_GT(units.size() - lastAudio, 50u);
  }
  // No video at all.
  {
    const std::string audioOnly = Scratch("audio_only.m4a");
    Ffmpeg("-i '" + Fixture("KOR_READER_30") + "' -vn -c:a copy", audioOnly);
    kor::SingleVideoReader reader(audioOnly, 0, true);
    const auto error = reader.Init(Software());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(222, error->code);
    // STREQ compares the text; EXPECT_EQ on a C string would compare pointers.
    EXPECT_STREQ("SingleVideoReader", error->domain);
    EXPECT_EQ("no video tracks", error->desc);
  }
  // Nothing there.
  {
    kor::SingleVideoReader reader(Scratch("missing.mp4"), 0, true);
    EXPECT_NE(nullptr, reader.Init(Software()));
  }
}

TEST(SingleVideoReader, DamagedAndRotatedFiles) {
  // A truncated file: an error or a short clip, never a crash.
  {
    kor::SingleVideoReader reader(Fixture("KOR_READER_TRUNCATED"), 0, true);
    // A refusal in Init is accepted as well; the unit count is checked just for a file that opens.
    if (reader.Init(Software()) == nullptr) {
      size_t units = 0;
      for (int guard = 0; guard < 100000; ++guard) {
        std::shared_ptr<MediaUnit> unit;
        if (reader.ReadUnit(unit) || !unit) break;
        ++units;
      }
      // Whole-number arithmetic: 30 video units, 48000 / 1024 = 46 audio units and 2 spare make
      // 78, so a damaged file must deliver fewer than that.
      EXPECT_LT(units, 30u + 30u * 1600 / 1024 + 2);
    }
  }
  // A copy tagged with a rotation.
  {
    const std::string rotated = Scratch("rotated.mp4");
    // A file to be shown turned 90 degrees clockwise (the display matrix
    // of a portrait phone video). FFmpeg 5.1's command line writes the
    // matrix of the tag's opposite turn, so it is given 270.
    Ffmpeg("-i '" + Fixture("KOR_READER_SILENT") + "' -c copy -metadata:s:v:0 rotate=270", rotated);
    const std::string probed =
        Shell("ffprobe -v error -select_streams v -show_entries stream_side_data=rotation -of csv=p=0 '" + rotated + "'");
    // Confirms that the tag reached the file before the reader is judged by it. ffprobe may end
    // the value with a comma or a newline, which is cut off. Its sign is opposite to the reader's:
    // -90 here is a rotation of 90 in the units below.
    ASSERT_EQ("-90", probed.substr(0, probed.find_first_of(",\n"))) << probed;
    kor::SingleVideoReader reader(rotated, 0, 500, 0, false);
    ASSERT_EQ(nullptr, reader.Init(Software()));
    const auto units = ReadAll(&reader);
    ASSERT_FALSE(units.empty());
    for (const auto& u : units) EXPECT_EQ(90.0, u->rotation);
  }
}

TEST(SingleVideoReader, DenoisedAudioKeepsItsTimingAndLength) {
  const std::string path = Fixture("KOR_READER_30");
  kor::SingleVideoReader reader(path, 0, true);
  VideoReaderConfig config = Software();
  config.audioDenoise = true;
  ASSERT_EQ(nullptr, reader.Init(config));
  const auto units = ReadAll(&reader);
  EXPECT_EQ(90u, OfType(units, kor::kMediaUnitVideo).size());
  const auto audio = OfType(units, kor::kMediaUnitAudio);
  ASSERT_FALSE(audio.empty());
  const AVRational timeBase = reader.GetAudioTrack()->GetTimeBase();
  for (size_t i = 1; i < audio.size(); ++i) {
    const AVFrame& previous = *audio[i - 1]->samples[0]->GetFrame();
    const AVFrame& frame = *audio[i]->samples[0]->GetFrame();
    // Each frame must begin where the one before it ended: its pts plus its sample count turned
    // into track ticks. One tick of difference is allowed for rounding.
    const int64_t expected = previous.pts + av_rescale_q(previous.nb_samples, AVRational{1, previous.sample_rate},
                                                        timeBase);
    EXPECT_NEAR(expected, frame.pts, 1) << "frame " << i;
  }
  // Samples still inside the denoiser at the end of the stream come out only after SendEof, so a
  // missing flush would show here as a shorter total.
  EXPECT_NEAR(ProbedAudioSeconds(path), AudioSeconds(units), 1024.0 / 48000);
  ExpectInterleaved(units);
}

TEST(CoupleVideoReader, LensFilesAreReadInStep) {
  const std::string first = Fixture("KOR_READER_LENS");
  // Both files whole: two frames of one code per unit.
  {
    kor::CoupleVideoReader reader(first, TwinOf(first), 0, true);
    int callbacks = 0;
    // The config passed to Init leaves the decoder choice at its default, and the callback
    // switches hardware decoding off, so this also covers changing a setting from outside. The
    // counter is captured by reference and has to live as long as the reader may call.
    reader.SetOutputSettingCallback([&](std::map<kor::OutputSettingKey, kor::any>& s) {
      ++callbacks;
      s[kor::OutputSettingKey::kEnableVideoHwaccel] = false;
    });
    ASSERT_EQ(nullptr, reader.Init(VideoReaderConfig{}));
    EXPECT_EQ(1, callbacks);  // asked once for both files
    ASSERT_NE(nullptr, reader.GetAudioTrack());
    const auto units = ReadAll(&reader);
    const auto video = OfType(units, kor::kMediaUnitVideo);
    ASSERT_EQ(30u, video.size());
    for (size_t i = 0; i < video.size(); ++i) {
      ASSERT_EQ(2u, video[i]->samples.size());
      // Both samples are compared with the index, so the two files have to agree with each other
      // and also with the position in the list.
      EXPECT_EQ(static_cast<int>(i), Code(*video[i]->samples[0]));
      EXPECT_EQ(static_cast<int>(i), Code(*video[i]->samples[1]));
    }
    ExpectInterleaved(units);
  }
  // The second file lacks frame 7: the first file's frame 7 is dropped.
  {
    // The name needs "_00_" for TwinOf to find its partner name.
    const std::string gap = Scratch("gap_00_001.mp4");
    const std::string gapTwin = TwinOf(gap);
    // copy_file fails on an existing target by default, and the scratch directory may still hold
    // the file from an earlier run.
    std::filesystem::copy_file(first, gap, std::filesystem::copy_options::overwrite_existing);
    // Same time scale as the original, so the remaining frames keep their times.
    const std::string timeBase =
        Shell("ffprobe -v error -select_streams v -show_entries stream=time_base -of csv=p=0 '" + TwinOf(first) + "'");
    // Going through stoi drops the newline after the number, which would otherwise split the
    // ffmpeg command it is put into.
    const std::string timescale = std::to_string(std::stoi(timeBase.substr(timeBase.find('/') + 1)));
    // The filter counts frames from 0, so n equal to 7 removes the eighth picture. Passthrough
    // keeps ffmpeg from filling the hole with a repeated frame, and the backslash keeps the comma
    // from ending the filter.
    Ffmpeg("-i '" + TwinOf(first) + "' -an -vf \"select='not(eq(n\\,7))'\" -fps_mode passthrough -c:v libx264 " +
               "-preset ultrafast -video_track_timescale " + timescale,
           gapTwin);
    kor::CoupleVideoReader reader(gap, gapTwin, 0, 2000, 0, false);
    ASSERT_EQ(nullptr, reader.Init(Software()));
    const auto units = ReadAll(&reader);
    std::vector<int> codes;
    for (const auto& u : units) {
      ASSERT_EQ(2u, u->samples.size());
      // If the reader paired by order instead of by time, the codes would differ from the gap on:
      // 7 beside 8, 8 beside 9.
      EXPECT_EQ(Code(*u->samples[0]), Code(*u->samples[1]));
      codes.push_back(Code(*u->samples[0]));
    }
    std::vector<int> expected;
    for (int i = 0; i < 30; ++i) {
      // Leaves 29 codes, 0 to 6 and 8 to 29, so reading has to go on to the end after the gap.
      if (i != 7) expected.push_back(i);
    }
    EXPECT_EQ(expected, codes);
  }
}

TEST(CoupleVideoReader, AudioGoesOnWhenTheSecondFileEndsFirst) {
  const std::string first = Fixture("KOR_READER_LENS_SHORT");
  kor::CoupleVideoReader reader(first, TwinOf(first), 0, true);
  ASSERT_EQ(nullptr, reader.Init(Software()));
  const auto units = ReadAll(&reader);
  const auto video = OfType(units, kor::kMediaUnitVideo);
  // Video stops at the last picture that has a partner, frame 19, while the checks below want the
  // first file's audio at full length.
  ASSERT_EQ(20u, video.size());
  EXPECT_EQ(19, Code(*video.back()->samples[0]));
  EXPECT_NEAR(ProbedAudioSeconds(first), AudioSeconds(units), 1024.0 / 48000);
  EXPECT_GT(OfType(units, kor::kMediaUnitAudio).back()->time, 900);

  // One good file is not enough: Init has to fail when the second cannot be opened.
  kor::CoupleVideoReader missing(first, Scratch("missing_10_001.mp4"), 0, true);
  EXPECT_NE(nullptr, missing.Init(Software()));
}

TEST(ImageReaders, UnitsWithoutSamplesOnASyntheticTrack) {
  kor::ImageToVideoReader still(640, 320, 30, 1000);
  ASSERT_EQ(nullptr, still.Init(VideoReaderConfig{}));
  const auto track = still.GetVideoTrack();
  ASSERT_NE(nullptr, track);
  EXPECT_EQ(640, track->GetWidth());
  EXPECT_EQ(320, track->GetHeight());
  EXPECT_EQ(30, track->GetAvgFrameRate().num);
  EXPECT_EQ(30000, track->GetTimeBase().den);
  EXPECT_EQ(AV_PIX_FMT_VIDEOTOOLBOX, track->GetFormat());
  EXPECT_EQ(nullptr, still.GetAudioTrack());
  const auto units = ReadAll(&still);
  // Frames 0 to 30 make 31 units, because frame 30 falls at exactly 1000 ms and the end is
  // included.
  ASSERT_EQ(31u, units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    // Unsigned division truncates just as the reader does: index 2 gives 2000 / 30 = 66, not 67.
    EXPECT_EQ(static_cast<int64_t>(i * 1000 / 30), units[i]->time);
    EXPECT_TRUE(units[i]->samples.empty());
    EXPECT_EQ(kor::kMediaUnitVideo, units[i]->type);
  }
  EXPECT_EQ(1000, units.back()->time);

  for (int fps : {0, -25}) {
    kor::ImageToVideoReader bad(640, 320, fps, 1000);
    EXPECT_NE(nullptr, bad.Init(VideoReaderConfig{})) << fps;
    std::shared_ptr<MediaUnit> unit;
    // After a refused Init the reader has no track, so reading reports a plain end and does not
    // get as far as dividing by the rate.
    EXPECT_EQ(nullptr, bad.ReadUnit(unit));
    EXPECT_EQ(nullptr, unit);
  }

  auto clock = std::make_shared<kor::PtsManager>(1000, AVRational{1, 30000});
  kor::ImageReader paced(640, 320, 100, AVRational{30, 1}, AVRational{1, 30000}, clock);
  ASSERT_EQ(nullptr, paced.Init(VideoReaderConfig{}));
  std::vector<int64_t> times;
  for (const auto& u : ReadAll(&paced)) times.push_back(u->time);
  // These times come from the clock, which gives 67 for the third frame where the counting reader
  // gives 66. The unit at 100 equals the duration and is still delivered.
  EXPECT_EQ((std::vector<int64_t>{0, 33, 67, 100}), times);

  // The time base and clock are the ones accepted above, so the zero rate alone can cause the
  // refusal.
  kor::ImageReader noRate(640, 320, 100, AVRational{0, 1}, AVRational{1, 30000}, clock);
  EXPECT_NE(nullptr, noRate.Init(VideoReaderConfig{}));
}

}  // namespace
