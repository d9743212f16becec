#pragma once

#include <cstdint>

#include "extra_info/io_source.h"
#include "extra_info/types.h"

namespace extra_info {

// Writes and removes the records of one trailer version, keeping the
// borrowed description equal to what it has written.
class IWriter {
 public:
  IWriter(IOSource* source, TrailerInfo* info) : source_(source), info_(info) {}
  virtual ~IWriter() = default;

  virtual EExtraInfoVersion version() const = 0;
  // The smallest valid trailer, for a source without one.
  virtual int WriteEmptyMetadata() = 0;
  // In-place update of a record; no writer supports it.
  virtual int UpdateFrame(const FrameInfo* frame, const uint8_t* data, int32_t size) { return kFailed; }
  // Appends one record of the frame's type and version; fills in its offset
  // and size and adds it to the description.
  virtual int WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t size) = 0;
  // Removes the first record of `type`; 0 when there is none.
  virtual int RemoveFrame(uint8_t type) = 0;
  // Removes every record of `type`; stops at the first failure.
  int RemoveAllFrames(uint8_t type);

  // Cuts the source at the trailer start.
  int DropTrailer();

 protected:
  int AppendRaw(const uint8_t* data, int32_t size) { return source_->Write(data, size, -1); }
  // Truncation inside the trailer; never below its start.
  int TruncateTo(int64_t offset_in_trailer);

  IOSource* source_;
  TrailerInfo* info_;
};

class V2Writer : public IWriter {
 public:
  using IWriter::IWriter;
  EExtraInfoVersion version() const override { return Version2; }
  int WriteEmptyMetadata() override;
  int WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t size) override;
  int RemoveFrame(uint8_t type) override;

 private:
  int WriteMetadata(FrameInfo* frame, const uint8_t* data, int32_t size);
  int WriteGyro(FrameInfo* frame, const uint8_t* data, int32_t size);
};

class V3Writer : public IWriter {
 public:
  using IWriter::IWriter;
  EExtraInfoVersion version() const override { return Version3; }
  int WriteEmptyMetadata() override;
  int WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t size) override;
  int RemoveFrame(uint8_t type) override;
  int WriteTail();
};

}  // namespace extra_info
