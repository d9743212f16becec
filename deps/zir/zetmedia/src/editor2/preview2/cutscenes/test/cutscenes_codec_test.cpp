/*
 * Tests the cutscene codec from end to end: an encoder turns frame samples into one file per
 * frame, the file reader turns each file into a packet, and a decoder turns packets back into
 * pictures. Codecs may hold data back, so tests close the encoder before reading its files and
 * flush the decoder before counting pictures. The MJPEG tests check the bytes, the picture quality
 * and the colour range; the H.264 test checks timing and the change to a new picture size. The
 * rest covers encoder errors and damaged files.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "editor2/preview2/cutscenes/cutscenes_codec.h"
#include "editor2/preview2/cutscenes/cutscenes_sample_file.h"
#include "editor2/preview2/cutscenes/test/cutscenes_test_util.h"
#include "knifebase/File.h"

namespace kor {
namespace {

using test::PatternSample;
using test::ScratchDir;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  knife::ReadFile(path, &bytes);
  return bytes;
}

// Copied out with memcpy because the offsets used, 13 and 1041, are not aligned. It reads in host
// order, which fits the file on a little-endian machine.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
  int32_t v;
  memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Rows are stepped by linesize, which may be wider than the picture. A higher result means closer
// planes: 40 dB is a mean squared error of about 6.5. Equal planes would divide by zero, so they
// return 99.
double PlanePsnr(const AVFrame* a, const AVFrame* b, int plane, int width, int height) {
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = a->data[plane][y * a->linesize[plane] + x] - b->data[plane][y * b->linesize[plane] + x];
      sum += d * d;
    }
  }
  const double mse = sum / (width * height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Reads one sample file back through a fresh MJPEG decoder.
std::shared_ptr<MediaSample> DecodeFile(const std::string& path, bool* fullRange = nullptr) {
  std::shared_ptr<MediaSample> packet;
  CutscenesSampleHeader header;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so only works in void
  // functions. The null check that follows stops the helper instead.
  EXPECT_EQ(ReadCutscenesSampleFile(path, 0, &packet, &header), nullptr);
  if (!packet) return nullptr;
  if (fullRange) *fullRange = header.fullRange;
  CutscenesDecoder decoder("mjpeg", "test");
  std::vector<std::shared_ptr<MediaSample>> out;
  // MJPEG files carry no extradata, hence the null pointer and the size 0.
  EXPECT_EQ(decoder.Decode(packet, header.width, header.height, header.fullRange, nullptr, 0, out), nullptr);
  // The decoder may keep the picture until it is drained, so the count is checked only after this.
  EXPECT_EQ(decoder.Flush(out), nullptr);
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? nullptr : out.front();
}

// A camera-like picture: smooth shading with soft edges.
std::shared_ptr<MediaSample> SmoothSample(int width, int height) {
  // Luma stays between 60 and 210 and chroma between 88 and 168, so nothing is clipped. Slow waves
  // lose little in JPEG, which makes the 40 dB limit below reachable.
  auto frame = NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame->data[0][y * frame->linesize[0] + x] =
          static_cast<uint8_t>(120 + 60 * std::sin(x / 37.0) * std::cos(y / 23.0) + 30.0 * x / width);
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(128 + 40 * std::sin((x + y) / 50.0));
      frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(128 + 40 * std::cos((x - y) / 60.0));
    }
  }
  return MakeFrameSample(frame);
}

TEST(CutscenesEncoderTest, WritesTheHeaderAndAJpegThatDecodesBackClose) {
  ScratchDir dir;
  const std::string path = dir.Join("frame");
  auto input = SmoothSample(1920, 960);
  {
    CutscenesEncoder encoder("mjpeg", 0);
    ASSERT_EQ(encoder.Encode(input, path), nullptr);
    // Closing brings out a packet the encoder may still hold; the file is complete only after
    // that.
    ASSERT_EQ(encoder.CloseEncoder(), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".temp"));
  const auto bytes = ReadBytes(path);
  // Makes sure there is a packet, so the marker bytes below can be read.
  ASSERT_GT(bytes.size(), kCutscenesHeaderSize + 4);
  const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 13);
  // Version 1, then 1920 = 0x0780 as 80 07 and 960 = 0x03C0 as C0 03, low byte first. The last 0
  // is the flag for limited range.
  EXPECT_EQ(head, (std::vector<uint8_t>{0x01, 0, 0, 0, 0x80, 0x07, 0, 0, 0xC0, 0x03, 0, 0, 0}));
  EXPECT_EQ(Int32At(bytes, 13), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(Int32At(bytes, 1041), 0);
  // A JPEG picture starts with FF D8 and ends with FF D9, so these checks show that the packet
  // begins right after the header and is not cut short.
  EXPECT_EQ(bytes[1045], 0xFF);
  EXPECT_EQ(bytes[1046], 0xD8);
  EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
  EXPECT_EQ(bytes.back(), 0xD9);

  // FFmpeg's own tools read the packet as a JPEG picture.
  const std::string jpeg = dir.Join("frame.jpg");
  knife::WriteFile(jpeg, bytes.data() + kCutscenesHeaderSize, bytes.size() - kCutscenesHeaderSize);
  EXPECT_EQ(test::RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + jpeg +
                             "'"),
            "mjpeg,1920,960\n");

  // Starts as true, so the false expected below must come from the file.
  bool fullRange = true;
  auto decoded = DecodeFile(path, &fullRange);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(fullRange);
  const AVFrame* out = decoded->GetFrame().get();
  EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(out->color_range, AVCOL_RANGE_MPEG);
  ASSERT_EQ(out->width, 1920);
  ASSERT_EQ(out->height, 960);
  const AVFrame* in = input->GetFrame().get();
  EXPECT_GE(PlanePsnr(in, out, 0, 1920, 960), 40.0);
  // Chroma planes have half the width and height in 4:2:0.
  EXPECT_GE(PlanePsnr(in, out, 1, 960, 480), 40.0);
  EXPECT_GE(PlanePsnr(in, out, 2, 960, 480), 40.0);
}

// A solid red picture in an RGB layout; BT.601 limited range gives Y 82,
// U 90, V 240 (a swapped channel order would give blue, Y 41).
std::shared_ptr<MediaSample> RedSample(int pixelFormat) {
  auto frame = NewVideoAVFrame(32, 16, pixelFormat, 32);
  // The same red in both byte orders: red is the first byte in RGBA and the third in BGRA.
  const uint8_t rgba[4] = {255, 0, 0, 255};
  const uint8_t bgra[4] = {0, 0, 255, 255};
  const uint8_t* pixel = pixelFormat == AV_PIX_FMT_RGBA ? rgba : bgra;
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) memcpy(frame->data[0] + y * frame->linesize[0] + 4 * x, pixel, 4);
  }
  return MakeFrameSample(frame);
}

// The encoder is fed full-range (YUVJ) labels whatever came in, so the label cannot tell the real
// range. That is kept in the header's flag, and the decoder uses it to label the picture again:
// limited YUV420P goes in as YUVJ420P and comes out as YUV420P.
TEST(CutscenesEncoderTest, RangeFlagAndLabelFollowThePixelFormat) {
  struct Case {
    int format;
    bool fullRange;
    int convertedFormat;  // what the encoder gets
    int decodedFormat;    // 4:2:2 pictures come out of the decoder as 4:2:0
  };
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, false, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
      {AV_PIX_FMT_YUVJ420P, true, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P},
      {AV_PIX_FMT_YUV422P, false, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P},
      {AV_PIX_FMT_YUV444P, false, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
      {AV_PIX_FMT_YUVJ444P, true, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ444P},
      {AV_PIX_FMT_RGBA, false, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
      {AV_PIX_FMT_BGRA, false, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
      {AV_PIX_FMT_NV12, false, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(av_get_pix_fmt_name(static_cast<AVPixelFormat>(c.format)));
    ScratchDir dir;
    std::shared_ptr<MediaSample> input;
    if (c.format == AV_PIX_FMT_RGBA || c.format == AV_PIX_FMT_BGRA) {
      input = RedSample(c.format);
    } else if (c.format == AV_PIX_FMT_NV12) {
      auto frame = NewVideoAVFrame(32, 16, AV_PIX_FMT_NV12, 32);
      memset(frame->data[0], 100, frame->linesize[0] * 16);
      // NV12 keeps U and V interleaved in one plane with half the rows, 8 for a height of 16.
      memset(frame->data[1], 60, frame->linesize[1] * 8);  // U = V = 60
      input = MakeFrameSample(frame);
    } else {
      input = PatternSample(64, 32, c.format, 1);
      // Makes the frame's own range agree with its YUVJ format.
      if (c.fullRange) input->GetFrame()->color_range = AVCOL_RANGE_JPEG;
    }
    CutscenesEncoder encoder("mjpeg", 0);
    // Called directly to look at the step between input and encoder; Encode then gets the original
    // input.
    auto [converted, fullRange] = encoder.ConvertSample(input);
    EXPECT_EQ(fullRange, c.fullRange);
    EXPECT_EQ(converted->GetFrame()->format, c.convertedFormat);
    ASSERT_EQ(encoder.Encode(input, dir.Join("f")), nullptr);
    ASSERT_EQ(encoder.CloseEncoder(), nullptr);

    // Starts as the opposite of the expected flag, so a value that was never read fails the check.
    bool stored = !c.fullRange;
    auto decoded = DecodeFile(dir.Join("f"), &stored);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(stored, c.fullRange);
    const AVFrame* out = decoded->GetFrame().get();
    EXPECT_EQ(out->format, c.decodedFormat);
    if (c.format == AV_PIX_FMT_RGBA || c.format == AV_PIX_FMT_BGRA) {
      // Looks at the centre: row 8, column 16 in luma, and row 4, column 8 in the half-size chroma
      // planes. The margin of 2 allows for loss in conversion and JPEG.
      EXPECT_NEAR(out->data[0][out->linesize[0] * 8 + 16], 82, 2);
      EXPECT_NEAR(out->data[1][out->linesize[1] * 4 + 8], 90, 2);
      EXPECT_NEAR(out->data[2][out->linesize[2] * 4 + 8], 240, 2);
    }
    if (c.format == AV_PIX_FMT_NV12) {
      EXPECT_NEAR(out->data[0][out->linesize[0] * 8 + 16], 100, 2);
      EXPECT_NEAR(out->data[1][out->linesize[1] * 4 + 8], 60, 2);
      EXPECT_NEAR(out->data[2][out->linesize[2] * 4 + 8], 60, 2);
    }
  }
}

// libx264 hands the caller's own frame to the encoder, so the pts it gets
// shows; the decoder maps the name to "h264" and needs the header's
// extradata. A new picture size opens a new encoder (pts from 0 again) and
// a new decoder, which must first drain the old one's late pictures.
TEST(CutscenesCodecTest, H264RunTimesFramesAndFlushesOnNewExtradata) {
  ScratchDir dir;
  std::vector<std::shared_ptr<MediaSample>> inputs;
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    // Three pictures of 64x48, then one of 32x32 to force the change of encoder.
    inputs.push_back(i < 3 ? PatternSample(64, 48, AV_PIX_FMT_YUV420P, i) : PatternSample(32, 32, AV_PIX_FMT_YUV420P, i));
    paths.push_back(dir.Join("f" + std::to_string(i)));
  }
  {
    CutscenesEncoder encoder("libx264", 1);
    // Packets may come out later than their frames, so each one has to be matched to the path
    // given with its own frame.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(encoder.Encode(inputs[i], paths[i]), nullptr);
    ASSERT_EQ(encoder.CloseEncoder(), nullptr);
  }
  std::vector<int64_t> pts;
  // Read after encoding, because the encoder sets the pts on these very frames. The last one, from
  // the new encoder, is 0 again.
  for (const auto& sample : inputs) pts.push_back(sample->GetFrame()->pts);
  EXPECT_EQ(pts, (std::vector<int64_t>{0, 33, 66, 0}));

  CutscenesDecoder decoder("libx264", "");
  std::vector<std::shared_ptr<MediaSample>> out;
  std::vector<uint8_t> firstExtradata;
  for (int i = 0; i < 4; ++i) {
    std::shared_ptr<MediaSample> packet;
    CutscenesSampleHeader header;
    // The file holds no time, so the caller supplies it: here the index of the file.
    ASSERT_EQ(ReadCutscenesSampleFile(paths[i], i, &packet, &header), nullptr);
    EXPECT_FALSE(header.extradata.empty());
    if (i == 0) firstExtradata = header.extradata;
    if (i == 3) {
      // H.264 extradata describes the picture size, so the 32x32 file must differ from the first.
      EXPECT_NE(header.extradata, firstExtradata);
    }
    // A mark that has to travel from packet to picture. Getting 0, 100, 200 and 300 back in order
    // shows that each picture kept its own packet's data across the decoder's delay.
    packet->GetMeta()->srcTimeMs = 100.0 * i;
    ASSERT_EQ(decoder.Decode(packet, header.width, header.height, header.fullRange, header.extradata.data(),
                             static_cast<int>(header.extradata.size()), out),
              nullptr);
  }
  ASSERT_EQ(decoder.Flush(out), nullptr);
  // Four pictures from four packets: none was lost when the decoder was replaced before the last
  // one.
  ASSERT_EQ(out.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i]->GetMeta()->srcTimeMs, 100.0 * i);
    EXPECT_EQ(out[i]->GetFrame()->width, i < 3 ? 64 : 32);
    EXPECT_EQ(out[i]->GetFrame()->format, AV_PIX_FMT_YUV420P);
  }
}

TEST(CutscenesEncoderTest, EmptyPathIsAStickyError) {
  ScratchDir dir;
  CutscenesEncoder encoder("mjpeg", 0);
  // The encoder may hand the packet back in a later call.
  auto error = encoder.Encode(PatternSample(32, 16, AV_PIX_FMT_YUV420P, 0), "");
  // The empty path is only noticed when a packet is written, so the error may show up here or on
  // closing.
  if (!error) error = encoder.Encode(PatternSample(32, 16, AV_PIX_FMT_YUV420P, 1), dir.Join("b"));
  if (!error) error = encoder.CloseEncoder();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -6);
  EXPECT_STREQ(error->domain, "com.korvani.zir.preview2");
  EXPECT_EQ(error->desc, "cache filename empty");
  // Compares pointers: the first error object itself comes back, and the frame for "c" is not
  // written.
  EXPECT_EQ(encoder.Encode(PatternSample(32, 16, AV_PIX_FMT_YUV420P, 2), dir.Join("c")), error);
  EXPECT_TRUE(std::filesystem::is_empty(dir.str()));
}

TEST(CutscenesEncoderTest, UnwritablePathsLeaveNoFiles) {
  ScratchDir dir;
  // A missing folder fails to open; a folder in the file's place fails the
  // final rename after a complete write.
  const std::string missing = dir.Join("nope/frame");
  // The temp file is "taken.temp", next to the folder, so opening and writing succeed and only the
  // rename fails. The inner folder shows afterwards that nothing in "taken" was removed.
  std::filesystem::create_directory(dir.Join("taken"));
  std::filesystem::create_directory(dir.Join("taken/inner"));
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {missing, "can't open file for writing: " + missing + " No such file or directory"},
      {dir.Join("taken"), "error rename cache file: " + dir.Join("taken") + " Is a directory"},
  };
  for (const auto& c : cases) {
    CutscenesEncoder encoder("mjpeg", 0);
    auto error = encoder.Encode(PatternSample(32, 16, AV_PIX_FMT_YUV420P, 0), c.path);
    // As above, a delayed packet may report its write error only on closing.
    if (!error) error = encoder.CloseEncoder();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -4);
    EXPECT_EQ(error->desc, c.text);
    EXPECT_FALSE(std::filesystem::exists(c.path + ".temp"));
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.Join("taken/inner")));
}

TEST(CutscenesEncoderTest, UnknownCodecAndUnsupportedFormat) {
  CutscenesEncoder unknown("no-such-codec", 0);
  auto error = unknown.Encode(PatternSample(32, 16, AV_PIX_FMT_YUV420P, 0), "x");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -3);
  EXPECT_EQ(error->desc, "CutscenesPreloader: no codec no-such-codec");
  // Closing after a failed open is no error, as there is nothing to flush.
  EXPECT_EQ(unknown.CloseEncoder(), nullptr);

  CutscenesDecoder noDecoder("no-such-codec", "");
  std::vector<std::shared_ptr<MediaSample>> out;
  // Even without a packet, a flush reports the missing codec.
  error = noDecoder.Flush(out);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->desc, "CutscenesDecoder: codec no-such-codec not found");

  // Gray passes through with a warning; MJPEG refuses it when opening, and
  // the next frame tries again.
  ScratchDir dir;
  CutscenesEncoder encoder("mjpeg", 0);
  auto gray = NewVideoAVFrame(32, 16, AV_PIX_FMT_GRAY8, 32);
  memset(gray->data[0], 128, gray->linesize[0] * 16);
  const std::string log = test::CapturedLog([&] { error = encoder.Encode(MakeFrameSample(gray), dir.Join("g")); });
  EXPECT_NE(log.find("frame format may not support by mjpeg: gray"), std::string::npos) << log;
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -3);
  EXPECT_EQ(error->desc, "CutscenesPreloader, failed open codec mjpeg, size: 32x16");
  // A failed open is not remembered, unlike the write error in EmptyPathIsAStickyError: the same
  // encoder works once the format fits.
  EXPECT_EQ(encoder.Encode(PatternSample(32, 16, AV_PIX_FMT_YUV420P, 0), dir.Join("y")), nullptr);
}

// Sample files come from disk: damaged ones are refused, never read past.
TEST(CutscenesSampleFileTest, RefusesDamagedFiles) {
  ScratchDir dir;
  const std::string good = dir.Join("good");
  {
    CutscenesEncoder encoder("mjpeg", 0);
    // There is no explicit close here; the file is read only after the encoder has gone out of
    // scope.
    ASSERT_EQ(encoder.Encode(PatternSample(32, 16, AV_PIX_FMT_YUV420P, 0), good), nullptr);
  }
  const auto bytes = ReadBytes(good);
  // Overwrites four bytes and keeps the length, so the size check still passes and the check for
  // the patched field is the one that answers.
  auto patched = [&](size_t at, int32_t value) {
    auto copy = bytes;
    memcpy(copy.data() + at, &value, 4);
    return copy;
  };
  // Each case breaks one rule: the truncated file still states its old size, 20 bytes are fewer
  // than the 1045 of the header, 16385 is one above the largest side, and 5000 is more than the
  // 1024 bytes of the slot. "$" stands for the path, which is filled in below.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {"version", patched(0, 2), "bad version cutsenes cache file: $ ver: 2"},
      {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.end() - 10),
       "bad cutscens cache size: $ expect size: " + std::to_string(bytes.size()) +
           ", got: " + std::to_string(bytes.size() - 10)},
      {"short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), "short cutscenes cache file: $, size: 20"},
      {"width0", patched(4, 0), "bad cutscenes cache picture size: $ 0x16"},
      {"huge", patched(8, 16385), "bad cutscenes cache picture size: $ 32x16385"},
      {"extradata", patched(1041, 5000), "bad cutscenes cache extradata size: $ 5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Join(c.name);
    knife::WriteFile(path, c.bytes.data(), c.bytes.size());
    std::shared_ptr<MediaSample> sample;
    // The header argument may be null when the caller only wants the sample.
    auto error = ReadCutscenesSampleFile(path, 0, &sample, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -5);
    std::string text = c.text;
    text.replace(text.find('$'), 1, path);
    EXPECT_EQ(error->desc, text);
    EXPECT_FALSE(sample);
  }
  std::shared_ptr<MediaSample> sample;
  auto error = ReadCutscenesSampleFile(dir.Join("absent"), 0, &sample, nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->desc, "read sample cache: " + dir.Join("absent"));
  CutscenesSampleHeader header;
  // The undamaged file still reads, so the refusals above come from the changes made. The pts is
  // the 7 passed in, and the packet is the file without its header.
  ASSERT_EQ(ReadCutscenesSampleFile(good, 7, &sample, &header), nullptr);
  EXPECT_EQ(sample->GetPacket()->pts, 7);
  EXPECT_EQ(sample->GetPacket()->size, static_cast<int>(bytes.size() - kCutscenesHeaderSize));
}

}  // namespace
}  // namespace kor
