// Bilinear samplers and remaps: the border rules, scaling, truncation and
// the band scheme, against a double-precision model and cv::remap.

#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"

namespace {

cv::Mat ramp(int rows, int cols, int type, double scale = 1.0) {
  cv::Mat m(rows, cols, type);
  const int cn = m.channels();
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      for (int c = 0; c < cn; ++c) {
        const double v = std::fmod((x * 7 + y * 13 + c * 29) * scale, 250.0);
        switch (m.depth()) {
          case CV_8U: m.ptr<uint8_t>(y)[x * cn + c] = static_cast<uint8_t>(v); break;
          case CV_16U: m.ptr<uint16_t>(y)[x * cn + c] = static_cast<uint16_t>(v * 200); break;
          default: m.ptr<float>(y)[x * cn + c] = static_cast<float>(v); break;
        }
      }
    }
  }
  return m;
}

// Double-precision bilinear model of one channel: axis rules per border
// mode, scale per table index.
double model(const cv::Mat& img, double x, double y, int index, int ch) {
  const int mode = index & 3;
  const bool wrapX = mode & 2, wrapY = mode & 1;
  const int C = img.cols, R = img.rows;
  if (index == 4) {
    x *= C;
    y *= R;
  } else if (index > 4) {
    x *= C - 1;
    y *= R - 1;
  }
  auto bring = [](double v, int S, bool wrap) {
    if (wrap) {
      v = std::fmod(v, S);
      if (v < 0) v += S;
      if (v >= S) v = 0;
      return v;
    }
    return std::max(0.0, std::min(v, S - 1.0));
  };
  x = bring(x, C, wrapX);
  y = bring(y, R, wrapY);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = wrapX ? (x0 + 1) % C : std::min(x0 + 1, C - 1);
  const int y1 = wrapY ? (y0 + 1) % R : std::min(y0 + 1, R - 1);
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int yy, int xx) {
    const int cn = img.channels();
    switch (img.depth()) {
      case CV_8U: return static_cast<double>(img.ptr<uint8_t>(yy)[xx * cn + ch]);
      case CV_16U: return static_cast<double>(img.ptr<uint16_t>(yy)[xx * cn + ch]);
      default: return static_cast<double>(img.ptr<float>(yy)[xx * cn + ch]);
    }
  };
  return (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, x1)) + fy * ((1 - fx) * at(y1, x0) + fx * at(y1, x1));
}

TEST(Samplers, BorderRulesAndScaling) {
  // 100 columns, 3 rows; row 0 holds 10 * column.
  cv::Mat f(3, 100, CV_32F);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 100; ++x) f.at<float>(y, x) = static_cast<float>(10 * x + 1000 * y);
  kor::PixF32 out;

  // Wrap in x: -0.25 -> 99.75, a quarter of column 99 and three quarters of column 0.
  kor::sampleBilinearWrapF32(f, cv::Vec2f(-0.25f, 0), out, 1);
  EXPECT_FLOAT_EQ(out[0], 0.25f * 990.0f);
  // Clamp in x: 150 and 99.5 both read column 99 alone.
  kor::sampleBilinearClampF32(f, cv::Vec2f(150.0f, 0), out, 1);
  EXPECT_FLOAT_EQ(out[0], 990.0f);
  kor::sampleBilinearClampF32(f, cv::Vec2f(99.5f, 0), out, 1);
  EXPECT_FLOAT_EQ(out[0], 990.0f);
  // Wrap in y: the row after the last row is row 0.
  kor::sampleBilinearWrapYF32(f, cv::Vec2f(0, 2.5f), out, 1);
  EXPECT_FLOAT_EQ(out[0], 0.5f * 2000.0f);
  kor::sampleBilinearWrapXYF32(f, cv::Vec2f(-0.5f, 2.5f), out, 1);
  EXPECT_FLOAT_EQ(out[0], 0.25f * (990 + 2990 + 0 + 2000));

  // x = 1 normalised: index 4 scales by the size (clamped to 99), 5 to 7 by
  // the size less one; the wrapped x of 6 and 7 stays at column 99.
  struct Case {
    int index;
    float want;
  };
  const auto table = kor::samplerTable<kor::PixF32>();
  for (const Case& c : {Case{4, 990.0f}, Case{5, 990.0f}, Case{6, 990.0f}, Case{7, 990.0f}}) {
    table[static_cast<size_t>(c.index)](f, cv::Vec2f(1.0f, 0), out, 1);
    EXPECT_FLOAT_EQ(out[0], c.want) << "index " << c.index;
  }
  // y = 0.5 normalised: index 4 gives row 1.5, index 5 row 1.
  table[4](f, cv::Vec2f(0, 0.5f), out, 1);
  EXPECT_FLOAT_EQ(out[0], 1500.0f);
  table[5](f, cv::Vec2f(0, 0.5f), out, 1);
  EXPECT_FLOAT_EQ(out[0], 1000.0f);
}

TEST(Samplers, IntegerResultsAreTruncated) {
  cv::Mat u8 = (cv::Mat_<uint8_t>(1, 2) << 10, 11);
  kor::PixU8 a;
  kor::sampleBilinearClampU8(u8, cv::Vec2f(0.5f, 0), a, 1);
  EXPECT_EQ(a[0], 10);
  cv::Mat u16 = (cv::Mat_<uint16_t>(1, 2) << 10, 11);
  kor::PixU16 b;
  kor::sampleBilinearClampU16(u16, cv::Vec2f(0.5f, 0), b, 1);
  EXPECT_EQ(b[0], 10);
}

TEST(Samplers, ValidityMemberRefusesCellsNextToMissingSource) {
  cv::Mat m(2, 2, CV_32FC2, cv::Scalar(0.5f, 0.25f));
  kor::PixF32x2 out;
  kor::sampleBilinearClampValidF32x2(m, cv::Vec2f(0.5f, 0.5f), out, 2);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  m.at<cv::Vec2f>(1, 1) = cv::Vec2f(0.0f, 0.9f);
  kor::sampleBilinearClampValidF32x2(m, cv::Vec2f(0.5f, 0.5f), out, 2);
  EXPECT_EQ(out, kor::PixF32x2(0, 0));
  // The plain member still mixes it in.
  kor::sampleBilinearClampF32x2(m, cv::Vec2f(0.5f, 0.5f), out, 2);
  EXPECT_FLOAT_EQ(out[0], 0.375f);
}

TEST(Samplers, WrappedValuesNeverIndexOutside) {
  cv::Mat f(4, 8, CV_32F, cv::Scalar(3.0f));
  kor::PixF32 out;
  for (float x : {-8.0f, -16.0f, -1e-9f, 8.0f, NAN, INFINITY, -INFINITY}) {
    kor::sampleBilinearWrapXYF32(f, cv::Vec2f(x, x), out, 1);
    EXPECT_FLOAT_EQ(out[0], 3.0f) << x;
    kor::sampleBilinearClampF32(f, cv::Vec2f(x, x), out, 1);
    EXPECT_FLOAT_EQ(out[0], 3.0f) << x;
  }
}

TEST(Samplers, MatchDoubleModelForEveryTableIndex) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pix(-30.0f, 60.0f), unit(-0.6f, 1.6f);
  const cv::Mat u8 = ramp(17, 23, CV_8UC3), u16 = ramp(17, 23, CV_16UC1), f32 = ramp(17, 23, CV_32FC2, 0.37);
  const auto tu8 = kor::samplerTable<kor::PixU8x3>();
  const auto tu16 = kor::samplerTable<kor::PixU16>();
  const auto tf32 = kor::samplerTable<kor::PixF32x2>();
  for (int index = 0; index < 8; ++index) {
    for (int n = 0; n < 300; ++n) {
      const float x = index >= 4 ? unit(rng) : pix(rng), y = index >= 4 ? unit(rng) : pix(rng);
      kor::PixU8x3 a;
      tu8[static_cast<size_t>(index)](u8, cv::Vec2f(x, y), a, 3);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(a[c], std::floor(model(u8, x, y, index, c)), 1.0) << index << " " << x << "," << y;
      }
      kor::PixU16 b;
      tu16[static_cast<size_t>(index)](u16, cv::Vec2f(x, y), b, 1);
      EXPECT_NEAR(b[0], std::floor(model(u16, x, y, index, 0)), 1.0);
      kor::PixF32x2 f;
      tf32[static_cast<size_t>(index)](f32, cv::Vec2f(x, y), f, 2);
      for (int c = 0; c < 2; ++c) EXPECT_NEAR(f[c], model(f32, x, y, index, c), 1e-3);
    }
  }
}

TEST(Remap, ZeroEntriesLeaveTheDestinationAndOthersAreSampled) {
  const cv::Mat src = ramp(4, 4, CV_8UC1);
  cv::Mat dst(1, 3, CV_8UC1, cv::Scalar(77));
  cv::Mat map(1, 3, CV_32FC2);
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(0.0f, 0.0f);
  map.at<cv::Vec2f>(0, 1) = cv::Vec2f(-0.0f, 0.5f);
  map.at<cv::Vec2f>(0, 2) = cv::Vec2f(1e-6f, 0.0f);
  kor::remapWithWrap<kor::PixU8>(src, dst, map, 0, 0, 8);
  EXPECT_EQ(dst.at<uint8_t>(0, 0), 77);
  EXPECT_EQ(dst.at<uint8_t>(0, 1), static_cast<uint8_t>(0.5 * src.at<uint8_t>(0, 0) + 0.5 * src.at<uint8_t>(1, 0)));
  EXPECT_EQ(dst.at<uint8_t>(0, 2), src.at<uint8_t>(0, 0));
}

TEST(Remap, HalfSizeMapIsResampledWithWrap) {
  const cv::Mat src = ramp(8, 8, CV_32FC1);
  cv::Mat map(2, 4, CV_32FC2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) map.at<cv::Vec2f>(y, x) = cv::Vec2f(1.0f + x, 1.0f + 2 * y);
  cv::Mat dst(4, 8, CV_32FC1, cv::Scalar(0));
  kor::remapWithWrap<kor::PixF32>(src, dst, map, 0, 0, 8);
  // Rightmost column: half of the map's last column (x 4) and half of its
  // first (x 1), so x = 2.5.
  kor::PixF32 want;
  kor::sampleBilinearClampF32(src, cv::Vec2f(2.5f, 1.0f), want, 1);
  EXPECT_FLOAT_EQ(dst.at<float>(0, 7), want[0]);
  // Destination (2, 2) uses the map at (1, 1).
  kor::sampleBilinearClampF32(src, cv::Vec2f(2.0f, 3.0f), want, 1);
  EXPECT_FLOAT_EQ(dst.at<float>(2, 2), want[0]);
}

TEST(Remap, BandCountsGiveTheSameImage) {
  const cv::Mat src = ramp(32, 40, CV_8UC3);
  cv::Mat map(10, 40, CV_32FC2);
  cv::randu(map, cv::Scalar(0.01, 0.01), cv::Scalar(0.99, 0.99));
  cv::Mat one(10, 40, CV_8UC3, cv::Scalar::all(0)), eight = one.clone(), many = one.clone();
  kor::remapWithWrap<kor::PixU8x3>(src, one, map, 3, 1, 1);
  kor::remapWithWrap<kor::PixU8x3>(src, eight, map, 3, 1, 8);  // 10 rows: bands of 2, the last three empty
  kor::remapWithWrap<kor::PixU8x3>(src, many, map, 3, 1, 40);
  EXPECT_EQ(cv::norm(one, eight, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(one, many, cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(one, cv::NORM_L1), 0);
}

TEST(Remap, MaskedFormSkipsMaskedPixels) {
  const cv::Mat src = ramp(16, 16, CV_16UC1);
  cv::Mat map(16, 16, CV_32FC2, cv::Scalar(3.5f, 4.25f));
  cv::Mat mask = cv::Mat::zeros(16, 16, CV_8U);
  mask.rowRange(4, 9).setTo(1);
  cv::Mat dst(16, 16, CV_16UC1, cv::Scalar(9));
  kor::remapWithWrapMasked<kor::PixU16>(src, dst, map, mask, 0, 0, 8);
  kor::PixU16 want;
  kor::sampleBilinearClampU16(src, cv::Vec2f(3.5f, 4.25f), want, 1);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(dst.at<uint16_t>(y, 3), (y >= 4 && y < 9) ? want[0] : 9) << y;
}

TEST(Remap, AgreesWithOpenCvRemapWithinItsFixedPointStep) {
  // A smooth float image; cv::remap quantises positions to 1/32 pixel.
  cv::Mat src(64, 96, CV_32FC1);
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x)
      src.at<float>(y, x) = static_cast<float>(100 + 60 * std::sin(x * 0.11) * std::cos(y * 0.07));
  cv::Mat map(48, 80, CV_32FC2), mx(48, 80, CV_32F), my(48, 80, CV_32F);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> ux(0.5f, 94.5f), uy(0.5f, 62.5f);
  for (int y = 0; y < map.rows; ++y)
    for (int x = 0; x < map.cols; ++x) {
      map.at<cv::Vec2f>(y, x) = cv::Vec2f(ux(rng), uy(rng));
      mx.at<float>(y, x) = map.at<cv::Vec2f>(y, x)[0];
      my.at<float>(y, x) = map.at<cv::Vec2f>(y, x)[1];
    }
  cv::Mat ours(48, 80, CV_32FC1, cv::Scalar(0)), theirs;
  kor::remapWithWrap<kor::PixF32>(src, ours, map, 0, 0, 8);
  cv::remap(src, theirs, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  // Largest slope of the image is about 60 * 0.11 per pixel.
  EXPECT_LT(cv::norm(ours, theirs, cv::NORM_INF), 60 * 0.13 / 32 * 2);
}

// A pool that refuses its third band: the two queued bands still finish
// before the refusal leaves.
struct RefusingPool {
  int accepted = 0;
  template <class F>
  std::future<void> enqueue(F&& f) {
    if (accepted == 2) throw std::runtime_error("enqueue on stopped ThreadPool");
    ++accepted;
    return std::async(std::launch::async, std::forward<F>(f));
  }
};

TEST(Remap, RefusedBandWaitsForQueuedOnes) {
  RefusingPool pool;
  std::atomic<int> rowsDone{0};
  try {
    kor::detail::runRowBands(pool, 80, 8, [&](int begin, int end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      rowsDone += end - begin;
    });
    FAIL() << "the refusal must reach the caller";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "enqueue on stopped ThreadPool");
  }
  EXPECT_EQ(rowsDone.load(), 20);
}

}  // namespace
