#pragma once

// Parallel steps of the raw merges: [0, count) cut into `parts` consecutive
// chunks of ceil(count / parts) items (the last one ending at count, chunks
// past the end empty), one task per chunk on a pool, waited for before the
// call returns. A task's exception is raised again here.

#include <functional>

class ThreadPool;

namespace zuv {
namespace hdr_plus_detail {

// The module's pool of eight workers, started with its first task.
ThreadPool& SharedPool();

// The items [begin, end) of chunk `index`.
void ChunkRange(int count, int parts, int index, int& begin, int& end);

void RunChunks(ThreadPool& pool, int parts, int count, const std::function<void(int, int)>& fn);

// On the shared pool in eight chunks.
inline void ForEachChunk(int count, const std::function<void(int, int)>& fn) {
  RunChunks(SharedPool(), 8, count, fn);
}

// fn(i) for i in [0, count), one task each on the shared pool, the two
// largest first (callers list them so).
void ForEachTask(int count, const std::function<void(int)>& fn);

}  // namespace hdr_plus_detail
}  // namespace zuv
