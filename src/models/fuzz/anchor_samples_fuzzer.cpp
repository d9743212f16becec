// The anchor record of an untrusted file. Invariants: every block lies
// inside the buffer, the blocks follow each other without gaps from the
// start, and each holds as many bytes as its header counts.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "models/anchor_samples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> buffer(data, data + size);
  const auto blocks = atelier::PointData::ParseBlocks(buffer);
  uint64_t end = 0;
  for (const auto& block : blocks) {
    KOR_FUZZ_CHECK(block != nullptr, "no empty block");
    KOR_FUZZ_CHECK(block->GetSampleSize() == (buffer[end] == 2 ? 16u : 8u), "the kind picks the sample size");
    end += atelier::Header::kSize + block->GetByteSize();
    KOR_FUZZ_CHECK(end <= size, "a block lies inside the buffer");
  }
  // What follows the last block is no whole block.
  if (end + atelier::Header::kSize <= size) {
    const auto next = atelier::Header::Read(buffer, end);
    KOR_FUZZ_CHECK(next && next->GetNextPosition() > size, "the parse stops only at a block that does not fit");
  }
  return 0;
}
