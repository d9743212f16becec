#pragma once

// The driver of one byte source's trailer: detects the version, lists,
// reads, writes and removes records through the reader and writer of that
// version.
//
//   FileSource source(path);
//   IOTool tool(&source);
//   if (tool.Parse() == 0 && tool.GetVersion() > 0) {
//     FrameInfo info;
//     tool.GetFrameInfo(EXTRA_TYPE_METADATA, &info);
//     std::vector<uint8_t> payload(info.size);
//     tool.ReadFrame(&info, payload.data(), info.size, 0);
//   }
//
// Every rewrite (write, append, remove, raw replacement) keeps the old
// trailer bytes and puts them back when it fails half-way, so a failed
// rewrite leaves the file as it was.

#include <cstdint>
#include <memory>
#include <vector>

#include "extra_info/io_source.h"
#include "extra_info/reader/reader.h"
#include "extra_info/types.h"
#include "extra_info/writer/writer.h"

namespace extra_info {

class IOTool {
 public:
  // The source is borrowed and must outlive the tool.
  explicit IOTool(IOSource* source) : source_(source) {}
  virtual ~IOTool();

  IOTool(const IOTool&) = delete;
  IOTool& operator=(const IOTool&) = delete;

  // 0, -5000 when no trailer is found (the previous state stays), or the
  // reader's Parse result.
  int Parse();
  // Starts an empty trailer of `version` at the current end of the source.
  int CreateInfo(int version);

  int GetVersion() const { return info_ ? info_->version : 0; }
  int32_t GetTrailerSize() const { return info_ ? info_->trailer_size : 0; }
  int64_t GetDataEnd() const { return info_ ? info_->data_end : 0; }
  const TrailerInfo* trailer_info() const { return info_.get(); }

  // The last record of `type`; -1 when there is none.
  int GetFrameInfo(uint8_t type, FrameInfo* out) const;
  // Appends every record of `type` in file order (`out` is not cleared).
  int GetFrameInfos(uint8_t type, std::vector<FrameInfo>* out) const;

  int ReadFrame(uint8_t type, uint8_t* buffer, int32_t size, int32_t offset);
  int ReadFrame(const FrameInfo* info, uint8_t* buffer, int32_t size, int32_t offset);

  // Replaces every record of the frame's type by one new record.
  int WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t size);
  // Adds one more record; 0 at once for size 0.
  int AppendFrame(FrameInfo* frame, const uint8_t* data, int32_t size);
  int RemoveFrame(uint8_t type);
  int RemoveAllFrames(uint8_t type);
  // The writers' unsupported in-place update: -1.
  int UpdateFrame(const FrameInfo* frame, const uint8_t* data, int32_t size);

  // Replaces the whole trailer by `data`, which must be one complete trailer
  // (as ReadTrailer gives it). Bytes that are not a trailer are refused with
  // -5000 and nothing changes.
  int AppendRaw(const uint8_t* data, int32_t size);

  // The whole trailer in a new array the caller frees with delete[].
  int ReadTrailer(uint8_t** out, int32_t* out_size);
  int ReadTrailer(std::vector<uint8_t>* out);

  void SetupReader(int version);
  void SetupWriter(int version);

 private:
  struct Backup {
    int64_t data_end = 0;
    std::vector<uint8_t> bytes;  // from data_end to the end of the source
    TrailerInfo info;
  };
  int TakeBackup(Backup* backup);
  void RestoreBackup(const Backup& backup);
  // Runs a rewrite; restores the trailer when it fails.
  template <typename Op>
  int Rewrite(Op op);
  bool TrailerFits() const;

  IOSource* source_;
  std::unique_ptr<IReader> reader_;
  std::unique_ptr<IWriter> writer_;
  std::unique_ptr<TrailerInfo> info_;
};

}  // namespace extra_info
