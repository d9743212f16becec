// Window search of the segments: template windows of beltA matched over a
// band of beltB, neighbouring windows that agree grouped into candidates.

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "ZidaDuzuvuvaViv/DynamicStitcher/private/ShiftMath.h"
#include "ZidaDuzuvuvaViv/common/ThreadPool.h"

namespace kor {
namespace {

// Seed windows and refined peaks must score strictly above this, while the score read at the
// predicted position in tryWindow may equal it.
constexpr float kScoreThreshold = 0.8f;
// Counts are whole numbers and the test is strict, so a window needs at least six non-zero mask
// pixels to be matched.
constexpr float kTexturedCount = 5.f;
// The full search's runs of consecutive segments, and the threads at most
// that take them.
constexpr int kSearchRuns = 15;
constexpr int kSearchTasks = 8;

using Candidate = DynamicSticher::Candidate;

// Clusters are filled seed first, then rightwards, then leftwards, so each entry carries its
// window index to let the leftmost window be found afterwards.
struct ClusterEntry {
  float score, dx, dy;
  int window;
};

}  // namespace

// The size is that of a template match with a full window in a full band: a 200 pixel wide search
// and a 64 pixel window give 137 columns. The matrices are created one by one because copies of
// one allocated cv::Mat would share its pixels.
void DynamicSticher::makeScoreMatrices(std::vector<cv::Mat>& results) const {
  results.assign(windowCount, cv::Mat());
  for (cv::Mat& m : results) m.create(searchHeight - segmentHeight + 1, searchWidth - windowWidth + 1, CV_32F);
}

// Rebuilds the counts in the order of windowRects, so that textureCounts[s][j] belongs to
// windowRects[s][j]. The matching step compares them with kTexturedCount.
void DynamicSticher::countTexture() {
  textureCounts.assign(segmentCount, {});
  for (int i = 0; i < segmentCount; ++i)
    for (const cv::Rect& window : windowRects[i]) {
      // The window's non-zero mask pixels, counted in place.
      const cv::Mat roi = textureMask(window);
      int count = 0;
      for (int y = 0; y < roi.rows; ++y) {
        const uint8_t* m = roi.ptr<uint8_t>(y);
        // The comparison adds one per set pixel, whatever its mask value.
        for (int x = 0; x < roi.cols; ++x) count += m[x] != 0;
      }
      textureCounts[i].push_back(float(count));
    }
}

void DynamicSticher::searchAllSegments() {
  resetInvalid();
  // Every segment is searched on its own (its windows in its band of
  // beltB, into its own matches and candidates): a run of segments with a
  // matcher and score matrices of its own, on any thread.
  const auto searchRun = [this](int first, int end) {
    myMatchTemplate runMatcher;
    runMatcher.setNeedPrepare(1);
    std::vector<cv::Mat> results;
    makeScoreMatrices(results);
    for (int s = first; s < end; ++s) {
      // A stable segment is not matched again, so this pass leaves its matches and candidates as
      // they are.
      if (stable[s]) continue;
      matchSegmentWindows(s, results, runMatcher);
      collectCandidates(s, results);
      // matchSegmentWindows leaves cropped views in results, and the next segment needs the full
      // matrices to write into. collectCandidates has to read the views before this.
      stitch::restoreFullSize(results);
    }
  };
  if (pool && segmentCount > 1) {
    // There are never more runs than segments, so no run is empty.
    const int runs = std::min(kSearchRuns, segmentCount);
    // Integer bounds give contiguous runs without gaps or overlap: 40 segments in 15 runs start
    // with 0 to 1 and 2 to 4, and end with 37 to 39.
    runChunks(*pool, runs, kSearchTasks,
              [&](int c) { searchRun(c * segmentCount / runs, (c + 1) * segmentCount / runs); });
  } else {
    searchRun(0, segmentCount);
  }
  // Selection compares neighbouring segments, so it has to follow the search of the whole belt.
  selectBestCandidates();
}

// Uses the object's own matcher, as the serial re-search does. The threaded search passes a
// matcher per run instead.
void DynamicSticher::matchSegmentWindows(int s, std::vector<cv::Mat>& results) {
  matchSegmentWindows(s, results, *matcher);
}

// Works in two passes: the usable windows are collected and matched in one matcher call against a
// shared band, then each score matrix is cropped to its window's search area and its peak turned
// into a shift. On return results[j] is a view for matched windows and zeros for the others.
void DynamicSticher::matchSegmentWindows(int s, std::vector<cv::Mat>& results, myMatchTemplate& windowMatcher) {
  const std::vector<cv::Rect>& windows = windowRects[s];
  const int count = int(windows.size());
  auto textured = [&](int j) { return j < int(textureCounts[s].size()) && textureCounts[s][j] > kTexturedCount; };
  auto fits = [&](int j) {
    const cv::Rect& q = searchRects[s][j];
    return q.width >= windows[j].width && q.height >= windows[j].height;
  };

  std::vector<int> taking;
  std::vector<cv::Rect> templates;
  std::vector<cv::Mat> outputs;
  for (int j = 0; j < windowCount; ++j) {
    if (j < count && textured(j) && fits(j)) {
      taking.push_back(j);
      templates.push_back(windows[j]);
      // Copying a cv::Mat header shares its pixels, so scores written through outputs are read
      // back through results[j] below.
      outputs.push_back(results[j]);
    }
  }

  if (!taking.empty()) {
    // The belt is circular along its rows: a band reaching past the last
    // row continues at the first.
    const int top = searchRects[s][0].y;
    cv::Mat band;
    if (top + searchHeight <= beltHeight) {
      // A band that does not wrap is a view into beltB, with no pixels copied.
      band = beltB(cv::Rect(0, top, searchWidth, searchHeight));
    } else {
      band.create(searchHeight, searchWidth, beltB.type());
      // With 1000 belt rows and top at 950, band row 49 comes from belt row 999 and band row 50
      // from row 0.
      for (int r = 0; r < searchHeight; ++r) beltB.row((top + r) % beltHeight).colRange(0, searchWidth).copyTo(band.row(r));
    }
    windowMatcher.run(band, beltA, outputs, templates, cv::TM_CCOEFF_NORMED);
  }

  size_t next = 0;
  for (int j = 0; j < windowCount; ++j) {
    if (next < taking.size() && taking[next] == j) {
      ++next;
      const cv::Rect& r = windows[j];
      const cv::Rect& q = searchRects[s][j];
      // The match covered the full band width, so only placements inside this window's search area
      // are kept. An area 160 wide and a window 64 wide leave 97 columns starting at q.x; the fits
      // test guarantees at least one.
      results[j] = results[j](cv::Rect(q.x, 0, q.width - r.width + 1, q.height - r.height + 1));
      double m = 0;
      cv::Point at;
      cv::minMaxLoc(results[j], nullptr, &m, nullptr, &at);
      const float centreX = float(r.x + windowWidth / 2);
      const float centreY = float(r.y + segmentHeight / 2);
      // The shift is the centre of the best placement minus the centre of the window. For a
      // full-width window at x 100, an area starting at 60 and a peak in column 45, dx is 60 + 45
      // - 100 = 5.
      const float dx = float(r.width / 2 + q.x + at.x) - centreX;
      const float dy = float(r.height / 2 + q.y + at.y) - centreY;
      windowMatches[s][j] = {float(m), dx, dy, centreX, centreY};
    } else {
      // The matrices are reused between segments, so old scores must be wiped. Zeros lie below
      // kScoreThreshold, which makes cluster growth stop at this window.
      results[j].setTo(cv::Scalar::all(0));
      windowMatches[s][j] = WindowMatch();
    }
  }
}

// Takes each well-scoring window as a seed, extends it to neighbours that also match near the
// seed's shift, and stores one candidate per seed. Windows of one group can each act as seed, so
// similar candidates may appear several times. Needs the cropped results of the same segment.
void DynamicSticher::collectCandidates(int s, std::vector<cv::Mat>& results) {
  const std::vector<cv::Rect>& windows = windowRects[s];
  const int count = int(windows.size());
  const int t = int(windowWidth * 0.5);
  auto textured = [&](int j) { return j < int(textureCounts[s].size()) && textureCounts[s][j] > kTexturedCount; };

  // Window a at the seed shift: the best score near the predicted position.
  auto tryWindow = [&](int a, float sx, float sy, ClusterEntry& out) {
    const cv::Rect& r = windows[a];
    const cv::Rect& q = searchRects[s][a];
    const cv::Mat& R = results[a];
    if (R.empty()) return false;
    // Shift zero lies at r.x - q.x in the score matrix: with r.x 100, q.x 60 and a seed shift of 5
    // the predicted column is 45.
    int px = stitch::roundEven(r.x - q.x + sx);
    int py = stitch::roundEven(r.y - q.y + sy);
    // A prediction up to t outside the matrix is pulled to its edge; one farther out ends the
    // growth.
    if (px < -t || px >= R.cols + t || py < -t || py >= R.rows + t) return false;
    px = std::min(std::max(px, 0), R.cols - 1);
    py = std::min(std::max(py, 0), R.rows - 1);
    if (R.at<float>(py, px) < kScoreThreshold) return false;
    // The peak is sought in a box of side t around the prediction, clipped to the matrix. With t
    // 32 and px 45 it spans columns 29 to 60.
    const int x0 = int(px - t * 0.5), y0 = int(py - t * 0.5);
    const int bx = std::max(x0, 0), by = std::max(y0, 0);
    const int bw = std::min(R.cols, x0 + t) - bx, bh = std::min(R.rows, y0 + t) - by;
    if (bw <= 0 || bh <= 0) return false;
    double m2 = 0;
    cv::Point at;
    cv::minMaxLoc(R(cv::Rect(bx, by, bw, bh)), nullptr, &m2, nullptr, &at);
    if (!(m2 > kScoreThreshold)) return false;
    // The seed shift is corrected by the distance from the prediction to the peak, so a peak two
    // columns to the right adds 2 to dx.
    out = {float(m2), sx + float(bx + at.x - px), sy + float(by + at.y - py), a};
    return true;
  };

  for (int i = 0; i < int(windowMatches[s].size()); ++i) {
    const WindowMatch& w = windowMatches[s][i];
    // Written as a negated comparison, so a NaN score is rejected too.
    if (!(w.score > kScoreThreshold) || !textured(i) || i >= count) continue;
    std::vector<ClusterEntry> cluster = {{w.score, w.dx, w.dy, i}};
    ClusterEntry e;
    // Neighbours are tested against the seed's shift, not the last accepted one, so drift cannot
    // build up along the cluster. Growth stops at the first failure, which keeps the windows
    // consecutive.
    for (int j = i + 1; j < count && tryWindow(j, w.dx, w.dy, e); ++j) cluster.push_back(e);
    for (int j = i - 1; j >= 0 && tryWindow(j, w.dx, w.dy, e); --j) cluster.push_back(e);

    Candidate c;
    const int n = int(cluster.size());
    cv::Rect area;
    if (n >= 2) {
      float mdx = 0, mdy = 0, mscore = 0;
      int first = cluster[0].window;
      for (const ClusterEntry& ce : cluster) {
        mdx += ce.dx;
        mdy += ce.dy;
        mscore += ce.score;
        first = std::min(first, ce.window);
      }
      mdx /= n;
      mdy /= n;
      mscore /= n;
      float agreement = 0;
      int pairs = 0;
      for (int k = 0; k < n; ++k)
        for (int l = k + 1; l < n; ++l, ++pairs)
          agreement += stitch::cosine(cluster[k].dx, cluster[k].dy, cluster[l].dx, cluster[l].dy, 0.8f);
      // n is at least 2 here, so there is at least one pair; four windows give six.
      agreement /= pairs;
      const cv::Rect& fw = windows[first];
      const int x0 = std::max(fw.x, 0), y0 = std::max(fw.y, 0);
      const int x1 = std::min(beltWidth, fw.x + n * windowWidth), y1 = std::min(beltHeight, fw.y + segmentHeight);
      area = x1 > x0 && y1 > y0 ? cv::Rect(x0, y0, x1 - x0, y1 - y0) : cv::Rect();
      area = stitch::keepInsideAfterShift(area, mdx, mdy, beltWidth, beltHeight);
      c.dx = mdx;
      c.dy = mdy;
      c.score = mscore;
      // Agreement 1, an area 128 wide on a 640 wide belt and mean score 0.9 give 0.3 + 0.04 + 0.45
      // = 0.79.
      c.quality = 0.3f * agreement + 0.2f * area.width / beltWidth + 0.5f * mscore;
    } else {
      area = stitch::keepInsideAfterShift(windows[i], w.dx, w.dy, beltWidth, beltHeight);
      c.dx = w.dx;
      c.dy = w.dy;
      c.score = w.score;
      // One window has no pairs to compare, so a constant takes the place of the agreement term. A
      // 64 wide area on a 640 wide belt with score 0.9 gives 0.731.
      c.quality = 0.2f * area.width / beltWidth + 0.261f + 0.5f * w.score;
    }
    c.x = area.x;
    c.y = area.y;
    c.width = area.width;
    c.height = area.height;
    candidates[s].push_back(c);
  }
}

// Picks the best candidate per segment, then trims before chaining and again after it, because
// chaining works on the selection. The last trim also leaves segmentShift and runs in step with
// the final selection.
void DynamicSticher::selectBestCandidates() {
  selected.assign(segmentCount, {});
  for (int s = 0; s < segmentCount; ++s) {
    if (candidates[s].empty()) continue;
    std::sort(candidates[s].begin(), candidates[s].end(), stitch::byQuality<Candidate>);
    selected[s].push_back(candidates[s][0]);
  }
  trimShortRuns();
  chainCandidates();
  trimShortRuns();
}

// Removes picks that too few neighbours support, in two steps. Segments in runs of one or two that
// hold two picks first keep the better one, since the mean of two shifts may have split the run;
// the runs are then rebuilt and those still short are cleared.
void DynamicSticher::trimShortRuns() {
  updateSegmentShifts(1);
  findSelectedRuns(float(windowWidth));
  for (const Run& r : runs) {
    if (r.last - r.first + 1 > 2) continue;
    for (int s = r.first; s <= r.last; ++s) {
      std::vector<Candidate>& sel = selected[s];
      if (sel.size() != 2) continue;
      const Candidate keep = sel[0].quality > sel[1].quality ? sel[0] : sel[1];
      sel.assign(1, keep);
    }
  }
  updateSegmentShifts(1);
  findSelectedRuns(float(windowWidth));
  for (const Run& r : runs)
    if (r.last - r.first + 1 <= 2)
      for (int s = r.first; s <= r.last; ++s) selected[s].clear();
  // Covers segments that had no pick to begin with as well as those just cleared.
  for (int s = 0; s < segmentCount; ++s)
    if (selected[s].empty()) invalid[s] = true;
  updateSegmentShifts(1);
  findSelectedRuns(float(windowWidth));
}

// Source 0 averages the tracks, any other value the selected candidates. A segment with neither
// keeps a zero shift, which looks like a real one, so callers must test for emptiness, as the run
// grouping does.
void DynamicSticher::updateSegmentShifts(int source) {
  segmentShift.assign(segmentCount, cv::Point2f(0, 0));
  for (int s = 0; s < segmentCount; ++s) {
    cv::Point2f sum(0, 0);
    int n = 0;
    if (source == 0) {
      for (const TrackRecord& t : tracks[s]) sum += cv::Point2f(t.dx, t.dy), ++n;
    } else {
      for (const Candidate& c : selected[s]) sum += cv::Point2f(c.dx, c.dy), ++n;
    }
    if (n > 0) segmentShift[s] = sum / float(n);
  }
}

namespace {

// Groups consecutive usable segments whose horizontal shift stays within
// `tolerance` of the open run's running mean.
template <typename Usable>
std::vector<DynamicSticher::Run> groupRuns(int count, const std::vector<cv::Point2f>& shift, float tolerance,
                                           Usable usable) {
  std::vector<DynamicSticher::Run> runs;
  bool open = false;
  DynamicSticher::Run run;
  double mx = 0, my = 0;
  auto close = [&] {
    if (!open) return;
    run.dx = float(mx);
    run.dy = float(my);
    runs.push_back(run);
    open = false;
  };
  for (int s = 0; s < count; ++s) {
    if (!usable(s)) {
      close();
      continue;
    }
    // Only the horizontal shift decides. With tolerance 64 and shifts 10, 40 and 100, the mean is
    // 25 after two segments, and 100 is 75 away, so it opens a new run.
    if (open && std::fabs(mx - shift[s].x) < tolerance) {
      // A run has no gaps, so this difference is the number of segments already in the mean.
      const double n = s - run.first;
      run.last = s;
      mx = (shift[s].x + n * mx) / (n + 1);
      my = (shift[s].y + n * my) / (n + 1);
      continue;
    }
    close();
    open = true;
    run.first = run.last = s;
    mx = shift[s].x;
    my = shift[s].y;
  }
  // The last run has no following segment to end it.
  close();
  return runs;
}

}  // namespace

// Expects segmentShift to come from updateSegmentShifts(0). It overwrites the same runs member as
// findSelectedRuns, so results must be used before the next grouping.
void DynamicSticher::findTrackRuns(float tolerance) {
  runs = groupRuns(segmentCount, segmentShift, tolerance,
                   [&](int s) { return !tracks[s].empty() && !invalid[s]; });
}

// The counterpart for selections, to be called after updateSegmentShifts(1).
void DynamicSticher::findSelectedRuns(float tolerance) {
  runs = groupRuns(segmentCount, segmentShift, tolerance, [&](int s) { return !selected[s].empty(); });
}

}  // namespace kor
