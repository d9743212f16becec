// The byte sources: local files, memory blocks and HTTP range reads against
// a server on 127.0.0.1 started here.

#include <gtest/gtest.h>
#include <httplib.h>

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "extra_info/io_source.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "kor_test/refused_port.h"
#include "trailer_test_util.h"

namespace extra_info {
namespace {

using testing::Bytes;
using testing::Media;
using testing::TempFile;

// Runs the byte sources through reads, writes, size queries and truncations, with the stress on
// bounds and error codes. Files and memory blocks are compared byte for byte with an expected copy
// after each change. For HTTP, a fixture starts a server on its own thread whose paths answer
// properly or wrongly on purpose, and the tests check which code each answer turns into. One test
// also puts the trailer tool on top of an HTTP source, and the last one needs no server at all.
TEST(FileSource, ReadsWritesAndTruncates) {
  TempFile file(Media(100));
  FileSource source(file.path());
  int64_t size = 0;
  ASSERT_EQ(source.GetSize(&size), 0);
  EXPECT_EQ(size, 100);

  Bytes buffer(10);
  EXPECT_EQ(source.Read(buffer.data(), 10, 90), 0);
  const Bytes media = Media(100);
  EXPECT_EQ(buffer, Bytes(media.begin() + 90, media.end()));
  // Bytes 95 to 104 would pass the end at 100. A read that cannot be filled is an error, not a
  // short read.
  EXPECT_EQ(source.Read(buffer.data(), 10, 95), FileSource::kStreamError);
  EXPECT_EQ(source.Read(buffer.data(), 10, -1), FileSource::kStreamError);

  // Line-ending bytes survive positioned writes and appends.
  const Bytes special = {0x0A, 0x1A, 0x0D, 0x0A};
  // An offset of 10 overwrites in place, while -1 means append, so the file grows from 100 to 104
  // bytes. For Read, -1 is just a bad offset.
  ASSERT_EQ(source.Write(special.data(), 4, 10), 0);
  ASSERT_EQ(source.Write(special.data(), 4, -1), 0);
  Bytes expected = Media(100);
  std::copy(special.begin(), special.end(), expected.begin() + 10);
  expected.insert(expected.end(), special.begin(), special.end());
  EXPECT_EQ(file.Read(), expected);

  ASSERT_EQ(source.Truncate(104), 0);  // the current size: no change
  EXPECT_EQ(file.Read(), expected);
  ASSERT_EQ(source.Truncate(20), 0);
  EXPECT_EQ(file.Read(), Bytes(expected.begin(), expected.begin() + 20));
}

TEST(FileSource, MissingFiles) {
  // The process id keeps parallel runs apart, and the removal clears what an earlier run with the
  // same id may have left.
  const std::string path = "/tmp/kor_trailer_missing_" + std::to_string(::getpid());
  std::remove(path.c_str());
  FileSource source(path);
  int64_t size = 0;
  Bytes buffer(4, 1);
  EXPECT_EQ(source.GetSize(&size), FileSource::kStreamError);
  EXPECT_EQ(source.Read(buffer.data(), 4, 0), FileSource::kStreamError);
  EXPECT_EQ(source.Write(buffer.data(), 4, 0), FileSource::kStreamError);  // not created
  EXPECT_EQ(source.Truncate(0), -1);
  EXPECT_EQ(source.Write(buffer.data(), 4, -1), 0);  // an append creates it
  EXPECT_EQ(source.GetSize(&size), 0);
  EXPECT_EQ(size, 4);
  std::remove(path.c_str());

  // A directory can be opened on some systems, so its size query has to fail explicitly.
  FileSource directory("/tmp");
  EXPECT_EQ(directory.GetSize(&size), FileSource::kStreamError);
}

TEST(MemorySource, BoundsGrowthAndTruncation) {
  const Bytes ten = Media(10);
  MemorySource source(ten.data(), 10);
  Bytes buffer(72);
  // The range ends at -62 + 72 = 10, exactly the size of the block, so a check of the end alone
  // would let it through.
  EXPECT_EQ(source.Read(buffer.data(), 72, -62), -1);
  EXPECT_EQ(source.Read(buffer.data(), 11, 0), -1);
  // Here offset plus size overflows 64 bits; a wrapped sum would look like a small, valid end.
  EXPECT_EQ(source.Read(buffer.data(), 1, std::numeric_limits<int64_t>::max()), -1);
  EXPECT_EQ(source.Read(buffer.data(), 10, 0), 0);

  const Bytes four = {1, 2, 3, 4};
  // Writing 4 bytes at 8 overlaps the last two and grows the block to 12.
  ASSERT_EQ(source.Write(four.data(), 4, 8), 0);
  int64_t size = 0;
  source.GetSize(&size);
  EXPECT_EQ(size, 12);
  // Truncation can only shorten: a size beyond the current 12 is refused.
  EXPECT_EQ(source.Truncate(20), -1);
  ASSERT_EQ(source.Truncate(5), 0);
  source.GetSize(&size);
  EXPECT_EQ(size, 5);

  // A write far behind the end leaves zeros in the gap, also over bytes
  // that a truncation had cut off.
  ASSERT_EQ(source.Write(four.data(), 4, 9), 0);
  // Index 8 held a 1 from the earlier write and indexes 5 to 7 held media bytes. All four must
  // read as 0 now, though the truncation to 5 had merely cut them off.
  const Bytes expected = {ten[0], ten[1], ten[2], ten[3], ten[4], 0, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(Bytes(source.data(), source.data() + source.size()), expected);
  EXPECT_EQ(source.Write(four.data(), 4, std::numeric_limits<int64_t>::max() - 1), -1);
  // The end would lie 2 past the largest 32-bit value, and sizes are handed out as int32_t, so the
  // write is refused before the block grows.
  EXPECT_EQ(source.Write(four.data(), 4, std::numeric_limits<int32_t>::max() - 2), -1);

  uint8_t* copy = nullptr;
  int32_t copy_size = 0;
  // The copy is a new array that the caller frees with delete[]. An empty source gives size 0 and
  // a null pointer.
  source.CopyData(&copy, &copy_size);
  ASSERT_EQ(copy_size, 13);
  EXPECT_EQ(Bytes(copy, copy + 13), expected);
  delete[] copy;
  MemorySource empty;
  copy = nullptr;
  empty.CopyData(&copy, &copy_size);
  EXPECT_EQ(copy_size, 0);
  EXPECT_EQ(copy, nullptr);
}

// An HTTP server on a free port of 127.0.0.1 serving one file in several
// manners, by path.
class HttpSourceTest : public ::testing::Test {
 protected:
  // Fills the body, registers the paths, binds the port and only then starts the thread, so port_
  // is set before a test builds a URL. The wait at the end keeps requests from coming before the
  // server runs.
  void SetUp() override {
    body_ = std::string(2000, '\0');
    // The pattern repeats every 256 bytes, so bytes from a wrong offset show up: offset 0 holds 5,
    // offset 1000 holds 13005 mod 256 = 205.
    for (size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>(i * 13 + 5);
    // The server library answers ranges of a known-length body itself.
    server_.Get("/ranged", [this](const httplib::Request& req, httplib::Response& res) {
      last_range_ = req.get_header_value("Range");
      size_t first = 0, last = 0;
      // The last position is inclusive, hence the >=. A read of 72 bytes at 5000 asks for
      // 5000-5071 of 2000 and gets 416.
      if (std::sscanf(last_range_.c_str(), "bytes=%zu-%zu", &first, &last) != 2 || last >= body_.size()) {
        res.status = 416;
        return;
      }
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 sink.write(body_.data() + offset, length);
                                 return true;
                               });
    });
    // Chunked bodies are sent as they are, whatever the range asked.
    server_.Get("/whole", [this](const httplib::Request&, httplib::Response& res) {
      // Set by hand so that the answer claims to be the whole file even when a range was asked
      // for.
      res.status = 200;
      Chunked(res, body_);
    });
    server_.Get("/short", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 206;
      Chunked(res, body_.substr(0, 10));
    });
    server_.Get("/long", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 206;
      Chunked(res, body_.substr(0, 100));
    });
    // A partial answer naming a range other than the one asked.
    server_.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 206;
      // The body has the 72 bytes the test asks for, so the length gives nothing away; only this
      // header shows that they are the wrong ones.
      res.set_header("Content-Range", "bytes 0-71/2000");
      Chunked(res, body_.substr(0, 72));
    });
    server_.Get("/sized", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/octet-stream");
    });
    // The generator's sample file, with ranges and a stated length.
    server_.Get("/sample.korv", [this](const httplib::Request&, httplib::Response& res) {
      // The lambdas look at sample_ when a request comes in, so a test may fill it after SetUp.
      res.set_content_provider(sample_.size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 sink.write(sample_.data() + offset, length);
                                 return true;
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    // Stopping makes listen_after_bind() return; without it the join would wait forever.
    server_.stop();
    // The thread does not exist if SetUp stopped at the port check, and TearDown runs even then.
    if (thread_.joinable()) thread_.join();
  }
  static void Chunked(httplib::Response& res, std::string content) {
    // The provider is called after the handler has returned, so it shares ownership of the content
    // and does not refer to a local.
    auto shared = std::make_shared<std::string>(std::move(content));
    res.set_chunked_content_provider("application/octet-stream", [shared](size_t offset, httplib::DataSink& sink) {
      // The offset counts the bytes sent so far: the first call sends the whole content, the next
      // one finds nothing left and ends the body.
      if (offset < shared->size()) {
        sink.write(shared->data() + offset, shared->size() - offset);
      } else {
        sink.done();
      }
      return true;
    });
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  Bytes BodyBytes(size_t offset, size_t count) const {
    return Bytes(body_.begin() + static_cast<long>(offset), body_.begin() + static_cast<long>(offset + count));
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string body_;
  std::string sample_;  // set by a test before it asks for /sample.korv
  std::string last_range_;
};

// A file that cannot be opened gives an empty string, so callers have to check for that.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(HttpSourceTest, RangeReadOf206) {
  HttpSource source(Url("/ranged"));
  Bytes buffer(72);
  ASSERT_EQ(source.Read(buffer.data(), 72, 1000), 0);
  // 72 bytes from 1000 on end at 1071, as HTTP ranges include their last byte.
  EXPECT_EQ(last_range_, "bytes=1000-1071");
  EXPECT_EQ(buffer, BodyBytes(1000, 72));
  EXPECT_EQ(source.Write(buffer.data(), 1, 0), -1);
  EXPECT_EQ(source.Truncate(0), -1);
}

TEST_F(HttpSourceTest, WholeFileAnswerCountsOnlyForAReadFromZero) {
  HttpSource source(Url("/whole"));
  Bytes buffer(40, 0xEE);
  // The server sends 2000 bytes. The source takes the first 40 and still reports success.
  ASSERT_EQ(source.Read(buffer.data(), 40, 0), 0);
  EXPECT_EQ(buffer, BodyBytes(0, 40));
  Bytes untouched(40, 0xEE);
  // The HTTP status itself is the error code, so even 200 means failure here. The 0xEE fill proves
  // that no byte of the wrong answer reached the buffer.
  EXPECT_EQ(source.Read(untouched.data(), 40, 100), 200);  // not the asked bytes
  EXPECT_EQ(untouched, Bytes(40, 0xEE));
}

TEST_F(HttpSourceTest, ErrorAnswersAndWrongLengths) {
  Bytes buffer(72);
  EXPECT_EQ(HttpSource(Url("/missing")).Read(buffer.data(), 72, 0), 404);
  EXPECT_EQ(HttpSource(Url("/ranged")).Read(buffer.data(), 72, 5000), 416);
  EXPECT_EQ(HttpSource(Url("/short")).Read(buffer.data(), 72, 0), CURLE_PARTIAL_FILE);
  EXPECT_EQ(HttpSource(Url("/long")).Read(buffer.data(), 72, 0), CURLE_WRITE_ERROR);  // more than asked
  EXPECT_EQ(HttpSource(Url("/elsewhere")).Read(buffer.data(), 72, 1000), CURLE_RANGE_ERROR);
}

TEST_F(HttpSourceTest, SizeFromTheHeadRequest) {
  int64_t size = 0;
  ASSERT_EQ(HttpSource(Url("/sized")).GetSize(&size), 0);
  EXPECT_EQ(size, 2000);
  EXPECT_EQ(HttpSource(Url("/nothing-here")).GetSize(&size), 404);
}

// A HEAD answer of a chunked body states no length.
TEST_F(HttpSourceTest, SizeWithoutContentLengthIsAnError) {
  // The odd start value shows that a failed query leaves the output alone.
  int64_t size = 77;
  EXPECT_EQ(HttpSource(Url("/whole")).GetSize(&size), -1);
  EXPECT_EQ(size, 77);
}

// The whole trailer of a generated file, read by range requests: the records
// the generator wrote, the metadata it put in, and no change from a refused
// rewrite.
TEST_F(HttpSourceTest, GeneratedTrailerOverHttp) {
  // The environment has to name the generated file, and its description must lie beside it with
  // .truth.json added to the name.
  const char* path = std::getenv("KOR_FIXTURE_SMALL");
  ASSERT_NE(path, nullptr);
  sample_ = ReadWholeFile(path);
  ASSERT_FALSE(sample_.empty());
  const auto truth = nlohmann::json::parse(ReadWholeFile(std::string(path) + ".truth.json"));

  HttpSource source(Url("/sample.korv"));
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  EXPECT_EQ(tool.GetVersion(), truth["trailer"]["version"].get<int>());
  EXPECT_EQ(tool.GetDataEnd(), truth["trailer"]["media_size"].get<int64_t>());
  const auto& records = truth["trailer"]["records"];
  ASSERT_EQ(tool.trailer_info()->frames.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(tool.trailer_info()->frames[i].type, records[i]["type"].get<int>());
    EXPECT_EQ(tool.trailer_info()->frames[i].size, records[i]["size"].get<int>());
  }

  FrameInfo metadata;
  ASSERT_EQ(tool.GetFrameInfo(EXTRA_TYPE_METADATA, &metadata), 0);
  std::string payload(static_cast<size_t>(metadata.size), '\0');
  ASSERT_EQ(tool.ReadFrame(&metadata, reinterpret_cast<uint8_t*>(&payload[0]), metadata.size, 0), 0);
  MetadataMap values;
  ASSERT_TRUE(CppPbSerializer().Deserialize(payload, &values));
  EXPECT_EQ(values.at("offset").ToString(), truth["offset"].get<std::string>());
  EXPECT_EQ(values.at("serial_number").ToString(), truth["serial_number"].get<std::string>());
  // The gyro record read in two range requests is the file's bytes.
  FrameInfo gyro;
  ASSERT_EQ(tool.GetFrameInfo(EXTRA_TYPE_GYRO, &gyro), 0);
  Bytes tail(100);
  ASSERT_EQ(tool.ReadFrame(&gyro, tail.data(), 100, gyro.size - 100), 0);
  // Frame offsets count from the start of the trailer, so the position in the file is the data end
  // plus the frame's offset plus the place within the frame.
  const size_t at = static_cast<size_t>(tool.GetDataEnd() + gyro.offset + gyro.size - 100);
  EXPECT_EQ(tail, Bytes(sample_.begin() + static_cast<long>(at), sample_.begin() + static_cast<long>(at + 100)));

  // HTTP sources are read-only: a rewrite is refused and the tool's view stays.
  std::vector<uint8_t> before;
  ASSERT_EQ(tool.ReadTrailer(&before), 0);
  FrameInfo replacement{EXTRA_TYPE_METADATA, 1, 0, 0};
  const Bytes data(16, 0x5A);
  EXPECT_NE(tool.WriteFrame(&replacement, data.data(), 16), 0);
  EXPECT_NE(tool.RemoveFrame(EXTRA_TYPE_GYRO), 0);
  std::vector<uint8_t> after;
  ASSERT_EQ(tool.ReadTrailer(&after), 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(tool.trailer_info()->frames.size(), records.size());
  // A second tool parses the source afresh, so a change hidden by the first tool's cached view
  // would show.
  IOTool again(&source);
  ASSERT_EQ(again.Parse(), 0);
  EXPECT_EQ(again.GetTrailerSize(), tool.GetTrailerSize());
}

TEST(HttpSource, RefusedConnection) {
  // A port held bound without listening: nobody listens there.
  kor_test::RefusedPort refused;
  ASSERT_TRUE(refused.ok());
  HttpSource source("http://127.0.0.1:" + std::to_string(refused.port()) + "/file");
  Bytes buffer(8);
  EXPECT_EQ(source.Read(buffer.data(), 8, 0), CURLE_COULDNT_CONNECT);
  int64_t size = 0;
  EXPECT_EQ(source.GetSize(&size), CURLE_COULDNT_CONNECT);
  // The source is limited to HTTP: a file URL ends in an error and does not read the local disk.
  EXPECT_EQ(HttpSource("file:///etc/hostname").Read(buffer.data(), 8, 0), CURLE_UNSUPPORTED_PROTOCOL);
}

}  // namespace
}  // namespace extra_info
