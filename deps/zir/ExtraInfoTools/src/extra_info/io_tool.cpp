/*
 * Finds the trailer at the end of a source and directs reads and changes of its frames to the
 * reader and writer of its version. Parse or CreateInfo sets up info_, which the reader and writer
 * share through a raw pointer. Changes that move the trailer go through Rewrite, which copies the
 * old trailer first and puts it back when a step fails. Replacing the trailer as a whole drops the
 * old one, appends the new bytes and parses again.
 */
#include "extra_info/io_tool.h"

#include <cstring>
#include <limits>

#include "extra_info/trailer_format.h"
#include "llog/llog.h"

namespace extra_info {

IOTool::~IOTool() {
  info_.reset();
  writer_.reset();
  reader_.reset();
}

int IOTool::Parse() {
  int version = 0;
  if (IsV3Trailer(source_) == 0) {
    version = Version3;
  } else if (IsV2Trailer(source_) == 0) {
    version = Version2;
  } else {
    // Returns before any member is touched, so an earlier parse result stays in place.
    return kNoTrailer;
  }
  auto info = std::make_unique<TrailerInfo>();
  info->version = version;
  // The reader and writer point at the old info_, so they go before it is replaced.
  reader_.reset();
  writer_.reset();
  info_ = std::move(info);
  SetupReader(version);
  SetupWriter(version);
  const int rc = reader_->Parse();
  if (rc != 0 && info_->trailer_size == 0) {
    // A damaged trailer: the writers start a new one behind it, so nothing
    // in front of the source end is ever cut.
    int64_t size = 0;
    if (source_->GetSize(&size) == 0) {
      info_->data_end = size;
    } else {
      writer_.reset();  // the trailer start is unknown: no rewrite may guess it
    }
  }
  return rc;
}

int IOTool::CreateInfo(int version) {
  int64_t size = 0;
  const int rc = source_->GetSize(&size);
  if (rc != 0) return rc;
  auto info = std::make_unique<TrailerInfo>();
  info->version = version;
  info->data_end = size;
  reader_.reset();
  writer_.reset();
  info_ = std::move(info);
  // The writer comes first here, as there is no trailer to read until it has written the empty
  // metadata.
  SetupWriter(version);
  writer_->WriteEmptyMetadata();
  SetupReader(version);
  return 0;
}

void IOTool::SetupReader(int version) {
  CHECK(version == (int)extra_info::EExtraInfoVersion::Version2 ||
        (int)version == extra_info::EExtraInfoVersion::Version3);
  if (version == Version2) {
    reader_ = std::make_unique<V2Reader>(source_, info_.get());
  } else {
    reader_ = std::make_unique<V3Reader>(source_, info_.get());
  }
}

void IOTool::SetupWriter(int version) {
  CHECK(version == (int)extra_info::EExtraInfoVersion::Version2 ||
        version == (int)extra_info::EExtraInfoVersion::Version3);
  if (version == Version2) {
    writer_ = std::make_unique<V2Writer>(source_, info_.get());
  } else {
    writer_ = std::make_unique<V3Writer>(source_, info_.get());
  }
}

int IOTool::GetFrameInfo(uint8_t type, FrameInfo* out) const {
  // No trailer is a failure here, while GetFrameInfos below returns 0 and adds nothing.
  if (!info_) return kFailed;
  const int index = info_->LastOfType(type);
  if (index < 0) return kFailed;
  *out = info_->frames[static_cast<size_t>(index)];
  return 0;
}

int IOTool::GetFrameInfos(uint8_t type, std::vector<FrameInfo>* out) const {
  if (!info_) return 0;
  for (const FrameInfo& frame : info_->frames) {
    // Matches are added in stored order behind whatever the vector already holds.
    if (frame.type == type) out->push_back(frame);
  }
  return 0;
}

int IOTool::ReadFrame(uint8_t type, uint8_t* buffer, int32_t size, int32_t offset) {
  CHECK(!!reader_);
  return reader_->ReadFrame(type, buffer, size, offset);
}

int IOTool::ReadFrame(const FrameInfo* info, uint8_t* buffer, int32_t size, int32_t offset) {
  CHECK(!!reader_);
  return reader_->ReadFrame(info, buffer, size, offset);
}

int IOTool::TakeBackup(Backup* backup) {
  int64_t size = 0;
  const int rc = source_->GetSize(&size);
  if (rc != 0) return rc;
  // Everything from data_end to the source's end is copied: with 1000 bytes and data_end 900, that
  // is 100 bytes. Read takes a 32-bit size, hence the upper limit.
  const int64_t length = size - info_->data_end;
  if (info_->data_end < 0 || length < 0 || length > std::numeric_limits<int32_t>::max()) return kFailed;
  backup->data_end = info_->data_end;
  backup->info = *info_;
  backup->bytes.resize(static_cast<size_t>(length));
  return source_->Read(backup->bytes.data(), static_cast<int32_t>(length), info_->data_end);
}

void IOTool::RestoreBackup(const Backup& backup) {
  *info_ = backup.info;  // the reader and writer keep pointing at info_
  // A rewrite refused before it wrote anything needs no restore.
  int64_t size = 0;
  // Size and bytes must both match the copy before the restore is skipped; a read that fails
  // counts as changed.
  if (source_->GetSize(&size) == 0 && size == backup.data_end + static_cast<int64_t>(backup.bytes.size())) {
    std::vector<uint8_t> now(backup.bytes.size());
    if (source_->Read(now.data(), static_cast<int32_t>(now.size()), backup.data_end) == 0 && now == backup.bytes) {
      return;
    }
  }
  // Cutting at data_end first removes whatever the failed step left, even if it is longer than the
  // old trailer. If the cut fails, nothing is written.
  int rc = source_->Truncate(backup.data_end);
  if (rc == 0) {
    rc = source_->Write(backup.bytes.data(), static_cast<int32_t>(backup.bytes.size()), backup.data_end);
  }
  if (rc != 0) {
    LOG(ERROR) << "could not restore the trailer after a failed rewrite: " << rc;
  }
}

// Runs op with the old trailer held in memory. The caller gets op's own error; a failing restore
// is only logged.
template <typename Op>
int IOTool::Rewrite(Op op) {
  if (!info_ || !writer_) return kFailed;
  Backup backup;
  int rc = TakeBackup(&backup);
  if (rc != 0) return rc;
  rc = op();
  if (rc != 0) RestoreBackup(backup);
  return rc;
}

int IOTool::WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t size) {
  // Replaces all frames of the type. Both steps share one backup, so a failed write also brings
  // the removed frames back.
  return Rewrite([&] {
    const int rc = writer_->RemoveAllFrames(frame->type);
    if (rc != 0) return rc;
    return writer_->WriteFrame(frame, data, size);
  });
}

int IOTool::AppendFrame(FrameInfo* frame, const uint8_t* data, int32_t size) {
  // An empty append succeeds without touching the source, even when no trailer was parsed.
  if (size == 0) return 0;
  return Rewrite([&] { return writer_->WriteFrame(frame, data, size); });
}

int IOTool::RemoveFrame(uint8_t type) {
  return Rewrite([&] { return writer_->RemoveFrame(type); });
}

int IOTool::RemoveAllFrames(uint8_t type) {
  return Rewrite([&] { return writer_->RemoveAllFrames(type); });
}

int IOTool::UpdateFrame(const FrameInfo* frame, const uint8_t* data, int32_t size) {
  if (!writer_) return kFailed;
  // Goes straight to the writer, with no backup taken.
  return writer_->UpdateFrame(frame, data, size);
}

namespace {

// True when `data` is exactly one trailer of either version.
bool IsWholeTrailer(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) return false;
  MemorySource memory(data, size);
  TrailerInfo info;
  std::unique_ptr<IReader> reader;
  if (IsV3Trailer(&memory) == 0) {
    info.version = Version3;
    reader = std::make_unique<V3Reader>(&memory, &info);
  } else if (IsV2Trailer(&memory) == 0) {
    info.version = Version2;
    reader = std::make_unique<V2Reader>(&memory, &info);
  } else {
    return false;
  }
  // data_end of 0 means no bytes lie in front of the trailer, and the equal size means the trailer
  // covers the whole block.
  return reader->Parse() == 0 && info.data_end == 0 && info.trailer_size == size;
}

}  // namespace

int IOTool::AppendRaw(const uint8_t* data, int32_t size) {
  if (!IsWholeTrailer(data, size)) {
    LOG(ERROR) << "refusing to append bytes that are not a trailer";
    return kNoTrailer;
  }
  int64_t source_size = 0;
  int rc = source_->GetSize(&source_size);
  if (rc != 0) return rc;
  Backup backup;
  // Without a writer the trailer start is unknown, and nothing is cut.
  const bool had_trailer = info_ && writer_ && source_size > info_->data_end;
  if (had_trailer) {
    rc = TakeBackup(&backup);
    if (rc != 0) return rc;
    rc = writer_->DropTrailer();
    if (rc != 0) return rc;
  }
  // The negative offset appends, which puts the new trailer where the old one began once that has
  // been dropped.
  rc = source_->Write(data, size, -1);
  if (rc != 0) {
    if (had_trailer) {
      RestoreBackup(backup);
    } else if (source_->Truncate(source_size) != 0) {
      LOG(ERROR) << "could not cut off a failed append";
    }
    return rc;
  }
  // Parse keeps the old state when it finds no trailer, so that state is cleared first to keep it
  // from outliving the bytes it described.
  info_.reset();
  writer_.reset();
  reader_.reset();
  Parse();
  return 0;
}

bool IOTool::TrailerFits() const {
  int64_t size = 0;
  if (source_->GetSize(&size) != 0) return false;
  // Expects info_ to be set. With data_end 900 and trailer_size 100, the source must hold at least
  // 1000 bytes.
  return info_->trailer_size >= 0 && info_->data_end >= 0 && info_->data_end + info_->trailer_size <= size;
}

int IOTool::ReadTrailer(uint8_t** out, int32_t* out_size) {
  if (!info_ || info_->trailer_size == 0) {
    *out = nullptr;
    *out_size = 0;
    return 0;
  }
  if (!TrailerFits()) return kFailed;  // never allocate more than the source holds
  // The caller owns this array and must free it with delete[], also when the read fails, since it
  // is handed out either way.
  uint8_t* bytes = new uint8_t[static_cast<size_t>(info_->trailer_size)];
  const int rc = source_->Read(bytes, info_->trailer_size, info_->data_end);
  *out = bytes;
  *out_size = info_->trailer_size;
  return rc;
}

int IOTool::ReadTrailer(std::vector<uint8_t>* out) {
  if (!info_ || info_->trailer_size == 0) {
    out->clear();
    return 0;
  }
  // On this failure the vector keeps its former content.
  if (!TrailerFits()) return kFailed;
  out->resize(static_cast<size_t>(info_->trailer_size));
  return source_->Read(out->data(), info_->trailer_size, info_->data_end);
}

}  // namespace extra_info
