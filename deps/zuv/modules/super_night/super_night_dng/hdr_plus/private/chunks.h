#pragma once

// Parallel steps of the raw merges: [0, count) cut into `parts` consecutive
// chunks of ceil(count / parts) items (the last one ending at count, chunks
// past the end empty), taken by the calling thread and the pool's workers
// as they come free (kor::runChunks), every one ended before the call
// returns. A chunk's exception is raised again here. The chunks of a step
// write disjoint parts of its output, so their number never changes the
// result.

#include <functional>

class ThreadPool;

namespace zuv {
namespace hdr_plus_detail {

// The module's pool, one worker per processor thread (at least eight),
// started with its first task.
ThreadPool& SharedPool();

// The items [begin, end) of chunk `index`.
void ChunkRange(int count, int parts, int index, int& begin, int& end);

// The calling thread and up to parts - 1 of the pool's workers.
void RunChunks(ThreadPool& pool, int parts, int count, const std::function<void(int, int)>& fn);

// On the shared pool in four chunks a worker, so a worker the busy machine
// holds back delays the step by a small chunk only.
void ForEachChunk(int count, const std::function<void(int, int)>& fn);
// For tests: ForEachChunk cuts its range into `parts` chunks from now on
// (1: the whole range in one), 0 restores four a worker.
void SetChunkCountForTesting(int parts);

// fn(i) for i in [0, count) on the shared pool and the calling thread,
// taken in order (callers list the largest first).
void ForEachTask(int count, const std::function<void(int)>& fn);

}  // namespace hdr_plus_detail
}  // namespace zuv
