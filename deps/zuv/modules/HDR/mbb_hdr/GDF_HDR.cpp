/*
 * Fuses three exposures of one scene into one picture, working out the weights at quarter size
 * before the full frames are blended. Members carry the state between steps: the quarter images
 * give ghost regions and weights, the weights mix the gradients of the exposures, and a Poisson
 * solve turns the mixed gradients into a luminance that guides the final blend. Later steps read
 * what earlier ones left in the members, so their order matters. Images and weights stay in input
 * order, while brightness order is kept as a list of indices. With deghosting on, larger moving
 * areas take their weight from a single exposure.
 */
#include "HDR/mbb_hdr/GDF_HDR.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "HDR/mbb_hdr/mbb_hdr.h"
#include "fusion/MLP.h"
#include "llog/llog.h"

namespace zuv {
namespace {

// Indices sorted ascending by value with the exchange sort of the fusions:
// equal values never swap, later smaller ones do.
std::vector<int> exchangeOrder(std::vector<double> values) {
  // Means {120, 40, 80} give {1, 2, 0}, darkest first. The sort is not stable: {2, 2, 1} gives {2,
  // 1, 0}, where a stable sort would give {2, 0, 1}, so swapping in a library sort can change the
  // result on ties.
  std::vector<int> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  for (size_t j = 0; j < values.size(); ++j) {
    for (size_t k = j + 1; k < values.size(); ++k) {
      if (values[j] > values[k]) {
        std::swap(values[j], values[k]);
        std::swap(order[j], order[k]);
      }
    }
  }
  return order;
}

int findRoot(std::vector<int>& parent, int x) {
  while (parent[x] != x) {
    // Each step also links x to its grandparent, which shortens the chain for later searches. A
    // root is a label that is its own parent.
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

GDF_HDR::GDF_HDR() = default;
GDF_HDR::~GDF_HDR() = default;

// Returns 0 after a fusion and -1 for input it refuses, in which case output is not touched.
// Results stay in members, so one object must not run on two threads at once.
int GDF_HDR::run(const std::vector<cv::Mat>& exposures, cv::Mat& output) {
  bool fit = exposures.size() == 3;
  for (size_t i = 0; fit && i < exposures.size(); ++i) {
    const cv::Mat& m = exposures[i];
    fit = m.type() == CV_8UC3 && m.isContinuous() && m.size() == exposures[0].size();
  }
  if (!fit) {
    LOG(ERROR) << "gradient-domain fusion: needs three continuous 8-bit three-channel exposures of one size";
    return -1;
  }
  const int width = exposures[0].cols, height = exposures[0].rows;
  // This is the same rounding as in makeQuarterImages and has to stay so, or a frame could pass
  // here and get a quarter image without rows. A 1920 x 1080 frame gives 270.
  const int quarterHeight = int(float(height) * float(width / 4) / float(width) + 0.5f);
  if (width < 16 || quarterHeight < 1) {
    LOG(ERROR) << "gradient-domain fusion: " << width << " x " << height << " is too small";
    return -1;
  }
  orderByBrightness(exposures);
  makeQuarterImages(exposures);
  if (deghost) detectGhostRegions();
  computeWeights();
  normalizeWeights();
  // Runs after normalizing, because it writes weights of 1 and 0 that already sum to 1, and before
  // smoothing, which softens the hard edges it leaves.
  if (deghost) resolveGhostRegions();
  smoothWeights(9);
  fuseLuminance();
  rescaleThreeExposureWeights(greys[0], greys[1], greys[2], luminance, blendScale, blendOffset, weights[0],
                              weights[1], weights[2]);
  blendThreeExposures(exposures[0], exposures[1], exposures[2], weights[0], weights[1], weights[2], blendScale,
                      blendOffset, output);
  return 0;
}

void GDF_HDR::orderByBrightness(const std::vector<cv::Mat>& exposures) {
  std::vector<double> means;
  for (const cv::Mat& m : exposures) {
    cv::Mat thumb;
    cv::resize(m, thumb, cv::Size(200, 200), 0, 0, cv::INTER_NEAREST);
    // Only channel 0, blue in BGR order, decides the brightness rank.
    means.push_back(cv::mean(thumb)[0]);
  }
  order = exchangeOrder(means);
}

void GDF_HDR::makeQuarterImages(const std::vector<cv::Mat>& exposures) {
  const int width = exposures[0].cols, height = exposures[0].rows;
  const int w4 = width / 4, h4 = int(float(height) * float(w4) / float(width) + 0.5f);
  quarterImages.resize(exposures.size());
  for (size_t i = 0; i < exposures.size(); ++i) {
    cv::resize(exposures[i], quarterImages[i], cv::Size(w4, h4), 0, 0, cv::INTER_AREA);
  }
}

void GDF_HDR::detectGhostRegions() {
  std::vector<double> means;
  for (const cv::Mat& q : quarterImages) means.push_back(cv::mean(q)[0]);
  // The ranking is done afresh on the quarter images, whose means can differ from those of the
  // nearest-neighbour thumbnails behind the member order.
  const std::vector<int> local = exchangeOrder(means);
  const cv::Mat& dark = quarterImages[local[0]];
  const cv::Mat& middle = quarterImages[local[1]];
  const cv::Mat& bright = quarterImages[local[2]];
  cv::Mat a = motionMask(dark, middle), b = motionMask(middle, bright);
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  // A 5 x 5 element widens each detected area by two pixels on every side, so the rim of a moving
  // object is covered too.
  cv::dilate(a, a, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::dilate(b, b, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::Mat u = a.clone();
  // The second mask is merged only inside the outermost rows and columns; there u keeps just the
  // values of the first mask.
  for (int y = 1; y + 1 < u.rows; ++y) {
    const uchar* pb = b.ptr<uchar>(y);
    uchar* pu = u.ptr<uchar>(y);
    for (int x = 1; x + 1 < u.cols; ++x) {
      if (pb[x]) pu[x] = pb[x];
    }
  }
  cv::Mat labels;
  const int highest = labelComponents(u, labels);
  ghostRegions = collectRegions(labels, highest);
}

cv::Mat GDF_HDR::motionMask(const cv::Mat& darker, const cv::Mat& brighter) {
  // matchHistogram overwrites its image, and the unmatched darker exposure is still needed for the
  // grey test below.
  cv::Mat matched = darker.clone();
  matchHistogram(brighter, matched);
  cv::Mat greyBright, greyMatched, greyDark, mask;
  cv::cvtColor(brighter, greyBright, cv::COLOR_BGR2GRAY);
  cv::cvtColor(matched, greyMatched, cv::COLOR_BGR2GRAY);
  cv::cvtColor(darker, greyDark, cv::COLOR_BGR2GRAY);
  cv::absdiff(greyBright, greyMatched, mask);
  for (int y = 0; y < mask.rows; ++y) {
    uchar* m = mask.ptr<uchar>(y);
    const uchar* g = greyDark.ptr<uchar>(y);
    for (int x = 0; x < mask.cols; ++x) {
      // Nearly black in the darker exposure: too little signal to compare.
      if (m[x] < 10 || g[x] < 10) {
        m[x] = 0;
      } else if (m[x] < 20) {
        // Differences from 10 to 19 are stretched to 0 to 18 (15 becomes 10), so the mask rises
        // from 0 without a jump and meets the unchanged values at 20.
        m[x] = uchar(2 * m[x] - 20);
      }
    }
  }
  cv::blur(mask, mask, cv::Size(11, 11), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  // The blur averages 121 pixels, so lone differences vanish: one pixel of 255 leaves about 2.
  // Twenty pixels of 60 average 9.9, round to 10 and pass.
  cv::threshold(mask, mask, 9, 255, cv::THRESH_BINARY);
  return mask;
}

void GDF_HDR::matchHistogram(const cv::Mat& reference, cv::Mat& image) {
  const int W = image.cols, H = image.rows;
  // Sampling a grid keeps the count cheap: for W = 480 and H = 270, s is 120, so every 4th column
  // and every 2nd row is read. Both images are read at the same positions and must have the same
  // size.
  const int s = std::max(1, std::min(W / 4, 800));
  const int cs = std::max(W / s, 1), rs = std::max(H / s, 1);
  long long R[256] = {}, I[256] = {};
  for (int y = 0; y < H; y += rs) {
    const cv::Vec3b* r = reference.ptr<cv::Vec3b>(y);
    const cv::Vec3b* p = image.ptr<cv::Vec3b>(y);
    for (int x = 0; x < W; x += cs) {
      for (int c = 0; c < 3; ++c) {
        ++R[r[x][c]];
        ++I[p[x][c]];
      }
    }
  }
  for (int i = 1; i < 256; ++i) {
    R[i] += R[i - 1];
    I[i] += I[i - 1];
  }
  uchar map[256];
  int g = 0;
  for (int v = 0; v < 256; ++v) {
    // Value v maps to the first level whose cumulative count in the reference reaches that of v.
    // If I[v] is 300, R[40] is 280 and R[41] is 310, v becomes 41. Counts never fall as v grows,
    // so the search can resume at g.
    int j = g;
    while (j < 256 && R[j] < I[v]) ++j;
    if (j < 256) {
      map[v] = uchar(j);
      g = j;
    } else {
      map[v] = 0;
    }
  }
  cv::LUT(image, cv::Mat(1, 256, CV_8U, map), image);
}

int GDF_HDR::labelComponents(const cv::Mat& mask, cv::Mat& labels) {
  CV_Assert(mask.type() == CV_8UC1);
  labels = cv::Mat::zeros(mask.size(), CV_32S);
  labels.setTo(1, mask != 0);
  // Union-find over provisional labels 2, 3, ...; every merge joins roots.
  std::vector<int> parent = {0, 1};
  for (int y = 1; y + 1 < mask.rows; ++y) {
    int* row = labels.ptr<int>(y);
    const int* up = labels.ptr<int>(y - 1);
    for (int x = 1; x + 1 < mask.cols; ++x) {
      // Set pixels still hold 1 until visited. The border is never visited, so its set pixels keep
      // label 1 and do not join a component.
      if (row[x] != 1) continue;
      const int left = row[x - 1] >= 2 ? row[x - 1] : 0, above = up[x] >= 2 ? up[x] : 0;
      if (!left && !above) {
        row[x] = int(parent.size());
        parent.push_back(row[x]);
        continue;
      }
      const int m = !left ? above : !above ? left : std::min(left, above);
      row[x] = m;
      // Two arms of a U start as labels 2 and 3. Where they meet, the pixel takes 2 and root 3 is
      // linked to root 2, so the second pass sees one component.
      if (left && above) {
        const int a = findRoot(parent, left), b = findRoot(parent, above);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  // Final labels 2, 3, ... in raster order of each component's first pixel.
  std::vector<int> final(parent.size(), 0);
  int next = 2;
  for (int y = 1; y + 1 < mask.rows; ++y) {
    int* row = labels.ptr<int>(y);
    for (int x = 1; x + 1 < mask.cols; ++x) {
      if (row[x] < 2) continue;
      const int root = findRoot(parent, row[x]);
      // Merged labels leave gaps, so numbers are given anew: if 2 and 3 were joined and 4 stands
      // alone, 4 becomes 3.
      if (!final[root]) final[root] = next++;
      row[x] = final[root];
    }
  }
  // The highest label in use, or 1 when no component was found, so a table of this size plus one
  // also has room for border label 1.
  return next - 1;
}

std::vector<GDF_HDR::Region> GDF_HDR::collectRegions(const cv::Mat& labels, int highest) {
  // Counting first lets each list reserve its exact size. The index is the label: 0 is the
  // unmarked area and 1 the marked border pixels.
  std::vector<size_t> counts(size_t(highest) + 1, 0);
  for (int y = 0; y < labels.rows; ++y) {
    const int* row = labels.ptr<int>(y);
    for (int x = 0; x < labels.cols; ++x) ++counts[row[x]];
  }
  std::vector<Region> regions(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) regions[i].reserve(counts[i]);
  for (int y = 0; y < labels.rows; ++y) {
    const int* row = labels.ptr<int>(y);
    for (int x = 0; x < labels.cols; ++x) regions[row[x]].emplace_back(x, y);
  }
  return regions;
}

void GDF_HDR::computeWeights() {
  weights.resize(quarterImages.size());
  // The order only sets the sequence of the calls; each map is stored at the input index of its
  // exposure.
  for (int i : order) exposureWeightMap(quarterImages[i], weights[i], 127.5f);
}

void GDF_HDR::normalizeWeights() {
  cv::Mat sum = cv::Mat::zeros(weights[0].size(), CV_32F);
  for (const cv::Mat& w : weights) sum += w;
  // The sum must be complete before the first division, since the maps are overwritten. Weights 1,
  // 2 and 1 become 0.25, 0.5 and 0.25.
  for (cv::Mat& w : weights) cv::divide(w, sum, w);
}

void GDF_HDR::resolveGhostRegions() {
  // For three exposures this is the one of middle brightness, which is preferred when it is
  // usable.
  const int reference = order[order.size() / 2];
  // Starts at 1 because region 0 is the area without motion, whose weights must stay as computed.
  for (size_t r = 1; r < ghostRegions.size(); ++r) {
    const Region& region = ghostRegions[r];
    if (region.size() < 25) continue;
    std::vector<float> means(quarterImages.size());
    for (size_t j = 0; j < quarterImages.size(); ++j) {
      float sum = 0;
      for (const cv::Point& p : region) {
        const cv::Vec3b& v = quarterImages[j].at<cv::Vec3b>(p);
        sum += float(v[0] + v[1] + v[2]);
      }
      means[j] = sum / (3.f * float(region.size()));
    }
    int chosen = reference;
    // If the middle exposure averages outside 20 to 100 here, the one nearest 70 wins, the lower
    // index on a tie. Means {30, 120, 220} with reference 1 lie 40, 50 and 150 away, so exposure 0
    // is taken.
    if (!(means[reference] > 20.f && means[reference] < 100.f)) {
      chosen = 0;
      for (size_t j = 1; j < means.size(); ++j) {
        if (std::abs(means[j] - 70.f) < std::abs(means[chosen] - 70.f)) chosen = int(j);
      }
    }
    for (size_t k = 0; k < weights.size(); ++k) {
      const float value = int(k) == chosen ? 1.f : 0.f;
      for (const cv::Point& p : region) weights[k].at<float>(p) = value;
    }
  }
}

void GDF_HDR::smoothWeights(int size) {
  // The same averaging is applied to every map, so the weights of a pixel still sum to 1 apart
  // from rounding. At a straight region edge with size 9, a weight of 1 becomes 5/9 just inside
  // and 4/9 just outside.
  for (cv::Mat& w : weights) cv::blur(w, w, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
}

void GDF_HDR::fuseLuminance() {
  greys.resize(quarterImages.size());
  for (size_t i = 0; i < quarterImages.size(); ++i) cv::cvtColor(quarterImages[i], greys[i], cv::COLOR_BGR2GRAY);
  gradientFusion();
  toneMapBaseDetail(luminance);
}

void GDF_HDR::gradientFusion() {
  // The DCT solver needs even sides: an odd side is extended by one
  // replicated row or column, whose differences are 0, and cropped after.
  const cv::Size size = greys[0].size();
  const int padRows = size.height % 2, padCols = size.width % 2;
  const cv::Size padded(size.width + padCols, size.height + padRows);
  std::vector<cv::Mat> sums(5);
  for (cv::Mat& s : sums) s = cv::Mat::zeros(padded, CV_32F);
  for (size_t i = 0; i < greys.size(); ++i) {
    cv::Mat grey, weight;
    // Differences can be negative, so the maps are computed in float.
    greys[i].convertTo(grey, CV_32F);
    cv::copyMakeBorder(grey, grey, 0, padRows, 0, padCols, cv::BORDER_REPLICATE);
    cv::copyMakeBorder(weights[i], weight, 0, padRows, 0, padCols, cv::BORDER_REPLICATE);
    const std::vector<cv::Mat> maps = gradientMaps(grey);
    for (int j = 0; j < 5; ++j) sums[j] += maps[j].mul(weight);
  }
  cv::Mat solved;
  PoissonSolver solver;
  solver.solve(sums, solved);
  // The clone detaches the result from the padded matrix and makes its rows contiguous.
  luminance = solved(cv::Rect(cv::Point(0, 0), size)).clone();
}

std::vector<cv::Mat> GDF_HDR::gradientMaps(const cv::Mat& image) {
  std::vector<cv::Mat> maps(5);
  maps[0] = image.clone();
  maps[1] = cv::Mat::zeros(image.size(), CV_32F);
  maps[2] = cv::Mat::zeros(image.size(), CV_32F);
  const int W = image.cols, H = image.rows;
  if (W > 1) {
    // The target is a view into maps[1], which works only while image is CV_32F; another type
    // would make OpenCV allocate a new matrix and leave maps[1] zero. A row 10, 14, 20 gives 4, 6,
    // 0.
    cv::subtract(image.colRange(1, W), image.colRange(0, W - 1), maps[1].colRange(0, W - 1));
  }
  if (H > 1) {
    cv::subtract(image.rowRange(1, H), image.rowRange(0, H - 1), maps[2].rowRange(0, H - 1));
  }
  // Shifting by one turns forward differences into backward ones: 4, 6, 0 becomes 0, 4, 6. The
  // zero in the last column wraps round to the first.
  circularShift(maps[1], maps[3], 0, 1);
  circularShift(maps[2], maps[4], 1, 0);
  return maps;
}

void GDF_HDR::circularShift(const cv::Mat& src, cv::Mat& dst, int dy, int dx) {
  const int H = src.rows, W = src.cols;
  // Brings shifts of either sign into 0 to H - 1, so -1 with H = 5 becomes 4. The source must not
  // be empty, as its sides are divisors.
  dy = ((dy % H) + H) % H;
  dx = ((dx % W) + W) % W;
  cv::Mat out(src.size(), src.type());
  // Source block [y0, y0 + h) x [x0, x0 + w) lands at ((y0 + dy) mod H, (x0 + dx) mod W).
  const int ys[2][2] = {{0, H - dy}, {H - dy, dy}};  // {first row, rows} of the two row blocks
  const int xs[2][2] = {{0, W - dx}, {W - dx, dx}};
  for (const auto& yb : ys) {
    for (const auto& xb : xs) {
      // A shift of 0 leaves the second block empty. With W = 5 and dx = 1, columns 0 to 3 go to 1
      // to 4 and column 4 goes to 0.
      if (yb[1] <= 0 || xb[1] <= 0) continue;
      const cv::Rect from(xb[0], yb[0], xb[1], yb[1]);
      const cv::Rect to((xb[0] + dx) % W, (yb[0] + dy) % H, xb[1], yb[1]);
      src(from).copyTo(out(to));
    }
  }
  // Assigned only after all blocks are copied, so src and dst may be the same matrix.
  dst = out;
}

}  // namespace zuv
