// Version-2 and version-3 trailers: parsing, damaged tails, reads and the
// writers, over memory sources.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "extra_info/io_tool.h"
#include "extra_info/reader/reader.h"
#include "extra_info/trailer_format.h"
#include "trailer_test_util.h"

namespace extra_info {
namespace {

using testing::Append;
using testing::Bytes;
using testing::Media;
using testing::Payload;
using testing::V2GyroHeader;
using testing::V2Tail;
using testing::V2Trailer;
using testing::V3Record;
using testing::V3Tail;
using testing::V3Trailer;

// The size is narrowed to int32_t for the source's constructor, so a test file has to stay below 2
// GiB.
MemorySource SourceOf(const Bytes& bytes) { return MemorySource(bytes.data(), static_cast<int32_t>(bytes.size())); }

// Copies out everything the source holds at this moment, media and trailer together, so a test can
// compare the result of a write byte for byte.
Bytes Content(const MemorySource& source) { return Bytes(source.data(), source.data() + source.size()); }

// Reads one particular record, picked by its FrameInfo and not by type alone, which matters when
// several records share a type. A failed read is reported but does not stop the test; the bytes
// returned then simply fail the caller's comparison.
Bytes ReadAll(IOTool* tool, const FrameInfo& frame) {
  Bytes out(static_cast<size_t>(frame.size));
  EXPECT_EQ(tool->ReadFrame(&frame, out.data(), frame.size, 0), 0);
  return out;
}

// Offsets are counted from the start of the trailer, not of the file. The checks are non-fatal, so
// one run shows every field that differs.
void ExpectFrame(const FrameInfo& f, uint8_t type, uint8_t version, int32_t offset, int32_t size) {
  EXPECT_EQ(f.type, type);
  EXPECT_EQ(f.version, version);
  EXPECT_EQ(f.offset, offset);
  EXPECT_EQ(f.size, size);
}

// The worked example: 10,000 bytes, metadata 300 then gyro 1,200.
Bytes WorkedExample() {
  // Each record adds a 6-byte footer and the tail takes 72 bytes: 306 + 1206 + 72 = 1584, and 8416
  // + 1584 = 10,000.
  Bytes file = Media(8416);
  Append(&file, V3Trailer({V3Record(Payload(300, 11), 1, EXTRA_TYPE_METADATA),
                           V3Record(Payload(1200, 22), 1, EXTRA_TYPE_GYRO)}));
  return file;
}

// Checks the parsed numbers against the layout: the media ends where the trailer starts, at 10,000
// - 1584 = 8416, and the second record's payload starts at 300 + 6 = 306.
TEST(V3Trailer, WorkedExampleParsesRecordByRecord) {
  const Bytes file = WorkedExample();
  ASSERT_EQ(file.size(), 10000u);
  MemorySource source = SourceOf(file);
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  EXPECT_EQ(tool.GetVersion(), 3);
  EXPECT_EQ(tool.GetDataEnd(), 8416);
  EXPECT_EQ(tool.GetTrailerSize(), 1584);
  const auto& frames = tool.trailer_info()->frames;
  ASSERT_EQ(frames.size(), 2u);
  ExpectFrame(frames[0], EXTRA_TYPE_METADATA, 1, 0, 300);
  ExpectFrame(frames[1], EXTRA_TYPE_GYRO, 1, 306, 1200);
  EXPECT_EQ(ReadAll(&tool, frames[0]), Payload(300, 11));
  EXPECT_EQ(ReadAll(&tool, frames[1]), Payload(1200, 22));
}

// Plain media parses as kNoTrailer with version 0, and the same tool can then create the trailer.
// The new trailer is not bare: it holds one metadata record without payload, so 6 + 72 = 78 bytes
// follow the 100 media bytes.
TEST(V3Trailer, CreateInfoWritesTheEmptyMetadataTrailer) {
  const Bytes media = Media(100);
  MemorySource source = SourceOf(media);
  IOTool tool(&source);
  EXPECT_EQ(tool.Parse(), kNoTrailer);
  EXPECT_EQ(tool.GetVersion(), 0);
  ASSERT_EQ(tool.CreateInfo(3), 0);
  const Bytes content = Content(source);
  ASSERT_EQ(content.size(), 178u);
  EXPECT_EQ(Bytes(content.begin(), content.begin() + 100), media);
  // The footer of the empty record: version 1, type 1 (metadata), then a four-byte size of zero.
  EXPECT_EQ(Bytes(content.begin() + 100, content.begin() + 106), (Bytes{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(content.begin() + 106, content.end()), V3Tail(78));

  // Parsing what was just written has to give the empty record back as a real frame of size 0, not
  // as a missing one.
  ASSERT_EQ(tool.Parse(), 0);
  ASSERT_EQ(tool.trailer_info()->frames.size(), 1u);
  ExpectFrame(tool.trailer_info()->frames[0], EXTRA_TYPE_METADATA, 1, 0, 0);
  EXPECT_EQ(tool.GetTrailerSize(), 78);
}

// Three records lie at offsets 0, 16 and 42: 10 + 6 = 16, then 16 + 20 + 6 = 42. Lookup and
// reading by type use the metadata record at 42, while RemoveFrame takes the one at 0, so the two
// calls act on different records when a type is repeated.
TEST(V3Trailer, LaterRecordOfATypeWinsAndRemovalTakesTheFirst) {
  Bytes file = Media(50);
  Append(&file, V3Trailer({V3Record(Payload(10, 1), 1, EXTRA_TYPE_METADATA),
                           V3Record(Payload(20, 2), 1, EXTRA_TYPE_GYRO),
                           V3Record(Payload(30, 3), 1, EXTRA_TYPE_METADATA)}));
  MemorySource source = SourceOf(file);
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);

  FrameInfo info;
  ASSERT_EQ(tool.GetFrameInfo(EXTRA_TYPE_METADATA, &info), 0);
  ExpectFrame(info, EXTRA_TYPE_METADATA, 1, 42, 30);
  Bytes read(30);
  ASSERT_EQ(tool.ReadFrame(EXTRA_TYPE_METADATA, read.data(), 30, 0), 0);
  EXPECT_EQ(read, Payload(30, 3));
  std::vector<FrameInfo> all;
  // The full list keeps file order, so the record that a lookup by type returns is the last entry
  // here.
  tool.GetFrameInfos(EXTRA_TYPE_METADATA, &all);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].offset, 0);
  EXPECT_EQ(all[1].offset, 42);
  EXPECT_EQ(tool.GetFrameInfo(EXTRA_TYPE_THUMBNAIL, &info), -1);

  // Removing the first of three moves the other two down by 10 + 6.
  ASSERT_EQ(tool.RemoveFrame(EXTRA_TYPE_METADATA), 0);
  const auto frames = tool.trailer_info()->frames;
  ASSERT_EQ(frames.size(), 2u);
  ExpectFrame(frames[0], EXTRA_TYPE_GYRO, 1, 0, 20);
  ExpectFrame(frames[1], EXTRA_TYPE_METADATA, 1, 26, 30);
  // 134 bytes: two payloads, two footers and the tail. The removed record's footer has to go with
  // its payload.
  EXPECT_EQ(tool.GetTrailerSize(), 20 + 6 + 30 + 6 + 72);
  const Bytes content = Content(source);
  EXPECT_EQ(Bytes(content.begin(), content.begin() + 50), Media(50));

  // A second tool knows only the bytes in the source, so it shows that the stored trailer agrees
  // with the list the first tool kept in memory.
  IOTool again(&source);
  ASSERT_EQ(again.Parse(), 0);
  ASSERT_EQ(again.trailer_info()->frames.size(), 2u);
  ExpectFrame(again.trailer_info()->frames[1], EXTRA_TYPE_METADATA, 1, 26, 30);
  EXPECT_EQ(ReadAll(&again, again.trailer_info()->frames[0]), Payload(20, 2));
  EXPECT_EQ(ReadAll(&again, again.trailer_info()->frames[1]), Payload(30, 3));

  ASSERT_EQ(again.RemoveAllFrames(EXTRA_TYPE_GYRO), 0);
  ASSERT_EQ(again.RemoveAllFrames(EXTRA_TYPE_METADATA), 0);
  EXPECT_TRUE(again.trailer_info()->frames.empty());
  // With every record gone the 72-byte tail stays, and a trailer of exactly that size still parses
  // with code 0 and no frames.
  EXPECT_EQ(Content(source).size(), 50u + 72u);
  EXPECT_EQ(again.Parse(), 0);
}

// Starts from three exposure records. Appending makes four, and writing then leaves a single one,
// so WriteFrame is a replacement of the whole type and not of one record.
TEST(V3Trailer, WriteReplacesAllOfATypeAndAppendAddsOne) {
  Bytes file = Media(20);
  Append(&file, V3Trailer({V3Record(Payload(5, 1), 1, EXTRA_TYPE_EXPOSURE),
                           V3Record(Payload(6, 2), 1, EXTRA_TYPE_EXPOSURE),
                           V3Record(Payload(7, 3), 1, EXTRA_TYPE_EXPOSURE)}));
  MemorySource source = SourceOf(file);
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  std::vector<FrameInfo> list;

  FrameInfo appended{EXTRA_TYPE_EXPOSURE, 1, 0, 0};
  const Bytes more = Payload(8, 4);
  ASSERT_EQ(tool.AppendFrame(&appended, more.data(), 8), 0);
  tool.GetFrameInfos(EXTRA_TYPE_EXPOSURE, &list);
  EXPECT_EQ(list.size(), 4u);
  // Appending zero bytes is accepted with code 0; it is not treated as an error.
  EXPECT_EQ(tool.AppendFrame(&appended, more.data(), 0), 0);

  FrameInfo written{EXTRA_TYPE_EXPOSURE, 1, 0, 0};
  const Bytes one = Payload(9, 5);
  ASSERT_EQ(tool.WriteFrame(&written, one.data(), 9), 0);
  // The caller's FrameInfo is filled in by the write: it went in with offset 0 and size 0, and
  // comes back with the place and size of the new record.
  EXPECT_EQ(written.offset, 0);
  EXPECT_EQ(written.size, 9);
  list.clear();
  tool.GetFrameInfos(EXTRA_TYPE_EXPOSURE, &list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(ReadAll(&tool, list[0]), one);
  // 107 bytes in all. The four earlier records leave no bytes behind, neither payload nor footer.
  EXPECT_EQ(Content(source).size(), 20u + 9 + 6 + 72);
}

// A read must lie wholly inside the payload. With 300 bytes, offset 295 plus 10 ends at 305 and
// fails, while 295 plus 5 ends exactly at 300 and succeeds.
TEST(V3Trailer, ReadRangeIsChecked) {
  Bytes file = Media(10);
  Append(&file, V3Trailer({V3Record(Payload(300, 9), 1, EXTRA_TYPE_METADATA)}));
  MemorySource source = SourceOf(file);
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  // The capture starts before the failing reads and ends at the first SeverityOf call, so all
  // reads whose lines are checked have to come before that call.
  testing::LogCapture log;
  Bytes buffer(16, 0xEE);
  EXPECT_EQ(tool.ReadFrame(EXTRA_TYPE_METADATA, buffer.data(), 10, 295), -1);
  EXPECT_EQ(tool.ReadFrame(EXTRA_TYPE_METADATA, buffer.data(), 5, 295), 0);
  const Bytes payload = Payload(300, 9);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), Bytes(payload.begin() + 295, payload.end()));
  EXPECT_EQ(tool.ReadFrame(EXTRA_TYPE_METADATA, buffer.data(), 5, -1), -1);
  // 0x7FFFFFF8 + 16 exceeds the largest int32_t. A range check that added the two in 32 bits could
  // wrap to a negative end and let the read through.
  EXPECT_EQ(tool.ReadFrame(EXTRA_TYPE_METADATA, buffer.data(), 16, 0x7FFFFFF8), -1);
  EXPECT_EQ(tool.ReadFrame(EXTRA_TYPE_GYRO, buffer.data(), 1, 0), -1);
  // The type exists but no metadata record starts at offset 7. A read by FrameInfo has to match
  // the offset too, and the log line then names it.
  const FrameInfo wrong_offset{EXTRA_TYPE_METADATA, 1, 7, 300};
  EXPECT_EQ(tool.ReadFrame(&wrong_offset, buffer.data(), 1, 0), -1);
  EXPECT_EQ(log.SeverityOf("read frame out of range."), 'E') << log.Text();
  EXPECT_EQ(log.SeverityOf("no frame found. type: 3"), 'E') << log.Text();
  EXPECT_EQ(log.SeverityOf("no frame found. type: 1 offset: 7"), 'E') << log.Text();
}

// A missing record's line: E in both versions, except a version-2 read onto
// a stream, which is I.
TEST(Trailer, MissingRecordLogLines) {
  struct Case {
    int version;
    bool onto_stream;
    char severity;
  };
  for (const Case& c : {Case{2, false, 'E'}, Case{2, true, 'I'}, Case{3, false, 'E'}, Case{3, true, 'E'}}) {
    // The trace number packs both parts of the case: version 2 onto a stream shows as 21, version
    // 3 into a buffer as 30.
    SCOPED_TRACE(c.version * 10 + c.onto_stream);
    Bytes file = Media(10);
    Append(&file, c.version == 2 ? V2Trailer(Payload(10, 1))
                                 : V3Trailer({V3Record(Payload(10, 1), 1, EXTRA_TYPE_METADATA)}));
    MemorySource source = SourceOf(file);
    IOTool tool(&source);
    ASSERT_EQ(tool.Parse(), 0);
    std::unique_ptr<IReader> reader;
    // The readers are built directly on a copy of the parsed trailer, without going through the
    // tool, so that both ReadFrame overloads can be called for each version.
    TrailerInfo info = *tool.trailer_info();
    if (c.version == 2) {
      reader = std::make_unique<V2Reader>(&source, &info);
    } else {
      reader = std::make_unique<V3Reader>(&source, &info);
    }
    // A new capture for each case. It is finished when it leaves scope, before the next pass
    // starts another, because the test library allows only one capture of a stream at a time.
    testing::LogCapture log;
    std::istringstream stream;
    Bytes buffer(4);
    EXPECT_EQ(c.onto_stream ? reader->ReadFrame(EXTRA_TYPE_EXPOSURE, &stream)
                            : reader->ReadFrame(EXTRA_TYPE_EXPOSURE, buffer.data(), 4, 0),
              -1);
    EXPECT_EQ(log.SeverityOf("no frame found. type: 4"), c.severity) << log.Text();
  }
}

// Both tails end in size, version number and the same signature, so the last 40 bytes of a
// version-3 file have the shape of a version-2 tail. Only the version number tells them apart.
TEST(V3Trailer, IsNeverTakenForVersion2) {
  const Bytes file = WorkedExample();
  MemorySource source = SourceOf(file);
  // 0 is the success code here: it means the source does carry a version-3 trailer.
  EXPECT_EQ(IsV3Trailer(&source), 0);
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  EXPECT_EQ(tool.GetVersion(), 3);
}

// One damaged file and what parsing it must give: the return code, the version and the number of
// frames kept. Version 0 goes with kNoTrailer; a recognised tail with an impossible size keeps its
// version but gives kTailMismatch and no frames.
struct DamagedCase {
  const char* name;
  Bytes file;
  int parse;
  int version;
  size_t frames;
};

// Builds the table of damaged files. A bad tail size rejects the whole trailer, whereas a bad
// record footer only ends the walk, which runs from the tail towards the front, and Parse still
// returns 0.
std::vector<DamagedCase> DamagedCases() {
  std::vector<DamagedCase> cases;
  cases.push_back({"no trailer", Media(500), kNoTrailer, 0, 0});
  cases.push_back({"empty source", Bytes(), kNoTrailer, 0, 0});
  const Bytes v2_tail = V2Tail(0);
  // Dropping the first 5 of 40 bytes leaves 35, with the signature complete. The file is still too
  // short for a tail and must count as having none.
  cases.push_back({"under 40 bytes", Bytes(v2_tail.begin() + 5, v2_tail.end()), kNoTrailer, 0, 0});
  {
    Bytes f = Media(100);
    Append(&f, V3Tail(0));
    cases.push_back({"trailer size 0", f, kTailMismatch, 3, 0});
  }
  {
    Bytes f = Media(100);
    // 50 is positive and fits in the file, but a version-3 trailer can't be smaller than its own
    // 72-byte tail.
    Append(&f, V3Tail(50));
    cases.push_back({"trailer size below the tail", f, kTailMismatch, 3, 0});
  }
  {
    Bytes f = Media(100);
    Append(&f, V3Tail(100000));
    cases.push_back({"trailer size beyond the file", f, kTailMismatch, 3, 0});
  }
  {
    Bytes f = Media(100);
    // Read as a signed 32-bit number this size is negative, so a check for an upper limit alone
    // would accept it.
    Append(&f, V3Tail(0x80000010u));
    cases.push_back({"trailer size with the sign bit", f, kTailMismatch, 3, 0});
  }
  {
    Bytes f = Media(100);
    Bytes tail = V3Tail(78);
    // The signature starts at byte 40 of the tail, so byte 50 lies inside it. Size and version
    // remain correct, and the trailer is still not recognised.
    tail[50] ^= 0xFF;  // damaged signature, and no version-2 tail either
    Append(&f, Bytes{1, 1, 0, 0, 0, 0});
    Append(&f, tail);
    cases.push_back({"damaged signature", f, kNoTrailer, 0, 0});
  }
  {
    // The first record's footer states a negative size: the walk keeps the
    // record nearest the tail.
    Bytes f = Media(100);
    Append(&f, V3Trailer({V3Record(Payload(10, 1), 1, EXTRA_TYPE_THUMBNAIL, -5),
                          V3Record(Payload(4, 2), 1, EXTRA_TYPE_METADATA)}));
    cases.push_back({"negative record size", f, 0, 3, 1});
  }
  {
    // A record whose size reaches in front of the trailer start.
    Bytes f = Media(100);
    // The payload ends at trailer offset 10, so a stated size of 60 would start it at -50, inside
    // the media. The whole trailer is 98 bytes, so comparing 60 with the trailer size alone would
    // not catch this.
    Append(&f, V3Trailer({V3Record(Payload(10, 1), 1, EXTRA_TYPE_GYRO, 60),
                          V3Record(Payload(4, 2), 1, EXTRA_TYPE_METADATA)}));
    cases.push_back({"record before the trailer start", f, 0, 3, 1});
  }
  {
    // A footer stating more than the whole trailer.
    Bytes f = Media(100);
    // The largest int32_t: adding the 6 footer bytes to it in 32 bits would overflow.
    Append(&f, V3Trailer({V3Record(Payload(10, 1), 1, EXTRA_TYPE_GYRO, 0x7FFFFFFF),
                          V3Record(Payload(4, 2), 1, EXTRA_TYPE_METADATA)}));
    cases.push_back({"footer size beyond the trailer", f, 0, 3, 1});
  }
  {
    // A file cut inside its tail.
    Bytes f = WorkedExample();
    // The tail is found by its distance from the end of the file, so losing 10 bytes moves the
    // signature out of place.
    f.resize(f.size() - 10);
    cases.push_back({"truncated file", f, kNoTrailer, 0, 0});
  }
  {
    // Version 2 with a metadata size beyond the file.
    Bytes f = Media(10);
    // The file has 50 bytes. Metadata of 5000 bytes in front of the 40-byte tail would have to
    // start at -4990.
    Append(&f, V2Tail(5000));
    cases.push_back({"v2 metadata size beyond the file", f, kTailMismatch, 2, 0});
  }
  {
    Bytes f = Media(10);
    Append(&f, V2Tail(-3));
    cases.push_back({"v2 negative metadata size", f, kTailMismatch, 2, 0});
  }
  return cases;
}

// Runs each damaged file through parsing, then through a metadata write where a version was
// recognised. Even after kTailMismatch the write must succeed and leave a trailer that parses.
TEST(DamagedTrailer, GivesTheCodesAndKeepsTheMedia) {
  for (const DamagedCase& c : DamagedCases()) {
    SCOPED_TRACE(c.name);
    MemorySource source = SourceOf(c.file);
    IOTool tool(&source);
    EXPECT_EQ(tool.Parse(), c.parse);
    EXPECT_EQ(tool.GetVersion(), c.version);
    // No trailer information at all counts as zero frames, so both outcomes can be compared with
    // the same column.
    const size_t frames = tool.trailer_info() ? tool.trailer_info()->frames.size() : 0;
    EXPECT_EQ(frames, c.frames);
    if (tool.trailer_info()) {
      for (const FrameInfo& f : tool.trailer_info()->frames) EXPECT_GE(f.offset, 0);
      EXPECT_GE(tool.GetDataEnd(), 0);
    }
    // Without a recognised version there is no trailer to rewrite.
    if (c.version == 0) continue;
    // Rewriting the metadata never cuts what lies in front of the trailer.
    const int64_t data_end = tool.GetDataEnd();
    FrameInfo metadata{EXTRA_TYPE_METADATA, static_cast<uint8_t>(c.version == 3 ? 1 : 2), 0, 0};
    const Bytes payload = Payload(12, 7);
    EXPECT_EQ(tool.WriteFrame(&metadata, payload.data(), 12), 0);
    const Bytes content = Content(source);
    ASSERT_GE(content.size(), static_cast<size_t>(data_end));
    EXPECT_EQ(Bytes(content.begin(), content.begin() + data_end), Bytes(c.file.begin(), c.file.begin() + data_end));
    IOTool again(&source);
    ASSERT_EQ(again.Parse(), 0);
    FrameInfo read;
    ASSERT_EQ(again.GetFrameInfo(EXTRA_TYPE_METADATA, &read), 0);
    EXPECT_EQ(ReadAll(&again, read), payload);
  }
}

// The gyro footer claims 60 bytes where only 10 lie in front of it. If the record were accepted,
// reading it would return media bytes and removing it would cut them away.
TEST(DamagedTrailer, RecordBeforeTheTrailerStartIsNeverReadOrCut) {
  Bytes file = Media(100);
  Append(&file, V3Trailer({V3Record(Payload(10, 1), 1, EXTRA_TYPE_GYRO, 60),
                           V3Record(Payload(4, 2), 1, EXTRA_TYPE_METADATA)}));
  MemorySource source = SourceOf(file);
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  Bytes buffer(60);
  EXPECT_EQ(tool.ReadFrame(EXTRA_TYPE_GYRO, buffer.data(), 60, 0), -1);
  // Removing a type that has no listed record is a success, not an error.
  EXPECT_EQ(tool.RemoveAllFrames(EXTRA_TYPE_GYRO), 0);
  EXPECT_EQ(tool.RemoveAllFrames(EXTRA_TYPE_METADATA), 0);
  const Bytes content = Content(source);
  ASSERT_GE(content.size(), 100u);
  EXPECT_EQ(Bytes(content.begin(), content.begin() + 100), Media(100));
}

// Version 2 stores gyro, a 44-byte gyro header, metadata and a 40-byte tail. The metadata
// therefore starts at 112 + 44 = 156, and the frame list follows file order with gyro first.
TEST(V2Trailer, ParsesMetadataAndGyro) {
  const Bytes metadata = Payload(30, 3);
  const Bytes gyro = Payload(112, 4);
  Bytes file = Media(64);
  Append(&file, V2Trailer(metadata, &gyro));
  MemorySource source = SourceOf(file);
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  EXPECT_EQ(tool.GetVersion(), 2);
  EXPECT_EQ(tool.GetDataEnd(), 64);
  EXPECT_EQ(tool.GetTrailerSize(), 112 + 44 + 30 + 40);
  const auto& frames = tool.trailer_info()->frames;
  ASSERT_EQ(frames.size(), 2u);
  ExpectFrame(frames[0], EXTRA_TYPE_GYRO, 1, 0, 112);
  ExpectFrame(frames[1], EXTRA_TYPE_METADATA, 2, 156, 30);
  EXPECT_EQ(ReadAll(&tool, frames[0]), gyro);
  EXPECT_EQ(ReadAll(&tool, frames[1]), metadata);
}

// A gyro header with a size of zero, below zero or beyond the file is ignored, and parsing still
// succeeds with the metadata alone.
TEST(V2Trailer, ImplausibleGyroHeadersCountAsAbsent) {
  for (int32_t gyro_size : {0, -8, 1 << 30}) {
    SCOPED_TRACE(gyro_size);
    Bytes file = Media(64);
    Append(&file, V2GyroHeader(gyro_size));
    Append(&file, Payload(30, 3));
    Append(&file, V2Tail(30));
    MemorySource source = SourceOf(file);
    IOTool tool(&source);
    ASSERT_EQ(tool.Parse(), 0);
    ASSERT_EQ(tool.trailer_info()->frames.size(), 1u);
    // The ignored 44-byte header then counts as media, so the data end moves from 64 to 108 and
    // the metadata offset is 0.
    EXPECT_EQ(tool.GetDataEnd(), 64 + 44);
    ExpectFrame(tool.trailer_info()->frames[0], EXTRA_TYPE_METADATA, 2, 0, 30);
  }
}

// Follows one file through a gyro insert, two rewrites and a removal. After each stage the content
// is compared with a trailer built from scratch, so stale bytes or a wrongly moved record would
// show.
TEST(V2Trailer, GyroWriteGoesInFrontOfTheMetadata) {
  const Bytes media = Media(64);
  const Bytes metadata = Payload(30, 3);
  Bytes file = media;
  Append(&file, V2Trailer(metadata));
  MemorySource source = SourceOf(file);
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);

  const Bytes gyro = Payload(56, 9);
  FrameInfo frame{EXTRA_TYPE_GYRO, 1, 0, 0};
  ASSERT_EQ(tool.WriteFrame(&frame, gyro.data(), 56), 0);
  Bytes expected = media;
  Append(&expected, V2Trailer(metadata, &gyro));
  EXPECT_EQ(Content(source), expected);
  EXPECT_EQ(tool.GetDataEnd(), 64);
  EXPECT_EQ(tool.GetTrailerSize(), 56 + 44 + 30 + 40);

  IOTool again(&source);
  ASSERT_EQ(again.Parse(), 0);
  EXPECT_EQ(again.GetDataEnd(), 64);
  EXPECT_EQ(again.trailer_info()->frames.size(), 2u);

  // Rewriting the gyro record, then the metadata, keeps the layout.
  const Bytes gyro2 = Payload(112, 5);
  // The gyro record grows from 56 to 112 bytes, so the metadata and the tail behind it have to
  // move by 56.
  ASSERT_EQ(again.WriteFrame(&frame, gyro2.data(), 112), 0);
  const Bytes metadata2 = Payload(7, 6);
  FrameInfo meta{EXTRA_TYPE_METADATA, 2, 0, 0};
  ASSERT_EQ(again.WriteFrame(&meta, metadata2.data(), 7), 0);
  expected = media;
  Append(&expected, V2Trailer(metadata2, &gyro2));
  EXPECT_EQ(Content(source), expected);

  // Removing the gyro record moves the metadata down to the trailer start.
  ASSERT_EQ(again.RemoveFrame(EXTRA_TYPE_GYRO), 0);
  expected = media;
  Append(&expected, V2Trailer(metadata2));
  EXPECT_EQ(Content(source), expected);
  ExpectFrame(again.trailer_info()->frames[0], EXTRA_TYPE_METADATA, 2, 0, 7);
}

// Each refused call returns -1 and leaves the source byte for byte as it was. UpdateFrame is
// refused here although the file holds a metadata record of the same size.
TEST(V2Trailer, WriterRefusesOtherTypesAndEmptyData) {
  Bytes file = Media(8);
  Append(&file, V2Trailer(Payload(10, 1)));
  MemorySource source = SourceOf(file);
  IOTool tool(&source);
  ASSERT_EQ(tool.Parse(), 0);
  const Bytes data = Payload(10, 2);
  FrameInfo thumbnail{EXTRA_TYPE_THUMBNAIL, 1, 0, 0};
  testing::LogCapture log;
  EXPECT_EQ(tool.AppendFrame(&thumbnail, data.data(), 10), -1);
  FrameInfo metadata{EXTRA_TYPE_METADATA, 2, 0, 0};
  EXPECT_EQ(tool.AppendFrame(&metadata, nullptr, 10), -1);
  EXPECT_EQ(tool.UpdateFrame(&metadata, data.data(), 10), -1);
  EXPECT_EQ(Content(source), file);
  EXPECT_EQ(log.SeverityOf("only support writing metadata and gyro"), 'E') << log.Text();
  EXPECT_EQ(log.SeverityOf("write frame error."), 'E') << log.Text();
}

// Unlike version 3, creating version 2 writes only the 40-byte tail with metadata size 0 and no
// record. The first metadata write follows without a Parse in between and must replace that tail,
// not add a second one.
TEST(V2Trailer, CreateInfoThenFirstMetadataWrite) {
  const Bytes media = Media(33);
  MemorySource source = SourceOf(media);
  IOTool tool(&source);
  ASSERT_EQ(tool.CreateInfo(2), 0);
  Bytes expected = media;
  Append(&expected, V2Tail(0));
  EXPECT_EQ(Content(source), expected);

  const Bytes metadata = Payload(5, 1);
  FrameInfo frame{EXTRA_TYPE_METADATA, 2, 0, 0};
  ASSERT_EQ(tool.WriteFrame(&frame, metadata.data(), 5), 0);
  expected = media;
  Append(&expected, V2Trailer(metadata));
  EXPECT_EQ(Content(source), expected);
}

}  // namespace
}  // namespace extra_info
