/*
 * Turns 16-bit samples into float through a tone table, renders 8-bit exposures from them for
 * fusion, and equalises, denoises and sharpens the fused picture in place. The functions keep no
 * state between calls; data passes through the caller's matrices. Tasks given to ForEachChunk
 * write only their own rows or pixels, so the one lock is for adding up histogram counts. Where a
 * pass reads rows beyond its band, an earlier pass has completed the matrix it reads, so the
 * passes cannot simply be joined.
 */
#include "super_night/super_night_dng/hdr_plus/finishing.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "Denoise/dctDenoise/dctDenoise.h"
#include "isp/guided_filter/fast_guided_filter.h"
#include "super_night/super_night_dng/hdr_plus/private/chunks.h"

namespace zuv {

using hdr_plus_detail::ForEachChunk;
using hdr_plus_detail::ForEachTask;

namespace {

// Rows [begin - halo, end + halo) of `image`, cut at its edges, as an image
// of their own over the same samples rather than a view: OpenCV filters an
// image that is not a view of another by the same code as a whole image
// (its fixed-point Gaussian, for one, takes no views), with the borders at
// the cut. The band's own rows start at row `first` of the result.
cv::Mat RowsWithHalo(const cv::Mat& image, int begin, int end, int halo, int& first) {
  // The result borrows the samples of `image` without a reference count, so `image` must outlive
  // it, and callers only read through it. With halo 5, a band from row 100 starts at row 95 and
  // first is 5; a band from row 0 has nothing above it and first is 0.
  const int top = std::max(0, begin - halo), bottom = std::min(image.rows, end + halo);
  first = begin - top;
  return cv::Mat(bottom - top, image.cols, image.type(), const_cast<uint8_t*>(image.ptr<uint8_t>(top)), image.step);
}

}  // namespace

void MakeGammaCurve(std::vector<float>& table, uint16_t n, bool sCurve) {
  if (table.size() != size_t(n) + 1) table.resize(size_t(n) + 1);
  if (n == 0) {
    table[0] = 0.f;
    return;
  }
  // sin(1.428) is the sine's value at v = 1, so dividing by it pins 0, 0.5 and 1 to themselves,
  // while 0.75 rises to about 0.83.
  const float inverseSin = 1.f / sinf(1.428f);
  // An int counter, since a 16-bit one would wrap at n = 65535 and never pass n.
  for (int i = 0; i <= n; ++i) {
    float v = powf(float(i) / float(n), 0.45454544f);
    if (sCurve) v = (sinf((v - 0.5f) * 2.856f) * inverseSin + 1.f) * 0.5f;
    table[i] = std::min(1.f, std::max(0.f, v));
  }
}

Status ApplyFloatLut(cv::InputArray src, cv::OutputArray dst, std::vector<float> table) {
  if (!src.isMat() || !dst.isMat()) return Status(kNotImplement);
  const cv::Mat in = src.getMat();
  cv::Mat out = dst.getMat();
  if (in.size() != out.size() || in.channels() != out.channels() || in.depth() != CV_16U ||
      out.depth() != CV_32F || table.empty())
    return Status(kInvalidParam);
  if (!in.isContinuous() || !out.isContinuous()) return Status(kInvalidParam);
  // Rounded up so that eight bands cover the rows. With 10 rows the band is 2: five threads take
  // two rows each, and the other three get begin = end = 10 and do nothing.
  const int rows = in.rows, band = (rows + 7) / 8;
  const size_t rowSamples = size_t(in.cols) * in.channels();
  const size_t last = table.size() - 1;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    const int begin = std::min(i * band, rows);
    const int end = i == 7 ? rows : std::min((i + 1) * band, rows);
    // begin and end are copied because they change with the loop; the rest is captured by
    // reference and stays alive until the joins below.
    threads.emplace_back([&, begin, end] {
      for (int r = begin; r < end; ++r) {
        const uint16_t* s = in.ptr<uint16_t>(r);
        float* d = out.ptr<float>(r);
        for (size_t k = 0; k < rowSamples; ++k) d[k] = table[std::min<size_t>(s[k], last)];
      }
    });
  }
  for (auto& t : threads) t.join();
  return Status();
}

void MakeExposureList(const cv::Mat& image, const std::vector<float>& scales, std::vector<cv::Mat>& list) {
  CV_Assert(image.type() == CV_32FC3);
  if (list.size() != scales.size()) list.assign(scales.size(), cv::Mat());
  for (size_t i = 0; i < scales.size(); ++i) {
    const float x = scales[i];
    list[i].create(image.size(), CV_8UC3);
    if (x >= 1.f) {
      ForEachChunk(image.rows, [&](int begin, int end) {
        // The view already has the band's size and type, so convertTo writes through it into
        // list[i] instead of allocating. On this path each channel clips at 255 on its own.
        cv::Mat out = list[i].rowRange(begin, end);
        image.rowRange(begin, end).convertTo(out, CV_8UC3, double(x) * 255.0, 0.5);
      });
      continue;
    }
    const cv::Mat in = image.isContinuous() ? image : image.clone();
    cv::Mat& out = list[i];
    // The curve is the larger of two straight lines in v. For x = 0.5 they are 0.5 v and 2 v -
    // 1.1, crossing near v = 0.73: v = 0.5 is halved to 0.25, while v = 1 goes to 0.9, so
    // highlights keep contrast instead of being dimmed evenly.
    const float inverse = 1.f / x, offset = 1.1f - 1.1f / x;
    ForEachChunk(int(in.total()), [&](int begin, int end) {
      const float* s = in.ptr<float>() + size_t(begin) * 3;
      uint8_t* d = out.ptr<uint8_t>() + size_t(begin) * 3;
      for (int p = begin; p < end; ++p, s += 3, d += 3) {
        const float v = std::max(1e-6f, std::max(s[0], std::max(s[1], s[2])));
        const float m = std::max(v * x, v * inverse + offset) * 255.f / v;
        for (int c = 0; c < 3; ++c) d[c] = cv::saturate_cast<uint8_t>(std::rint(s[c] * m));
      }
    });
  }
}

void EqualizeHistogramGain(cv::Mat& image) {
  CV_Assert(image.type() == CV_8UC3 && image.isContinuous());
  const int n = int(image.total() * 3);
  if (n == 0) return;
  int histogram[256] = {0};
  const uint8_t* data = image.ptr<uint8_t>();
  std::mutex adding;
  ForEachChunk(n, [&](int begin, int end) {
    int counts[256] = {0};
    for (int i = begin; i < end; ++i) ++counts[data[i]];
    std::lock_guard<std::mutex> lock(adding);
    for (int k = 0; k < 256; ++k) histogram[k] += counts[k];
  });
  const int limit = int(double(int(n * 0.00390625)) * 0.9);
  long long excess = 0;
  for (int& bin : histogram) {
    if (bin > limit) {
      excess += bin - limit;
      bin = limit;
    }
  }
  // What was clipped is spread evenly over the bins, which keeps a flat picture from being
  // stretched. For 256000 pixels of plain level 100, n is 768000, the limit 2700 and the share
  // 2989, so table[100] comes to about 101.
  const int share = int(excess / 256);
  long long cumulative[256];
  long long sum = 0;
  for (int k = 0; k < 256; ++k) {
    sum += histogram[k] + share;
    cumulative[k] = sum;
  }
  float table[256];
  for (int k = 0; k < 256; ++k) table[k] = float(cumulative[k]) / float(sum) * 255.f;

  const int pixels = n / 3;
  uint8_t* px = image.ptr<uint8_t>();
  ForEachChunk(pixels, [&](int begin, int end) {
    for (int p = begin; p < end; ++p) {
      uint8_t* q = px + size_t(p) * 3;
      const int k = int(float(q[0] + q[1] + q[2]) / 3.f + 0.5f);
      // k is 0 for channel sums of 0 and 1, where the gain would divide by zero; a sum of 2
      // already rounds to 1.
      if (k == 0) {
        q[0] = q[1] = q[2] = 0;
        continue;
      }
      const float gain = table[k] / float(k);
      float v[3] = {q[0] * gain, q[1] * gain, q[2] * gain};
      const float top = std::max(v[0], std::max(v[1], v[2]));
      if (top > 255.f) {
        const float down = 255.f / top;
        for (float& c : v) c *= down;
      }
      for (int c = 0; c < 3; ++c) q[c] = uint8_t(std::min(255, int(v[c] + 0.5f)));
    }
  });
}

void SplitPolyphase(const cv::Mat& plane, int nx, int ny, std::vector<cv::Mat>& list) {
  CV_Assert(nx > 0 && ny > 0);
  list.resize(size_t(nx) * ny);
  const int h = plane.rows / ny, w = plane.cols / nx;
  const size_t element = plane.elemSize();
  for (auto& sub : list) sub.create(h, w, plane.type());
  // Tasks split the rows of the sub-images, so no two write the same row. With nx = ny = 4 the
  // element at row 6, column 9 has k = 2, i = 1, l = 1, j = 2 and lands in list[9] at row 1,
  // column 2.
  ForEachChunk(h, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
      for (int k = 0; k < ny; ++k) {
        const uint8_t* row = plane.ptr<uint8_t>(k + i * ny);
        for (int l = 0; l < nx; ++l) {
          uint8_t* d = list[size_t(k) * nx + l].ptr<uint8_t>(i);
          for (int j = 0; j < w; ++j) std::copy_n(row + size_t(l + j * nx) * element, element, d + j * element);
        }
      }
  });
}

void MergePolyphase(cv::Mat& plane, int nx, int ny, const std::vector<cv::Mat>& list) {
  CV_Assert(nx > 0 && ny > 0 && list.size() == size_t(nx) * ny);
  const int h = plane.rows / ny, w = plane.cols / nx;
  const size_t element = plane.elemSize();
  for (const auto& sub : list) CV_Assert(sub.rows == h && sub.cols == w && sub.type() == plane.type());
  ForEachChunk(h, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
      for (int k = 0; k < ny; ++k) {
        uint8_t* row = plane.ptr<uint8_t>(k + i * ny);
        for (int l = 0; l < nx; ++l) {
          const uint8_t* s = list[size_t(k) * nx + l].ptr<uint8_t>(i);
          for (int j = 0; j < w; ++j) std::copy_n(s + j * element, element, row + size_t(l + j * nx) * element);
        }
      }
  });
}

void BlendLuma(cv::Mat& strong, const cv::Mat& weak) {
  CV_Assert(strong.type() == CV_8UC1 && weak.type() == CV_8UC1 && strong.size() == weak.size());
  CV_Assert(strong.isContinuous() && weak.isContinuous());
  // |f - its 3 x 3 mean| of f = strong as float, a band with one row
  // around it at a time.
  cv::Mat detail(strong.size(), CV_32F);
  ForEachChunk(strong.rows, [&](int begin, int end) {
    int first = 0;
    cv::Mat f, blurred;
    RowsWithHalo(strong, begin, end, 1, first).convertTo(f, CV_32F);
    cv::blur(f, blurred, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::Mat out = detail.rowRange(begin, end);
    cv::absdiff(f.rowRange(first, first + end - begin), blurred.rowRange(first, first + end - begin), out);
  });
  isp::GuidedFilter(detail, detail, detail, 8, 0.0005, 4, 65535);
  const float* x = detail.ptr<float>();
  const uint8_t* w = weak.ptr<uint8_t>();
  uint8_t* s = strong.ptr<uint8_t>();
  ForEachChunk(int(strong.total()), [&](int begin, int end) {
    for (int p = begin; p < end; ++p) {
      // The detail is in 8-bit levels, so a value of 1 or more takes the weak denoise in full. At
      // 0.4, a weak 100 and a strong 110 give 106.
      const float a = std::min(1.f, std::max(0.1f, x[p]));
      s[p] = cv::saturate_cast<uint8_t>(std::rint(w[p] * a + s[p] * (1.f - a)));
    }
  });
}

void DenoiseYuv(cv::Mat& image, float sigma) {
  CV_Assert(image.type() == CV_8UC3);
  // Y, U and V planes (and a copy of Y) in row bands.
  std::vector<cv::Mat> planes(3);
  for (cv::Mat& plane : planes) plane.create(image.size(), CV_8UC1);
  cv::Mat weak(image.size(), CV_8UC1);
  ForEachChunk(image.rows, [&](int begin, int end) {
    cv::Mat yuv;
    cv::cvtColor(image.rowRange(begin, end), yuv, cv::COLOR_BGR2YUV);
    cv::Mat bands[3] = {planes[0].rowRange(begin, end), planes[1].rowRange(begin, end), planes[2].rowRange(begin, end)};
    cv::split(yuv, bands);
    bands[0].copyTo(weak.rowRange(begin, end));
  });
  std::vector<cv::Mat> u, v;
  // Neighbours in a sub-image lie four pixels apart in the plane, so a denoise reaches four times
  // as far there. Rows and columns past a multiple of 4 are left out: with 1002 columns, the last
  // two keep their chroma as converted.
  SplitPolyphase(planes[1], 4, 4, u);
  SplitPolyphase(planes[2], 4, 4, v);
  // Every image on its own denoiser, so the strong and weak luma and the 32
  // chroma sub-images run side by side; each is denoised as on its own.
  std::vector<std::pair<cv::Mat*, float>> jobs = {{&planes[0], sigma}, {&weak, 0.6f * sigma}};
  // The jobs hold pointers into u and v, so neither may be resized until the tasks end.
  for (auto* subs : {&u, &v})
    for (cv::Mat& sub : *subs) jobs.push_back({&sub, sigma});
  ForEachTask(int(jobs.size()), [&](int i) {
    dctDenoise dct;
    dct.denoiseGrayscale(*jobs[i].first, *jobs[i].first, jobs[i].second);
  });
  BlendLuma(planes[0], weak);
  MergePolyphase(planes[1], 4, 4, u);
  MergePolyphase(planes[2], 4, 4, v);
  ForEachChunk(image.rows, [&](int begin, int end) {
    cv::Mat yuv, out = image.rowRange(begin, end);
    const cv::Mat bands[3] = {planes[0].rowRange(begin, end), planes[1].rowRange(begin, end),
                              planes[2].rowRange(begin, end)};
    cv::merge(bands, 3, yuv);
    cv::cvtColor(yuv, out, cv::COLOR_YUV2BGR);
  });
}

void Sharpen(cv::Mat& image, float amount) {
  CV_Assert(image.type() == CV_8UC3 && image.isContinuous());
  // Every filter reads the untouched copy: a band's filters see the rows
  // around it as they were, so the bands give the result of whole-image
  // filters, whatever their number.
  cv::Mat original(image.size(), image.type());
  ForEachChunk(image.rows,
               [&](int begin, int end) { image.rowRange(begin, end).copyTo(original.rowRange(begin, end)); });
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
  const int samples = image.cols * 3;
  cv::Mat g(image.size(), CV_32F);
  ForEachChunk(image.rows, [&](int begin, int end) {
    const cv::Mat band = original.rowRange(begin, end);
    cv::Mat low, high, blurred, grey;
    // band is a view, and OpenCV's erode and dilate read past a view into its parent: the 7 x 7
    // window sees the three rows beyond each cut, so the cuts leave no seam.
    cv::erode(band, low, kernel);
    cv::dilate(band, high, kernel);
    int first = 0;
    const cv::Mat around = RowsWithHalo(original, begin, end, 5, first);
    // Five rows of halo are the reach of an 11 x 11 window. Sigma 0 lets OpenCV derive it from the
    // kernel size: 0.3 (5 - 1) + 0.8 = 2.
    cv::GaussianBlur(around, blurred, cv::Size(11, 11), 0, 0, cv::BORDER_REFLECT_101);
    blurred = blurred.rowRange(first, first + band.rows);
    cv::Mat out = image.rowRange(begin, end);
    cv::addWeighted(band, amount, blurred, -(amount - 1.f), 0.0, out);
    for (int r = 0; r < out.rows; ++r) {
      uint8_t* s = out.ptr<uint8_t>(r);
      const uint8_t* lo = low.ptr<uint8_t>(r);
      const uint8_t* hi = high.ptr<uint8_t>(r);
      for (int i = 0; i < samples; ++i) {
        // With amount 1.6 a sample of 120 over a blurred 100 becomes 192 - 60 = 132; if the 7 x 7
        // maximum is 125 it stops at 126, which bounds the overshoot along edges.
        const int v = std::min(int(hi[i]) + 1, std::max(int(lo[i]) - 1, int(s[i])));
        s[i] = cv::saturate_cast<uint8_t>(v);
      }
    }
    cv::cvtColor(band, grey, cv::COLOR_BGR2GRAY);
    cv::Mat gBand = g.rowRange(begin, end);
    grey.convertTo(gBand, CV_32F);
  });

  // Local detail: the 11 x 11 mean of |g - its 3 x 3 mean|.
  cv::Mat deviation(image.size(), CV_32F);
  // A pass of its own, because the 3 x 3 mean also reads the rows of g next to its band, and those
  // must have been written first. The 11 x 11 mean below needs the finished deviation for the same
  // reason.
  ForEachChunk(image.rows, [&](int begin, int end) {
    cv::Mat local, out = deviation.rowRange(begin, end);
    cv::blur(g.rowRange(begin, end), local, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::absdiff(g.rowRange(begin, end), local, out);
  });
  ForEachChunk(image.rows, [&](int begin, int end) {
    cv::Mat mask;
    cv::blur(deviation.rowRange(begin, end), mask, cv::Size(11, 11), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    for (int r = begin; r < end; ++r) {
      const float* m = mask.ptr<float>(r - begin);
      const uint8_t* o = original.ptr<uint8_t>(r);
      uint8_t* s = image.ptr<uint8_t>(r);
      for (int x = 0; x < image.cols; ++x) {
        // A mean detail of 0.1 or less leaves the original, 1.1 or more takes the sharpened sample
        // in full. At 0.6, b is 0.5, and an original 120 with a sharpened 126 gives 123.
        const float b = std::min(1.f, std::max(0.f, m[x] - 0.1f));
        for (int c = 0; c < 3; ++c) {
          const int i = 3 * x + c;
          s[i] = cv::saturate_cast<uint8_t>(std::rint(o[i] * (1.f - b) + s[i] * b));
        }
      }
    }
  });
}

}  // namespace zuv
