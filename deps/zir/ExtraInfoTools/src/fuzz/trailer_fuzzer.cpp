// The trailer of an untrusted file: parse it, read every record it lists,
// then rewrite it (append, replace, remove) and parse the result again.
// Invariants: a successful parse lists only records inside the file; a
// rewrite keeps every byte in front of the trailer start; a failed rewrite
// leaves the bytes as they were.

#include <cstdint>
#include <cstring>
#include <vector>

#include "extra_info/io_source.h"
#include "extra_info/io_tool.h"
#include "fuzz_check.h"
#include "llog/llog.h"

namespace {

using extra_info::FrameInfo;

std::vector<uint8_t> Bytes(const extra_info::MemorySource& source) {
  return std::vector<uint8_t>(source.data(), source.data() + source.size());
}

void CheckRecordsInside(extra_info::IOTool& tool, int64_t file_size) {
  const extra_info::TrailerInfo* info = tool.trailer_info();
  KOR_FUZZ_CHECK(info != nullptr, "a parsed trailer has a description");
  KOR_FUZZ_CHECK(info->data_end >= 0 && info->data_end <= file_size, "the trailer starts inside the file");
  KOR_FUZZ_CHECK(info->trailer_size >= 0 && info->data_end + info->trailer_size <= file_size,
                 "the trailer ends inside the file");
  for (const FrameInfo& frame : info->frames) {
    KOR_FUZZ_CHECK(frame.offset >= 0 && frame.size >= 0, "record offset and size are not negative");
    KOR_FUZZ_CHECK(info->data_end + frame.offset + frame.size <= file_size, "a record lies inside the file");
    std::vector<uint8_t> payload(static_cast<size_t>(frame.size) + 1);
    KOR_FUZZ_CHECK(tool.ReadFrame(&frame, payload.data(), frame.size, 0) == 0, "a listed record can be read");
  }
}

// Runs one rewrite and checks what it may change.
template <typename Op>
void Rewrite(extra_info::MemorySource& source, extra_info::IOTool& tool, Op op) {
  const std::vector<uint8_t> before = Bytes(source);
  const int64_t start = tool.GetVersion() > 0 ? tool.GetDataEnd() : static_cast<int64_t>(before.size());
  const int rc = op();
  const std::vector<uint8_t> after = Bytes(source);
  if (rc != 0) {
    KOR_FUZZ_CHECK(after == before, "a failed rewrite leaves the file as it was");
    return;
  }
  KOR_FUZZ_CHECK(static_cast<int64_t>(after.size()) >= start, "a rewrite never cuts into the media");
  KOR_FUZZ_CHECK(std::memcmp(after.data(), before.data(), static_cast<size_t>(start)) == 0,
                 "a rewrite keeps every byte in front of the trailer");
  extra_info::IOTool again(&source);
  KOR_FUZZ_CHECK(again.Parse() == 0, "a rewritten trailer parses");
  CheckRecordsInside(again, static_cast<int64_t>(after.size()));
}

}  // namespace

// The parsers log every refusal; the fuzzer runs millions of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogSettings::Get().minLevel = ERROR + 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  extra_info::MemorySource source(data, static_cast<int32_t>(size));
  extra_info::IOTool tool(&source);
  const int parsed = tool.Parse();
  if (parsed == 0 && tool.GetVersion() > 0) CheckRecordsInside(tool, static_cast<int64_t>(size));

  std::vector<uint8_t> whole;
  if (parsed == 0 && tool.ReadTrailer(&whole) == 0) {
    KOR_FUZZ_CHECK(static_cast<int64_t>(whole.size()) <= static_cast<int64_t>(size), "the trailer fits the file");
  }

  if (tool.GetVersion() == 0 && tool.CreateInfo(extra_info::Version3) != 0) return 0;
  static const uint8_t kNote[] = {'f', 'u', 'z', 'z'};
  Rewrite(source, tool, [&] {
    FrameInfo frame;
    frame.type = extra_info::EXTRA_TYPE_HIGHLIGHT;
    frame.version = 1;
    return tool.AppendFrame(&frame, kNote, sizeof kNote);
  });
  Rewrite(source, tool, [&] {
    FrameInfo frame;
    frame.type = extra_info::EXTRA_TYPE_METADATA;
    frame.version = 1;
    return tool.WriteFrame(&frame, kNote, sizeof kNote);
  });
  Rewrite(source, tool, [&] { return tool.RemoveFrame(extra_info::EXTRA_TYPE_HIGHLIGHT); });
  return 0;
}
