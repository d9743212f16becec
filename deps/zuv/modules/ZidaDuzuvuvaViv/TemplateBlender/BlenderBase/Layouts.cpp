// Blending into other layouts: colour gains with a logo patch, side-by-side
// VR180, top/bottom stereo and cube faces.

#include <cmath>
#include <limits>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/private/BlendCore.h"
#include "llog/llog.h"

namespace kor {

using namespace detail::core;

namespace {

// The logo over the bottom of the template: rows from (1 - rho) H on, with
// rho = rows / (cols / 2) and s = cols / W logo pixels per template column.
struct Logo {
  // Both pointers are borrowed from the caller's Mats, so a Logo must not outlive the blend call
  // that filled it. A null image means no logo.
  const cv::Mat* image = nullptr;
  const cv::Mat* alpha = nullptr;
  // A logo of 1000 x 100 on a template 2000 wide gives rho = 100 / 500 = 0.2 and scale = 0.5. With
  // H = 1000 it starts at row 800, and the 200 rows below map onto its 100 rows.
  float rho = 0, scale = 0;
  bool on() const { return image != nullptr; }
};

// Returns false only for a malformed logo. An empty image is valid: it returns true and leaves the
// Logo off, so callers treat false as an error and not as "no logo".
bool makeLogo(const cv::Mat& image, const cv::Mat& alpha, int channels, int W, const char* who, Logo& logo) {
  if (image.empty()) return true;
  if (image.depth() != CV_8U || image.channels() != channels || alpha.type() != CV_8UC1 ||
      alpha.size() != image.size()) {
    LOG(ERROR) << who << " the logo must be 8-bit with the output's channels and an 8-bit alpha of its size";
    return false;
  }
  logo.image = &image;
  logo.alpha = &alpha;
  logo.rho = static_cast<float>(image.rows) / (static_cast<float>(image.cols) * 0.5f);
  logo.scale = static_cast<float>(image.cols) / static_cast<float>(W);
  return true;
}

// Logo alpha (0..1, or the 8-bit sample) and colour at a template point;
// false where the logo does not reach.
template <int CN>
bool logoAt(const Logo& logo, float x, float y, int H, float& alpha, int& alpha8, float* colour) {
  // On a false return the outputs are untouched, so callers may read alpha and colour only after
  // true.
  if (!logo.on()) return false;
  const float yL = y - (1.0f - logo.rho) * static_cast<float>(H);
  // Written as a negated comparison so that a NaN row is also turned away before it reaches the
  // samplers.
  if (!(yL >= 0.0f)) return false;
  // One scale serves both axes, which keeps the logo's proportions when H is W / 2.
  const cv::Vec2f pos(logo.scale * x, logo.scale * yL);
  PixU8 a;
  sampleBilinearWrapU8(*logo.alpha, pos, a, 1);
  alpha8 = a[0];
  alpha = static_cast<float>(a[0]) / 255.0f;
  cv::Vec<uint8_t, CN> L;
  sampling::sampleAt<cv::Vec<uint8_t, CN>, 2>(*logo.image, pos, L, CN);
  for (int ch = 0; ch < CN; ++ch) colour[ch] = static_cast<float>(L[ch]);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

int TemplateBlenderImpl::alphaBlendLogo(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& gains,
                                        const cv::Mat& logoImage, const cv::Mat& logoAlpha, int tasks) {
  static const char* kWho = "kor::TemplateBlenderImpl::alphaBlendLogo";
  const int type = out.type();
  if (type != CV_8UC3 && type != CV_16UC3) {
    LOG(ERROR) << kWho << "not supported outImage type!";
    return -1;
  }
  if (!blendInputsFit(*this, images, out, kWho)) return -1;
  // The gains for all lenses lie one below the other, mapHeight_ rows each, at template size.
  // Extra rows are accepted, but a different width is not.
  if (gains.type() != CV_32FC3 || gains.cols != mapWidth_ || gains.rows < circleNum_ * mapHeight_) {
    LOG(ERROR) << kWho << " needs a lens-stacked CV_32FC3 gain image of " << mapWidth_ << " x "
               << circleNum_ * mapHeight_;
    return -1;
  }
  Logo logo;
  // A 16-bit output blends without the logo.
  if (type == CV_8UC3 && !makeLogo(logoImage, logoAlpha, 3, mapWidth_, kWho, logo)) return -1;
  const CoreContext ctx = coreContext(*this, out);
  const std::vector<cv::Mat> gainViews = lensViews(gains);
  const int H = mapHeight_;
  // The tag argument carries only the pixel type; its value is not used. One generic body then
  // serves both 8-bit and 16-bit output.
  auto run = [&](auto tag) {
    using T = decltype(tag);
    // The gain is read at the template point, while the colour is read at the lens position uv.
    // Only the alpha is returned as weight, so normalising does not cancel the gain: p = 100, a =
    // 1, g = 1.2 accumulates 120 over a weight of 1 and stays 120.
    auto sample = [&](int k, const cv::Vec2f& uv, float a, float* acc, const cv::Vec2f& point) {
      PixF32x3 g;
      sampleBilinearWrapF32x3(gainViews[static_cast<size_t>(k)], point, g, 3);
      cv::Vec<T, 3> p;
      sampling::sample<T, 3, false, false, sampling::kBySize>(images[static_cast<size_t>(k)], uv, p, 3);
      for (int ch = 0; ch < 3; ++ch) acc[ch] += static_cast<float>(p[ch]) * a * g[ch];
      return a;
    };
    auto emit = [&](T* px, const float* acc, float wsum, float x, float y) {
      // Where no lens contributes, the sum is zero too, so dividing by 1 gives black instead of
      // NaN.
      if (!(wsum > 0.0f)) wsum = 1.0f;
      float alpha = 0;
      int alpha8 = 0;
      // Left uninitialised on purpose: it is read only when logoAt returned true.
      float L[3];
      const bool withLogo = logoAt<3>(logo, x, y, H, alpha, alpha8, L);
      for (int ch = 0; ch < 3; ++ch) {
        const float v = acc[ch] / wsum;
        px[ch] = storeRounded<T>(withLogo ? v * (1.0f - alpha) + L[ch] * alpha : v);
      }
    };
    runBlendBands(*pool_, out.rows, tasks, [&](int begin, int end) {
      for (int r = begin; r < end; ++r) {
        // The flag is polled once per row. After stop() the remaining rows keep their old
        // contents, and the call still returns 0.
        if (stopFlag_.load(std::memory_order_relaxed) != 0) return;
        weightedSumWith<T, 3>(ctx, out, r, sample, emit);
      }
    });
  };
  if (type == CV_8UC3) {
    run(uint8_t{});
  } else {
    run(uint16_t{});
  }
  return 0;
}

// ---------------------------------------------------------------------------

int TemplateBlenderImpl::alphaBlend3d_PanoLeftRight(const std::vector<cv::Mat>& images, cv::Mat& out, int blackVal,
                                                    int outputMode, int tasks) {
  static const char* kWho = "kor::TemplateBlenderImpl::alphaBlend3d_PanoLeftRight";
  const int type = out.type();
  const bool wide = type == CV_16UC1 || type == CV_16UC3;  // no mask weight, no fill value
  if (type != CV_8UC1 && type != CV_8UC2 && type != CV_8UC3 && !wide) {
    LOG(ERROR) << kWho << "not supported outImage type!";
    return -1;
  }
  if (!blendInputsFit(*this, images, out, kWho)) return -1;
  // The mask must match the template size because it is sampled in template coordinates. Wide
  // types skip that check since they never read it.
  if (circleNum_ != 2 || (!wide && (vr180Mask_.rows != mapHeight_ || vr180Mask_.cols != mapWidth_))) {
    LOG(ERROR) << kWho << " needs two lenses and the VR180 mask (output mode 7 or 9 at init)";
    return -1;
  }
  const CoreContext ctx = coreContext(*this, out);
  // Each eye takes the middle half of the panorama. With C = 4000, i runs over 0..1999 and reads
  // output-scale columns 1000..2999, which sx then converts to template columns.
  const int C = out.cols, half = C / 2, quarter = C / 4;
  const bool lens1Left = outputMode == 9;
  auto run = [&](auto tag, auto cnTag) {
    using T = decltype(tag);
    constexpr int CN = decltype(cnTag)::value;
    runBlendBands(*pool_, out.rows, tasks, [&](int begin, int end) {
      for (int r = begin; r < end; ++r) {
        if (stopFlag_.load(std::memory_order_relaxed) != 0) return;
        T* row = out.ptr<T>(r);
        for (int i = 0; i < half; ++i) {
          float x = static_cast<float>(i + quarter) * ctx.sx;
          float y = static_cast<float>(r) * ctx.sy;
          PixF32 w{1.0f};
          // The mask is sampled before the rotation, so its edge stays fixed in the output frame
          // while the picture turns beneath it. Moving this below rotationCoord would turn the
          // mask along with the picture.
          if (!wide) sampleBilinearWrapF32(vr180Mask_, cv::Vec2f(x, y), w, 1);
          if (ctx.rotated) rotationCoord(x, y);
          for (int k = 0; k < 2; ++k) {
            PixF32x2 uv;
            sampleBilinearWrapF32x2(ctx.maps[static_cast<size_t>(k)], cv::Vec2f(x, y), uv, 2);
            cv::Vec<T, CN> p;
            sampling::sample<T, CN, false, false, sampling::kBySize>(images[static_cast<size_t>(k)],
                                                                     cv::Vec2f(uv[0], uv[1]), p, CN);
            // In mode 9, k = 1 makes the comparison true and lands at column i, while k = 0 lands
            // at half + i. In other modes the two swap.
            const int column = ((k == 1) == lens1Left ? 0 : half) + i;
            T* px = row + static_cast<size_t>(column) * CN;
            for (int ch = 0; ch < CN; ++ch) {
              // The mask fades the picture into blackVal: with blackVal = 16, p = 200 and w = 0.25
              // the result is 12 + 50 = 62.
              px[ch] = wide ? storeRounded<T>(static_cast<float>(p[ch]))
                            : storeRounded<T>(static_cast<float>(blackVal) * (1.0f - w[0]) +
                                              static_cast<float>(p[ch]) * w[0]);
            }
          }
        }
      }
    });
  };
  forPixelType(type, run);
  return 0;
}

// ---------------------------------------------------------------------------

int TemplateBlenderImpl::alphaBlend3d(const std::vector<cv::Mat>& images, cv::Mat& out, int tasks, int layout) {
  static const char* kWho = "kor::TemplateBlenderImpl::alphaBlend3d";
  const int type = out.type();
  if (type != CV_8UC1 && type != CV_8UC2 && type != CV_8UC3 && type != CV_16UC1) {
    LOG(ERROR) << kWho << "not supported outImage type!";
    return -1;
  }
  const int R2 = out.rows / 2;
  // R2 must be at least 2 because the row scale below divides by R2 - 1. More than two lenses
  // would address rows past the two halves.
  if (R2 < 2 || circleNum_ > 2 || !blendInputsFit(*this, images, out, kWho)) {
    LOG(ERROR) << kWho << " needs an output of at least 4 rows and at most two lenses";
    return -1;
  }
  CoreContext ctx = coreContext(*this, out);
  // Replaces the full-height scale so that each half spans the whole template. With mapHeight_ =
  // 1000 and R2 = 500, row 499 maps to 499 * 999 / 499 = 999.
  ctx.sy = static_cast<float>(mapHeight_ - 1) / static_cast<float>(R2 - 1);
  auto run = [&](auto tag, auto cnTag) {
    using T = decltype(tag);
    constexpr int CN = decltype(cnTag)::value;
    // Bands run over the rows of one half, and each r writes row r of both halves, so different
    // bands never write the same output row.
    runBlendBands(*pool_, R2, tasks, [&](int begin, int end) {
      for (int r = begin; r < end; ++r) {
        if (stopFlag_.load(std::memory_order_relaxed) != 0) return;
        for (int c = 0; c < out.cols; ++c) {
          float x = static_cast<float>(c) * ctx.sx;
          float y = static_cast<float>(r) * ctx.sy;
          if (ctx.rotated) rotationCoord(x, y);
          // A point with no lens in the low byte is skipped without a write, as is a lens with
          // zero alpha below. Those pixels keep what the caller left in out.
          if ((getImageIndex(x, y) & 0xff) == 0) continue;
          for (int k = 0; k < circleNum_; ++k) {
            PixF32 a;
            sampleBilinearWrapF32(ctx.alphas[static_cast<size_t>(k)], cv::Vec2f(x, y), a, 1);
            if (!(a[0] > 0.0f)) continue;
            PixF32x2 uv;
            sampleBilinearWrapF32x2(ctx.maps[static_cast<size_t>(k)], cv::Vec2f(x, y), uv, 2);
            cv::Vec<T, CN> p;
            sampling::sample<T, CN, false, false, sampling::kBySize>(images[static_cast<size_t>(k)],
                                                                     cv::Vec2f(uv[0], uv[1]), p, CN);
            // Layout 4 puts lens 1 on top: k = 0 gives R2 + r and k = 1 gives r. Other layouts put
            // lens 0 on top.
            const int row = (layout == 4 ? 1 - k : k) * R2 + r;
            T* px = out.ptr<T>(row) + static_cast<size_t>(c) * CN;
            for (int ch = 0; ch < CN; ++ch) px[ch] = storeRounded<T>(static_cast<float>(p[ch]));
          }
        }
      }
    });
  };
  forPixelType(type, run);
  return 0;
}

// ---------------------------------------------------------------------------

void TemplateBlenderImpl::cube2SphereCoord(float column, float row, int faceWidth, int W, int H, float& x,
                                           float& y) const {
  const float f = static_cast<float>(faceWidth);
  // Columns left over when the width is not a multiple of 3 fall into the last face.
  const int j = column < f ? 0 : (column < 2 * f ? 1 : 2);
  const int i = row < f ? 0 : 1;
  const float cl = column - static_cast<float>(j) * f, rl = row - static_cast<float>(i) * f;
  // Stretches each face about its centre. With f = 1000, column 0 gives p = (0.0005 - 0.5) * 1.01
  // = -0.504495, just past the cube edge at -0.5, so neighbouring faces overlap slightly.
  const float expand = 1.01f;
  const float p = ((cl + 0.5f) / f - 0.5f) * expand;
  const float q = ((rl + 0.5f) / f - 0.5f) * expand;
  float X, Y, Z;
  // Each face holds one axis at +0.5 or -0.5 and spreads p and q over the other two. The signs set
  // how the face is turned and mirrored, so they must change together.
  if (i == 0) {
    if (j == 0) { X = p; Y = 0.5f; Z = -q; }
    else if (j == 1) { X = -p; Y = -0.5f; Z = -q; }
    else { X = -q; Y = p; Z = 0.5f; }
  } else {
    if (j == 0) { X = q; Y = p; Z = -0.5f; }
    else if (j == 1) { X = -0.5f; Y = p; Z = -q; }
    else { X = 0.5f; Y = -p; Z = -q; }
  }
  // The matrix is read as three rows of float; an empty one means no rotation.
  if (!rotation_.empty()) {
    const float* r0 = rotation_.ptr<float>(0);
    const float* r1 = rotation_.ptr<float>(1);
    const float* r2 = rotation_.ptr<float>(2);
    const float a = r0[0] * X + r0[1] * Y + r0[2] * Z;
    const float b = r1[0] * X + r1[1] * Y + r1[2] * Z;
    const float c = r2[0] * X + r2[1] * Y + r2[2] * Z;
    X = a;
    Y = b;
    Z = c;
  }
  const double n = std::sqrt(static_cast<double>(X) * X + static_cast<double>(Y) * Y + static_cast<double>(Z) * Z);
  // atan2 gives -0.5 to 0.5 of a turn, and negatives move up by one. The direction (0.5, 0.5, 0)
  // gives -0.125, then 0.875, so x = 0.875 W.
  double phi = std::atan2(-Y / n, X / n) / (2 * M_PI);
  if (phi < 0) phi += 1.0;
  // The clamp keeps rounding just outside -1..1 from making acos return NaN. Z = 1 gives row 0 and
  // Z = -1 gives row H - 1.
  const double theta = std::acos(std::max(-1.0, std::min(1.0, Z / n))) / M_PI;
  x = static_cast<float>(W * phi);
  if (!(x < static_cast<float>(W))) x = 0.0f;  // phi rounding to 1 is column 0
  y = static_cast<float>((H - 1) * theta);
}

int TemplateBlenderImpl::alphaCubeBlendLogo(const std::vector<cv::Mat>& images, cv::Mat& out,
                                            const cv::Mat& logoImage, const cv::Mat& logoAlpha, int tasks) {
  static const char* kWho = "kor::TemplateBlenderImpl::alphaCubeBlendLogo";
  const int type = out.type();
  if (type != CV_8UC1 && type != CV_8UC2 && type != CV_8UC3) {
    LOG(ERROR) << kWho << "not supported outImage type!";
    return -1;
  }
  // The face width also serves as the face height in cube2SphereCoord, so the second row of faces
  // starts at output row f.
  const int f = out.cols / 3;
  if (f < 1 || !blendInputsFit(*this, images, out, kWho)) {
    LOG(ERROR) << kWho << " needs an output of at least 3 columns";
    return -1;
  }
  Logo logo;
  if (!makeLogo(logoImage, logoAlpha, out.channels(), mapWidth_, kWho, logo)) return -1;
  CoreContext ctx = coreContext(*this, out);
  ctx.rotated = false;  // the cube's directions are turned inside cube2SphereCoord
  const int W = mapWidth_, H = mapHeight_;
  auto run = [&](auto, auto cnTag) {
    constexpr int CN = decltype(cnTag)::value;
    LensSampler<uint8_t, CN> sampler{&images};
    auto emit = [&](uint8_t* px, const float* acc, float wsum, float x, float y) {
      if (!(wsum > 0.0f)) wsum = 1.0f;
      float alpha = 0;
      int alpha8 = 0;
      float L[CN];
      const bool withLogo = logoAt<CN>(logo, x, y, H, alpha, alpha8, L);
      for (int ch = 0; ch < CN; ++ch) {
        const float v = acc[ch] / wsum;
        float mixed = v;
        if (withLogo) {
          // One-channel output uses integer division for the logo term: 100 * 128 / 255 gives 50,
          // where the float form gives about 50.2.
          const float term = CN == 1 ? static_cast<float>((static_cast<int>(L[ch]) * alpha8) / 255) : L[ch] * alpha;
          mixed = v * (1.0f - alpha) + term;
        }
        px[ch] = storeTruncated<uint8_t>(mixed);
      }
    };
    // The cube layout runs to the end of its bands even after stop().
    runBlendBands(*pool_, out.rows, tasks, [&](int begin, int end) {
      for (int r = begin; r < end; ++r) {
        // The callback supplies the template point for each column, so the cube geometry replaces
        // the plain scaling while sampling and weighting stay shared.
        weightedSumAt<uint8_t, CN>(ctx, out, r, sampler, emit, [&](int c, float& x, float& y) {
          cube2SphereCoord(static_cast<float>(c), static_cast<float>(r), f, W, H, x, y);
        });
      }
    });
  };
  forPixelType(type, run);
  return 0;
}

}  // namespace kor
