/*
 * Checks how FFmpeg's av_log messages come out in the program's own log: the level letter, the
 * line format, the threshold, the length limit and the special handling of codec whitelist
 * refusals. Messages are sent through the real av_log, both output streams are captured, and the
 * text is searched for the expected line. The threshold outlives a single test, so the fixture
 * initialises FFmpeg before each test and puts level 4 back after it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "av_toolbox/ffmpeg_setup.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace kor {
namespace {

// av_log reads an AVClass pointer from the very start of the context it is given, so this has to
// stay the first member.
struct LogContext {
  const AVClass* av_class;
};

AVClass MakeTestClass() {
  AVClass av_class{};
  av_class.class_name = "TestCtx";
  // This helper returns class_name, which is why the expected lines contain "TestCtx".
  av_class.item_name = av_default_item_name;
  av_class.version = LIBAVUTIL_VERSION_INT;
  return av_class;
}
const AVClass kTestClass = MakeTestClass();

// Everything the bridge writes for one av_log call.
std::string Logged(void* context, int level, const char* text) {
  // GoogleTest allows one capture per stream at a time, so Logged must not be called while a
  // caller is capturing. The result holds stdout followed by stderr, so the order of lines across
  // the two streams is lost.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  av_log(context, level, "%s\n", text);
  std::string out = testing::internal::GetCapturedStdout();
  out += testing::internal::GetCapturedStderr();
  return out;
}

class FFmpegLogBridgeTest : public testing::Test {
 protected:
  void SetUp() override { InitFFmpeg(); }
  // Tests below change the threshold, and 4 is the value that the others rely on.
  void TearDown() override { SetFFmpegLogLevel(4); }
};

TEST_F(FFmpegLogBridgeTest, LevelsAgainstTheDefaultThreshold) {
  LogContext context{&kTestClass};
  char pointer[32];
  // The pointer is printed the same way as in the log line, since the text form of %p depends on
  // the platform.
  snprintf(pointer, sizeof(pointer), "%p", static_cast<void*>(&context));

  const std::string warning = Logged(&context, AV_LOG_WARNING, "a warning");
  EXPECT_NE(warning.find(" W ffmpeg:  TestCtx @ " + std::string(pointer) + " a warning\n"), std::string::npos)
      << warning;
  EXPECT_NE(Logged(&context, AV_LOG_ERROR, "an error").find(" E ffmpeg:  TestCtx @ "), std::string::npos);
  EXPECT_NE(Logged(&context, AV_LOG_FATAL, "fatal").find(" E ffmpeg:  "), std::string::npos);
  // With threshold 4, warnings and worse are written and everything from info down leaves no
  // output at all.
  EXPECT_EQ(Logged(&context, AV_LOG_INFO, "info"), "");
  EXPECT_EQ(Logged(&context, AV_LOG_VERBOSE, "verbose"), "");
  EXPECT_EQ(Logged(&context, AV_LOG_TRACE, "trace"), "");
}

// What FFmpeg logs when it refuses to open the H.264 decoder that a codec
// whitelist leaves out, and the result of the open.
std::string RefusedOpen(int* result) {
  const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(h264);
  AVDictionary* options = nullptr;
  // The list names real codecs but not h264, so avcodec_open2 refuses before any decoding starts.
  av_dict_set(&options, "codec_whitelist", "mov_text,aac,mp3", 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  *result = avcodec_open2(ctx, h264, &options);
  std::string out = testing::internal::GetCapturedStdout();
  out += testing::internal::GetCapturedStderr();
  // The dictionary still belongs to this function after the open, whatever entries were left in
  // it.
  av_dict_free(&options);
  avcodec_free_context(&ctx);
  return out;
}

TEST_F(FFmpegLogBridgeTest, WhitelistRefusalsOfAProbeAreNoErrors) {
  int result = 0;
  const std::string plain = RefusedOpen(&result);
  EXPECT_LT(result, 0);
  EXPECT_NE(plain.find(" E ffmpeg:  "), std::string::npos) << "anywhere else the refusal is an error: " << plain;
  EXPECT_NE(plain.find("not on whitelist"), std::string::npos) << plain;
  {
    // Within this scope a refusal is logged as verbose. The open itself still fails, and the
    // unrelated error logged below keeps its E, so only the whitelist message is lowered.
    ScopedCodecWhitelistProbe probe(true);
    EXPECT_EQ(RefusedOpen(&result), "") << "a verbose line, below the threshold";
    EXPECT_LT(result, 0);
    LogContext context{&kTestClass};
    EXPECT_NE(Logged(&context, AV_LOG_ERROR, "another failure").find(" E ffmpeg:  "), std::string::npos);
  }
  {
    // Passing false makes the guard do nothing. The E line also shows that the effect of the
    // previous guard ended with its scope.
    ScopedCodecWhitelistProbe inactive(false);
    EXPECT_NE(RefusedOpen(&result).find(" E ffmpeg:  "), std::string::npos);
  }
  // Level 2 lets verbose lines through, which shows that the refusal is lowered to V rather than
  // dropped.
  SetFFmpegLogLevel(2);
  ScopedCodecWhitelistProbe probe(true);
  const std::string verbose = RefusedOpen(&result);
  EXPECT_NE(verbose.find(" V ffmpeg:  "), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("not on whitelist"), std::string::npos) << verbose;
}

TEST_F(FFmpegLogBridgeTest, MessageWithoutContext) {
  char null_pointer[32];
  snprintf(null_pointer, sizeof(null_pointer), "%p", static_cast<void*>(nullptr));
  const std::string line = Logged(nullptr, AV_LOG_WARNING, "bare");
  EXPECT_NE(line.find(" W ffmpeg:  null @ " + std::string(null_pointer) + " bare\n"), std::string::npos) << line;
}

TEST_F(FFmpegLogBridgeTest, PanicIsUnknownAndAlwaysWritten) {
  // 5 is the highest level accepted, yet the panic message has to appear.
  SetFFmpegLogLevel(5);
  const std::string out = Logged(nullptr, AV_LOG_PANIC, "panic text");
  // AV_LOG_PANIC is 0 and has no letter of its own, so two lines are expected: a warning about the
  // unknown level, then the message as I.
  const size_t unknown = out.find(" W ffmpeg:  unknown ffmpeg log level: 0");
  const size_t message = out.find(" I ffmpeg:  null @ ");
  EXPECT_NE(unknown, std::string::npos) << out;
  EXPECT_NE(message, std::string::npos) << out;
}

TEST_F(FFmpegLogBridgeTest, TraceThresholdWritesDebugLinesOnce) {
  SetFFmpegLogLevel(0);
  EXPECT_EQ(GetFFmpegLogLevel(), 0);
  const std::string out = Logged(nullptr, AV_LOG_TRACE, "traced");
  EXPECT_NE(out.find(" D ffmpeg:  "), std::string::npos) << out;
  // Equal first and last positions mean that the text occurs once.
  EXPECT_EQ(out.find("traced"), out.rfind("traced"));
  EXPECT_NE(Logged(nullptr, AV_LOG_DEBUG, "dbg").find(" D ffmpeg:  "), std::string::npos);
  EXPECT_NE(Logged(nullptr, AV_LOG_VERBOSE, "verb").find(" V ffmpeg:  "), std::string::npos);
  EXPECT_NE(Logged(nullptr, AV_LOG_INFO, "inf").find(" I ffmpeg:  "), std::string::npos);
}

TEST_F(FFmpegLogBridgeTest, LongMessagesAreCut) {
  const std::string text(3000, 'x');
  const std::string out = Logged(nullptr, AV_LOG_WARNING, text.c_str());
  // The limit covers the whole line with its prefix, so well under half of the 3000 characters
  // survive.
  EXPECT_LT(out.size(), 1100u);
  EXPECT_NE(out.find("xxxx"), std::string::npos);
}

TEST_F(FFmpegLogBridgeTest, BadLevelChangesNothing) {
  // 6 and -1 lie just outside the valid range of 0 to 5. The setter throws before storing
  // anything, so level 4 stays in force.
  EXPECT_THROW(SetFFmpegLogLevel(6), std::out_of_range);
  EXPECT_THROW(SetFFmpegLogLevel(-1), std::out_of_range);
  EXPECT_EQ(GetFFmpegLogLevel(), 4);
}

TEST_F(FFmpegLogBridgeTest, SecondInitWritesNothing) {
  testing::internal::CaptureStdout();
  // SetUp has already initialised FFmpeg, so this is a repeated call and must not log the init
  // line again.
  InitFFmpeg();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("ffmpeg init"), std::string::npos) << out;
}

TEST(AVErrorToStringTest, KnownAndUnknownCodes) {
  EXPECT_EQ(AVErrorToString(AVERROR_EOF), "End of file");
  const std::string unknown = AVErrorToString(-123456789);
  EXPECT_FALSE(unknown.empty());
  // FFmpeg's usual error buffer has 64 bytes, which leaves 63 characters beside the terminator.
  EXPECT_LE(unknown.size(), 63u);
}

}  // namespace
}  // namespace kor
