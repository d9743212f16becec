/*
 * Removes haze from an 8-bit BGR picture by estimating how much light the haze adds and taking it
 * out again. A minimum filter per channel feeds the dark channel, whose brightest levels pick the
 * pixels averaged into the atmospheric light; the eroded channels divided by that light give the
 * transmission. A guided filter then fits the transmission to the picture's edges, and recovery
 * inverts the haze with it. The steps hand their results on through the object's fields, so they
 * depend on being called in that order. The scaled run estimates the maps on a resized copy and
 * recovers at full size.
 */
#include "ImageProc/Dehaze.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageProc/ImageProc.h"
#include "llog/llog.h"

namespace zuv {
namespace imageProc {

namespace {

// Six threads over row bands: five of rows / 6 rows, the sixth to the end.
// A thread that cannot start or throws: the started ones are joined, then
// the first failure is raised again.
template <class Body>
void forSixBands(int rows, Body body) {
  // With fewer than six rows band is 0, so five ranges are empty and the sixth does all the work.
  // For 20 rows band is 3: the first five cover rows 0 to 14 and the last one 15 to 19.
  const int band = rows / 6;
  std::vector<std::thread> threads;
  std::exception_ptr failure;
  std::mutex lock;
  // Workers and the starting thread can both fail at once, hence the lock. The read after the
  // joins needs none, because no worker is running by then.
  auto keep = [&](std::exception_ptr e) {
    std::lock_guard<std::mutex> hold(lock);
    if (!failure) failure = e;
  };
  try {
    for (int i = 0; i < 6; ++i) {
      const int begin = i * band, end = i == 5 ? rows : (i + 1) * band;
      // begin and end are copied because they vanish with the loop pass. Everything else is
      // captured by reference and outlives the workers, which are joined before this function
      // returns.
      threads.emplace_back([&, begin, end] {
        try {
          body(begin, end);
        } catch (...) {
          keep(std::current_exception());
        }
      });
    }
  } catch (...) {
    keep(std::current_exception());
  }
  // The joins must come before the rethrow: destroying a thread that is still joinable ends the
  // process, and the workers use locals of this frame.
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Mean over a (2r + 1) square as float. Edge pixels are repeated outward, so windows at the border
// still average the full number of samples.
cv::Mat boxMean(const cv::Mat& m, int r) {
  cv::Mat out;
  cv::boxFilter(m, out, CV_32F, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
  return out;
}

// The factor 1 / 255 applies to any depth. A float transmission of 0..1 therefore shrinks to
// 0..1/255, and the factor 255 at the end of the guided filters brings it back; the filter is
// linear in its source, so the result is not affected.
cv::Mat toUnitFloat(const cv::Mat& m) {
  cv::Mat f;
  m.convertTo(f, CV_32F, 1.0 / 255);
  return f;
}

// Fits p = a I + b by least squares in each window, then averages the coefficients of the windows
// covering a pixel. eps decides what counts as an edge: with p equal to I, a variance of 0.01 and
// eps 0.001 give a = 0.91 and keep the edge, while 0.0001 gives 0.09 and leaves nearly the mean.
// dst may be the source itself, as it is written last.
void greyGuide(const cv::Mat& p8, const cv::Mat& I8, cv::Mat& dst, int r, float eps) {
  const cv::Mat p = toUnitFloat(p8), I = toUnitFloat(I8);
  const cv::Mat meanI = boxMean(I, r), meanP = boxMean(p, r);
  const cv::Mat covIp = boxMean(I.mul(p), r) - meanI.mul(meanP);
  const cv::Mat varI = boxMean(I.mul(I), r) - meanI.mul(meanI);
  const cv::Mat a = covIp / (varI + eps);
  const cv::Mat b = meanP - a.mul(meanI);
  const cv::Mat q = boxMean(a, r).mul(I) + boxMean(b, r);
  q.convertTo(dst, p8.type(), 255);
}

// The same fit with three slopes, one per guide channel, which separates edges that differ in
// colour but not in grey. Every pixel solves its own 3 x 3 system of guide covariance against
// source covariance.
void colourGuide(const cv::Mat& p8, const cv::Mat& I8, cv::Mat& dst, int r, float eps) {
  if (p8.channels() != 1 || I8.channels() != 3) {
    std::cout << "Please input gray scale image as src, and color image as guidance." << std::endl;
    return;
  }
  const cv::Mat p = toUnitFloat(p8);
  std::vector<cv::Mat> I(3);
  cv::split(I8, I);
  for (cv::Mat& c : I) c = toUnitFloat(c);
  const cv::Mat meanP = boxMean(p, r);
  cv::Mat meanI[3], cov[3];
  for (int c = 0; c < 3; ++c) {
    meanI[c] = boxMean(I[c], r);
    cov[c] = boxMean(I[c].mul(p), r) - meanI[c].mul(meanP);
  }
  // The symmetric covariance of the guide: 00 01 02 11 12 22.
  cv::Mat var[6];
  const int pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
  for (int k = 0; k < 6; ++k) {
    const int c = pairs[k][0], d = pairs[k][1];
    var[k] = boxMean(I[c].mul(I[d]), r) - meanI[c].mul(meanI[d]);
    // eps goes on the diagonal alone. In a flat window the covariances are about 0, and a positive
    // eps keeps the determinant near eps cubed instead of 0, which the slopes are divided by.
    if (c == d) var[k] += eps;
  }
  cv::Mat a[3] = {cv::Mat(p.size(), CV_32F), cv::Mat(p.size(), CV_32F), cv::Mat(p.size(), CV_32F)};
  for (int y = 0; y < p.rows; ++y) {
    for (int x = 0; x < p.cols; ++x) {
      const float s00 = var[0].at<float>(y, x), s01 = var[1].at<float>(y, x), s02 = var[2].at<float>(y, x);
      const float s11 = var[3].at<float>(y, x), s12 = var[4].at<float>(y, x), s22 = var[5].at<float>(y, x);
      // Inverse from the cofactors and the determinant.
      const float i00 = s11 * s22 - s12 * s12, i01 = s02 * s12 - s01 * s22, i02 = s01 * s12 - s02 * s11;
      const float i11 = s00 * s22 - s02 * s02, i12 = s01 * s02 - s00 * s12, i22 = s00 * s11 - s01 * s01;
      // Expansion along the first row reuses its three cofactors. The matrix is symmetric, so its
      // inverse is too, and six cofactors serve all nine places in the products below.
      const float det = s00 * i00 + s01 * i01 + s02 * i02;
      const float c0 = cov[0].at<float>(y, x), c1 = cov[1].at<float>(y, x), c2 = cov[2].at<float>(y, x);
      a[0].at<float>(y, x) = (c0 * i00 + c1 * i01 + c2 * i02) / det;
      a[1].at<float>(y, x) = (c0 * i01 + c1 * i11 + c2 * i12) / det;
      a[2].at<float>(y, x) = (c0 * i02 + c1 * i12 + c2 * i22) / det;
    }
  }
  cv::Mat b = meanP - a[0].mul(meanI[0]) - a[1].mul(meanI[1]) - a[2].mul(meanI[2]);
  cv::Mat q = boxMean(b, r);
  for (int c = 0; c < 3; ++c) q += boxMean(a[c], r).mul(I[c]);
  q.convertTo(dst, p8.type(), 255);
}

// Both branches yield three 8-bit channels, which lets tune blend a map with its BGR source.
void mapPicture(const cv::Mat& grey8, cv::Mat& dst, bool colour) {
  if (colour)
    cv::applyColorMap(grey8, dst, cv::COLORMAP_JET);
  else
    cv::cvtColor(grey8, dst, cv::COLOR_GRAY2BGR);
}

}  // namespace

// The zero radius is handled before the channel counts, so it copies any type. Otherwise source
// and guide must have equal size, since their planes are multiplied element by element. The source
// may also be dst, as in both runs.
void guidedFilter(const cv::Mat& src, const cv::Mat& guide, cv::Mat& dst, int radius, float eps) {
  if (radius == 0) {
    src.copyTo(dst);
    return;
  }
  const int pc = src.channels(), gc = guide.channels();
  if ((pc != 1 && pc != 3) || (gc != 1 && gc != 3)) return;
  auto filter = [&](const cv::Mat& p, cv::Mat& q) {
    if (gc == 3)
      colourGuide(p, guide, q, radius, eps);
    else
      greyGuide(p, guide, q, radius, eps);
  };
  if (pc == 1) {
    filter(src, dst);
    return;
  }
  std::vector<cv::Mat> planes;
  cv::split(src, planes);
  for (cv::Mat& p : planes) {
    cv::Mat q;
    filter(p, q);
    p = q;
  }
  cv::merge(planes, dst);
}

// OpenCV's default border for erosion never lowers a minimum, so pixels near the edge take the
// minimum of the neighbours inside the image.
void minFilter(const cv::Mat& src, cv::Mat& dst, int radius) {
  cv::erode(src, dst, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1)));
}

Dehaze::Dehaze() = default;

void Dehaze::darkChannel(const cv::Mat& src, int patchRadius) {
  if (src.type() != CV_8UC3) {
    LOG(ERROR) << "dehaze: the dark channel needs an 8-bit three-channel image";
    return;
  }
  // The maps take the image's own size, whatever the fields said.
  width = src.cols;
  height = src.rows;
  std::vector<cv::Mat> channels;
  cv::split(src, channels);
  // The channels are eroded separately, although the dark channel needs just their common minimum,
  // because the transmission later divides each one by its own light.
  for (int c = 0; c < 3; ++c) minFilter(channels[c], erodedChannels[c], patchRadius);
  if (dark.rows != height || dark.cols != width || dark.type() != CV_8UC1) dark.create(height, width, CV_8UC1);
  // The bands write separate rows of dark and merely read the eroded channels, so no lock is
  // needed.
  forSixBands(height, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint8_t *b = erodedChannels[0].ptr<uint8_t>(y), *g = erodedChannels[1].ptr<uint8_t>(y),
                    *r = erodedChannels[2].ptr<uint8_t>(y);
      uint8_t* out = dark.ptr<uint8_t>(y);
      for (int x = 0; x < width; ++x) out[x] = std::min({b[x], g[x], r[x]});
    }
  });
}

// Walks the dark channel's histogram down from 255 until more than share percent of the pixels are
// counted, then averages the source pixels above that level. With 1000 pixels, share 1, six pixels
// at 250 and eight at 240, the sums are 0.6 and 1.4 percent, so the threshold is 240 and the six
// pixels are averaged.
void Dehaze::estimateAtmosphericLight(const cv::Mat& src, double share) {
  if (src.type() != CV_8UC3 || src.size() != dark.size() || dark.empty()) {
    LOG(ERROR) << "dehaze: the light needs the dark channel of this image";
    return;
  }
  std::array<double, 256> counts{};
  for (int y = 0; y < dark.rows; ++y) {
    const uint8_t* row = dark.ptr<uint8_t>(y);
    for (int x = 0; x < dark.cols; ++x) counts[row[x]] += 1;
  }
  const double total = static_cast<double>(dark.rows) * dark.cols;
  int e = 0;
  double sum = 0;
  for (int level = 255; level >= 0; --level) {
    sum += counts[level];
    if (100.0 * sum / total > share) {
      e = level;
      break;
    }
  }
  // No 8-bit value exceeds 255, so the threshold steps down by one to let the pixels at 255 pass
  // the comparison.
  if (e == 255) e = 254;
  // When the top level alone holds more than the share, nothing lies above
  // the threshold: take the threshold level itself.
  cv::Mat mask = dark > e;
  if (cv::countNonZero(mask) == 0) mask = dark >= e;
  double acc[3] = {0, 0, 0};
  double n = 0;
  for (int y = 0; y < src.rows; ++y) {
    const cv::Vec3b* row = src.ptr<cv::Vec3b>(y);
    const uint8_t* m = mask.ptr<uint8_t>(y);
    for (int x = 0; x < src.cols; ++x) {
      // Pure black pixels say nothing about the light and would pull the mean down. If no others
      // are selected, n stays 0 and the light keeps its earlier value, which is why the runs reset
      // it first.
      if (!m[x] || row[x][0] + row[x][1] + row[x][2] == 0) continue;
      for (int c = 0; c < 3; ++c) acc[c] += row[x][c];
      n += 1;
    }
  }
  if (n > 0)
    for (int c = 0; c < 3; ++c) atmosphericLight[c] = acc[c] / n;
}

// Computes t = 1 - omega x the smallest ratio of eroded channel to light. Eroded values 100, 120,
// 150 under a light of 200 with omega 0.9 give 1 - 0.9 x 0.5 = 0.55. A patch brighter than the
// light can push t below 0; the floor in recover takes care of that.
void Dehaze::estimateTransmission(float omega) {
  for (const cv::Mat& e : erodedChannels) {
    if (e.rows != height || e.cols != width || e.type() != CV_8UC1) {
      LOG(ERROR) << "dehaze: the transmission needs the dark channel first";
      return;
    }
  }
  transmission = cv::Mat::ones(height, width, CV_32F);
  // The light must be above 0 in all three channels here, or the inverse is infinite; both runs
  // check this with lightIsKnown beforehand.
  const float inv[3] = {static_cast<float>(1.0 / atmosphericLight[0]), static_cast<float>(1.0 / atmosphericLight[1]),
                        static_cast<float>(1.0 / atmosphericLight[2])};
  forSixBands(height, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint8_t *b = erodedChannels[0].ptr<uint8_t>(y), *g = erodedChannels[1].ptr<uint8_t>(y),
                    *r = erodedChannels[2].ptr<uint8_t>(y);
      float* t = transmission.ptr<float>(y);
      for (int x = 0; x < width; ++x) t[x] = 1.f - omega * std::min({b[x] * inv[0], g[x] * inv[1], r[x] * inv[2]});
    }
  });
}

void Dehaze::recover(const cv::Mat& src, const cv::Mat& t, const std::array<double, 3>& light, cv::Mat& dst,
                     double t0) {
  if (src.type() != CV_8UC3 || t.size() != src.size() || t.type() != CV_32FC1) {
    LOG(ERROR) << "dehaze: recovery needs an 8-bit three-channel image and a float transmission of its size; "
                  "the source is copied";
    src.copyTo(dst);
    return;
  }
  // A dst that already fits keeps its buffer and may be src itself, because each value written
  // depends on no other pixel or channel.
  if (dst.size() != src.size() || dst.type() != src.type()) dst = cv::Mat::zeros(src.size(), src.type());
  forSixBands(src.rows, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const cv::Vec3b* in = src.ptr<cv::Vec3b>(y);
      const float* tr = t.ptr<float>(y);
      cv::Vec3b* out = dst.ptr<cv::Vec3b>(y);
      for (int x = 0; x < src.cols; ++x) {
        // The floor limits how far a difference from the light is amplified. With light 200, pixel
        // 150 and floor 0.3, t = 0.5 gives 100, while t = 0.1 is raised to 0.3 and gives 33
        // instead of clipping to 0.
        const double div = std::max(static_cast<double>(tr[x]), t0);
        for (int c = 0; c < 3; ++c) out[x][c] = cv::saturate_cast<uint8_t>((in[x][c] - light[c]) / div + light[c]);
      }
    }
  });
}

// The strength is tested first, so a neutral omega copies an image of any type without logging an
// error.
bool Dehaze::usable(const cv::Mat& src, cv::Mat& dst, float omega) {
  if (std::abs(omega) < 0.001f) {
    src.copyTo(dst);
    return false;
  }
  if (src.type() != CV_8UC3 || src.empty()) {
    LOG(ERROR) << "dehaze: a non-empty 8-bit three-channel image is needed; the source is copied";
    src.copyTo(dst);
    return false;
  }
  return true;
}

// A zero can occur in pictures that are not black: in a pure red one the averaged blue and green
// are 0, and the source is copied.
bool Dehaze::lightIsKnown(const cv::Mat& src, cv::Mat& dst) {
  if (atmosphericLight[0] > 0 && atmosphericLight[1] > 0 && atmosphericLight[2] > 0) return true;
  LOG(ERROR) << "dehaze: the atmospheric light is 0 in a channel; the source is copied";
  src.copyTo(dst);
  return false;
}

void Dehaze::run(const cv::Mat& src, cv::Mat& dst, int patchRadius, double share, int filterRadius, double eps,
                 float omega) {
  if (!usable(src, dst, omega)) return;
  // Clears the light of an earlier run, which would otherwise pass the check below when this
  // picture yields none.
  atmosphericLight = {0, 0, 0};
  darkChannel(src, patchRadius);
  estimateAtmosphericLight(src, share);
  if (!lightIsKnown(src, dst)) return;
  estimateTransmission(omega);
  cv::Mat grey;
  cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
  guidedFilter(transmission, grey, transmission, filterRadius, static_cast<float>(eps));
  recover(src, transmission, atmosphericLight, dst, 0.3);
}

void Dehaze::runScaled(const cv::Mat& src, cv::Mat& dst, int patchRadius, double share, int filterRadius,
                       double eps, float omega, float workingScale) {
  if (!usable(src, dst, omega)) return;
  scale = std::min(1.2f, std::max(0.1f, workingScale));
  cv::Mat small;
  cv::resize(src, small, cv::Size(), scale, scale, cv::INTER_LINEAR);
  // The radii shrink with the picture and are truncated: 7 at scale 0.5 becomes 3. A radius that
  // reaches 0 turns its filter into a plain copy.
  const int r = static_cast<int>(patchRadius * scale), gr = static_cast<int>(filterRadius * scale);
  atmosphericLight = {0, 0, 0};
  darkChannel(small, r);
  estimateAtmosphericLight(small, share);
  if (!lightIsKnown(src, dst)) return;
  estimateTransmission(omega);
  cv::Mat grey;
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  guidedFilter(transmission, grey, transmission, gr, static_cast<float>(eps));
  cv::Mat full;
  // Recovery needs a transmission of the source's size. The enlarged one is a local, so the field
  // keeps the working size and transmissionImage shows it at that size.
  cv::resize(transmission, full, src.size(), 0, 0, cv::INTER_LINEAR);
  recover(src, full, atmosphericLight, dst, 0.3);
}

void Dehaze::darkChannelImage(cv::Mat& dst, bool colour) const {
  if (dark.empty()) return;
  mapPicture(dark, dst, colour);
}

void Dehaze::transmissionImage(cv::Mat& dst, bool colour) const {
  if (transmission.empty()) return;
  cv::Mat t8;
  // The conversion saturates: 0.55 becomes 140, and values below 0 show as 0.
  transmission.convertTo(t8, CV_8U, 255);
  mapPicture(t8, dst, colour);
}

// Takes the size of the last dark channel, which after a scaled run is that of the resized copy.
void Dehaze::atmosphericLightImage(cv::Mat& dst) const {
  dst.create(height, width, CV_8UC3);
  dst.setTo(cv::Scalar(atmosphericLight[0], atmosphericLight[1], atmosphericLight[2]));
}

void Dehaze::tune(const cv::Mat& src, std::string windowName) {
  cv::namedWindow(windowName, cv::WINDOW_NORMAL);
  const struct {
    const char* name;
    int max, start;
  } bars[] = {{"mode", 1, 0}, {"alpha", 100, 0}, {"hazerate", 200, 10}, {"hazesize", 200, 9}, {"ksize", 300, 50},
              {"e", 255, 6}};
  for (const auto& b : bars) {
    cv::createTrackbar(b.name, windowName, nullptr, b.max);
    cv::setTrackbarPos(b.name, windowName, b.start);
  }
  // The picture is computed afresh on every pass, so a moved slider takes effect on the next one.
  while (true) {
    const int mode = cv::getTrackbarPos("mode", windowName);
    if (mode == 1) {
      cv::Mat yuv, shifted, stretched;
      cv::cvtColor(src, yuv, cv::COLOR_RGB2YUV);
      double lo = 0, hi = 0;
      // minMaxLoc with positions wants a single channel, so the three are laid side by side. With
      // limits 20 and 220, a source value of 20 maps to 0 and 220 to 255; equal limits use factor
      // 1 to avoid dividing by 0.
      cv::minMaxLoc(yuv.reshape(1), &lo, &hi);
      cv::subtract(src, cv::Scalar::all(lo), shifted);
      shifted.convertTo(stretched, CV_8UC3, hi > lo ? 255.0 / (hi - lo) : 1.0);
      cv::imshow("dehaze", stretched);
    } else {
      const double alpha = cv::getTrackbarPos("alpha", windowName) / 100.0;
      cv::Mat dehazed, map, blend, light;
      run(src, dehazed, cv::getTrackbarPos("hazesize", windowName), cv::getTrackbarPos("hazerate", windowName) / 100.0,
          cv::getTrackbarPos("ksize", windowName), cv::getTrackbarPos("e", windowName) / 10.0, 0.35f);
      transmissionImage(map, true);
      // A run that only copied may leave no map, and blending needs equal sizes and types, so the
      // source stands in.
      if (map.size() != src.size() || map.type() != src.type()) map = src.clone();
      cv::addWeighted(src, alpha, map, 1 - alpha, 0, blend);
      atmosphericLightImage(light);
      cv::imshow(windowName, blend);
      cv::imshow("dehaze", dehazed);
    }
    // Without a key waitKey returns -1, whose low byte is 255 and not q; the mask also drops
    // modifier bits some window systems add.
    if ((cv::waitKey(33) & 0xff) == 'q') break;
  }
}

// The radii follow the picture height: 1080 rows give 8 and 33, which the half-size run reduces to
// 4 and 16. A strength of 0 skips the dehazing, but the later steps still run.
void dehazeEnhance(cv::Mat src, cv::Mat& dst, int strength, int median, int clarityAmount, int shadow) {
  Dehaze d;
  cv::Mat clear, smooth, crisp;
  d.runScaled(src, clear, src.rows / 128, 0.9, src.rows / 32, 0.1, strength / 100.f, 0.5f);
  // The median window must be odd: 4 and 5 both give 5, while 0 and 1 give 1, which changes
  // nothing.
  cv::medianBlur(clear, smooth, std::max(0, median) / 2 * 2 + 1);
  // Source and result stay separate images because clarity bounds its result by the source's local
  // extremes, which in place would already hold the blend.
  clarity(smooth, crisp, clarityAmount);
  highlightAndShadow(crisp, dst, 0, shadow);
}

}  // namespace imageProc
}  // namespace zuv
