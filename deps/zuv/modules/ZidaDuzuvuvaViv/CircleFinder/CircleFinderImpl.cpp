/*
 * Searches queued grey frames for one circle per region and votes over the results. Workers
 * started by the constructor take paths and images from two queues under mutex_; processImage runs
 * one search thread per region and appends the outcome to that region's history. A search scales
 * the region, keeps edges in a ring around its middle that are darker outside than inside, fits
 * circles through random triples of edge points and refines the best. getResult waits until both
 * queues are empty and busy_ is zero, then reduces the histories to one circle per region and
 * clears them.
 */
#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinderImpl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "llog/llog.h"

namespace kor {
namespace {

// Compares squared distances, so no root is needed; innerSq and outerSq are in squared pixels, and
// both limits belong to the ring.
bool inRing(int i, int j, int hc, int hr, float innerSq, float outerSq) {
  const int dx = j - hc, dy = i - hr;
  const float d = static_cast<float>(dx * dx + dy * dy);
  return innerSq <= d && d <= outerSq;
}

// One scanned quadrant of the edge filter and the thinning: rows from
// rowBegin towards rowEnd (inclusive) in steps of rowStep, columns likewise;
// the inward direction is the step direction.
struct Quadrant {
  int rowBegin, rowEnd, rowStep;
  int colBegin, colEnd, colStep;
  bool top, left;
};

// The prefixes o and i mean the outer and inner neighbour, h and v along the row and the column.
// The long tests read up to 14 pixels inward from as far as two pixels before the middle, so a
// side needs at least 26 pixels; find checks kMinWorkingSide before it gets here.
bool passesTest(const cv::Mat& s, int i, int j, const Quadrant& q, EdgeTest test) {
  const int di = q.rowStep, dj = q.colStep;  // inward steps
  const uint8_t oh = s.at<uint8_t>(i, j - dj), ih = s.at<uint8_t>(i, j + dj);
  const uint8_t ov = s.at<uint8_t>(i - di, j), iv = s.at<uint8_t>(i + di, j);
  switch (test) {
    case EdgeTest::kNeighbour:
      return oh < ih && ov < iv;
    case EdgeTest::kLongRun: {
      if (!(ov < iv)) return false;
      // Ten pixels inward along the row and along the column must all be strictly brighter than
      // the outer neighbour in the row.
      for (int k = 1; k <= 10; ++k) {
        if (!(s.at<uint8_t>(i, j + k * dj) > oh) || !(s.at<uint8_t>(i + k * di, j) > oh)) return false;
      }
      return true;
    }
    case EdgeTest::kWideRun: {
      if (!(ov < iv)) return false;
      const bool topLeft = q.top && q.left;
      const bool bottomRight = !q.top && !q.left;
      if (!topLeft && !(oh < ih)) return false;
      const uint8_t refV = oh;
      const uint8_t refH = bottomRight ? ih : oh;
      // Unlike the long run, equal brightness passes here; only a darker pixel within the 14
      // rejects the edge.
      for (int k = 1; k <= 14; ++k) {
        if (s.at<uint8_t>(i, j + k * dj) < refH || s.at<uint8_t>(i + k * di, j) < refV) return false;
      }
      return true;
    }
  }
  return false;
}

// Filters the two upper or the two lower quadrants in place. Both parts share their row limits, so
// parts[0] gives the row for both. The image border and the three middle rows and columns are not
// visited and keep what filterEdges left there: with 100 rows, the halves cover rows 1 to 48 and
// 98 down to 52.
void filterHalf(const cv::Mat& s, const cv::Mat& ring, cv::Mat& edges, EdgeTest test, bool top) {
  const int rs = s.rows, cs = s.cols, hc = cs / 2, hr = rs / 2;
  const Quadrant parts[2] = {
      {top ? 1 : rs - 2, top ? hr - 2 : hr + 2, top ? 1 : -1, 1, hc - 2, 1, top, true},
      {top ? 1 : rs - 2, top ? hr - 2 : hr + 2, top ? 1 : -1, cs - 2, hc + 2, -1, top, false},
  };
  const int rowCount = top ? hr - 2 : rs - 2 - (hr + 2) + 1;
  for (int n = 0; n < rowCount; ++n) {
    const int i = parts[0].rowBegin + n * parts[0].rowStep;
    for (const Quadrant& q : parts) {
      const int colCount = q.left ? hc - 2 : cs - 2 - (hc + 2) + 1;
      for (int m = 0; m < colCount; ++m) {
        const int j = q.colBegin + m * q.colStep;
        uint8_t& e = edges.at<uint8_t>(i, j);
        // The decision reads no other pixel of edges, so the scan order does not matter. The
        // neighbour test comes last because it costs most and needs the interior position.
        const bool keep = ring.at<uint8_t>(i, j) != 0 && e != 0 && s.at<uint8_t>(i, j) > 0 && passesTest(s, i, j, q, test);
        e = keep ? 255 : 0;
      }
    }
  }
}

uint64_t timeSeed() { return static_cast<uint64_t>(std::time(nullptr)); }

}  // namespace

CircleFinderImpl::CircleFinderImpl() {
  // Started in the body, when all members are constructed, because workerLoop uses the mutex and
  // the queues at once.
  for (int i = 0; i < workerCount_.load(); ++i) workers_.emplace_back([this] { workerLoop(); });
}

CircleFinderImpl::~CircleFinderImpl() {
  // Workers look at running_ only after finding both queues empty, so queued work is still done;
  // an idle worker notices after its sleep of 50 ms.
  running_ = false;
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

// Sets the radius band in pixels of the full frame; find scales it later. For type 13 and a width
// of 3840, b is 960 and the band 864 to 979.2. Unlisted types take half the height as b.
void CircleFinderImpl::init(int width, int height, int lensType, int version) {
  lensType_ = lensType & 0xFF;
  version_ = version;
  float b;
  double lo, hi;
  switch (lensType_) {
    case 3: case 15: case 23: case 28:
      b = static_cast<float>(width) * 0.25f; lo = 0.85; hi = 1.05; break;
    case 11:
      b = static_cast<float>(height) * 0.5f; lo = 0.96; hi = 1.06; break;
    case 13: case 17: case 26: case 32:
      b = static_cast<float>(width) * 0.25f; lo = 0.9; hi = 1.02; break;
    default:
      b = static_cast<float>(height) * 0.5f; lo = 0.95; hi = 1.05; break;
  }
  minRadius_ = static_cast<float>(lo * b);
  maxRadius_ = static_cast<float>(hi * b);
}

// Replaces the band set by init, and a later init replaces this one, so call it after init.
void CircleFinderImpl::setRadiusRange(float minimum, float maximum) {
  minRadius_ = minimum;
  maxRadius_ = maximum;
}

// regions_ and the three histories share one index, so they must grow together under the lock.
void CircleFinderImpl::addRoi(float x, float y, float width, float height) {
  std::lock_guard<std::mutex> lock(mutex_);
  regions_.emplace_back(x, y, width, height);
  historyX_.emplace_back();
  historyY_.emplace_back();
  historyRadius_.emplace_back();
}

void CircleFinderImpl::find(const cv::Mat& image) {
  if (image.empty() || image.depth() != CV_8U) return;
  cv::Mat grey;
  switch (image.channels()) {
    // The copy detaches the queue from the caller's pixels, which may change once this call
    // returns.
    case 1: grey = image.clone(); break;
    case 3: cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY); break;
    case 4: cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY); break;
    default: return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  images_.push_back(grey);
}

void CircleFinderImpl::find(const uint8_t* buffer, int width, int height, int pixelFormat) {
  if (buffer == nullptr || width <= 0 || height <= 0) return;
  int type, code;
  switch (pixelFormat) {
    case 1: type = CV_8UC1; code = -1; break;
    case 2: type = CV_8UC3; code = cv::COLOR_RGB2GRAY; break;
    case 3: type = CV_8UC3; code = cv::COLOR_BGR2GRAY; break;
    case 4: type = CV_8UC4; code = cv::COLOR_RGBA2GRAY; break;
    case 5: type = CV_8UC4; code = cv::COLOR_BGRA2GRAY; break;
    default: return;
  }
  // Only a header over the caller's buffer, with rows assumed to follow each other without
  // padding. The clone or conversion below makes the copy that is queued.
  const cv::Mat wrapped(height, width, type, const_cast<uint8_t*>(buffer));
  cv::Mat grey;
  if (code < 0) {
    grey = wrapped.clone();
  } else {
    cv::cvtColor(wrapped, grey, code);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  images_.push_back(grey);
}

void CircleFinderImpl::addImagePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  paths_.push_back(path);
}

void CircleFinderImpl::setRandomSeed(uint64_t seed) {
  // Stored before seeded_ is set, because findCenter reads seed_ as soon as it sees the flag.
  seed_ = seed;
  seeded_ = true;
}

void CircleFinderImpl::workerLoop() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!paths_.empty()) {
      const std::string path = paths_.front();
      paths_.pop_front();
      // Removing the entry and raising busy_ happen under one lock, so getResult cannot see empty
      // queues and a zero count while this entry is still to be searched.
      ++busy_;
      lock.unlock();
      cv::Mat image;
      try {
        image = cv::imread(path, cv::IMREAD_GRAYSCALE);
      } catch (const std::exception&) {
        // A thrown error ends like an unreadable file: an empty image, a log line and no entry in
        // the histories.
        image.release();
      }
      if (image.empty()) {
        LOG(ERROR) << "read " << path << " error";
      } else {
        processImage(image);
      }
      --busy_;
      continue;
    }
    if (!images_.empty()) {
      const cv::Mat image = images_.front();
      images_.pop_front();
      ++busy_;
      lock.unlock();
      processImage(image);
      lock.lock();
      --busy_;
      continue;
    }
    if (!running_) return;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void CircleFinderImpl::processImage(const cv::Mat& image) {
  const size_t n = regions_.size();
  std::vector<CircleResult> results(n);
  std::vector<std::thread> searches;
  searches.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Each thread writes only its own slot of results, so no lock is needed. The captured
    // references stay valid because all threads are joined before this function goes on.
    searches.emplace_back([this, &image, &results, i] { find(image, results[i], static_cast<int>(i)); });
  }
  for (std::thread& t : searches) t.join();
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < n; ++i) {
    historyX_[i].push_back(results[i].x);
    historyY_[i].push_back(results[i].y);
    historyRadius_[i].push_back(results[i].radius);
  }
}

int CircleFinderImpl::getResult(std::vector<float>& centersX, std::vector<float>& centersY,
                                std::vector<float>& radii) {
  try {
    for (;;) {
      // Sleeps before the first check and outside the lock, so workers can take entries and store
      // results meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::lock_guard<std::mutex> lock(mutex_);
      if (images_.empty() && paths_.empty() && busy_ == 0) break;
    }
    centersX.clear();
    centersY.clear();
    radii.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < regions_.size(); ++i) {
      // The three values are voted on separately, so the reported centre and radius can come from
      // different frames.
      const float x = findBestValue(historyX_[i]);
      const float y = findBestValue(historyY_[i]);
      const float r = findBestValue(historyRadius_[i]);
      centersX.push_back(x);
      centersY.push_back(y);
      radii.push_back(r);
      historyX_[i].clear();
      historyY_[i].clear();
      historyRadius_[i].clear();
      LOG(INFO) << "best circle:(" << r << ", " << x << ", " << y << ")";
    }
    return 0;
  } catch (const std::exception&) {
    LOG(ERROR) << "error";
    return -1;
  }
}

// Returns the most frequent value before the first zero, or the middle element if none repeats.
// {98, 100, 98, 0} sorts to 100, 98, 98, 0 and gives 98. {100, 0, 0} has no repeat before the
// zeros and gives its middle element, 0, so one hit among misses is outvoted. Of equally long runs
// the larger value wins, as it comes first.
float CircleFinderImpl::findBestValue(std::vector<float> history) {
  try {
    if (history.empty()) return 0.0f;
    std::sort(history.begin(), history.end(), std::greater<float>());
    float best = history[0];
    int bestCount = 1, run = 1;
    size_t k = 1;
    for (; k < history.size(); ++k) {
      if (history[k] == 0.0f) break;
      if (history[k] == history[k - 1]) {
        ++run;
      } else {
        if (run > bestCount) {
          best = history[k - 1];
          bestCount = run;
        }
        run = 1;
      }
    }
    // The last run is ended by a zero or the end of the list, not by a different value, so it is
    // compared here; k - 1 is its last element.
    if (run > bestCount) {
      best = history[k - 1];
      bestCount = run;
    }
    if (bestCount == 1) return history[(history.size() - 1) / 2];
    return best;
  } catch (const std::exception&) {
    LOG(ERROR) << "error";
    return 0.0f;
  }
}

// The ring limits are factors on the squared half side: 0.85 and 1.7 with a half side of 100 mean
// distances of about 92 to 130 pixels. The last two numbers widen or shift the radius band from
// init.
RingBand CircleFinderImpl::ringBandFor(int lensType, bool wider, float regionX) {
  switch (lensType & 0xFF) {
    case 3:
      return {true, 0.4f, 1.0f, 2.8, 4.0};
    case 15:
    case 23:
      return wider ? RingBand{false, 0.5f, 1.2f, 0.8, 1.2} : RingBand{true, 0.3f, 0.6f, 1.2, 2.8};
    case 28:
      if (!wider) return {true, 0.3f, 0.6f, 1.2, 2.8};
      // In a wide frame the region's left edge selects the band: from 0.4 of the width on, larger
      // radii are searched than to the left of it.
      return regionX >= 0.4f ? RingBand{false, 0.5f, 1.2f, 0.8, 1.2} : RingBand{false, 0.3f, 0.8f, 0.5, 0.9};
    case 13:
    case 17:
    case 26:
      return {true, 0.85f, 1.6f, 1.0, 1.0};
    default:
      return {true, 0.85f, 1.7f, 1.0, 1.0};
  }
}

EdgeTest CircleFinderImpl::edgeTestFor(int lensType) {
  switch (lensType & 0xFF) {
    case 15: return EdgeTest::kLongRun;
    case 28: return EdgeTest::kWideRun;
    default: return EdgeTest::kNeighbour;
  }
}

// Works in place. The gain aims at 300, not 255, so the brightest part saturates: with values from
// 20 to 120 the gain is 3, 100 becomes 240 and 110 becomes 255.
void CircleFinderImpl::stretchContrast(cv::Mat& image) {
  double lo = 0, hi = 0;
  cv::minMaxLoc(image, &lo, &hi);
  cv::subtract(image, cv::Scalar(static_cast<int>(lo)), image);
  // A flat image has no contrast to stretch (and would divide by zero).
  if (hi > lo) image.convertTo(image, CV_8U, 300.0 / (hi - lo));
}

// Otsu's method over the masked pixels, maximising the variance between the two classes. With half
// the pixels at 10 and half at 200, total is 105 and t = 10 gives 47.5 * 47.5 / 0.25 = 9025.
// Levels up to 199 tie with it, and the strict comparison keeps the first, 10.
int CircleFinderImpl::otsuThreshold(const cv::Mat& image, const cv::Mat& mask) {
  double histogram[256] = {0};
  double count = 0;
  for (int i = 0; i < image.rows; ++i) {
    const uint8_t* p = image.ptr<uint8_t>(i);
    const uint8_t* m = mask.ptr<uint8_t>(i);
    for (int j = 0; j < image.cols; ++j) {
      if (m[j] != 0) {
        histogram[p[j]] += 1;
        count += 1;
      }
    }
  }
  // An empty mask would make the division below 0 / 0.
  if (count == 0) return 0;
  float total = 0;
  for (int t = 0; t < 256; ++t) {
    histogram[t] /= count;
    total += static_cast<float>(t * histogram[t]);
  }
  float omega = 0, mu = 0, best = 0;
  int threshold = 0;
  for (int t = 0; t < 256; ++t) {
    omega += static_cast<float>(histogram[t]);
    mu += static_cast<float>(t * histogram[t]);
    const float d = omega * total - mu;
    const float measure = d * d / ((1.0f - omega) * omega);
    if (measure > best) {  // a NaN never wins
      best = measure;
      threshold = t;
    }
  }
  return threshold;
}

void CircleFinderImpl::filterEdges(const cv::Mat& scaled, const cv::Mat& ring, cv::Mat& edges, EdgeTest test) {
  cv::multiply(edges, ring, edges);  // saturates: 255 * 255 -> 255
  // The halves write separate rows and only read scaled and ring, so they need no lock. The join
  // must come before the return, since the thread works on references to this call's arguments.
  std::thread top([&] { filterHalf(scaled, ring, edges, test, true); });
  filterHalf(scaled, ring, edges, test, false);
  top.join();
}

// Clears an edge pixel if another lies 3 to 11 pixels further inward, so the innermost of several
// parallel edges stays. Offsets 1 and 2 are left out so that touching pixels of one edge do not
// erase each other.
void CircleFinderImpl::thinInnerEdges(cv::Mat& edges) {
  const int rs = edges.rows, cs = edges.cols, hc = cs / 2, hr = rs / 2;
  auto set = [&](int i, int j) { return edges.at<uint8_t>(i, j) != 0; };
  // Row pass, then column pass, so the result does not depend on timing.
  for (int i = 1; i <= rs - 2; ++i) {
    // The scan must run inward. With edges at columns 10, 18 and 26, 10 falls to 18, then 18 to
    // 26, and 26 stays; scanned outward, 18 would go first and 10 would survive.
    for (int j = 1; j <= hc - 2; ++j) {
      if (!set(i, j)) continue;
      for (int k = 3; k <= 11; ++k) {
        if (set(i, j + k)) { edges.at<uint8_t>(i, j) = 0; break; }
      }
    }
    for (int j = cs - 2; j >= hc + 2; --j) {
      if (!set(i, j)) continue;
      for (int k = 3; k <= 11; ++k) {
        if (set(i, j - k)) { edges.at<uint8_t>(i, j) = 0; break; }
      }
    }
  }
  for (int j = 1; j <= cs - 1; ++j) {
    for (int i = 1; i <= hr - 2; ++i) {
      if (!set(i, j)) continue;
      for (int k = 3; k <= 11; ++k) {
        if (set(i + k, j)) { edges.at<uint8_t>(i, j) = 0; break; }
      }
    }
    for (int i = rs - 2; i >= hr + 2; --i) {
      if (!set(i, j)) continue;
      for (int k = 3; k <= 11; ++k) {
        if (set(i - k, j)) { edges.at<uint8_t>(i, j) = 0; break; }
      }
    }
  }
}

// Subtracting the circle equations in pairs leaves two linear equations for the centre, solved by
// determinants. (0,0), (2,0), (2,2) give d = -16, centre (1,1) and radius sqrt(2). Points on one
// line or coinciding give d = 0; then false is returned and the outputs stay unwritten.
bool CircleFinderImpl::circleThrough(const cv::Point2f& p1, const cv::Point2f& p2, const cv::Point2f& p3,
                                     float& centerX, float& centerY, float& radius) {
  const float a1 = 2 * (p2.x - p1.x), b1 = 2 * (p2.y - p1.y);
  const float c1 = p2.x * p2.x + p2.y * p2.y - p1.x * p1.x - p1.y * p1.y;
  const float a2 = 2 * (p3.x - p2.x), b2 = 2 * (p3.y - p2.y);
  const float c2 = p3.x * p3.x + p3.y * p3.y - p2.x * p2.x - p2.y * p2.y;
  const float d = a2 * b1 - b2 * a1;
  if (d == 0.0f) return false;
  centerX = (c2 * b1 - b2 * c1) / d;
  centerY = (a2 * c1 - c2 * a1) / d;
  const float dx = centerX - p1.x, dy = centerY - p1.y;
  radius = std::sqrt(dx * dx + dy * dy);
  return true;
}

// Random sampling: each round lays a circle through three points and counts the points near it.
// Sizes and radii are in pixels of the scaled region. All outputs remain zero if no circle gathers
// enough points.
void CircleFinderImpl::findCenter(const std::vector<cv::Point2f>& points, int cols, int rows, float minRadius,
                                  float maxRadius, float& centerX, float& centerY, float& radius) const {
  centerX = centerY = radius = 0.0f;
  const int n = static_cast<int>(points.size());
  if (n < 3) return;
  const int hc = cols / 2, hr = rows / 2;
  const int windowX = cols / 6, windowY = rows / 6;
  const int iterations = std::max(2 * n, 2000);
  // The clock seed changes once a second, so searches started within the same second draw from the
  // same sequence.
  std::mt19937_64 random(seeded_ ? seed_.load() : timeSeed());
  std::uniform_int_distribution<int> pick(0, n - 1);
  int bestCount = 0, bestX = 0, bestY = 0, bestR = 0;
  for (int it = 0; it < iterations; ++it) {
    int i1, i2, i3;
    // Ends because at least three points exist; a repeated index would give coinciding points and
    // no circle.
    do {
      i1 = pick(random);
      i2 = pick(random);
      i3 = pick(random);
    } while (i1 == i2 || i2 == i3 || i1 == i3);
    float fx, fy, fr;
    if (!circleThrough(points[i1], points[i2], points[i3], fx, fy, fr)) continue;
    // Must precede the conversion to int, which is undefined for infinite or NaN values.
    if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(fr)) continue;
    const int cx = static_cast<int>(fx + 0.5f), cy = static_cast<int>(fy + 0.5f), r = static_cast<int>(fr + 0.5f);
    int count = 0;
    // Tested before the costly count. The centre has to lie within a sixth of the size from the
    // middle: less than 100 pixels away for 600 columns.
    if (minRadius <= r && r <= maxRadius && std::abs(cx - hc) < windowX && std::abs(cy - hr) < windowY) {
      for (const cv::Point2f& p : points) {
        const float dx = p.x - cx, dy = p.y - cy;
        if (std::fabs(std::sqrt(dx * dx + dy * dy) - static_cast<float>(r)) <= 2.0f) ++count;
      }
    }
    if (count > bestCount) {
      bestCount = count;
      bestX = cx;
      bestY = cy;
      bestR = r;
      // A circle shared by more than 70 % of the points is good enough to stop early.
      if (bestCount > 0.7 * n) break;
    }
  }
  const double factor = strictCircle_ ? 1.2 : 0.5;
  // Larger circles need more support: a radius of 200 takes more than 240 points when strict, else
  // more than 100.
  if (bestCount > 8 && bestCount > bestR * factor) {
    centerX = static_cast<float>(bestX);
    centerY = static_cast<float>(bestY);
    radius = static_cast<float>(bestR);
  }
}

// Five Gauss-Newton steps on the distances between points and circle, with outliers weighted down.
// This recovers the fraction of a pixel that findCenter rounds away.
void CircleFinderImpl::refineCircle(const std::vector<cv::Point2f>& points, float& centerX, float& centerY,
                                    float& radius) {
  const int n = static_cast<int>(points.size());
  if (n < 3) return;
  double r = radius, cx = centerX, cy = centerY;
  std::vector<double> e(n), absE(n);
  std::vector<cv::Vec3d> rows(n);
  for (int step = 0; step < 5; ++step) {
    for (int i = 0; i < n; ++i) {
      const double dx = points[i].x - cx, dy = points[i].y - cy;
      const double d = std::sqrt(dx * dx + dy * dy);
      e[i] = d - r;
      // Derivatives of e[i] by radius, centre x and centre y; delta below follows the same order.
      rows[i] = cv::Vec3d(-1.0, (cx - points[i].x) / d, (cy - points[i].y) / d);
      absE[i] = std::fabs(e[i]);
    }
    std::vector<double> sorted = absE;
    std::sort(sorted.begin(), sorted.end());
    const double m = sorted[static_cast<size_t>(n * 0.5)];
    const double q = sorted[static_cast<size_t>(n * 0.95)];
    // The median error, held between 1 and 3 pixels, is the limit up to which points count fully.
    const double c = std::min(3.0, std::max(1.0, m));
    // The small diagonal keeps the matrix invertible when the points barely fix the circle.
    cv::Matx33d jtj = cv::Matx33d::eye() * 1e-6;
    cv::Vec3d jte(0, 0, 0);
    for (int i = 0; i < n; ++i) {
      double w = 1.0;
      // The largest errors, about 5 % of the points, are dropped. Between c and q the weight falls
      // off: with c = 1, an error of 4 gets 1/4. It multiplies both row and residual, so it enters
      // the sums squared.
      if (absE[i] > q) {
        w = 0.0;
      } else if (absE[i] > c) {
        w = 1.0 / (absE[i] - c + 1.0);
      }
      const cv::Vec3d row = rows[i] * w;
      const double ei = e[i] * w;
      jtj += row * row.t();
      jte += row * ei;
    }
    const cv::Vec3d delta = -(jtj.inv(cv::DECOMP_LU) * jte);
    r += delta[0];
    cx += delta[1];
    cy += delta[2];
  }
  radius = static_cast<float>(r);
  centerX = static_cast<float>(cx);
  centerY = static_cast<float>(cy);
}

// Searches one region of one frame and reports in frame pixels. Exceptions end here, because one
// leaving the search thread would terminate the program.
void CircleFinderImpl::find(const cv::Mat& frame, CircleResult& result, int region) {
  bool searching = false;
  try {
    cv::Mat image = frame.clone();
    if (mode_ == 1) {
      cv::Mat padded = cv::Mat::zeros(image.rows * 2, image.cols, image.type());
      image.copyTo(padded.rowRange(image.rows, image.rows * 2));
      image = padded;
    }
    // The fractions apply to the padded image in mode 1, so a region of full height includes the
    // black rows.
    const cv::Vec4f roi = regions_[region];
    const int x0 = static_cast<int>(static_cast<float>(image.cols) * roi[0]);
    const int y0 = static_cast<int>(static_cast<float>(image.rows) * roi[1]);
    const int w = static_cast<int>(static_cast<float>(image.cols) * roi[2]);
    const int h = static_cast<int>(static_cast<float>(image.rows) * roi[3]);
    // The longer side of the region becomes processingSize_; minRadius_ and maxRadius_ are
    // multiplied by the same s before the search.
    const float s = static_cast<float>(processingSize_) / static_cast<float>(std::max(w, h));
    const cv::Size scaledSize(static_cast<int>(std::lround(w * s)), static_cast<int>(std::lround(h * s)));
    cv::Mat scaled;
    cv::resize(image(cv::Rect(x0, y0, w, h)), scaled, scaledSize, 0, 0, cv::INTER_LINEAR);
    const int cs = scaled.cols, rs = scaled.rows, hc = cs / 2, hr = rs / 2;

    float cx = 0, cy = 0, radius = 0;
    if (cs >= kMinWorkingSide && rs >= kMinWorkingSide) {
      stretchContrast(scaled);
      // Taken after padding: in mode 1 a 3840 x 1920 frame has become 3840 x 3840 and does not
      // count as wider.
      const bool wider = image.cols > image.rows;
      const RingBand band = ringBandFor(lensType_, wider, roi[0]);
      const float g = static_cast<float>(band.largerSide ? std::max(hc, hr) : std::min(hc, hr));
      const float innerSq = band.inner * g * g, outerSq = band.outer * g * g;
      cv::Mat ring(rs, cs, CV_8U);
      for (int i = 0; i < rs; ++i) {
        uint8_t* p = ring.ptr<uint8_t>(i);
        for (int j = 0; j < cs; ++j) p[j] = inRing(i, j, hc, hr, innerSq, outerSq) ? 255 : 0;
      }
      const float minR = static_cast<float>(minRadius_ * band.minFactor);
      const float maxR = static_cast<float>(maxRadius_ * band.maxFactor);

      // The threshold comes from the ring alone, so the picture content further inside does not
      // shift it.
      const int t = otsuThreshold(scaled, ring);
      cv::Mat edges;
      cv::Canny(scaled, edges, 0.9 * t, t, 3, false);
      const EdgeTest test = edgeTestFor(lensType_);
      filterEdges(scaled, ring, edges, test);
      if (test != EdgeTest::kNeighbour) thinInnerEdges(edges);

      std::vector<cv::Point2f> points;
      points.reserve(2000);
      for (int i = 0; i < rs; ++i) {
        const uint8_t* e = edges.ptr<uint8_t>(i);
        const uint8_t* m = ring.ptr<uint8_t>(i);
        for (int j = 0; j < cs; ++j) {
          if (e[j] != 0 && m[j] != 0) points.emplace_back(static_cast<float>(j), static_cast<float>(i));
        }
      }
      if (points.size() >= 6) {
        searching = true;
        findCenter(points, cs, rs, minR * s, maxR * s, cx, cy, radius);
        if (radius > 0) refineCircle(points, cx, cy, radius);
        searching = false;
      }
    }
    // Written as a negation so that a NaN radius is caught too. The offsets below are still added,
    // so only a radius of 0 tells that no circle was found.
    if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(cx) || !std::isfinite(cy)) {
      cx = cy = radius = 0;
    }
    // Removes the padding: in a region of full height the black rows make up the upper half of the
    // scaled image, hr rows.
    if (mode_ == 1) cy -= static_cast<float>(hr);
    // Back to frame pixels: with s = 0.5 and x0 = 1920, a scaled cx of 240 becomes 2400.
    result.x = cx / s + static_cast<float>(x0);
    result.y = cy / s + static_cast<float>(y0);
    result.radius = radius / s;
    const int type = lensType_;
    // For these two types the radius is reduced by 0.5 %, from 1000 to 995 for example.
    if (type == 15 || type == 28) result.radius = static_cast<float>(result.radius * 0.995);
    LOG(INFO) << "circle:(" << result.radius << ", " << result.x << ", " << result.y << ")";
  } catch (const std::exception&) {
    LOG(ERROR) << "error";
    // A failed search reports no circle.
    if (searching) result = CircleResult();
  }
}

}  // namespace kor
