/*
 * Checks a ring buffer, a source that buffers another source, and a source that reads through
 * FFmpeg's I/O layer. The buffering cases put a MemorySource of patterned bytes underneath,
 * compare what comes out with the pattern, and count inner seeks to tell moves within memory from
 * real ones. That inner source can also block or fail at a chosen offset, which makes interrupts,
 * late errors and progress reports repeatable. The remaining cases use scratch files, /dev/full
 * and a local HTTP server.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "av_toolbox/io_source.h"
#include "reading_test_util.h"

namespace kor {
namespace {

using test::MemorySource;
using test::Pattern;

TEST(CircleBufferTest, WrapsAndKeepsTheBackReadReserve) {
  CircleBuffer ring(16, 4);
  std::vector<uint8_t> in = Pattern(32), out(32);
  EXPECT_EQ(ring.WritableBytes(), 11);  // one byte always free, 4 reserved
  EXPECT_EQ(ring.Write(in.data(), 32), 11);
  EXPECT_EQ(ring.ReadableBytes(), 11);
  EXPECT_EQ(ring.Read(out.data(), 8), 8);
  EXPECT_EQ(ring.BackReadableBytes(), 8);
  // Of the 11 bytes written 3 are still unread, so 16 - 1 - 4 - 3 = 8 may be written.
  EXPECT_EQ(ring.WritableBytes(), 8);
  EXPECT_EQ(ring.Write(in.data() + 11, 10), 8);  // wraps
  EXPECT_EQ(ring.BackReadableBytes(), 4);        // filled: only the reserve stays behind
  // Unread are 3 + 8 = 11 bytes; stepping back over the 4 reserved ones makes 15, which are the
  // input bytes 4 to 18.
  ring.ReadPosBack(4);
  EXPECT_EQ(ring.ReadableBytes(), 15);
  EXPECT_EQ(ring.Read(out.data(), 32), 15);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 15), std::vector<uint8_t>(in.begin() + 4, in.begin() + 19));
  EXPECT_EQ(ring.Read(nullptr, 5), 0);
}

TEST(CircleBufferDeathTest, ReserveMustBeSmallerThanTheSize) {
  // The text is matched against what the dying process prints to standard error, so the failed
  // check has to name read_back_size_.
  EXPECT_DEATH(CircleBuffer(64, 64), "read_back_size_");
}

TEST(BufferedIOSourceTest, WholeReadsDeliverTheRestThenEof) {
  auto inner = std::make_shared<MemorySource>(Pattern(100));
  BufferedIOSource source(inner, 1024, 0, nullptr, false);
  std::vector<uint8_t> buf(64);
  EXPECT_EQ(source.ReadPartion(buf.data(), 64), 64);
  EXPECT_EQ(buf[10], Pattern(100)[10]);
  // Only 100 - 64 = 36 bytes are left: a short count comes first, and end of file on the next
  // call.
  EXPECT_EQ(source.ReadPartion(buf.data(), 64), 36);
  EXPECT_EQ(buf[35], Pattern(100)[99]);
  EXPECT_EQ(source.ReadPartion(buf.data(), 64), AVERROR_EOF);
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE), 100);
  EXPECT_EQ(source.Write(buf.data(), 4), AVERROR(EINVAL));
  EXPECT_FALSE(source.IsWritable());
}

TEST(BufferedIOSourceTest, ShortBackSeeksStayInMemory) {
  const std::vector<uint8_t> data = Pattern(400000);
  auto inner = std::make_shared<MemorySource>(data);
  BufferedIOSource source(inner, 65536, 16384, nullptr, false);
  std::vector<uint8_t> buf(150000);
  ASSERT_EQ(source.ReadPartion(buf.data(), 150000), 150000);  // the ring has wrapped
  // The seek checks below are relative to this count.
  const int seeks_before = inner->seeks();

  // Back within the reserve, then forward within the buffered bytes.
  EXPECT_EQ(source.Seek(150000 - 16384, SEEK_SET), 150000 - 16384);
  ASSERT_EQ(source.ReadPartion(buf.data(), 100), 100);
  EXPECT_EQ(buf[0], data[150000 - 16384]);
  // The position is 133616 + 100 = 133716, and 16784 further is 150500. That lies 500 bytes past
  // the furthest byte delivered so far, yet no inner seek is expected, because the buffer has read
  // ahead.
  EXPECT_EQ(source.Seek(16284 + 500, SEEK_CUR), 150500);
  ASSERT_EQ(source.ReadPartion(buf.data(), 1), 1);
  EXPECT_EQ(buf[0], data[150500]);
  EXPECT_EQ(inner->seeks(), seeks_before);

  // Far back: exactly one inner seek, then reading resumes there.
  EXPECT_EQ(source.Seek(10, SEEK_SET), 10);
  EXPECT_EQ(inner->seeks(), seeks_before + 1);
  ASSERT_EQ(source.ReadPartion(buf.data(), 3), 3);
  EXPECT_EQ(buf[0], data[10]);
  EXPECT_EQ(buf[2], data[12]);

  // Far ahead: one more.
  EXPECT_EQ(source.Seek(-100, SEEK_END), 399900);
  EXPECT_EQ(inner->seeks(), seeks_before + 2);
  // The seek went to 400000 - 100 = 399900, so a request for 1000 bytes yields the last 100.
  ASSERT_EQ(source.ReadPartion(buf.data(), 1000), 100);
  EXPECT_EQ(buf[99], data[399999]);
  EXPECT_EQ(source.Seek(0, 7), -1);
}

TEST(BufferedIOSourceTest, SeekToTheEndTouchesNoInnerSource) {
  auto inner = std::make_shared<MemorySource>(Pattern(5000));
  BufferedIOSource source(inner, 1024, 0, nullptr, true);
  EXPECT_EQ(source.Seek(5000, SEEK_SET), 5000);
  EXPECT_EQ(inner->seeks(), 0);
  uint8_t byte = 0;
  EXPECT_EQ(source.ReadPartion(&byte, 1), AVERROR_EOF);
  // And back to the start works again.
  EXPECT_EQ(source.Seek(0, SEEK_SET), 0);
  EXPECT_EQ(source.ReadPartion(&byte, 1), 1);
  EXPECT_EQ(byte, Pattern(1)[0]);
}

TEST(BufferedIOSourceTest, ResetBufferNeedsASeekToResume) {
  const std::vector<uint8_t> data = Pattern(3000);
  auto inner = std::make_shared<MemorySource>(data);
  BufferedIOSource source(inner, 1024, 0, nullptr, false);
  std::vector<uint8_t> buf(100);
  ASSERT_EQ(source.ReadPartion(buf.data(), 100), 100);
  source.ResetBuffer();
  // Reading alone does not refill a reset buffer; it fails until a seek restarts it.
  EXPECT_EQ(source.ReadPartion(buf.data(), 10), AVERROR_EXIT);
  // A move by 0 resumes at the caller's position, 100, and not at the point up to which the inner
  // source had been read ahead.
  EXPECT_EQ(source.Seek(0, SEEK_CUR), 100);
  ASSERT_EQ(source.ReadPartion(buf.data(), 10), 10);
  EXPECT_EQ(buf[0], data[100]);
}

TEST(BufferedIOSourceTest, InterruptUnblocksAReadStuckInTheInnerSource) {
  // With 0 bytes available the first inner read blocks.
  auto inner = std::make_shared<MemorySource>(Pattern(1000), true, 0);
  BufferedIOSource source(inner, 1024, 0, nullptr, true);
  std::thread stopper([&] {
    // Waiting for the blocked read makes sure that the interrupt has to wake it, rather than
    // arriving before it starts.
    ASSERT_TRUE(test::WaitUntil([&] { return inner->blocked_reads() > 0; }));
    source.Interrupt();
  });
  uint8_t byte = 0;
  EXPECT_EQ(source.ReadPartion(&byte, 1), AVERROR_EXIT);
  stopper.join();
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE), AVERROR_EXIT);
  EXPECT_FALSE(source.IsSeekable());
}

TEST(BufferedIOSourceTest, InnerErrorComesAfterTheBytesAlreadyRead) {
  auto inner = std::make_shared<MemorySource>(Pattern(1000));
  inner->FailAt(300);
  BufferedIOSource source(inner, 1024, 0, nullptr, false);
  std::vector<uint8_t> buf(500);
  // The 300 good bytes are delivered as a short count; the error is kept for the next call and
  // repeated on later ones.
  EXPECT_EQ(source.ReadPartion(buf.data(), 500), 300);
  EXPECT_EQ(buf[299], Pattern(1000)[299]);
  EXPECT_EQ(source.ReadPartion(buf.data(), 500), AVERROR(EIO));
  EXPECT_EQ(source.ReadPartion(buf.data(), 500), AVERROR(EIO));
}

TEST(BufferedIOSourceTest, ProgressIsTheShareOfThreeQuartersOfTheBuffer) {
  struct Case {
    int available;
    int percent;
  };
  // Three quarters of 1000 is 750: 375 bytes make 50 percent and 900 make 120, so the figure is
  // not capped at 100.
  for (const Case c : {Case{375, 50}, Case{900, 120}}) {
    // Declared before the source and so destroyed after it, since the callback the source holds
    // uses both.
    std::mutex mutex;
    std::vector<int> reports;
    auto callback = [&](BufferIOCBType type, int value, kor::any data) {
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_EQ(kor::any_cast<int>(data), 0);
      // Other events are stored as -1000, so the final check fails if the last report was not one
      // of progress.
      reports.push_back(type == kBufferIOProgress ? value : -1000);
    };
    auto inner = std::make_shared<MemorySource>(Pattern(2000), true, c.available);
    BufferedIOSource source(inner, 1000, 0, callback, true);
    // Nothing is read from the buffering source here; it fills by itself. Once the inner read
    // blocks, the available bytes have been taken and the level stands still.
    ASSERT_TRUE(test::WaitUntil([&] { return inner->blocked_reads() > 0; }));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), c.percent) << c.available;
  }
}

TEST(BufferedIOSourceTest, EndOfInputIsReportedAsBufferingOver) {
  std::atomic<int> last{0};
  auto inner = std::make_shared<MemorySource>(Pattern(10));
  BufferedIOSource source(inner, 1000, 0, [&](BufferIOCBType type, int value, kor::any) {
    last = type == kBufferIOEnd ? value : type;
  }, true);
  uint8_t buf[16];
  EXPECT_EQ(source.ReadPartion(buf, 16), 10);
  EXPECT_EQ(source.ReadPartion(buf, 16), AVERROR_EOF);
  // The end event carries -1 when the input has run out.
  EXPECT_EQ(last.load(), -1);
}

TEST(AVIOSourceTest, ReadsSeeksAndReportsTheSize) {
  const std::string path = test::ScratchPath("avio_source.bin");
  test::WriteBytes(path, Pattern(70000), false);
  AVIOSource source(path, false, AVIO_FLAG_READ);
  EXPECT_TRUE(source.IsSeekable());
  EXPECT_FALSE(source.IsWritable());
  // AVSEEK_FORCE is a flag that may be combined with the size query, so the query has to be
  // recognised with it set.
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE | AVSEEK_FORCE), 70000);
  EXPECT_EQ(source.Seek(-10, SEEK_END), 69990);
  std::vector<uint8_t> buf(64);
  EXPECT_EQ(source.ReadPartion(buf.data(), 64), 10);
  EXPECT_EQ(buf[9], Pattern(70000)[69999]);
  EXPECT_EQ(source.ReadPartion(buf.data(), 64), AVERROR_EOF);
}

TEST(AVIOSourceTest, FailedOpenIsSticky) {
  AVIOSource source(test::ScratchPath("missing/file.bin"), false, AVIO_FLAG_READ);
  uint8_t buf[4];
  // The open error surfaces through the first call, and the later seek and write must return the
  // same code.
  const int err = source.ReadPartion(buf, 4);
  EXPECT_LT(err, 0);
  EXPECT_FALSE(source.IsSeekable());
  EXPECT_EQ(source.Seek(0, SEEK_SET), err);
  EXPECT_EQ(source.Write(buf, 4), err);
}

TEST(AVIOSourceTest, WriteReportsAFailedFlush) {
  // This Linux device can be opened but fails writes with ENOSPC, so the error has to come from
  // writing.
  AVIOSource source("/dev/full", false, AVIO_FLAG_WRITE);
  EXPECT_TRUE(source.IsWritable());
  std::vector<uint8_t> block(1 << 16, 7);
  int result = 0;
  // FFmpeg's I/O layer may buffer output, so up to four blocks are written until the failure
  // shows.
  for (int i = 0; i < 4 && result >= 0; ++i) result = source.Write(block.data(), static_cast<int>(block.size()));
  EXPECT_EQ(result, AVERROR(ENOSPC));
}

TEST(AVIOSourceTest, OnlyListedProtocolsOpen) {
  const std::string a = test::ScratchPath("concat_a.bin");
  test::WriteBytes(a, Pattern(10), false);
  // The same file opens by its plain path, so the failure below is due to the protocol prefix.
  AVIOSource plain(a, false, AVIO_FLAG_READ);
  uint8_t buf[32];
  EXPECT_EQ(plain.ReadPartion(buf, 32), 10);
  // "concat" (like "subfile", "pipe", "data" ...) is not on the list.
  AVIOSource concat("concat:" + a + "|" + a, false, AVIO_FLAG_READ);
  EXPECT_LT(concat.ReadPartion(buf, 32), 0);
  AVIOSource data("data:text/plain;base64,SGVsbG8=", false, AVIO_FLAG_READ);
  EXPECT_LT(data.ReadPartion(buf, 32), 0);
}

TEST(AVIOSourceTest, ReadsOverHttpBehindTheBuffer) {
  const std::vector<uint8_t> body = Pattern(100000);
  httplib::Server server;
  server.Get("/clip.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(body.begin(), body.end()), "application/octet-stream");
  });
  // The system picks a free port, and binding before the thread starts makes its number known
  // here.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  ASSERT_TRUE(test::WaitUntil([&] { return server.is_running(); }));
  {
    // The inner block destroys both sources before the server is stopped.
    auto inner = std::make_shared<AVIOSource>("http://127.0.0.1:" + std::to_string(port) + "/clip.bin", true,
                                              AVIO_FLAG_READ);
    BufferedIOSource source(inner, 1 << 16, 1 << 12, nullptr, false);
    EXPECT_EQ(source.Seek(0, AVSEEK_SIZE), 100000);
    std::vector<uint8_t> got(100000);
    // The body is larger than the 65536-byte buffer, so this single read succeeds only if the
    // buffer is refilled while it runs.
    ASSERT_EQ(source.ReadPartion(got.data(), 100000), 100000);
    EXPECT_EQ(got, body);
  }
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace kor
