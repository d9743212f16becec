#include "super_night/super_night_dng/hdr_plus/private/chunks.h"

#include <algorithm>
#include <future>
#include <vector>

#include "ZidaDuzuvuvaViv/common/ThreadPool.h"

namespace zuv {
namespace hdr_plus_detail {

ThreadPool& SharedPool() {
  static ThreadPool pool(8);
  return pool;
}

void ChunkRange(int count, int parts, int index, int& begin, int& end) {
  const int size = (count + parts - 1) / parts;
  begin = std::min(index * size, count);
  end = index == parts - 1 ? count : std::min((index + 1) * size, count);
}

namespace {

// Waits for every task before raising the first failure: no task may
// outlive the caller's data.
void WaitAll(std::vector<std::future<void>>& done) {
  std::exception_ptr failure;
  for (auto& f : done) {
    try {
      f.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void RunChunks(ThreadPool& pool, int parts, int count, const std::function<void(int, int)>& fn) {
  if (count <= 0) return;
  std::vector<std::future<void>> done;
  done.reserve(parts);
  for (int i = 0; i < parts; ++i) {
    int begin = 0, end = 0;
    ChunkRange(count, parts, i, begin, end);
    if (begin < end) done.push_back(pool.enqueue([&fn, begin, end] { fn(begin, end); }));
  }
  WaitAll(done);
}

void ForEachTask(int count, const std::function<void(int)>& fn) {
  std::vector<std::future<void>> done;
  for (int i = 0; i < count; ++i) done.push_back(SharedPool().enqueue([&fn, i] { fn(i); }));
  WaitAll(done);
}

}  // namespace hdr_plus_detail
}  // namespace zuv
