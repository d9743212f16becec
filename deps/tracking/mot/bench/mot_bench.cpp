// mot_bench: the final filtering and merging of track fragments over an
// hour of millisecond stamps (200 sequences of 10 s to 5 min at 30 fps),
// beside a distance that steps through every integer between the stamps,
// on the same input cut to its first minute.
//
//   build/deps/tracking/mot/mot_bench [sequences [seed]]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "detection/panorama_boxes.h"
#include "mot/spherical_tracker.h"
#include "mot/track_sequence.h"

namespace {

// Pixels. W is also the period the x drift is taken modulo and the width that the IoU and the
// merger get.
constexpr int W = 2000, H = 1000;

// All draws come from one generator in a fixed order, so a seed repeats its input with the same
// standard library. Adding or moving a draw changes all that follows it.
std::vector<bva::TrackSequencePtr> MakeSequences(int count, unsigned seed) {
  std::mt19937 random(seed);
  // The latest start is 3300 s, so that even a 300 s sequence ends within the hour.
  std::uniform_real_distribution<double> seconds(10, 300), start(0, 3600 - 300), place(0, W), drift(-2, 2);
  const auto direction = bva::panoramaBoxToDirection(W, H);
  std::vector<bva::TrackSequencePtr> out;
  for (int i = 0; i < count; ++i) {
    const int frames = static_cast<int>(seconds(random) * 30);
    const double first = start(random) * 1000;
    double x = place(random), y = 300 + place(random) / 5;
    // dy is at most 0.5 either way, so y swings no more than half a pixel round its start between
    // 300 and 700, and the 60-pixel box stays inside the height.
    const double dx = drift(random), dy = drift(random) / 4;
    std::vector<int64_t> stamps;
    std::vector<cv::Rect2d> boxes;
    for (int f = 0; f < frames; ++f) {
      // Each stamp is rounded from the exact time, not added to the last one, so no error builds
      // up: from 0 they run 0, 33, 67, 100.
      stamps.push_back(static_cast<int64_t>(std::llround(first + f * 1000.0 / 30)));
      boxes.emplace_back(std::fmod(x + dx * f + W, W), y + dy * std::sin(f * 0.01), 40, 60);
    }
    out.push_back(std::make_shared<bva::TrackSequence>(i, std::move(stamps), std::move(boxes), direction,
                                                       std::vector<bva::TrackSequencePtr>{}));
  }
  return out;
}

// The same sequences cut to the stamps below `end`; those left empty are dropped.
std::vector<bva::TrackSequencePtr> Cut(const std::vector<bva::TrackSequencePtr>& all, int64_t end) {
  // New sequences are built, so those in `all` stay whole. The loop stops at the first stamp at or
  // past `end`, which relies on ascending stamps.
  std::vector<bva::TrackSequencePtr> out;
  for (const auto& s : all) {
    std::vector<int64_t> stamps;
    std::vector<cv::Rect2d> boxes;
    for (size_t i = 0; i < s->timestamps.size() && s->timestamps[i] < end; ++i) {
      stamps.push_back(s->timestamps[i]);
      boxes.push_back(s->boxes[i]);
    }
    if (!stamps.empty()) {
      out.push_back(std::make_shared<bva::TrackSequence>(s->id, std::move(stamps), std::move(boxes), s->boxToDirection,
                                                         std::vector<bva::TrackSequencePtr>{}));
    }
  }
  return out;
}

// 1 - mean IoU and the largest angle over the common stamps, visiting every
// integer from the first stamp to the last.
void PerIntegerIouDistance(const bva::TrackSequencePtr& a, const bva::TrackSequencePtr& b, double& first,
                           double& second) {
  // Taken once, before the loop, and indexed like the stamps and boxes. Both sequences must hold
  // at least one stamp for front() and back().
  const auto da = a->directions(), db = b->directions();
  const int64_t s = std::min(a->timestamps.front(), b->timestamps.front());
  const int64_t e = std::max(a->timestamps.back(), b->timestamps.back());
  // At the top of each step j and k stand on the first stamp not below t, or on the last stamp
  // once a sequence has run out. With stamps 0 and 33, j moves to 1 after t = 0 and waits there
  // until t = 33.
  size_t j = 0, k = 0;
  double ious = 0, largest = 0;
  int count = 0;
  for (int64_t t = s; t <= e; ++t) {
    if (a->timestamps[j] == t && b->timestamps[k] == t) {
      const double d = da[j].dot(db[k]);
      // Rounding can push the dot product past 1 or -1, where acos gives NaN, so the ends are set
      // by hand. The angle is in half turns: a right angle is 0.5.
      largest = std::max(largest, d >= 1 ? 0 : d <= -1 ? 1 : std::acos(d) / M_PI);
      ious += bva::panoramaIoU(a->boxes[j], b->boxes[k], W);
      ++count;
    }
    while (a->timestamps[j] < t + 1 && j + 1 < a->timestamps.size()) ++j;
    while (b->timestamps[k] < t + 1 && k + 1 < b->timestamps.size()) ++k;
  }
  // Without a common stamp both distances are infinite, beyond any finite limit, and the division
  // by zero is avoided.
  first = count < 1 ? INFINITY : 1 - ious / count;
  second = count < 1 ? INFINITY : largest;
}

// Runs f once and returns the elapsed seconds; the steady clock is not moved by changes of the
// system time.
template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi turns text that is no number into 0, so a bad count ends at the usage line; a bad seed
  // just becomes 0.
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
  if (count < 1) {
    std::fprintf(stderr, "usage: mot_bench [sequences [seed]]\n");
    return 2;
  }
  const auto all = MakeSequences(count, seed);
  const bva::SequenceMerger merger(W, bva::panoramaBoxToDirection(W, H));
  std::vector<bva::TrackSequencePtr> merged;
  const double hour = Seconds([&] { merger.VorTra_MOT(all, merged, bva::VorTraMOTParams()); });
  std::printf("VorTra_MOT, %d sequences over an hour of ms stamps: %.3f s (%zu merged sequences)\n", count, hour,
              merged.size());

  // The per-integer walk takes a step per millisecond of a pair's joint span: up to 60,000 here,
  // but up to 3.6 million over the hour.
  const auto minute = Cut(all, 60 * 1000);
  // Each pass gets its own list of pointers, so changes to one list do not reach the other; the
  // sequences themselves are shared. The limits must stay equal for the times to compare.
  std::vector<bva::TrackSequencePtr> a = minute, b = minute;
  const double walk = Seconds([&] { merger.mergeTracks(a, merger.iouDistance(), 0.4, 0.95); });
  const double perInteger = Seconds([&] { merger.mergeTracks(b, PerIntegerIouDistance, 0.4, 0.95); });
  std::printf("first merge pass, the first minute (%zu sequences): entry walk %.4f s, per-integer walk %.4f s\n",
              minute.size(), walk, perInteger);
  return 0;
}
