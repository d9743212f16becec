// The I/O tool over real files: round trips of both versions, rewrites that
// keep every media byte, failed rewrites that put the old trailer back, and
// raw trailer replacement.

#include <gtest/gtest.h>

#include "extra_info.pb.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/cpp_json_serializer.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "trailer_test_util.h"

namespace extra_info {
namespace {

using testing::Append;
using testing::Bytes;
using testing::Media;
using testing::Payload;
using testing::TempFile;
using testing::V2Trailer;
using testing::V3Record;
using testing::V3Trailer;

// Exercises the trailer tool on files and memory blocks made of media bytes followed by a trailer.
// The usual path is to parse, look up a record, write, append or remove, and then parse again with
// a new tool, so that the stored bytes are checked and not just the first tool's cached view. Two
// sources with injected failures show what is left after a write, a cut or a size query goes
// wrong. This helper reads one record as a whole; it returns no bytes if the record is missing,
// and a failed read marks the test as failed.
Bytes ReadRecord(IOTool* tool, uint8_t type) {
  FrameInfo info;
  if (tool->GetFrameInfo(type, &info) != 0) return {};
  Bytes out(static_cast<size_t>(info.size));
  EXPECT_EQ(tool->ReadFrame(type, out.data(), info.size, 0), 0);
  return out;
}

TEST(IOTool, Version3FileRoundTripKeepsTheMedia) {
  const Bytes media = Media(4096);
  TempFile file(media);
  FileSource source(file.path());
  {
    IOTool tool(&source);
    // Plain media is no error of the source: Parse() has a code of its own for it, and
    // CreateInfo() may follow.
    ASSERT_EQ(tool.Parse(), kNoTrailer);
    ASSERT_EQ(tool.CreateInfo(3), 0);
    // CreateInfo() has put a fresh trailer into the file, and this parse loads it. It already
    // holds a metadata record, which is why the lookup below succeeds.
    ASSERT_EQ(tool.Parse(), 0);
    FrameInfo metadata;
    ASSERT_EQ(tool.GetFrameInfo(EXTRA_TYPE_METADATA, &metadata), 0);
    const Bytes first = Payload(120, 1);
    ASSERT_EQ(tool.WriteFrame(&metadata, first.data(), 120), 0);
    // Type and version matter here. The last two fields stay 0, since the size is passed to the
    // call.
    FrameInfo gyro{EXTRA_TYPE_GYRO, 1, 0, 0};
    const Bytes samples = Payload(560, 2);
    ASSERT_EQ(tool.AppendFrame(&gyro, samples.data(), 560), 0);
    FrameInfo thumb{EXTRA_TYPE_THUMBNAIL, 1, 0, 0};
    const Bytes jpeg = Payload(900, 3);
    ASSERT_EQ(tool.AppendFrame(&thumb, jpeg.data(), 900), 0);
  }
  // A new tool knows nothing of the writes above and has to find the records in the file.
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  EXPECT_EQ(tool.GetDataEnd(), 4096);
  ASSERT_EQ(tool.trailer_info()->frames.size(), 3u);
  EXPECT_EQ(ReadRecord(&tool, EXTRA_TYPE_METADATA), Payload(120, 1));
  EXPECT_EQ(ReadRecord(&tool, EXTRA_TYPE_GYRO), Payload(560, 2));
  EXPECT_EQ(ReadRecord(&tool, EXTRA_TYPE_THUMBNAIL), Payload(900, 3));

  // A metadata rewrite in the middle of the trailer: the media and the
  // other records stay byte for byte.
  FrameInfo metadata;
  ASSERT_EQ(tool.GetFrameInfo(EXTRA_TYPE_METADATA, &metadata), 0);
  // 77 bytes replace 120, so the file must become shorter. Leftover bytes of the old trailer at
  // the end would break the next parse.
  const Bytes second = Payload(77, 4);
  ASSERT_EQ(tool.WriteFrame(&metadata, second.data(), 77), 0);
  EXPECT_EQ(ReadRecord(&tool, EXTRA_TYPE_METADATA), second);
  const Bytes content = file.Read();
  EXPECT_EQ(Bytes(content.begin(), content.begin() + 4096), media);
  IOTool again(&source);
  ASSERT_EQ(again.Parse(), 0);
  EXPECT_EQ(again.GetDataEnd(), 4096);
  EXPECT_EQ(ReadRecord(&again, EXTRA_TYPE_METADATA), second);
  EXPECT_EQ(ReadRecord(&again, EXTRA_TYPE_GYRO), Payload(560, 2));
  EXPECT_EQ(ReadRecord(&again, EXTRA_TYPE_THUMBNAIL), Payload(900, 3));

  std::vector<uint8_t> trailer;
  ASSERT_EQ(again.ReadTrailer(&trailer), 0);
  EXPECT_EQ(trailer.size(), static_cast<size_t>(again.GetTrailerSize()));
  // What ReadTrailer() returns is the rest of the file behind the media, with no gap or extra
  // byte.
  EXPECT_EQ(Bytes(content.begin() + 4096, content.end()), trailer);
}

TEST(IOTool, Version2FileRoundTrip) {
  const Bytes media = Media(1000);
  TempFile file(media);
  FileSource source(file.path());
  IOTool tool(&source);
  ASSERT_EQ(tool.CreateInfo(2), 0);
  ASSERT_EQ(tool.Parse(), 0);
  EXPECT_EQ(tool.GetVersion(), 2);
  FrameInfo metadata;
  ASSERT_EQ(tool.GetFrameInfo(EXTRA_TYPE_METADATA, &metadata), 0);
  // The metadata record of a fresh version 2 trailer carries version 2, unlike the version 1 used
  // for records elsewhere in these tests.
  EXPECT_EQ(metadata.version, 2);
  const std::string json = R"({"fileType":"video","version":1})";
  ASSERT_EQ(tool.WriteFrame(&metadata, reinterpret_cast<const uint8_t*>(json.data()), static_cast<int32_t>(json.size())), 0);
  FrameInfo gyro{EXTRA_TYPE_GYRO, 1, 0, 0};
  const Bytes samples = Payload(112, 8);
  // WriteFrame() also stores a record that has not been written before; 112 bytes are two samples
  // of 56.
  ASSERT_EQ(tool.WriteFrame(&gyro, samples.data(), 112), 0);

  IOTool again(&source);
  ASSERT_EQ(again.Parse(), 0);
  EXPECT_EQ(again.GetDataEnd(), 1000);
  const Bytes read = ReadRecord(&again, EXTRA_TYPE_METADATA);
  EXPECT_EQ(std::string(read.begin(), read.end()), json);
  EXPECT_EQ(ReadRecord(&again, EXTRA_TYPE_GYRO), samples);
  const Bytes content = file.Read();
  EXPECT_EQ(Bytes(content.begin(), content.begin() + 1000), media);
}

// A memory source whose n-th write or truncation fails.
class FailingSource : public MemorySource {
 public:
  using MemorySource::MemorySource;
  // The number of calls that still succeed: 0 fails the next one, 2 fails the third. The counters
  // move only while `failing` is set.
  int writes_left = 1000;
  int truncates_left = 1000;
  int Write(const uint8_t* data, int32_t size, int64_t offset) override {
    // After the failure the counter is negative and does not meet 0 again, so later calls succeed.
    // The tool needs them to put the old trailer back.
    if (failing && writes_left-- == 0) {
      ++injected;
      return 5;  // only the chosen call fails
    }
    return MemorySource::Write(data, size, offset);
  }
  int Truncate(int64_t size) override {
    if (failing && truncates_left-- == 0) {
      ++injected;
      return -1;
    }
    return MemorySource::Truncate(size);
  }
  bool failing = false;
  int injected = 0;  // failures handed out
};

TEST(IOTool, FailedRewritesPutTheOldTrailerBack) {
  Bytes original = Media(300);
  Append(&original, V3Trailer({V3Record(Payload(40, 1), 1, EXTRA_TYPE_METADATA),
                               V3Record(Payload(50, 2), 1, EXTRA_TYPE_GYRO),
                               V3Record(Payload(60, 3), 1, EXTRA_TYPE_EXPOSURE)}));
  // Fail at every step of a metadata rewrite and of a removal in turn. A
  // rewrite fails exactly when a failure was injected, and each kind of
  // failure (write, cut) is injected into both operations.
  int failed_rewrites[2] = {0, 0};
  // Indexed by fail_write: 0 counts failed cuts, 1 counts failed writes.
  int failed_removals[2] = {0, 0};
  for (int fail_at = 0; fail_at < 6; ++fail_at) {
    for (bool fail_write : {true, false}) {
      // The trace joins both loop values: 31 means that the fourth write fails, 20 that the third
      // cut does.
      SCOPED_TRACE(fail_at * 10 + fail_write);
      FailingSource source(original.data(), static_cast<int32_t>(original.size()));
      IOTool tool(&source);
      ASSERT_EQ(tool.Parse(), 0);
      // A copy, because the tool changes its own trailer info during the rewrite.
      const TrailerInfo before = *tool.trailer_info();
      source.failing = true;
      (fail_write ? source.writes_left : source.truncates_left) = fail_at;
      FrameInfo metadata{EXTRA_TYPE_METADATA, 1, 0, 0};
      const Bytes payload = Payload(90, 4);
      const int rc = tool.WriteFrame(&metadata, payload.data(), 90);
      source.failing = false;
      EXPECT_EQ(rc != 0, source.injected > 0) << "rc " << rc;
      // The removal below is skipped as well, since it expects the original content and the
      // rewrite has just replaced it.
      if (rc == 0) continue;  // the step count was past the rewrite's calls
      ++failed_rewrites[fail_write];
      EXPECT_EQ(Bytes(source.data(), source.data() + source.size()), original);
      EXPECT_EQ(tool.trailer_info()->frames.size(), before.frames.size());
      EXPECT_EQ(tool.GetTrailerSize(), before.trailer_size);
      EXPECT_EQ(ReadRecord(&tool, EXTRA_TYPE_METADATA), Payload(40, 1));

      // The removal runs on the same tool and source, which works only because the failed rewrite
      // restored both. The count restarts so that it covers the removal alone.
      source.injected = 0;
      source.failing = true;
      (fail_write ? source.writes_left : source.truncates_left) = fail_at;
      const int removed = tool.RemoveFrame(EXTRA_TYPE_METADATA);
      source.failing = false;
      EXPECT_EQ(removed != 0, source.injected > 0) << "rc " << removed;
      if (removed != 0) {
        ++failed_removals[fail_write];
        EXPECT_EQ(Bytes(source.data(), source.data() + source.size()), original);
      }
    }
  }
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind ? "writes" : "cuts");
    // Without these counts the loops could pass without a single failure of one kind, for instance
    // if a rewrite made no cut.
    EXPECT_GT(failed_rewrites[kind], 0);
    EXPECT_GT(failed_removals[kind], 0);
  }
}

TEST(IOTool, RefusedWritesDoNotTouchTheSource) {
  Bytes original = Media(40);
  Append(&original, V2Trailer(Payload(10, 1)));
  FailingSource source(original.data(), static_cast<int32_t>(original.size()));
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  source.failing = true;
  // With 0 left, the first attempt would fail and take the counter to -1. Finding it still at 0
  // proves that the tool refused before it touched the source.
  source.writes_left = 0;
  source.truncates_left = 0;
  // A version 2 trailer has no place for a thumbnail, so both calls are turned down.
  FrameInfo thumbnail{EXTRA_TYPE_THUMBNAIL, 1, 0, 0};
  const Bytes data = Payload(10, 2);
  EXPECT_EQ(tool.AppendFrame(&thumbnail, data.data(), 10), -1);
  EXPECT_EQ(tool.WriteFrame(&thumbnail, data.data(), 10), -1);
  EXPECT_EQ(source.writes_left, 0);  // no write or cut was tried
  EXPECT_EQ(source.truncates_left, 0);
  source.failing = false;
  EXPECT_EQ(Bytes(source.data(), source.data() + source.size()), original);
}

TEST(IOTool, FailedAppendsLeaveTheSourceAsItWas) {
  Bytes original = Media(64);
  Append(&original, V3Trailer({V3Record(Payload(8, 1), 1, EXTRA_TYPE_METADATA)}));
  const Bytes replacement = V3Trailer({V3Record(Payload(20, 2), 1, EXTRA_TYPE_METADATA)});
  int failed_appends = 0;
  for (int fail_at = 0; fail_at < 3; ++fail_at) {
    SCOPED_TRACE(fail_at);
    FailingSource source(original.data(), static_cast<int32_t>(original.size()));
    IOTool tool(&source);
    ASSERT_EQ(tool.Parse(), 0);
    source.failing = true;
    source.writes_left = fail_at;
    FrameInfo gyro{EXTRA_TYPE_GYRO, 1, 0, 0};
    const Bytes samples = Payload(56, 3);
    const int rc = tool.AppendFrame(&gyro, samples.data(), 56);
    EXPECT_EQ(rc != 0, source.injected > 0) << "rc " << rc;
    if (rc != 0) {
      ++failed_appends;
      EXPECT_EQ(Bytes(source.data(), source.data() + source.size()), original);
      EXPECT_EQ(tool.trailer_info()->frames.size(), 1u);
    }
    // The append has moved the counter, so it is set again to fail the first write of the raw
    // replacement.
    source.writes_left = 0;
    EXPECT_NE(tool.AppendRaw(replacement.data(), static_cast<int32_t>(replacement.size())), 0);
    source.failing = false;
    // This compares with the original in each pass, so it also requires the append to have failed
    // each time. An append that took fewer than three writes would be caught here.
    EXPECT_EQ(Bytes(source.data(), source.data() + source.size()), original);
    EXPECT_EQ(tool.GetVersion(), 3);
    EXPECT_EQ(tool.GetDataEnd(), 64);
  }
  EXPECT_GT(failed_appends, 0);
}

// A memory source that cannot report its size after the first `good_sizes` calls.
class SizeFailingSource : public MemorySource {
 public:
  using MemorySource::MemorySource;
  // How many size queries still succeed. After that the call returns 7 and leaves the output
  // untouched.
  int good_sizes = 1000;
  int GetSize(int64_t* size) override { return good_sizes-- > 0 ? MemorySource::GetSize(size) : 7; }
};

TEST(IOTool, UnknownTrailerStartIsNeverWrittenOrCut) {
  Bytes original = Media(90);
  Append(&original, V3Trailer({V3Record(Payload(8, 1), 1, EXTRA_TYPE_METADATA)}));
  SizeFailingSource source(original.data(), static_cast<int32_t>(original.size()));
  IOTool tool(&source);
  source.good_sizes = 1;  // the tail test sees the size, the reader does not
  // The source's own code comes back from Parse(). The version is known from the tail by then, but
  // the place where the trailer starts is not.
  EXPECT_EQ(tool.Parse(), 7);
  EXPECT_EQ(tool.GetVersion(), 3);
  source.good_sizes = 1000;
  FrameInfo metadata{EXTRA_TYPE_METADATA, 1, 0, 0};
  const Bytes payload = Payload(12, 2);
  // The source works again, yet the tool still has no trailer start from its parse. Writing or
  // cutting at a guessed place could destroy media, so both calls are refused.
  EXPECT_EQ(tool.WriteFrame(&metadata, payload.data(), 12), -1);
  EXPECT_EQ(tool.RemoveAllFrames(EXTRA_TYPE_METADATA), -1);
  EXPECT_EQ(Bytes(source.data(), source.data() + source.size()), original);

  const Bytes raw = V3Trailer({V3Record(Payload(4, 3), 1, EXTRA_TYPE_METADATA)});
  // Raw trailers can still be added, since they go to the end of the source. The old trailer is
  // not cut, so it stays in front of the new one in the expected bytes.
  ASSERT_EQ(tool.AppendRaw(raw.data(), static_cast<int32_t>(raw.size())), 0);
  Bytes expected = original;
  Append(&expected, raw);
  EXPECT_EQ(Bytes(source.data(), source.data() + source.size()), expected);
}

TEST(IOTool, AppendRawReplacesTheTrailerOnlyWithATrailer) {
  Bytes donor_file = Media(10);
  const Bytes donor_trailer = V3Trailer({V3Record(Payload(25, 5), 1, EXTRA_TYPE_METADATA)});
  Append(&donor_file, donor_trailer);
  MemorySource donor(donor_file.data(), static_cast<int32_t>(donor_file.size()));
  IOTool donor_tool(&donor);
  ASSERT_EQ(donor_tool.Parse(), 0);
  uint8_t* raw = nullptr;
  int32_t raw_size = 0;
  // This form allocates an array that the caller frees with delete[], as happens below once the
  // bytes have been written.
  ASSERT_EQ(donor_tool.ReadTrailer(&raw, &raw_size), 0);
  ASSERT_EQ(Bytes(raw, raw + raw_size), donor_trailer);

  const Bytes media = Media(200, 3);
  Bytes target_file = media;
  Append(&target_file, V2Trailer(Payload(15, 6)));
  TempFile file(target_file);
  FileSource source(file.path());
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);

  // Bytes that are not a trailer change nothing.
  const Bytes junk = Payload(100, 9);
  EXPECT_EQ(tool.AppendRaw(junk.data(), 100), kNoTrailer);
  // One byte less cuts off the end of the trailer, and that is enough for it not to be recognized.
  EXPECT_EQ(tool.AppendRaw(raw, raw_size - 1), kNoTrailer);
  EXPECT_EQ(file.Read(), target_file);
  EXPECT_EQ(tool.GetVersion(), 2);

  // The version 2 trailer goes and the donor's takes its place at 200, byte for byte, although
  // versions and sizes differ.
  ASSERT_EQ(tool.AppendRaw(raw, raw_size), 0);
  delete[] raw;
  EXPECT_EQ(tool.GetVersion(), 3);
  EXPECT_EQ(tool.GetDataEnd(), 200);
  EXPECT_EQ(ReadRecord(&tool, EXTRA_TYPE_METADATA), Payload(25, 5));
  Bytes expected = media;
  Append(&expected, donor_trailer);
  EXPECT_EQ(file.Read(), expected);
}

TEST(IOTool, ReadTrailerIsBoundByTheSource) {
  Bytes content = Media(100);
  Append(&content, V3Trailer({V3Record(Payload(30, 1), 1, EXTRA_TYPE_METADATA)}));
  TempFile file(content);
  FileSource source(file.path());
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  // The file shrinks behind the tool's back.
  file.Write(Media(50));
  // Made-up values that are not used as an address. The unparsed tool at the end has to replace
  // them with null and 0.
  uint8_t* raw = reinterpret_cast<uint8_t*>(1);
  int32_t raw_size = 7;
  // The tool remembers a trailer that starts at 100, but the file now ends at 50. The read must
  // fail and not return made-up bytes.
  EXPECT_EQ(tool.ReadTrailer(&raw, &raw_size), -1);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(tool.ReadTrailer(&bytes), -1);

  IOTool empty(&source);
  EXPECT_EQ(empty.ReadTrailer(&raw, &raw_size), 0);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(raw_size, 0);
}

// Reads the metadata record into a container, sets one key and saves the
// record back, as the camera-file assets do.
void SaveMetadataKey(IOTool* tool, std::shared_ptr<MetadataSerializer> serializer, const char* key,
                     const MetadataValue& value) {
  FrameInfo info;
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(tool->GetFrameInfo(EXTRA_TYPE_METADATA, &info), 0);
  const Bytes payload = ReadRecord(tool, EXTRA_TYPE_METADATA);
  MetadataContainer container(std::move(serializer));
  ASSERT_TRUE(container.Deserialize(std::string(payload.begin(), payload.end())));
  container.Set(key, value);
  std::string out;
  ASSERT_TRUE(container.Serialize(&out));
  // The looked-up info is passed back, so the record keeps its version.
  ASSERT_EQ(tool->WriteFrame(&info, reinterpret_cast<const uint8_t*>(out.data()), static_cast<int32_t>(out.size())),
            0);
}

TEST(IOTool, MetadataSavesKeepTheMediaAndTheOtherFields) {
  korvani::messages::ExtraMetadata message;
  message.set_serial_number("SN1");
  message.set_gyro_calib("calib");
  message.set_recycle_time(12);
  std::string pb;
  message.SerializeToString(&pb);
  pb += std::string("\xE0\x03\x2A", 3);  // a field this schema does not know
  const Bytes samples = Payload(112, 5);
  const Bytes thumbnail = Payload(200, 6);
  const Bytes media = Media(3000);
  Bytes content = media;
  Append(&content, V3Trailer({V3Record(Bytes(pb.begin(), pb.end()), 1, EXTRA_TYPE_METADATA),
                              V3Record(samples, 1, EXTRA_TYPE_GYRO), V3Record(thumbnail, 1, EXTRA_TYPE_THUMBNAIL)}));
  TempFile v3(content);
  FileSource v3_source(v3.path());
  // Each pass parses the file anew. Saving several times would bring out a data end that drifts or
  // records that pile up, which a single save could hide.
  for (int save = 0; save < 3; ++save) {
    IOTool tool(&v3_source);
    ASSERT_EQ(tool.Parse(), 0);
    SaveMetadataKey(&tool, std::make_shared<CppPbSerializer>(), "is_selfie", MetadataValue::Of(uint8_t{1}));
  }
  Bytes now = v3.Read();
  EXPECT_EQ(Bytes(now.begin(), now.begin() + 3000), media);
  IOTool tool(&v3_source);
  ASSERT_EQ(tool.Parse(), 0);
  EXPECT_EQ(tool.GetDataEnd(), 3000);
  FrameInfo info;
  ASSERT_EQ(tool.GetFrameInfo(EXTRA_TYPE_METADATA, &info), 0);
  EXPECT_EQ(info.version, 1);
  const Bytes saved = ReadRecord(&tool, EXTRA_TYPE_METADATA);
  // The generated message class reads the saved bytes directly, so an error shared by the
  // serializer's two directions cannot hide.
  ASSERT_TRUE(message.ParseFromString(std::string(saved.begin(), saved.end())));
  EXPECT_TRUE(message.is_selfie());
  EXPECT_EQ(message.serial_number(), "SN1");
  EXPECT_EQ(message.gyro_calib(), "calib");
  EXPECT_EQ(message.recycle_time(), 12u);
  // A rewrite that kept only the known fields would drop these bytes.
  EXPECT_NE(std::string(saved.begin(), saved.end()).find(std::string("\xE0\x03\x2A", 3)), std::string::npos);
  EXPECT_EQ(ReadRecord(&tool, EXTRA_TYPE_GYRO), samples);
  EXPECT_EQ(ReadRecord(&tool, EXTRA_TYPE_THUMBNAIL), thumbnail);

  // Version 2: JSON metadata behind a gyro record.
  const std::string json =
      R"({"info":{"gyro":{"ax":180,"ay":0,"az":0,"gx":9.80665,"gy":0,"gz":0},"lens":"wide"},"version":1})";
  const Bytes gyro = Payload(168, 7);
  const Bytes metadata(json.begin(), json.end());
  content = media;
  Append(&content, V2Trailer(metadata, &gyro));
  TempFile v2(content);
  FileSource v2_source(v2.path());
  for (int save = 0; save < 3; ++save) {
    // A new tool for each save again, this time with the JSON serializer that version 2 metadata
    // needs.
    IOTool tool2(&v2_source);
    ASSERT_EQ(tool2.Parse(), 0);
    SaveMetadataKey(&tool2, std::make_shared<CppJsonSerializer>(), "filter", MetadataValue("cool"));
  }
  now = v2.Read();
  EXPECT_EQ(Bytes(now.begin(), now.begin() + 3000), media);
  IOTool tool2(&v2_source);
  ASSERT_EQ(tool2.Parse(), 0);
  EXPECT_EQ(tool2.GetDataEnd(), 3000);
  EXPECT_EQ(ReadRecord(&tool2, EXTRA_TYPE_GYRO), gyro);
  const Bytes text = ReadRecord(&tool2, EXTRA_TYPE_METADATA);
  MetadataMap values;
  ASSERT_TRUE(CppJsonSerializer().Deserialize(std::string(text.begin(), text.end()), &values));
  EXPECT_EQ(values.at("filter").ToString(), "cool");
  // Seven values of 8 bytes make up one 56-byte sample. In the JSON text 9.80665 comes out as 1.0
  // at index 1 and 180 as pi at index 4, so units are converted on the way and the g values come
  // before the a values.
  double sample[7];
  ASSERT_EQ(values.at("gyro").size(), sizeof(sample));
  std::memcpy(sample, values.at("gyro").data(), sizeof(sample));
  EXPECT_NEAR(sample[1], 1.0, 1e-12);
  EXPECT_NEAR(sample[4], 3.141592653589793, 1e-12);
  // The key inside `info` that the test never touches has to survive the saves in the text itself.
  EXPECT_NE(std::string(text.begin(), text.end()).find(R"("lens":"wide")"), std::string::npos);
}

TEST(IOTool, MissingFileIsNoTrailer) {
  FileSource source("/nonexistent/kor/file.korv");
  IOTool tool(&source);
  // A file that cannot be opened looks like one without a trailer, and the getters then give 0.
  EXPECT_EQ(tool.Parse(), kNoTrailer);
  EXPECT_EQ(tool.GetVersion(), 0);
  EXPECT_EQ(tool.GetTrailerSize(), 0);
  FrameInfo info;
  EXPECT_EQ(tool.GetFrameInfo(EXTRA_TYPE_METADATA, &info), -1);
  FrameInfo frame{EXTRA_TYPE_METADATA, 1, 0, 0};
  const Bytes data = Payload(4, 1);
  EXPECT_EQ(tool.WriteFrame(&frame, data.data(), 4), -1);
  // Creating a trailer has to write, so here the source's own error comes through.
  EXPECT_EQ(tool.CreateInfo(3), FileSource::kStreamError);
}

}  // namespace
}  // namespace extra_info

namespace extra_info {
namespace {

TEST(IOToolDeathTest, CallsOutOfOrderStopTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  MemorySource source;
  IOTool tool(&source);
  uint8_t byte = 0;
  // Nothing has been parsed, so there is no reader yet and the call ends the process. EXPECT_DEATH
  // runs it in a child process, which leaves this tool usable for the next line.
  EXPECT_DEATH(tool.ReadFrame(EXTRA_TYPE_METADATA, &byte, 1, 0), "!!reader_");
  // A version of 4 is not accepted either; the pattern has to appear in what the dying process
  // prints.
  EXPECT_DEATH(tool.SetupWriter(4), "Version3");
}

}  // namespace
}  // namespace extra_info
