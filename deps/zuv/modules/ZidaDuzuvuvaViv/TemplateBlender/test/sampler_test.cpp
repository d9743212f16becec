// Bilinear samplers and remaps: the border rules, scaling, truncation and
// the band scheme, against a double-precision model and cv::remap.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "platform/cpu_paths.h"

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

// The remap written out pixel by pixel from its definition, in single
// precision, operation for operation: the oracle of the row kernels, whose
// vector loops must give the same bits.
namespace plain {

float bring(float v, int S, bool wrap) {
  const float s = static_cast<float>(S);
  if (wrap) {
    if (v < 0.0f) {
      v = std::fmod(v, s) + s;
    } else if (v >= s) {
      v = std::fmod(v, s);
    }
    return (v >= 0.0f && v < s) ? v : 0.0f;
  }
  v = std::min(v, s - 1.0f);
  v = std::max(v, 0.0f);
  return v >= 0.0f ? v : 0.0f;
}

template <typename T>
void sample(const cv::Mat& img, float x, float y, int index, T* out) {
  const int mode = index & 3, cn = img.channels();
  const bool wrapX = (mode & 2) != 0, wrapY = (mode & 1) != 0;
  if (index == 4) {
    x *= static_cast<float>(img.cols);
    y *= static_cast<float>(img.rows);
  } else if (index > 4) {
    x *= static_cast<float>(img.cols - 1);
    y *= static_cast<float>(img.rows - 1);
  }
  x = bring(x, img.cols, wrapX);
  y = bring(y, img.rows, wrapY);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = wrapX ? (x0 + 1 < img.cols ? x0 + 1 : 0) : std::min(x0 + 1, img.cols - 1);
  const int y1 = wrapY ? (y0 + 1 < img.rows ? y0 + 1 : 0) : std::min(y0 + 1, img.rows - 1);
  const float a = 1.0f - (x - static_cast<float>(x0)), b = 1.0f - (y - static_cast<float>(y0));
  const float w00 = a * b, w01 = b - a * b, w10 = a - a * b, w11 = 1.0f - a - b + a * b;
  const T* r0 = img.ptr<T>(y0);
  const T* r1 = img.ptr<T>(y1);
  for (int c = 0; c < cn; ++c) {
    const float v = static_cast<float>(r0[x1 * cn + c]) * w01 + static_cast<float>(r0[x0 * cn + c]) * w00 +
                    static_cast<float>(r1[x0 * cn + c]) * w10 + static_cast<float>(r1[x1 * cn + c]) * w11;
    if (std::is_floating_point<T>::value) {
      out[c] = static_cast<T>(v);
    } else {
      const float hi = static_cast<float>(std::numeric_limits<T>::max());
      const float z = v > 0.0f ? v : 0.0f;
      out[c] = static_cast<T>(z < hi ? z : hi);
    }
  }
}

template <typename T>
void remap(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const cv::Mat& mask, int index) {
  const bool same = map.size() == dst.size();
  const float sx = static_cast<float>(map.cols) / dst.cols, sy = static_cast<float>(map.rows) / dst.rows;
  for (int i = 0; i < dst.rows; ++i)
    for (int j = 0; j < dst.cols; ++j) {
      if (!mask.empty() && mask.at<uint8_t>(i, j) == 0) continue;
      float p[2];
      if (same) {
        p[0] = map.at<cv::Vec2f>(i, j)[0];
        p[1] = map.at<cv::Vec2f>(i, j)[1];
      } else {
        sample<float>(map, static_cast<float>(j) * sx, static_cast<float>(i) * sy, 2, p);
      }
      if (p[0] != 0.0f || p[1] != 0.0f) sample<T>(src, p[0], p[1], index, dst.ptr<T>(i) + j * src.channels());
    }
}

}  // namespace plain

// Positions over and past the image (pixels, or the unit square for the
// normalised indices), with the entries that take other roads: (0, 0) and
// (-0, 0) unwritten, the last column and row, whole numbers, non-numbers
// and infinities.
cv::Mat testMap(cv::Size size, bool normalised, int cols, int rows, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.3f, 1.3f);
  cv::Mat map(size, CV_32FC2);
  const float sx = normalised ? 1.0f : static_cast<float>(cols), sy = normalised ? 1.0f : static_cast<float>(rows);
  const float specials[] = {0.0f, -0.0f, 1.0f, NAN, INFINITY, -INFINITY, 1e30f, -1e-30f};
  for (int i = 0; i < size.height; ++i)
    for (int j = 0; j < size.width; ++j) {
      cv::Vec2f p(u(rng) * sx, u(rng) * sy);
      switch (rng() % 16) {
        case 0: p = cv::Vec2f(0.0f, 0.0f); break;
        case 1: p = cv::Vec2f(-0.0f, 0.0f); break;
        case 2: p[0] = normalised ? 1.0f : static_cast<float>(cols - 1); break;  // the last column
        case 3: p[1] = normalised ? 1.0f : static_cast<float>(rows - 1); break;
        case 4: p[0] = std::floor(p[0]); break;
        case 5: p[rng() % 2] = specials[rng() % 8]; break;
        default: break;
      }
      map.at<cv::Vec2f>(i, j) = p;
    }
  return map;
}

cv::Mat randomImage(int rows, int cols, int type, uint32_t seed) {
  cv::Mat m(rows, cols, type);
  cv::theRNG().state = seed;
  if (CV_MAT_DEPTH(type) == CV_32F) {
    cv::randu(m, cv::Scalar::all(-50.0), cv::Scalar::all(300.0));
  } else {
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536));
  }
  return m;
}

// Constant 4 x 4 blocks: a sample inside one mixes four equal pixels, so
// its sum lands within a rounding of that value and the truncation of an
// integer result shows an operation done in another order.
cv::Mat blockImage(int rows, int cols, int type, uint32_t seed) {
  cv::Mat small = randomImage((rows + 3) / 4, (cols + 3) / 4, type, seed), big;
  cv::resize(small, big, cv::Size(small.cols * 4, small.rows * 4), 0, 0, cv::INTER_NEAREST);
  return big(cv::Rect(0, 0, cols, rows)).clone();
}

bool sameBits(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int i = 0; i < a.rows; ++i)
    if (std::memcmp(a.ptr(i), b.ptr(i), a.cols * a.elemSize()) != 0) return false;
  return true;
}

// Every remap form, pixel type and table index, with maps of the
// destination's size and of others (the 3 x enlargement of the belts among
// them), gives the plain definition's bits; unwritten pixels keep theirs.
template <typename Px>
void expectPlainBits(bool masked) {
  using T = typename Px::value_type;
  const int type = CV_MAKETYPE(cv::DataType<T>::depth, Px::channels);
  cv::Mat src = randomImage(23, 31, type, 5);
  blockImage(12, 31, type, 6).copyTo(src.rowRange(0, 12));
  const cv::Size dstSize(37, 30);  // 37 columns: the vector loops leave a tail
  for (const cv::Size mapSize : {dstSize, cv::Size(13, 10), cv::Size(50, 41), cv::Size(37, 1)}) {
    for (int index = 0; index < 8; ++index) {
      const cv::Mat map = testMap(mapSize, index >= 4, src.cols, src.rows, 17 * index + mapSize.width);
      cv::Mat mask = masked ? randomImage(dstSize.height, dstSize.width, CV_8UC1, 9) : cv::Mat();
      if (masked) mask.setTo(0, mask < 100);
      const cv::Mat before = randomImage(dstSize.height, dstSize.width, type, 11);
      cv::Mat want = before.clone(), ours = before.clone(), second = before.clone();
      plain::remap<T>(src, want, map, mask, index);
      if (masked) {
        kor::remapWithWrapMasked<Px>(src, ours, map, mask, index & 3, index >= 4, 8);
      } else {
        kor::remapWithWrap<Px>(src, ours, map, index & 3, index >= 4, 8);
        cv::Mat first = before.clone();
        kor::remapEachWithWrap<Px>({{src, first, map}, {src, second, map}}, index & 3, index >= 4, 3);
        EXPECT_TRUE(sameBits(first, want)) << "remapEachWithWrap, index " << index << ", map " << mapSize;
        EXPECT_TRUE(sameBits(second, want)) << "remapEachWithWrap, index " << index << ", map " << mapSize;
      }
      EXPECT_TRUE(sameBits(ours, want)) << (masked ? "masked " : "") << "type " << type << ", index " << index
                                        << ", map " << mapSize;
    }
  }
}

TEST(Remap, GivesThePlainDefinitionsBitsOnEveryRoad) {
  expectPlainBits<kor::PixU8>(false);
  expectPlainBits<kor::PixU8x3>(false);
  expectPlainBits<kor::PixF32>(false);
  expectPlainBits<kor::PixF32x2>(false);
  expectPlainBits<kor::PixF32x3>(false);
  expectPlainBits<kor::PixU8>(true);
  expectPlainBits<kor::PixU8x3>(true);
  expectPlainBits<kor::PixU16>(true);
  expectPlainBits<kor::PixF32x2>(true);
}

// The belts' own case at scale: a 60 x 1080 map enlarged 3 x over a
// 3840 x 1920 luma frame, as the seam refinement resamples each lens.
TEST(Remap, BeltEnlargementGivesThePlainDefinitionsBits) {
  const cv::Mat luma = blockImage(1920, 3840, CV_8UC1, 3);
  const cv::Mat map = testMap(cv::Size(60, 1080), true, luma.cols, luma.rows, 21);
  cv::Mat want(3240, 180, CV_8UC1, cv::Scalar(7)), ours = want.clone();
  plain::remap<uint8_t>(luma, want, map, cv::Mat(), 4);
  kor::remapWithWrap<kor::PixU8>(luma, ours, map, 0, 1, 8);
  EXPECT_TRUE(sameBits(ours, want));
}

// ---- the AVX2 rows beside their plain twins --------------------------------

// Memory of `bytes` bytes that ends where an unreadable page begins, so that
// a read past its end faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (bytes + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    mprotect(base_ + span_ - page, page, PROT_NONE);
    data_ = base_ + span_ - page - bytes;
  }
  ~GuardedBytes() { munmap(base_, span_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t span_ = 0;
};

class VectorRows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kor::platform::CpuAvx2Path()) GTEST_SKIP() << "no AVX2 path on this processor (or KOR_CPU_PLAIN is set)";
  }
  void TearDown() override { kor::detail::allowRemapRowsAvx2(true); }

  // fn(out) with the AVX2 rows and then with the plain ones, each into a
  // copy of `before`.
  template <class Fn>
  static void bothForms(const cv::Mat& before, cv::Mat& vector, cv::Mat& plain, Fn&& fn) {
    vector = before.clone();
    plain = before.clone();
    kor::detail::allowRemapRowsAvx2(true);
    fn(vector);
    kor::detail::allowRemapRowsAvx2(false);
    fn(plain);
    kor::detail::allowRemapRowsAvx2(true);
  }
};

// A row of positions over a cols x rows image (in pixels, or normalised to
// the unit square), each lane one of: inside, outside on any side, on the
// last column, row or both, inside the last three columns of the last row
// (where a four-byte read passes the image's end), (0, 0), (-0, 0), a
// non-number or an infinity in x or y.
std::vector<cv::Vec2f> laneRow(int n, int cols, int rows, bool normalised, std::mt19937& rng) {
  const float sx = normalised ? 1.0f / static_cast<float>(cols) : 1.0f;
  const float sy = normalised ? 1.0f / static_cast<float>(rows) : 1.0f;
  std::uniform_real_distribution<float> u(-0.2f, 1.2f), in(0.0f, 1.0f);
  const float specials[] = {NAN, INFINITY, -INFINITY, -0.0f};
  std::vector<cv::Vec2f> row(static_cast<size_t>(n) + 1);  // one spare: rows also start one position in
  for (cv::Vec2f& p : row) {
    float x = in(rng) * static_cast<float>(cols - 1), y = in(rng) * static_cast<float>(rows - 1);
    switch (rng() % 12) {
      case 0: x = u(rng) * static_cast<float>(cols), y = u(rng) * static_cast<float>(rows); break;
      case 1: x = static_cast<float>(cols - 1); break;
      case 2: y = static_cast<float>(rows - 1); break;
      case 3:
        x = static_cast<float>(cols) - 3.0f + 2.0f * in(rng);
        y = static_cast<float>(rows - 1) + in(rng);
        break;
      case 4: x = y = 0.0f; break;
      case 5: x = -0.0f, y = 0.0f; break;
      case 6: (rng() % 2 ? x : y) = specials[rng() % 4]; break;
      default: break;
    }
    p = cv::Vec2f(x * sx, y * sy);
  }
  return row;
}

// The 8-bit clamped rows (table indices 0 and 4): widths that leave the
// eight-lane loop a tail, rows started one position in, images of one row,
// two or one columns, a view into a larger image, an image whose last byte
// is the last readable one; with and without a mask.
TEST_F(VectorRows, ClampedU8RowsGiveThePlainBytes) {
  struct Case {
    const char* name;
    int rows, cols;
  };
  const Case cases[] = {{"23 x 31", 23, 31}, {"one row", 1, 40}, {"two columns", 17, 2},
                        {"one column", 9, 1}, {"view", 19, 29},   {"guarded end", 21, 37}};
  std::mt19937 rng(41);
  for (const Case& c : cases) {
    cv::Mat src;
    cv::Mat parent;
    std::unique_ptr<GuardedBytes> guard;
    if (std::string(c.name) == "view") {
      parent = blockImage(c.rows + 3, c.cols + 6, CV_8UC1, 12);
      src = parent(cv::Rect(4, 2, c.cols, c.rows));
    } else if (std::string(c.name) == "guarded end") {
      guard = std::make_unique<GuardedBytes>(static_cast<size_t>(c.rows) * c.cols);
      src = cv::Mat(c.rows, c.cols, CV_8UC1, guard->data());
      blockImage(c.rows, c.cols, CV_8UC1, 13).copyTo(src);
    } else {
      src = blockImage(c.rows, c.cols, CV_8UC1, 14);
    }
    for (const int index : {0, 4}) {
      for (const int n : {1, 7, 8, 9, 16, 37, 64}) {
        for (int trial = 0; trial < 12; ++trial) {
          const std::vector<cv::Vec2f> row = laneRow(n, c.cols, c.rows, index == 4, rng);
          const cv::Vec2f* pos = row.data() + trial % 2;
          std::vector<uint8_t> mask(static_cast<size_t>(n));
          for (uint8_t& m : mask) m = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(1 + rng() % 255);
          const uint8_t* m = trial % 3 == 0 ? nullptr : mask.data();
          cv::Mat before = randomImage(1, n, CV_8UC1, static_cast<uint32_t>(trial)), vector, plain;
          bothForms(before, vector, plain, [&](cv::Mat& out) {
            if (index == 0) {
              kor::detail::sampleRowU8Clamp<0>(src, pos, m, out.ptr<uint8_t>(), n);
            } else {
              kor::detail::sampleRowU8Clamp<4>(src, pos, m, out.ptr<uint8_t>(), n);
            }
          });
          ASSERT_TRUE(sameBits(vector, plain)) << c.name << ", index " << index << ", " << n << " positions, trial "
                                               << trial << (m ? ", masked" : "");
        }
      }
    }
  }
}

// The map's resampling at the destination's columns, bit for bit: maps
// enlarged, shrunk, of fewer than four columns, one whose last row ends at
// the last readable byte; spans that start off a group of four.
TEST_F(VectorRows, MapResamplingGivesThePlainBits) {
  struct Case {
    cv::Size map, dst;
    bool guarded;
  };
  const Case cases[] = {{{60, 36}, {180, 108}, false}, {{13, 10}, {37, 30}, false}, {{50, 41}, {37, 30}, false},
                        {{4, 3}, {9, 7}, true},         {{3, 2}, {10, 4}, false},   {{1, 5}, {7, 9}, false},
                        {{60, 36}, {180, 108}, true}};
  for (const Case& c : cases) {
    std::unique_ptr<GuardedBytes> guard;
    cv::Mat map;
    if (c.guarded) {
      guard = std::make_unique<GuardedBytes>(c.map.area() * sizeof(cv::Vec2f));
      map = cv::Mat(c.map, CV_32FC2, guard->data());
    } else {
      map.create(c.map, CV_32FC2);
    }
    randomImage(c.map.height, c.map.width, CV_32FC2, 17).copyTo(map);
    map.at<cv::Vec2f>(0, 0) = cv::Vec2f(NAN, INFINITY);
    const kor::detail::MapTaps taps = kor::detail::mapTapsFor(map, c.dst.height, c.dst.width);
    const int W = c.dst.width;
    for (int i = 0; i < c.dst.height; ++i) {
      for (const cv::Vec2i& span : {cv::Vec2i(0, W), cv::Vec2i(1, W - 1), cv::Vec2i(3, std::min(W - 3, 6)),
                                   cv::Vec2i(W - 1, 1), cv::Vec2i(W / 2, W - W / 2)}) {
        cv::Mat before(1, span[1], CV_32FC2, cv::Scalar::all(-7)), vector, plain;
        bothForms(before, vector, plain, [&](cv::Mat& out) {
          kor::detail::resampleMapRow(map, taps, i, span[0], span[1], out.ptr<cv::Vec2f>());
        });
        ASSERT_TRUE(sameBits(vector, plain)) << "map " << c.map << " to " << c.dst << ", row " << i << ", columns "
                                             << span[0] << " + " << span[1];
      }
    }
  }
}

// The whole remaps of 8-bit single-channel images through both forms:
// maps of the destination's size and resampled (the belts' 3 x enlargement
// among them), in pixels and normalised, masked and not.
TEST_F(VectorRows, U8RemapsGiveThePlainBytes) {
  const cv::Mat src = blockImage(61, 83, CV_8UC1, 31);
  const cv::Size dst(45, 36);
  for (const cv::Size mapSize : {dst, cv::Size(15, 12), cv::Size(50, 41)}) {
    for (const int normalised : {0, 1}) {
      const cv::Mat map = testMap(mapSize, normalised == 1, src.cols, src.rows, 7 * mapSize.width + normalised);
      cv::Mat mask = randomImage(dst.height, dst.width, CV_8UC1, 9);
      mask.setTo(0, mask < 90);
      const cv::Mat before = randomImage(dst.height, dst.width, CV_8UC1, 10);
      cv::Mat vector, plain, vector2, plain2;
      bothForms(before, vector, plain, [&](cv::Mat& out) {
        cv::Mat second = before.clone();
        kor::remapEachWithWrap<kor::PixU8>({{src, out, map}, {src, second, map}}, 0, normalised, 3);
        EXPECT_TRUE(sameBits(second, out));
      });
      EXPECT_TRUE(sameBits(vector, plain)) << "map " << mapSize << ", normalised " << normalised;
      bothForms(before, vector2, plain2, [&](cv::Mat& out) {
        kor::remapWithWrapMasked<kor::PixU8>(src, out, map, mask, 0, normalised, 4);
      });
      EXPECT_TRUE(sameBits(vector2, plain2)) << "masked, map " << mapSize << ", normalised " << normalised;
    }
  }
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

// The belts' area shrink by a whole third or quarter is cv::resize's
// INTER_AREA to the bit (a quarter's halves round to even), on noise, flat
// white and a band of a larger image (a view with its own row step);
// another factor is cv::resize's own.
TEST(Remap, AreaShrinkGivesOpenCvsBits) {
  cv::RNG rng(11);
  const struct {
    int factor, cols, rows;
  } cases[] = {{3, 60, 36}, {3, 61, 7}, {4, 15, 9}, {4, 1, 1}, {2, 30, 18}, {5, 4, 3}};
  for (const auto& c : cases) {
    for (int pattern = 0; pattern < 2; ++pattern) {
      SCOPED_TRACE(testing::Message() << c.factor << "x " << c.cols << " x " << c.rows << " pattern " << pattern);
      cv::Mat big(c.rows * c.factor + 5, c.cols * c.factor, CV_8UC1);
      if (pattern == 0) rng.fill(big, cv::RNG::UNIFORM, 0, 256);
      if (pattern == 1) big.setTo(255);
      const cv::Mat src = big.rowRange(2, 2 + c.rows * c.factor);
      cv::Mat want(c.rows, c.cols, CV_8UC1), got(c.rows + 4, c.cols, CV_8UC1, cv::Scalar(7));
      cv::resize(src, want, want.size(), 0, 0, cv::INTER_AREA);
      cv::Mat part = got.rowRange(2, 2 + c.rows);
      kor::detail::shrinkByArea(src, part);
      EXPECT_EQ(0.0, cv::norm(part, want, cv::NORM_INF));
      EXPECT_EQ(7, got.at<uint8_t>(0, 0)) << "rows outside the part are left alone";
      EXPECT_EQ(7, got.at<uint8_t>(c.rows + 3, c.cols - 1));
    }
  }
}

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
