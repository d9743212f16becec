#pragma once

// Gather tables: the per-pixel work of a two-lens blend of 8-bit planes,
// worked out once per plane geometry. Every output row is a list of runs:
// pixels no lens covers (filled), pixels one lens covers (a source tap
// each), and blend-band pixels (two lens taps and their weights). A frame
// then only gathers.
//
// A tap is four bytes: the source position of the top-left neighbour
// relative to its run's anchor pixel, x and y each as a signed 16-bit fixed
// point number in 1/256 of a pixel (whole pixels in the high byte, the
// bilinear fraction in the low one). A run ends where a tap would leave that
// range, so runs are at most some hundred pixels long and a frame reads
// four bytes of table per single-lens pixel (ten in the blend band).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

class ThreadPool;

namespace kor {
namespace detail {

struct GatherKey {
  int cols = 0, rows = 0, channels = 0;
  std::array<int, 2> imageCols{}, imageRows{};
  std::array<size_t, 2> imageSteps{};
  bool rotated = false;
  std::array<float, 9> rotation{};

  bool operator==(const GatherKey& o) const {
    return cols == o.cols && rows == o.rows && channels == o.channels && imageCols == o.imageCols &&
           imageRows == o.imageRows && imageSteps == o.imageSteps && rotated == o.rotated && rotation == o.rotation;
  }
};

struct GatherRun {
  int32_t col;
  int32_t count;
  int32_t data;       // first entry in the single or blend arrays
  int32_t anchor[2];  // byte offset of the anchor pixel the run's taps are relative to (per lens in a blend)
  uint8_t kind;       // a GatherTable::Kind
  uint8_t lens;       // kSingle: the lens
};

// A tap: x in the low, y in the high 16 bits, each (whole pixels << 8) |
// fraction relative to the run's anchor.
using GatherTap = uint32_t;


struct GatherTable {
  // kSingleEdge: one lens, but a 4-byte read at the offset would pass the
  // end of the image, so the vector loop leaves these to the scalar one.
  // kSingleStrip, kBlendStrip: a one-channel kSingle or vector-read kBlend
  // run whose blocks of eight taps each lie in a strip of 3 columns by 8
  // rows of its lens images, which the vector loop reads row by row.
  enum Kind : uint8_t { kFill = 0, kSingle = 1, kBlend = 2, kSingleEdge = 3, kSingleStrip = 4, kBlendStrip = 5 };
  GatherKey key;
  std::vector<int32_t> rowRuns;  // rows + 1 entries: runs of row r are [rowRuns[r], rowRuns[r + 1])
  std::vector<GatherRun> runs;
  std::vector<GatherTap> taps;  // single-lens pixels
  // Blend-band pixels, one entry per pixel in each array: the taps of lens 0
  // and lens 1 and lens 0's weight in 1/16384 (lens 1 has the rest).
  std::vector<GatherTap> blendTaps[2];
  std::vector<uint16_t> blendWeights;
  size_t bytes() const {
    return rowRuns.size() * 4 + runs.size() * sizeof(GatherRun) + taps.size() * sizeof(GatherTap) +
           blendWeights.size() * (2 * sizeof(GatherTap) + 2);
  }
};

// What a table is built from: the blender's per-pixel geometry. For output
// pixel (c, r) `locate` gives the lenses' weights (already divided by their
// sum) and normalised source positions; weight 0 means the lens adds nothing.
struct GatherSource {
  struct Pixel {
    float weight[2];
    float u[2], v[2];
  };
  std::function<void(int c, int r, Pixel& out)> locate;
};

// Builds the table for `key` in row bands on the pool.
std::shared_ptr<GatherTable> buildGatherTable(const GatherKey& key, const GatherSource& source, ThreadPool& pool);

// One plane to blend through a table: the two lens images (the same one
// twice for a side-by-side frame), the output, the value of uncovered pixels.
struct GatherJob {
  std::shared_ptr<const GatherTable> table;
  cv::Mat images[2];
  cv::Mat out;
  uint8_t fill = 0;
};

// Blends the jobs (the planes of one frame) in `tasks` tasks, the calling
// thread and tasks - 1 on the pool, through kor::runChunks: each walks its
// own band of chunks of eight rows (of every job of one table together), so
// the lens rows it reads stay in its core's cache from one output row to the
// next, then helps with the others' bands, checking `stop` before every row.
// Returns when all tasks have finished; when the pool refuses an enqueue,
// the tasks already started share the rows.
void runGatherJobs(const std::vector<std::shared_ptr<GatherJob>>& jobs, int tasks, ThreadPool& pool,
                   const std::atomic<int>& stop);

// Runs the scalar loops even where the CPU has AVX2 (for tests).
void useScalarGather(bool on);

// Tables by geometry; U and V of one frame share one.
class GatherCache {
 public:
  std::shared_ptr<GatherTable> find(const GatherKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : tables_) {
      if (t->key == key) return t;
    }
    return nullptr;
  }
  void put(std::shared_ptr<GatherTable> table) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A changed rotation replaces the table of the same plane size.
    for (auto& t : tables_) {
      if (t->key.cols == table->key.cols && t->key.rows == table->key.rows &&
          t->key.channels == table->key.channels) {
        t = std::move(table);
        return;
      }
    }
    tables_.push_back(std::move(table));
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    tables_.clear();
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tables_.size();
  }
  size_t bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& t : tables_) n += t->bytes();
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<GatherTable>> tables_;
};

}  // namespace detail
}  // namespace kor
