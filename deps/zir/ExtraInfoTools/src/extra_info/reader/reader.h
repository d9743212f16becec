#pragma once

#include <cstdint>
#include <istream>

#include "extra_info/io_source.h"
#include "extra_info/types.h"

namespace extra_info {

// Reads the records of one trailer version. Built over a borrowed source and
// the borrowed description that Parse fills.
class IReader {
 public:
  IReader(IOSource* source, TrailerInfo* info) : source_(source), info_(info) {}
  virtual ~IReader() = default;

  virtual EExtraInfoVersion version() const = 0;
  virtual int Parse() = 0;
  // Moves `stream` to the payload of the last record of `type`.
  virtual int ReadFrame(uint8_t type, std::istream* stream) = 0;
  // Reads `count` bytes `offset` bytes into the record `frame` names.
  virtual int ReadFrame(const FrameInfo* frame, uint8_t* buffer, int32_t count, int32_t offset) = 0;
  // Reads `count` bytes `offset` bytes into the last record of `type`.
  virtual int ReadFrame(uint8_t type, uint8_t* buffer, int32_t count, int32_t offset) = 0;
  // Reads `count` bytes from the trailer start.
  virtual int ReadRaw(uint8_t* buffer, uint8_t count) = 0;

 protected:
  // Reads from `entry` after the range check shared by both versions.
  int ReadEntry(const FrameInfo& entry, uint8_t* buffer, int32_t count, int32_t offset);
  int SeekEntry(const FrameInfo& entry, std::istream* stream);

  IOSource* source_;
  TrailerInfo* info_;
};

class V2Reader : public IReader {
 public:
  using IReader::IReader;
  EExtraInfoVersion version() const override { return Version2; }
  int Parse() override;
  int ReadFrame(uint8_t type, std::istream* stream) override;
  int ReadFrame(const FrameInfo* frame, uint8_t* buffer, int32_t count, int32_t offset) override;
  int ReadFrame(uint8_t type, uint8_t* buffer, int32_t count, int32_t offset) override;
  int ReadRaw(uint8_t* buffer, uint8_t count) override;
};

class V3Reader : public IReader {
 public:
  using IReader::IReader;
  EExtraInfoVersion version() const override { return Version3; }
  int Parse() override;
  int ReadFrame(uint8_t type, std::istream* stream) override;
  int ReadFrame(const FrameInfo* frame, uint8_t* buffer, int32_t count, int32_t offset) override;
  int ReadFrame(uint8_t type, uint8_t* buffer, int32_t count, int32_t offset) override;
  int ReadRaw(uint8_t* buffer, uint8_t count) override;
};

}  // namespace extra_info
