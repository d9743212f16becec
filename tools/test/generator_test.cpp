// Whole camera files: what ffprobe, exiv2 and the trailer code read back
// from every kind the generator writes, its determinism and its damage.

#include "generator/generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include <Eigen/Geometry>
#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "extra_info.pb.h"
#include "extra_info/gyro_data_parser.h"
#include "extra_info/io_source.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/cpp_json_serializer.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/serializer/tumi_v1_serializer.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "generator/truth.h"
#include "kor_test/shell.h"
#include "llog/testing/comma_locale.h"

namespace {

using kor_test::Shell;

// ffprobe's error output is folded into its listing, so a file it cannot read shows its message
// wherever a test prints the probe. The path stands in single quotes and so must hold none itself.
std::string Probe(const std::string& path) {
  return Shell("ffprobe -v error -show_streams -show_format '" + path + "' 2>&1");
}

// A file that cannot be opened reads as an empty vector, not as an error. Two missing files would
// therefore compare equal, which is why tests that compare bytes check first that one side is not
// empty.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The name alone decides the file, so two tests using the same name would overwrite each other's
// output. Each test keeps to its own names.
std::string Path(const std::string& name) { return testing::TempDir() + "/korvgen_" + name; }

// Small, short files keep the suite quick.
korv::GeneratorOptions Small(const std::string& name, korv::FileKind kind = korv::FileKind::kVideo) {
  // Twelve frames at the 30 fps the tests expect make a clip of 0.4 s, and a height of 160 gives a
  // two-lens frame of 320x160. The sizes, counts and time spans in the tests below follow from
  // these values, so changing one here means changing them there.
  korv::GeneratorOptions o;
  o.out = Path(name);
  o.kind = kind;
  o.height = 160;
  o.frames = 12;
  o.seed = 11;
  return o;
}

// A fatal gtest assertion needs a function returning void, so a failure here is recorded and the
// caller goes on with whatever the result holds. Tests that then index into the output assert on
// its size first.
korv::GenerateResult MustGenerate(const korv::GeneratorOptions& o) {
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return result;
}

// Frame `index` of a video as a grey picture, decoded by ffmpeg.
cv::Mat GreyFrame(const std::string& path, int index, int width, int height) {
  // The comma inside eq() is escaped with a backslash because ffmpeg would otherwise take it as
  // the end of the filter. Frames count from 0.
  const std::string raw = Shell("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(index) +
                              ")' -vframes 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
  // One byte a pixel is expected, 51200 for 320x160. A failed decode or an index past the last
  // frame gives another size and an empty picture, which callers assert against.
  if (raw.size() != static_cast<size_t>(width * height)) return cv::Mat();
  // The Mat built here only points into the string's buffer, so the clone is needed for the pixels
  // to outlive this function.
  return cv::Mat(height, width, CV_8U, const_cast<char*>(raw.data())).clone();
}

// The buffer takes its size from the parsed footer, and a failed read is recorded without stopping
// the test. The caller then sees a mismatch in the bytes as well.
std::vector<uint8_t> ReadRecord(extra_info::IOTool* tool, const extra_info::FrameInfo& info) {
  std::vector<uint8_t> bytes(static_cast<size_t>(info.size));
  EXPECT_EQ(0, tool->ReadFrame(&info, bytes.data(), info.size, 0));
  return bytes;
}

}  // namespace

// One generated file is read back in four ways: the streams by ffprobe, the records by the trailer
// code, the pictures by decoding frames, and the truth as JSON. The generator's own result holds
// the expected offset and payloads.
TEST(Generator, DualFisheyeVideoWithVersionThreeTrailer) {
  auto o = Small("v3.korv");
  o.rotation.kind = korv::RotationKind::kConstant;
  o.three_a = true;
  const auto result = MustGenerate(o);

  const std::string probe = Probe(o.out);
  EXPECT_NE(std::string::npos, probe.find("codec_name=h264")) << probe;
  EXPECT_NE(std::string::npos, probe.find("pix_fmt=yuv420p"));
  EXPECT_NE(std::string::npos, probe.find("width=320"));
  EXPECT_NE(std::string::npos, probe.find("height=160"));
  EXPECT_NE(std::string::npos, probe.find("r_frame_rate=30/1"));
  EXPECT_NE(std::string::npos, probe.find("nb_frames=12"));
  EXPECT_NE(std::string::npos, probe.find("codec_name=aac"));
  EXPECT_NE(std::string::npos, probe.find("sample_rate=48000"));
  EXPECT_NE(std::string::npos, probe.find("channels=2"));
  // A camera file holds raw fisheye circles, so it must not be marked as a spherical video.
  // PlainPanoramas checks the opposite for an equirectangular one.
  EXPECT_EQ(std::string::npos, probe.find("Spherical"));

  // Every record the generator wrote reads back through the trailer code.
  extra_info::FileSource source(o.out);
  extra_info::IOTool tool(&source);
  ASSERT_EQ(0, tool.Parse());
  EXPECT_EQ(3, tool.GetVersion());
  // The trailer starts at the byte where the media ends, so the size the generator noted must
  // equal the end of data the parser finds.
  EXPECT_EQ(result.media_size, tool.GetDataEnd());
  const auto* info = tool.trailer_info();
  // This has to be fatal, since the loop indexes both lists with the same counter.
  ASSERT_EQ(result.records.size(), info->frames.size());
  for (size_t i = 0; i < result.records.size(); ++i) {
    EXPECT_EQ(result.records[i].type, info->frames[i].type);
    EXPECT_EQ(result.records[i].version, info->frames[i].version);
    EXPECT_EQ(result.records[i].payload, ReadRecord(&tool, info->frames[i])) << "record " << i;
  }
  std::vector<int> types;
  for (const auto& f : info->frames) types.push_back(f.type);
  // The order counts as well as the set: these are the types as the parser lists them.
  // ProgramWritesTheSample expects the same list without the 2, because it turns the thumbnail
  // off.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 6, 9, 11}), types);

  extra_info::FrameInfo meta;
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &meta));
  const auto payload = ReadRecord(&tool, meta);
  korvani::messages::ExtraMetadata m;
  ASSERT_TRUE(m.ParseFromArray(payload.data(), static_cast<int>(payload.size())));
  EXPECT_EQ("Korvani KESTRA", m.camera_type());
  EXPECT_EQ("KV0000000B", m.serial_number());
  EXPECT_FALSE(m.fw_version().empty());
  EXPECT_GT(m.creation_time(), 0u);
  EXPECT_EQ(result.offset, m.offset());
  EXPECT_EQ(result.offset, m.original_offset());
  EXPECT_EQ(320, m.dimension().x());
  EXPECT_EQ(160, m.dimension().y());
  EXPECT_EQ(30, m.frame_rate());
  EXPECT_EQ(12u, m.total_frames());
  // The clip's time starts at 1000 ms, not at 0. The gyro parser below is given the same start,
  // and its first sample is expected there.
  EXPECT_EQ(1000, m.first_frame_timestamp());
  EXPECT_EQ(24u, m.gps().size());
  EXPECT_EQ(32u, m.orientation().size());
  // One gyro sample takes 56 bytes, an 8-byte time and six doubles, so the metadata holds a single
  // sample here while the whole series sits in its own record.
  EXPECT_EQ(56u, m.gyro().size());
  EXPECT_NE(std::string::npos, result.offset.find("_320_160_781"));  // frame size and version 3 x 256 + type 13
  extra_info::MetadataMap values;
  extra_info::CppPbSerializer serializer;
  // The same bytes are decoded a second time through the serializer, so that its key names are
  // checked along with the raw protobuf fields.
  ASSERT_TRUE(serializer.Deserialize(std::string(payload.begin(), payload.end()), &values));
  EXPECT_EQ(result.offset, values.at("offset").ToString());
  EXPECT_EQ("KG11", values.at("file_group_info_identify").ToString());

  // 500 Hz gyro over the whole clip, 2 ms apart, 1 g.
  extra_info::FrameInfo gyro;
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_GYRO, &gyro));
  extra_info::GyroDataParser parser(int64_t{1000});
  ASSERT_TRUE(parser.Parse(ReadRecord(&tool, gyro)));
  // Twelve frames at 30 fps last 400 ms, which is 200 steps of 2 ms and so 201 samples.
  EXPECT_EQ(201, parser.count());  // 0.4 s at 2 ms, both ends
  extra_info::GyroSample sample{};
  // Starting one step before the first sample lets the loop check that one like the others: 998 +
  // 2 is 1000. With 201 samples the last one falls at 1400.
  int64_t last = 998;
  while (parser.NextSample(&sample)) {
    int64_t ts;
    // The time is the first 8 bytes of a sample. Copying them out needs no member name and makes
    // no demand on alignment.
    std::memcpy(&ts, &sample, 8);
    ASSERT_EQ(last + 2, ts);
    last = ts;
  }
  extra_info::FrameInfo exposure;
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_EXPOSURE, &exposure));
  // The record holds 16 bytes for each of the 12 frames, 192 in all, so a missing or doubled frame
  // shows in the size alone.
  EXPECT_EQ(12 * 16, exposure.size);
  extra_info::FrameInfo three_a;
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_AAA_DATA, &three_a));
  EXPECT_EQ(12 * 48, three_a.size);  // 48-byte items
  extra_info::FrameInfo thumb;
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_THUMBNAIL, &thumb));
  const auto jpeg = ReadRecord(&tool, thumb);
  EXPECT_EQ(cv::Size(320, 160), cv::imdecode(jpeg, cv::IMREAD_COLOR).size());

  // The frame code survives the encoder.
  for (int index : {0, 5, 11}) {
    const cv::Mat grey = GreyFrame(o.out, index, 320, 160);
    ASSERT_FALSE(grey.empty());
    // The cell size is worked out from the frame's height, here 160, by the generator's own
    // function. The reader must be given the height the file was written with.
    EXPECT_EQ(index, korv::ReadFrameCode(grey, korv::FrameCodeCell(160)));
  }

  // Ground truth beside the file.
  std::ifstream in(result.truth_path);
  const auto truth = nlohmann::json::parse(in);
  EXPECT_EQ(result.offset, truth["offset"]);
  EXPECT_EQ("constant", truth["rotation"]["kind"]);
  // There is one orientation for each video frame, so a frame's index is also the index into this
  // list.
  EXPECT_EQ(12u, truth["frame_orientations_xyzw"].size());
  // The scene picture lies beside the video at twice the frame's width and height, and its path
  // comes from the result.
  EXPECT_EQ(cv::Size(640, 320), cv::imread(result.scene_path).size());
}

// Each file is decoded to raw samples and the pitch is measured by counting cycles, which needs no
// Fourier transform. The second case adds the marks and so checks the gap too.
TEST(Generator, AudioHasOneTonePerChannel) {
  // The default tones, and a file's own with a 10 ms gap at every 15th frame.
  struct Case {
    double left, right;
    int marks;
  };
  for (const auto& c : {Case{440, 660, 0}, Case{500, 700, 15}}) {
    auto o = Small("tones.korv");
    o.frames = 30;
    o.left_tone_hz = c.left;
    o.right_tone_hz = c.right;
    // Zero marks means none at all. Fifteen asks for one at every 15th frame, which in a clip of
    // 30 frames leaves room for frame 15 only.
    o.audio_marks = c.marks;
    const auto result = MustGenerate(o);
    const std::string pcm =
        Shell("ffmpeg -v error -i '" + o.out + "' -map 0:a:0 -f f32le -ac 2 -ar 48000 - 2>/dev/null");
    // A moment of stereo sound is two 4-byte floats, hence the 8.
    const size_t frames = pcm.size() / 8;
    // A second of sound has 48000 sample pairs. The highest pair read below is just under 25000,
    // and since the pointer reads check no bounds, a short decode has to stop the test here.
    ASSERT_GT(frames, 40000u);
    const float* s = reinterpret_cast<const float*>(pcm.data());
    // Rising zero crossings over 0.1..0.45 s (away from codec priming and
    // the mark at 0.5 s).
    for (int channel = 0; channel < 2; ++channel) {
      int crossings = 0;
      // At 48000 Hz these limits are 0.1 s and 0.45 s, a window of 0.35 s.
      for (size_t i = 4800; i < 21600; ++i) {
        // Left and right alternate, so pair i of a channel sits at 2 * i + channel. Counting a
        // zero as already positive keeps a sample that lands exactly on the axis from being
        // counted twice or missed.
        if (s[2 * (i - 1) + channel] < 0 && s[2 * i + channel] >= 0) ++crossings;
      }
      // A 440 Hz tone crosses upwards 154 times in 0.35 s and a 700 Hz one 245 times. The
      // tolerance of 2 covers the part cycles at both ends, and is far smaller than the gap
      // between the two channels' tones.
      EXPECT_NEAR((channel == 0 ? c.left : c.right) * 0.35, crossings, 2) << "channel " << channel;
    }
    const auto truth = nlohmann::json::parse(ReadAll(result.truth_path));
    EXPECT_DOUBLE_EQ(c.left, truth["audio"]["left_hz"].get<double>());
    EXPECT_DOUBLE_EQ(c.right, truth["audio"]["right_hz"].get<double>());
    // Without marks the key is absent altogether, not an empty list, and the rest of the loop has
    // nothing to look at.
    if (c.marks == 0) {
      EXPECT_FALSE(truth["audio"].contains("marks"));
      continue;
    }
    // Frame 15 at 0.5 s: quiet for 10 ms (the codec leaves a little), loud
    // right after.
    ASSERT_EQ(1u, truth["audio"]["marks"].size());
    EXPECT_EQ(15, truth["audio"]["marks"][0]["frame"].get<int>());
    const int start = truth["audio"]["marks"][0]["first_sample"].get<int>();
    // Frame 15 at 30 fps is 0.5 s, and 0.5 x 48000 is 24000.
    EXPECT_EQ(24000, start);
    // Only the left channel is measured, as the index 2 * i has no channel added.
    auto peak = [&](int from, int to) {
      float m = 0;
      for (int i = from; i < to; ++i) m = std::max(m, std::fabs(s[2 * i]));
      return m;
    };
    // The gap is 480 samples long. Sixty are left out at each end, where the codec smears the
    // neighbouring tone into it, and the loud stretch is taken from 120 samples after its end.
    EXPECT_LT(peak(start + 60, start + 420), 0.05f);
    EXPECT_GT(peak(start + 600, start + 1000), 0.2f);
  }
}

// File b differs from a in its path only, and c in path and seed. That a equals b shows the path
// leaves no trace in the bytes, so the difference of c can only come from the seed.
TEST(Generator, SameSeedSameBytes) {
  auto a = Small("seed_a.korv");
  a.rotation.kind = korv::RotationKind::kSteps;
  auto b = a;
  b.out = Path("seed_b.korv");
  auto c = a;
  c.out = Path("seed_c.korv");
  c.seed = 12;
  MustGenerate(a);
  MustGenerate(b);
  MustGenerate(c);
  const auto bytes = ReadAll(a.out);
  ASSERT_FALSE(bytes.empty());
  // The comparison is made inside EXPECT_TRUE, which keeps the contents of two whole files out of
  // a failure message.
  EXPECT_TRUE(bytes == ReadAll(b.out));
  EXPECT_FALSE(bytes == ReadAll(c.out));

  auto photo_a = Small("seed_a.korp", korv::FileKind::kPhoto);
  auto photo_b = photo_a;
  photo_b.out = Path("seed_b.korp");
  MustGenerate(photo_a);
  MustGenerate(photo_b);
  EXPECT_TRUE(ReadAll(photo_a.out) == ReadAll(photo_b.out));
}

// The gyro record of a 30 s turning, shaking clip, read from the file's
// last bytes by the trailer format alone (the version-3 tail, the footers
// walked back from it, 56-byte samples in the sensor axes of gyro type 0),
// integrates to the truth's orientation of every frame as closely in the
// last second as in the first, and its accelerometer points up the way the
// integrated camera sees it.
TEST(Generator, GyroRecordIntegratesToTheTruthOverAWholeLongClip) {
  auto o = Small("gyro_long.korv");
  // The pictures do not matter here, so they are small, and sound and thumbnail are off. The 900
  // frames give the 30 s over which a drift could build up.
  o.height = 64;
  o.frames = 900;
  o.audio = false;
  o.thumbnail = false;
  o.rotation.kind = korv::RotationKind::kShake;
  // The axis has three different parts, so swapping any two sensor axes would change the
  // integrated turn.
  o.rotation.axis = {1, 2, 3};
  MustGenerate(o);
  const std::vector<uint8_t> file = ReadAll(o.out);
  ASSERT_GT(file.size(), 72u);
  // Reads a little-endian unsigned number by taking the highest byte first: the bytes 10 01 in hex
  // give 1, then 1 x 256 + 16 = 272. The checked at() throws on a position past the file's end and
  // so never reads outside it.
  auto le = [&](size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | file.at(at + size_t(i));
    return v;
  };
  // The tail is 72 bytes: the trailer's size at 32, its version at 36 and a 32-character marker
  // from 40 to the end.
  const size_t tail = file.size() - 72;
  ASSERT_EQ("8db42d694ccc418790edff439fe026bf", std::string(file.begin() + long(tail) + 40, file.end()));
  ASSERT_EQ(3u, le(tail + 36, 4));
  // The stored size counts the tail too, so it is taken off the file's end and not off the tail's
  // start.
  const size_t start = file.size() - le(tail + 32, 4);
  size_t gyroAt = 0, gyroSize = 0;
  // Each record is its payload followed by a 6-byte footer, which ends in the payload's size with
  // the type just before it. The size is only known from the end, so the walk goes backwards: a
  // payload of 56 bytes moves p by 62.
  for (size_t p = tail; p > start;) {
    const size_t size = le(p - 4, 4);
    // The check comes before any subtraction, because the positions are unsigned and a size that
    // is too big would wrap around to a huge number.
    ASSERT_LE(size + 6, p - start);
    // Going backwards, the first gyro record met is the last in the file. The test on gyroSize
    // keeps any earlier one from replacing it.
    if (file[p - 5] == 3 && gyroSize == 0) {  // the last gyro record
      gyroAt = p - 6 - size;
      gyroSize = size;
    }
    p -= 6 + size;
  }
  ASSERT_GT(gyroSize, 0u);
  ASSERT_EQ(0u, gyroSize % 56);
  struct Sample {
    double t;
    Eigen::Vector3d rate, up;
  };
  std::vector<Sample> samples;
  // A sample is an 8-byte time in milliseconds and six doubles, 8 + 48 = 56 bytes. The record can
  // start at any byte, so the doubles are copied out and not read in place.
  for (size_t at = gyroAt; at < gyroAt + gyroSize; at += 56) {
    double v[6];
    std::memcpy(v, file.data() + at + 8, sizeof v);
    // Type 0: the camera's rate is (gy, gz, gx), its up (ay, az, ax).
    samples.push_back({double(int64_t(le(at, 8))) / 1000.0, {v[1], v[2], v[0]}, {v[4], v[5], v[3]}});
  }

  std::ifstream in(o.out + ".truth.json");
  const nlohmann::json truth = nlohmann::json::parse(in);
  ASSERT_EQ(0, truth["gyro"]["gyro_type"].get<int>());
  const double first = truth["first_frame_timestamp_ms"].get<double>() / 1000.0;
  // The first sample has to fall on the first frame, because the integration starts from that
  // frame's orientation with no turn before it.
  ASSERT_DOUBLE_EQ(first, samples.front().t);
  std::vector<Eigen::Quaterniond> frames;
  for (const auto& q : truth["frame_orientations_xyzw"]) {
    // The truth stores x, y, z, w while Eigen's constructor takes w first, hence the 3 in front.
    frames.emplace_back(q[3].get<double>(), q[0].get<double>(), q[1].get<double>(), q[2].get<double>());
  }
  ASSERT_EQ(900u, frames.size());

  // Camera to world: dR/dt = R [w]x, a step of the mean rate with the
  // coning term of the two rates.
  auto step = [](const Eigen::Quaterniond& q, const Eigen::Vector3d& a, const Eigen::Vector3d& b, double dt) {
    // The mean rate is exact only while the axis stands still. When the axis moves within a step,
    // the cross product of the two rates adds the turn the mean misses, and with parallel rates it
    // is zero.
    const Eigen::Vector3d turn = 0.5 * (a + b) * dt + a.cross(b) * (dt * dt / 12);
    const double angle = turn.norm();
    // Without a turn there is no axis, and dividing by the angle would fill the quaternion with
    // NaN.
    if (angle < 1e-15) return q;
    // The rates are in the camera's own axes, so the step is multiplied on the right of a
    // camera-to-world orientation. Normalizing each time stops rounding from growing over the
    // 15000 or so steps of the clip.
    return (q * Eigen::Quaterniond(Eigen::AngleAxisd(angle, turn / angle))).normalized();
  };
  // The truth gives only this starting value. From here q is carried by the gyro samples alone, so
  // an error anywhere in the record stays in the later frames.
  Eigen::Quaterniond q = frames[0];
  double worstFirst = 0, worstLast = 0, worstUp = 0;
  size_t k = 0;
  for (size_t f = 0; f < frames.size(); ++f) {
    const double t = first + double(f) / 30;
    // q always belongs to sample k, the last one not after the frame's time. As k is kept between
    // frames, each sample is integrated once.
    for (; k + 1 < samples.size() && samples[k + 1].t <= t; ++k) {
      q = step(q, samples[k].rate, samples[k + 1].rate, samples[k + 1].t - samples[k].t);
      // The inverse of q turns the world's up into the camera's axes, where it is compared with
      // the measured one. Both have length 1, since the accelerometer is in g.
      worstUp = std::max(worstUp, (q.conjugate() * Eigen::Vector3d::UnitZ() - samples[k + 1].up).norm());
    }
    // The part of a step up to the frame's time, at the rate there.
    const Sample& a = samples[k];
    // Behind the last sample there is no next one. b is then a itself, and x becomes 0 in place of
    // a division by zero.
    const Sample& b = samples[std::min(k + 1, samples.size() - 1)];
    // Frames fall between samples: frame 1 comes 33.33 ms after the first, between the samples at
    // 32 and 34 ms, so x is 1.33 / 2 = 0.67.
    const double x = b.t > a.t ? (t - a.t) / (b.t - a.t) : 0;
    // The part step goes into a value of its own and not into q. Otherwise that stretch would be
    // integrated again with the next whole step.
    const Eigen::Quaterniond at = step(q, a.rate, a.rate + x * (b.rate - a.rate), t - a.t);
    const double off = at.angularDistance(frames[f]) * 180 / M_PI;
    if (f < 30) worstFirst = std::max(worstFirst, off);
    // The last 30 frames are the last second. Kept apart from the first, they tell a drift, which
    // grows with time, from a constant error, which shows in both.
    if (f >= frames.size() - 30) worstLast = std::max(worstLast, off);
  }
  std::printf("gyro record against the truth: %.4f degrees in the first second, %.4f in the last\n", worstFirst,
              worstLast);
  // What the 500 Hz samples' own integration leaves, some 2e-4 degrees a
  // second, is far below a frame's turn.
  EXPECT_LT(worstFirst, 0.02);
  EXPECT_LT(worstLast, 0.02) << "the record drifts off its truth";
  EXPECT_LT(worstUp, 1e-3);
}

// A GUI's locale with a decimal comma changes no byte of what is written.
TEST(Generator, CommaLocaleChangesNoByte) {
  for (auto kind : {korv::FileKind::kVideo, korv::FileKind::kPhoto}) {
    const bool photo = kind == korv::FileKind::kPhoto;
    auto plain = Small(photo ? "locale_c.jpg" : "locale_c.korv", kind);
    // This photo kind writes its gyro values as decimal text into Exif, as
    // LegacyPhotosKeepTheOffsetInExif reads them, so a decimal comma would show up there.
    if (photo) plain.variant = korv::Variant::kTag927c;
    auto comma = plain;
    comma.out = Path(photo ? "locale_comma.jpg" : "locale_comma.korv");
    MustGenerate(plain);
    {
      kor::testing::CommaLocale locale;
      // Were the locale not in force, both files would be written under the same settings and the
      // comparison would prove nothing. The inner scope keeps the locale to this one generation.
      ASSERT_TRUE(locale.active());
      MustGenerate(comma);
    }
    const auto bytes = ReadAll(plain.out);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == ReadAll(comma.out)) << comma.out;
  }
}

// A fractional frame rate, trailer version 2, another camera model and the mp4 name are tested in
// one file, since each is read back by a different check.
TEST(Generator, NtscRateVersionTwoTrailerAndMp4Name) {
  auto o = Small("v2.mp4");
  o.fps_num = 30000;
  o.fps_den = 1001;
  o.trailer_version = 2;
  o.camera_model = "Korvani Tumi";
  const auto result = MustGenerate(o);
  EXPECT_NE(std::string::npos, Probe(o.out).find("r_frame_rate=30000/1001"));

  extra_info::FileSource source(o.out);
  extra_info::IOTool tool(&source);
  ASSERT_EQ(0, tool.Parse());
  EXPECT_EQ(2, tool.GetVersion());
  EXPECT_EQ(result.media_size, tool.GetDataEnd());
  // The trailer holds gyro, then metadata; each reads back as written.
  const auto* info = tool.trailer_info();
  ASSERT_EQ(2u, result.records.size());
  ASSERT_EQ(2u, info->frames.size());
  EXPECT_EQ(extra_info::EXTRA_TYPE_GYRO, info->frames[0].type);
  // The generator lists metadata first and gyro second, but the parser gives them the other way
  // round, so the indices cross.
  EXPECT_EQ(result.records[1].payload, ReadRecord(&tool, info->frames[0]));
  EXPECT_EQ(result.records[0].payload, ReadRecord(&tool, info->frames[1]));
  extra_info::FrameInfo meta, gyro;
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &meta));
  EXPECT_EQ(2, meta.version);
  const auto payload = ReadRecord(&tool, meta);
  extra_info::MetadataMap values;
  // Version 2 keeps its metadata as JSON, where version 3 has a protobuf message, so another
  // serializer reads it under the same key names.
  ASSERT_TRUE(extra_info::CppJsonSerializer().Deserialize(std::string(payload.begin(), payload.end()), &values));
  EXPECT_EQ(result.offset, values.at("offset").ToString());
  EXPECT_EQ("Korvani Tumi", values.at("camera_type").ToString());
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_GYRO, &gyro));
  std::vector<uint8_t> samples;
  int64_t start = 0;
  // No gyro type is -1, so the check for 1 below also shows that the parser filled the value in.
  int32_t type = -1;
  ASSERT_TRUE(extra_info::CppPbSerializer().ParseGyro(ReadRecord(&tool, gyro), &samples, &start, &type));
  EXPECT_EQ(1000, start);
  EXPECT_EQ(1, type);
  EXPECT_EQ(0u, samples.size() % 56);
  // Twelve frames at 30000/1001 fps last 400.4 ms, which at 2 ms a sample gives at least 200 whole
  // samples.
  EXPECT_GE(samples.size() / 56, 200u);
}

TEST(Generator, PhotosCarryExifXmpAndTrailer) {
  auto o = Small("photo.korp", korv::FileKind::kPhoto);
  const auto result = MustGenerate(o);
  const std::string exif = Shell("exiv2 -pa '" + o.out + "' 2>&1");
  EXPECT_NE(std::string::npos, exif.find("Exif.Image.Model")) << exif;
  EXPECT_NE(std::string::npos, exif.find("Korvani KESTRA"));
  EXPECT_NE(std::string::npos, exif.find("Exif.Image.Orientation"));
  EXPECT_NE(std::string::npos, exif.find("Xmp.xmp.CreatorTool"));
  EXPECT_EQ(cv::Size(320, 160), cv::imread(o.out).size());

  extra_info::FileSource source(o.out);
  extra_info::IOTool tool(&source);
  ASSERT_EQ(0, tool.Parse());
  EXPECT_EQ(3, tool.GetVersion());
  extra_info::FrameInfo meta;
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &meta));
  korvani::messages::ExtraMetadata m;
  const auto payload = ReadRecord(&tool, meta);
  ASSERT_TRUE(m.ParseFromArray(payload.data(), static_cast<int>(payload.size())));
  EXPECT_EQ("photo", m.file_type());
  EXPECT_EQ(result.offset, m.offset());
  EXPECT_EQ(korvani::messages::ExtraMetadata_SubMediaType_PHOTO_NORMAL, m.file_group_info().type());
  EXPECT_EQ(56u, m.gyro().size());
  // Every record reads back as written: metadata and the thumbnail.
  const auto* info = tool.trailer_info();
  // A photo has two records only. It has no gyro series, and the one sample of its moment sits
  // inside the metadata, checked above as 56 bytes.
  ASSERT_EQ(2u, result.records.size());
  ASSERT_EQ(result.records.size(), info->frames.size());
  for (size_t i = 0; i < result.records.size(); ++i) {
    EXPECT_EQ(result.records[i].type, info->frames[i].type);
    EXPECT_EQ(result.records[i].payload, ReadRecord(&tool, info->frames[i])) << "record " << i;
  }
  EXPECT_EQ(extra_info::EXTRA_TYPE_THUMBNAIL, info->frames[1].type);
}

TEST(Generator, PhotoOrientationAndVersionTwoTrailer) {
  auto o = Small("turned.jpg", korv::FileKind::kPhoto);
  o.exif_orientation = 6;
  o.trailer_version = 2;
  const auto result = MustGenerate(o);
  auto image = Exiv2::ImageFactory::open(o.out);
  image->readMetadata();
  // Exiv2 returns the end iterator for a key that is not there, so this is asserted before the
  // value is read.
  auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  ASSERT_NE(image->exifData().end(), it);
  EXPECT_EQ(6, it->toLong());
  EXPECT_EQ(320, image->pixelWidth());  // the pixels are not turned

  extra_info::FileSource source(o.out);
  extra_info::IOTool tool(&source);
  ASSERT_EQ(0, tool.Parse());
  EXPECT_EQ(2, tool.GetVersion());
  EXPECT_EQ(result.media_size, tool.GetDataEnd());
  extra_info::FrameInfo meta;
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &meta));
  const auto payload = ReadRecord(&tool, meta);
  extra_info::MetadataMap values;
  ASSERT_TRUE(extra_info::CppJsonSerializer().Deserialize(std::string(payload.begin(), payload.end()), &values));
  EXPECT_EQ(result.offset, values.at("offset").ToString());
  EXPECT_EQ("photo", values.at("file_type").ToString());
  extra_info::FrameInfo gyro;
  // Asking for a record the file lacks must report an error and not hand back an empty entry.
  EXPECT_NE(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_GYRO, &gyro));

  // Exif orientations run from 1 to 8. The other options have just made a good file, so the 9
  // alone can be the reason for the refusal.
  o.exif_orientation = 9;
  korv::GenerateResult refused;
  EXPECT_FALSE(korv::Generate(o, &refused));
}

// These photos carry no trailer, and each variant puts the offset into an Exif field in its own
// form. The test finds the field by its key, undoes that form and compares the result with the
// offset the generator reported.
TEST(Generator, LegacyPhotosKeepTheOffsetInExif) {
  struct Case {
    korv::Variant variant;
    const char* key;
  };
  for (const Case& c : {Case{korv::Variant::kModelOffset, "Exif.Image.Model"},
                        Case{korv::Variant::kModelBase64, "Exif.Image.Model"},
                        Case{korv::Variant::kMakerNote, "Exif.Photo.MakerNote"},
                        Case{korv::Variant::kTag927c, "Exif.Image.0x927c"}}) {
    auto o = Small(std::string("legacy_") + korv::VariantName(c.variant) + ".jpg", korv::FileKind::kPhoto);
    o.variant = c.variant;
    const auto result = MustGenerate(o);
    SCOPED_TRACE(korv::VariantName(c.variant));
    // -u: 0x927c has no name in IFD0.
    const std::string listing = Shell("exiv2 -pa -u '" + o.out + "' 2>&1");
    EXPECT_NE(std::string::npos, listing.find(c.key)) << listing;
    EXPECT_NE(std::string::npos, listing.find("Xmp.xmp.CreatorTool"));
    extra_info::FileSource source(o.out);
    extra_info::IOTool tool(&source);
    EXPECT_EQ(-5000, tool.Parse());  // no trailer

    auto image = Exiv2::ImageFactory::open(o.out);
    image->readMetadata();
    auto& exif = image->exifData();
    auto it = exif.findKey(Exiv2::ExifKey(c.key));
    ASSERT_NE(exif.end(), it);
    // The value is copied as raw bytes because Exiv2's text form prints undefined data as a list
    // of numbers, in which neither a marker nor the offset text could be found.
    std::string raw(static_cast<size_t>(it->size()), '\0');
    it->copy(reinterpret_cast<Exiv2::byte*>(&raw[0]), Exiv2::invalidByteOrder);
    if (c.variant == korv::Variant::kModelOffset) {
      EXPECT_EQ(result.offset, it->toString());
      EXPECT_TRUE(extra_info::IsOffsetText(it->toString()));
    } else if (c.variant == korv::Variant::kModelBase64) {
      extra_info::OffsetText decoded;
      // The field holds an encoded offset and not the text itself, so it is decoded and written
      // out again in version 3 before it is compared.
      ASSERT_TRUE(extra_info::DecodeOffsetText(it->toString(), &decoded));
      EXPECT_EQ(result.offset, extra_info::OffsetToText(decoded, 3));
    } else if (c.variant == korv::Variant::kMakerNote) {
      EXPECT_NE(std::string::npos, raw.find("KORVAv1"));
      extra_info::MetadataMap values;
      ASSERT_TRUE(extra_info::TumiV1PhotoSerializer().Deserialize(raw, &values));
      EXPECT_EQ(result.offset, values.at("offset").ToString());
    } else {
      // The field is the offset, one space, then six numbers joined by underscores. The space is
      // compared along with the offset, so the rest can be cut off at a known place.
      ASSERT_EQ(result.offset + " ", raw.substr(0, result.offset.size() + 1));
      // A level camera at rest: the gyro type 0 sensor reads 1 g along its x.
      EXPECT_EQ("0.000000_0.000000_0.000000_1.000000_0.000000_0.000000", raw.substr(result.offset.size() + 1));
    }
  }
}

TEST(Generator, PlainPanoramas) {
  auto video = Small("equirect.mp4", korv::FileKind::kEquirectVideo);
  MustGenerate(video);
  const std::string probe = Probe(video.out);
  EXPECT_NE(std::string::npos, probe.find("side_data_type=Spherical Mapping")) << probe;
  EXPECT_NE(std::string::npos, probe.find("projection=equirectangular"));
  extra_info::FileSource source(video.out);
  extra_info::IOTool tool(&source);
  // An equirectangular video is already stitched and has no camera trailer, so the parser gives
  // the same code as for any file without one.
  EXPECT_EQ(-5000, tool.Parse());
  // Stereo side data as ffprobe names it; a camera video takes none.
  for (const auto& [stereo, name] : {std::pair{1, "type=side by side"}, {2, "type=top and bottom"}}) {
    auto stereo_video = video;
    stereo_video.stereo = stereo;
    MustGenerate(stereo_video);
    EXPECT_NE(std::string::npos, Probe(stereo_video.out).find(name)) << name;
  }
  auto camera = Small("stereo.korv");
  camera.stereo = 1;
  korv::GenerateResult refused;
  EXPECT_FALSE(korv::Generate(camera, &refused));

  auto photo = Small("equirect.jpg", korv::FileKind::kEquirectPhoto);
  MustGenerate(photo);
  const std::string xmp = Shell("exiv2 -pa '" + photo.out + "' 2>&1");
  EXPECT_NE(std::string::npos, xmp.find("Xmp.GPano.ProjectionType")) << xmp;
  EXPECT_NE(std::string::npos, xmp.find("equirectangular"));
}

TEST(Generator, FirstGenerationVideos) {
  auto d = Small("gen1_desc.mp4");
  d.variant = korv::Variant::kGen1Description;
  const auto rd = MustGenerate(d);
  // ffprobe prints a container tag as TAG:name=value, so the tag's name and the start of its value
  // are matched in one search.
  EXPECT_NE(std::string::npos, Probe(d.out).find("TAG:description=" + rd.offset)) << Probe(d.out);

  auto b = Small("gen1_b64.mp4");
  b.variant = korv::Variant::kGen1Base64;
  MustGenerate(b);
  const std::string probe = Probe(b.out);
  const size_t at = probe.find("TAG:description=");
  ASSERT_NE(std::string::npos, at);
  // The prefix TAG:description= is 16 characters long. The text runs from behind it to the end of
  // the line.
  const std::string text = probe.substr(at + 16, probe.find('\n', at) - at - 16);
  extra_info::OffsetText decoded;
  ASSERT_TRUE(extra_info::DecodeOffsetText(text, &decoded));
  // The expected offset is that of the first file. Both have the same seed and size and so the
  // same rig, and differ only in how the offset is stored.
  EXPECT_EQ(rd.offset, extra_info::OffsetToText(decoded, 3));

  auto s = Small("gen1_sub.mp4");
  s.variant = korv::Variant::kGen1Subtitle;
  const auto rs = MustGenerate(s);
  EXPECT_NE(std::string::npos, Probe(s.out).find("codec_type=subtitle"));
  const std::string packet =
      Shell("ffmpeg -v error -i '" + s.out + "' -map 0:s:0 -c copy -frames:s 1 -f data - 2>/dev/null");
  ASSERT_GE(packet.size(), 160u);
  extra_info::MetadataMap values;
  // The first two bytes of the packet do not belong to the metadata. substr stops at the end of
  // the string, so a packet shorter than 194 bytes is passed on whole from there.
  ASSERT_TRUE(extra_info::TumiV1VideoSerializer().Deserialize(packet.substr(2, 192), &values));
  EXPECT_EQ(rs.offset, values.at("offset").ToString());
}

// The table pairs each kind of damage with the code Parse must return. A bad footer does not fail
// the parse: it returns 0 with an empty list, so callers have to look at the count as well.
TEST(Generator, DamagedFiles) {
  struct Case {
    korv::Damage damage;
    int parse;
    int entries;  // -1: not checked
  };
  for (const Case& c : {Case{korv::Damage::kNoTrailer, -5000, -1}, Case{korv::Damage::kTailSizeZero, -50000, -1},
                        Case{korv::Damage::kBadFooter, 0, 0}, Case{korv::Damage::kTwoMetadata, 0, 6},
                        Case{korv::Damage::kTruncatedMedia, -5000, -1}, Case{korv::Damage::kCutTrailer, -5000, -1}}) {
    auto o = Small(std::string("damaged_") + korv::DamageName(c.damage) + ".korv");
    o.damage = c.damage;
    // Writing a damaged file is a success for the generator, since the damage is what the options
    // ask for.
    const auto result = MustGenerate(o);
    SCOPED_TRACE(korv::DamageName(c.damage));
    extra_info::FileSource source(o.out);
    extra_info::IOTool tool(&source);
    EXPECT_EQ(c.parse, tool.Parse());
    if (c.entries >= 0) {
      EXPECT_EQ(c.entries, tool.trailer_info()->FrameCount());
    }
    if (c.damage == korv::Damage::kTwoMetadata) {
      std::vector<extra_info::FrameInfo> metas;
      tool.GetFrameInfos(extra_info::EXTRA_TYPE_METADATA, &metas);
      ASSERT_EQ(2u, metas.size());
      extra_info::FrameInfo last;
      // With two records of one type, GetFrameInfo returns the later one. The second serial number
      // ends in -B, so the payload shows which was picked even if the offsets were mixed up.
      ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &last));
      EXPECT_EQ(metas[1].offset, last.offset);
      korvani::messages::ExtraMetadata m;
      const auto payload = ReadRecord(&tool, last);
      ASSERT_TRUE(m.ParseFromArray(payload.data(), static_cast<int>(payload.size())));
      EXPECT_EQ("KV0000000B-B", m.serial_number());
    }
    if (c.damage == korv::Damage::kTruncatedMedia) {
      const std::string probe = Shell("ffprobe -v error -show_streams '" + o.out + "' 2>&1");
      // A file cut short must not still report all 12 frames. The message ffprobe gives is left
      // open, as it is no part of what is tested.
      EXPECT_EQ(std::string::npos, probe.find("nb_frames=12")) << probe;
    }
  }
}

TEST(Generator, RefusesBadOptions) {
  struct Case {
    const char* what;
    std::function<void(korv::GeneratorOptions*)> change;
  };
  const Case cases[] = {
      {"no path", [](korv::GeneratorOptions* o) { o->out.clear(); }},
      {"odd height", [](korv::GeneratorOptions* o) { o->height = 170; }},
      {"unknown model", [](korv::GeneratorOptions* o) { o->camera_model = "Korvani Nothing"; }},
      {"trailer 4", [](korv::GeneratorOptions* o) { o->trailer_version = 4; }},
      {"lens without a field of view", [](korv::GeneratorOptions* o) { o->lens_type = 5; }},
      {"endless rotation rate", [](korv::GeneratorOptions* o) { o->rotation.rate_deg_per_s = HUGE_VAL; }},
      {"endless shake", [](korv::GeneratorOptions* o) { o->rotation.shake_hz = NAN; }},
      {"gyro rate 300", [](korv::GeneratorOptions* o) { o->gyro.rate_hz = 300; }},
      {"negative gyro gap", [](korv::GeneratorOptions* o) { o->gyro.gap_length_s = -1; }},
      {"gyro type 5", [](korv::GeneratorOptions* o) { o->gyro.gyro_type = 5; }},
      {"photo variant on video", [](korv::GeneratorOptions* o) { o->variant = korv::Variant::kMakerNote; }},
      {"unwritable", [](korv::GeneratorOptions* o) { o->out = "/nonexistent-dir/x.korv"; }},
      // Trailer damage on a file without a (version-3) trailer.
      {"bad footer on a plain panorama",
       [](korv::GeneratorOptions* o) {
         o->kind = korv::FileKind::kEquirectVideo;
         o->damage = korv::Damage::kBadFooter;
       }},
      {"cut trailer on a first-generation file",
       [](korv::GeneratorOptions* o) {
         o->variant = korv::Variant::kGen1Description;
         o->damage = korv::Damage::kCutTrailer;
       }},
      {"tail size 0 on version 2",
       [](korv::GeneratorOptions* o) {
         // The same damage is accepted by DamagedFiles on a version 3 file, so the version is what
         // makes it an error here.
         o->trailer_version = 2;
         o->damage = korv::Damage::kTailSizeZero;
       }},
      {"two metadata records on version 2",
       [](korv::GeneratorOptions* o) {
         o->trailer_version = 2;
         o->damage = korv::Damage::kTwoMetadata;
       }},
      {"meta key that is no integer", [](korv::GeneratorOptions* o) { o->meta["camera_type"] = 1; }},
      {"unknown meta key", [](korv::GeneratorOptions* o) { o->meta["no_such_key"] = 1; }},
      {"meta on version 2",
       [](korv::GeneratorOptions* o) {
         // The same key is accepted on a version 3 file in MetaValuesOverrideTheTrailer, which
         // leaves the version as the reason for the refusal.
         o->trailer_version = 2;
         o->meta["sub_media_type"] = 8;
       }},
      {"lens files without a lens-00 name", [](korv::GeneratorOptions* o) { o->lens_files = true; }},
      {"lens files of a photo",
       [](korv::GeneratorOptions* o) {
         // The name has the _00_ part that the case before lacks, so that it is the photo kind and
         // not the name that is put to the test.
         o->out = Path("bad_00_1.korp");
         o->kind = korv::FileKind::kPhoto;
         o->lens_files = true;
       }},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh options that are good by themselves, so one case's change does
    // not reach the next.
    auto o = Small("bad.korv");
    c.change(&o);
    korv::GenerateResult result;
    EXPECT_FALSE(korv::Generate(o, &result)) << c.what;
    EXPECT_FALSE(result.error.empty()) << c.what;
    // A refusal must also leave no file behind. With the empty or the unwritable path the open
    // simply fails, which passes as well.
    EXPECT_FALSE(std::ifstream(o.out).good()) << c.what;
  }
}

// Metadata values from --meta reach the trailer as the readers see them.
TEST(Generator, MetaValuesOverrideTheTrailer) {
  auto o = Small("meta.korv");
  o.frames = 3;
  // The count of 77 is wrong on purpose for a clip of 3 frames. It shows that the value goes into
  // the trailer as given and is not corrected from the media.
  o.meta = {{"sub_media_type", 8}, {"kelo_status_mode", 1}, {"total_frames", 77}};
  MustGenerate(o);
  extra_info::FileSource source(o.out);
  extra_info::IOTool tool(&source);
  ASSERT_EQ(0, tool.Parse());
  extra_info::FrameInfo meta;
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &meta));
  const auto payload = ReadRecord(&tool, meta);
  extra_info::MetadataMap values;
  ASSERT_TRUE(extra_info::CppPbSerializer().Deserialize(std::string(payload.begin(), payload.end()), &values));
  EXPECT_EQ(8, values.at("sub_media_type").As<int32_t>());
  EXPECT_EQ(1, values.at("kelo_status_mode").As<int32_t>());
  EXPECT_EQ(77, values.at("total_frames").As<int32_t>());
  EXPECT_NE(std::string::npos, Probe(o.out).find("nb_frames=3"));  // the media keeps its own count

  // Typed values: text, bool, double and pair keys; the rest of the record stays.
  o.meta.clear();
  o.meta["cam_posture"] = 3;
  // These values come as text, and the key decides how they are parsed. The integer map and this
  // one are used together, so cam_posture is checked below along with them.
  o.meta_values = {{"file_group_info_identify", "G-77"}, {"is_selfie", "1"}, {"sweep_time", "20.5"},
                   {"resolution_size", "2720,1530"}};
  const auto result = MustGenerate(o);
  extra_info::FileSource typed_source(o.out);
  extra_info::IOTool typed(&typed_source);
  ASSERT_EQ(0, typed.Parse());
  ASSERT_EQ(0, typed.GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &meta));
  const auto typed_payload = ReadRecord(&typed, meta);
  // The map still holds the first file's values. Emptying it makes sure that what is found below
  // was read from the second one.
  values.clear();
  ASSERT_TRUE(
      extra_info::CppPbSerializer().Deserialize(std::string(typed_payload.begin(), typed_payload.end()), &values));
  EXPECT_EQ("G-77", values.at("file_group_info_identify").ToString());
  EXPECT_NE(0, values.at("is_selfie").data()[0]);
  EXPECT_DOUBLE_EQ(20.5, values.at("sweep_time").As<double>());
  // A pair is kept as two 32-bit integers one after the other, hence 8 bytes, and is taken apart
  // by copying.
  ASSERT_EQ(8u, values.at("resolution_size").size());
  int32_t xy[2];
  std::memcpy(xy, values.at("resolution_size").data(), sizeof xy);
  EXPECT_EQ(2720, xy[0]);
  EXPECT_EQ(1530, xy[1]);
  EXPECT_EQ(3, values.at("cam_posture").As<int32_t>());
  EXPECT_EQ(result.offset, values.at("offset").ToString());

  // Each text is wrong for the type of its key: a bool that is neither 0 nor 1, a word for a
  // double, half a pair, and a pair with a letter in it.
  for (const auto& [key, text] : std::map<std::string, std::string>{
           {"is_selfie", "2"}, {"sweep_time", "fast"}, {"resolution_size", "2720"}, {"dimension", "1,x"}}) {
    // Each copy replaces the whole map, so there is one bad entry at a time and the key in the
    // error message can only be that one.
    auto bad = o;
    bad.meta_values = {{key, text}};
    korv::GenerateResult failed;
    EXPECT_FALSE(korv::Generate(bad, &failed)) << key;
    EXPECT_NE(std::string::npos, failed.error.find(key)) << failed.error;
  }
}

// A two-file recording: each lens half in its own file with its own
// trailer, the same rig's halves of the two-lens frame.
TEST(Generator, LensFilesHoldOneHalfEach) {
  EXPECT_EQ(Path("x_10_3.korv"), korv::LensTwinPath(Path("x_00_3.korv")));
  // The twin exists only for a file name with _00_, digits and an extension. The names lack in
  // turn the digits, the extension, the right lens number and a purely numeric end, and the last
  // has its _00_ in a directory. All give an empty path.
  for (const char* name : {"x_00_.korv", "x_00_3", "x_01_3.korv", "x_00_3a.korv", "x_00_3/y.korv"}) {
    EXPECT_EQ("", korv::LensTwinPath(name)) << name;
  }
  auto whole = Small("whole.korv");
  whole.frames = 6;
  whole.audio = false;
  MustGenerate(whole);
  // The pair is a copy of the whole file's options, so the seed, scene and rig are the same and
  // the pictures can be compared half by half.
  auto o = whole;
  o.out = Path("pair_00_7.korv");
  o.lens_files = true;
  // The second lens stops two frames early, so each file must state its own count in the media,
  // the trailer and the truth.
  o.lens_10_frames = 4;
  const auto result = MustGenerate(o);
  ASSERT_EQ((std::vector<std::string>{o.out, Path("pair_10_7.korv")}), result.lens_files);
  for (int lens = 0; lens < 2; ++lens) {
    const std::string& path = result.lens_files[lens];
    const int frames = lens == 0 ? 6 : 4;
    const std::string probe = Probe(path);
    EXPECT_NE(std::string::npos, probe.find("width=160")) << probe;
    EXPECT_NE(std::string::npos, probe.find("height=160"));
    EXPECT_NE(std::string::npos, probe.find("nb_frames=" + std::to_string(frames)));
    extra_info::FileSource source(path);
    extra_info::IOTool tool(&source);
    ASSERT_EQ(0, tool.Parse()) << path;
    extra_info::FrameInfo meta;
    ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &meta));
    const auto payload = ReadRecord(&tool, meta);
    korvani::messages::ExtraMetadata m;
    ASSERT_TRUE(m.ParseFromArray(payload.data(), static_cast<int>(payload.size())));
    EXPECT_EQ(result.offset, m.offset());
    EXPECT_EQ(static_cast<uint32_t>(frames), m.total_frames());
    std::ifstream in(path + ".truth.json");
    const auto truth = nlohmann::json::parse(in);
    EXPECT_EQ(lens, truth["lens_half"]);
    EXPECT_EQ(160, truth["width"]);
    EXPECT_EQ(frames, truth["frames"]);

    // Away from the frame code, the lens file's frame is its half of the
    // two-lens file's frame; the code itself reads back in each file.
    for (int index : {0, 3}) {
      const cv::Mat half = GreyFrame(path, index, 160, 160);
      const cv::Mat full = GreyFrame(whole.out, index, 320, 160);
      ASSERT_FALSE(half.empty() || full.empty());
      EXPECT_EQ(index, korv::ReadFrameCode(half, korv::FrameCodeCell(160)));
      // The rectangle is the lower half of the frame, rows 80 to 159, clear of the code. In the
      // two-lens frame it moves right by 160 for the second lens.
      const cv::Rect below(0, 80, 160, 80);
      cv::Mat diff;
      cv::absdiff(half(below), full(below + cv::Point(160 * lens, 0)), diff);
      // The two files were encoded separately, so their pixels are close but not equal. The limit
      // is a mean difference of 4 grey levels out of 255.
      EXPECT_LT(cv::mean(diff)[0], 4.0) << path << " frame " << index;
    }
  }
}

// The Kestra V's wide modes: one lens over a flat 16:9 frame, its offset
// one lens long, and no black corners.
TEST(Generator, KestraVWideLensesRecordOneFlatPicture) {
  for (const int type : {34, 35}) {
    for (const auto kind : {korv::FileKind::kVideo, korv::FileKind::kPhoto}) {
      auto o = Small(std::string("wide") + std::to_string(type) + (kind == korv::FileKind::kVideo ? ".korv" : ".korp"),
                     kind);
      o.camera_model = "Korvani KestraV";
      o.lens_type = type;
      o.frames = 2;
      o.audio = false;
      SCOPED_TRACE(o.out);
      const auto result = MustGenerate(o);
      kor::OffsetParams params;
      params.setOffset(result.offset);
      int count = 0, width = 0, height = 0, lens = 0;
      params.getLensCount(count);
      params.getImageSize(width, height, 0);
      params.getLensType(lens, 0);
      EXPECT_EQ(1, count);
      EXPECT_EQ(284, width);  // 160 x 16 / 9, a multiple of 4
      EXPECT_EQ(160, height);
      // The lens type sits in the low byte with a version above it: 781 is 3 x 256 + 13, and
      // masking it leaves 13.
      EXPECT_EQ(type, lens & 0xff);
      std::ifstream in(o.out + ".truth.json");
      const auto truth = nlohmann::json::parse(in);
      EXPECT_EQ(284, truth["width"]);
      EXPECT_EQ(1u, truth["lenses"].size());
      const cv::Mat picture = kind == korv::FileKind::kVideo ? GreyFrame(o.out, 1, 284, 160)
                                                              : cv::imread(o.out, cv::IMREAD_GRAYSCALE);
      ASSERT_EQ(cv::Size(284, 160), picture.size());
      // Away from the frame code in the top left: no pixel outside the lens.
      cv::Mat black;
      // compare() marks each pixel darker than 8 in the lower 120 rows. The limit is above 0
      // because compression does not keep black exactly black.
      cv::compare(picture(cv::Rect(0, 40, 284, 120)), 8, black, cv::CMP_LT);
      EXPECT_EQ(0, cv::countNonZero(black));
    }
  }
  auto pair = Small("widepair_00_1.korv");
  pair.camera_model = "Korvani KestraV";
  pair.lens_type = 34;
  pair.lens_files = true;
  korv::GenerateResult refused;
  EXPECT_FALSE(korv::Generate(pair, &refused));
  // The message is matched as well, because a refusal for some other reason would pass the check
  // above.
  EXPECT_NE(std::string::npos, refused.error.find("flat picture")) << refused.error;
}

// A raw DNG with the camera's trailer: the photo's metadata record behind
// the DNG bytes, which LibRaw's reader does not need.
TEST(Generator, DngTrailerCarriesThePhotosMetadata) {
  auto o = Small("trailer.dng", korv::FileKind::kRawDng);
  o.height = 64;
  // No truth file is written, and the offset still comes back in the result.
  o.truth = false;
  o.dng_trailer = true;
  o.meta = {{"sub_media_type", 4}};
  const auto result = MustGenerate(o);
  ASSERT_FALSE(result.offset.empty());
  extra_info::FileSource source(o.out);
  extra_info::IOTool tool(&source);
  ASSERT_EQ(0, tool.Parse());
  extra_info::FrameInfo meta;
  ASSERT_EQ(0, tool.GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &meta));
  const auto payload = ReadRecord(&tool, meta);
  korvani::messages::ExtraMetadata m;
  ASSERT_TRUE(m.ParseFromArray(payload.data(), static_cast<int>(payload.size())));
  EXPECT_EQ(result.offset, m.offset());
  EXPECT_EQ(4, static_cast<int>(m.file_group_info().type()));
  // All bytes behind the media belong to the trailer, so the file's size less the media's must
  // equal the size the trailer states.
  EXPECT_EQ(static_cast<int64_t>(ReadAll(o.out).size()) - result.media_size, static_cast<int64_t>(tool.GetTrailerSize()));
  EXPECT_NE(std::string::npos, Shell("exiv2 -pa '" + o.out + "' 2>&1").find("Exif.Image.DNGVersion"));
}

TEST(Generator, ProgramWritesTheSampleAndRejectsBadArguments) {
  // The path of the built program comes from the environment. Without the variable the test fails
  // and does not skip, so a broken setup is noticed.
  const char* program = std::getenv("KORV_GENERATE");
  ASSERT_NE(nullptr, program);
  const std::string out = Path("program.korv");
  // The start value is no exit code expected below, so a status that was never filled in cannot
  // pass for success.
  int status = -1;
  Shell(std::string(program) + " --out '" + out +
            "' --height 96 --frames 3 --seed 2 --no-truth --no-thumbnail --3a >/dev/null 2>&1",
      &status);
  EXPECT_EQ(0, status);
  extra_info::FileSource source(out);
  extra_info::IOTool tool(&source);
  ASSERT_EQ(0, tool.Parse());
  std::vector<int> types;
  for (const auto& f : tool.trailer_info()->frames) types.push_back(f.type);
  EXPECT_EQ((std::vector<int>{1, 3, 4, 6, 9, 11}), types);  // no thumbnail, with 3A
  EXPECT_FALSE(std::ifstream(out + ".truth.json").good());
  // Each line has one fault in an argument and must end with status 2. A crash or another kind of
  // failure would give a different status and so does not count as a refusal.
  for (const char* args : {"--out", "--out x.korv --kind film", "--out x.korv --fps 0", "--out x.korv --orientation 9",
                           "--out x.korv --rate nan", "--out x.korv --axis 1,inf,0", "--out x.korv --bogus",
                           "--out x.korv --meta sub_media_type", "--out x.korv --meta =3",
                           "--out x.korv --meta kelo_status_mode=one", "--out x.korv --lens-10-frames 0",
                           "--out x.korv --travel 1,2", "--out x.korv --travel 1,2,3,4", "--out x.korv --room x"}) {
    Shell(std::string(program) + " " + args + " >/dev/null 2>&1", &status);
    EXPECT_EQ(2, status) << args;
  }
}

// The fixture this module asks for through kor_generated_fixture().
TEST(Generator, BuildTimeFixtureIsThere) {
  // The file is made by the build before the tests run and is named by the environment. It is only
  // read here: its trailer must parse, its 10 frames must be there, and the truth must lie beside
  // it.
  const char* path = std::getenv("KORV_FIXTURE");
  ASSERT_NE(nullptr, path);
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  ASSERT_EQ(0, tool.Parse());
  EXPECT_NE(std::string::npos, Probe(path).find("nb_frames=10"));
  std::ifstream truth(std::string(path) + ".truth.json");
  EXPECT_TRUE(truth.good());
}

namespace {

// The colour counterpart of GreyFrame, with three bytes a pixel. It too returns an empty picture
// when the decoded size does not match.
cv::Mat BgrFrame(const std::string& path, int index, int width, int height) {
  const std::string raw = Shell("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(index) +
                                ")' -vframes 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
  if (raw.size() != static_cast<size_t>(width * height * 3)) return cv::Mat();
  return cv::Mat(height, width, CV_8UC3, const_cast<char*>(raw.data())).clone();
}

// A plain stitch of a decoded frame from its offset text alone, through the
// stitching code's fisheye projection: each panorama pixel from the lens
// whose axis is nearer.
cv::Mat MiniStitch(const cv::Mat& frame, const std::string& offset, cv::Size size) {
  kor::OffsetParams params;
  params.setOffset(offset);
  int type = 0;
  // Only the first lens is asked for its type, and the projection below uses it for both, so the
  // two lenses have to be of one kind.
  params.getLensType(type, 0);
  korv::LensRig rig;
  for (int i = 0; i < 2; ++i) {
    auto& l = rig.lenses[i];
    params.getLensCircle(l.cx, l.cy, l.radius, i);
    params.getRotation(l.rot_x, l.rot_y, l.rot_z, i);
  }
  cv::Mat map_x(size, CV_32F), map_y(size, CV_32F);
  const double pi = 3.14159265358979323846;
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      // Longitude runs down from a full turn at the left edge, and theta goes from 0 at the top,
      // straight up, to half a turn at the bottom. For 640x320, the pixel at 320, 160 has phi = pi
      // and theta = pi / 2, which is the direction (-1, 0, 0).
      const double phi = 2 * pi - x * 2 * pi / size.width, theta = y * pi / size.height;
      const cv::Vec3d d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
      const cv::Vec3d v0 = rig.LensRotation(0) * d, v1 = rig.LensRotation(1) * d;
      // The third part of a direction turned into a lens's axes is the cosine of its angle from
      // that lens's axis, so the larger one is the nearer lens. A tie goes to the first.
      const int lens = v0[2] >= v1[2] ? 0 : 1;
      const cv::Vec3d v = lens == 0 ? v0 : v1;
      const float vf[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
      cv::Point2f p;
      kor::directionToFisheyePoint(p, vf, rig.lenses[lens].cx, rig.lenses[lens].cy, rig.lenses[lens].radius, 210.0f,
                                   type);
      map_x.at<float>(y, x) = p.x;
      map_y.at<float>(y, x) = p.y;
    }
  }
  cv::Mat pano;
  // Points that fall outside the frame are filled with black, the default border colour.
  cv::remap(frame, pano, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  return pano;
}

}  // namespace

// The truth scores a stitch of the decoded file: the right frame's
// orientation fits, another frame's does not.
TEST(Truth, ScoresAStitchOfTheDecodedFile) {
  auto o = Small("truth.korv");
  o.height = 320;
  o.rotation.kind = korv::RotationKind::kConstant;
  // At 60 degrees a second, frame 10 stands at 20 degrees and frame 2 at 4. These 16 degrees are
  // enough to tell the right frame's picture from the early one's.
  o.rotation.rate_deg_per_s = 60;
  const auto result = MustGenerate(o);
  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(result.truth_path, &truth, &error)) << error;
  EXPECT_EQ(result.offset, truth.offset);
  EXPECT_EQ(12, truth.frames);
  EXPECT_EQ(30, truth.fps_num);
  ASSERT_EQ(12u, truth.frame_orientations.size());
  const double t = 10.0 / 30.0;
  EXPECT_LT(cv::norm(korv::FrameOrientation(truth, 10) - o.rotation.Orientation(t)), 1e-9);
  // An index past the last frame gives the identity and not an error, so a caller with a wrong
  // index gets an unturned view.
  EXPECT_EQ(0, cv::norm(korv::FrameOrientation(truth, 99) - cv::Matx33d::eye()));

  const cv::Mat scene = cv::imread(truth.scene_path);
  ASSERT_FALSE(scene.empty());
  const cv::Mat frame = BgrFrame(o.out, 10, 640, 320);
  ASSERT_FALSE(frame.empty());
  const cv::Size size(640, 320);
  const cv::Mat pano = MiniStitch(frame, truth.offset, size);
  const double right = korv::PanoramaPsnr(pano, korv::ExpectedPanorama(truth, scene, 10, size, false));
  const double still = korv::PanoramaPsnr(pano, korv::ExpectedPanorama(truth, scene, 10, size, true));
  const double early = korv::PanoramaPsnr(pano, korv::ExpectedPanorama(truth, scene, 2, size, false));
  // The pictures are written only when KORV_DUMP is set. imwrite creates no directories, so
  // /tmp/gen has to exist beforehand.
  if (std::getenv("KORV_DUMP")) {
    cv::imwrite("/tmp/gen/pano.png", pano);
    cv::imwrite("/tmp/gen/want.png", korv::ExpectedPanorama(truth, scene, 10, size, false));
    cv::imwrite("/tmp/gen/frame.png", frame);
  }
  EXPECT_GT(right, 20.0);
  // A fixed limit alone could be met by a scene that looks alike all round. The margin of 3 dB
  // over both other panoramas shows that the orientation makes the difference.
  EXPECT_GT(right, still + 3.0);
  EXPECT_GT(right, early + 3.0);
  // Equal pictures have no error, which would make the ratio infinite. The function returns 99 in
  // that case.
  EXPECT_DOUBLE_EQ(99.0, korv::PanoramaPsnr(pano, pano));

  // The direction-image form at the panorama's own directions is the same
  // picture, and it turns with the frame.
  cv::Mat dirs(size, CV_32FC3);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      // The formula must stay the same as in MiniStitch, for the directions to be those of the
      // panorama's own pixels.
      const double phi = 2 * M_PI - x * 2 * M_PI / size.width, theta = y * M_PI / size.height;
      dirs.at<cv::Vec3f>(y, x) = cv::Vec3f(static_cast<float>(std::cos(phi) * std::sin(theta)),
                                           static_cast<float>(std::sin(phi) * std::sin(theta)),
                                           static_cast<float>(std::cos(theta)));
    }
  const cv::Mat atDirs = korv::ExpectedAtDirections(truth, scene, 10, dirs, false);
  EXPECT_GT(korv::PanoramaPsnr(atDirs, korv::ExpectedPanorama(truth, scene, 10, size, false)), 40.0);
  // The other frame's panorama has to fit clearly worse, or the match above could come from a
  // function that ignores the frame index.
  EXPECT_LT(korv::PanoramaPsnr(atDirs, korv::ExpectedPanorama(truth, scene, 2, size, false)), 30.0);
}

TEST(Truth, MissingOrBrokenFilesAreErrors) {
  korv::Truth truth;
  std::string error;
  EXPECT_FALSE(korv::LoadTruth(Path("nothing.truth.json"), &truth, &error));
  EXPECT_FALSE(error.empty());
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // loader opens the file. The missing brace makes this text invalid JSON.
  std::ofstream(Path("broken.truth.json")) << "{\"kind\": 3";
  EXPECT_FALSE(korv::LoadTruth(Path("broken.truth.json"), &truth, &error));
  // This one is valid JSON but lacks the other fields, so the loader has to fail on the contents
  // and not on the syntax.
  std::ofstream(Path("wrong.truth.json")) << "{\"kind\": \"video\"}";
  EXPECT_FALSE(korv::LoadTruth(Path("wrong.truth.json"), &truth, &error));
}
