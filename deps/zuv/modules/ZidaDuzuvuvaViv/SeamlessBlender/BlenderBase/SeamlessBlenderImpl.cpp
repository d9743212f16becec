/*
 * Builds the lookup maps that let two neighbouring lenses be compared along their seam, and hands
 * them out in several forms. A belt pixel is mapped to a panorama position by pure geometry, then
 * through the template blender's map stack to a fisheye position; line2Sphere_ runs the other way,
 * from blend-zone panorama pixels to the belt. init must succeed before the rest is useful,
 * because it creates the template blender and takes the stack, sphere map and alphas from it.
 * Replacing the stack later redoes only the second step, as the geometry does not depend on it.
 */
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "llog/llog.h"

namespace kor {

using detail::runRowBands;
using detail::waitAll;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr double kPi = 3.14159265358979323846;

// Row-major, starting as the identity. For a rotation, row 0 is the direction that apply() carries
// onto +x, which is why computeSeamAlpha can use that row alone as an axis.
struct Mat3 {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  cv::Vec3f apply(const cv::Vec3f& v) const {
    return cv::Vec3f(m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                     m[6] * v[0] + m[7] * v[1] + m[8] * v[2]);
  }
};

Mat3 zRotation(float degrees) {
  Mat3 r;
  rotateZ(degrees, r.m);
  return r;
}

// A zero vector comes back unchanged, since dividing by its length would fill the maps with NaN.
cv::Vec3f normalised(const cv::Vec3f& v) {
  const float n = std::sqrt(v.dot(v));
  return n > 0.0f ? v / n : v;
}

}  // namespace

SeamlessBlenderImpl::SeamlessBlenderImpl() = default;

SeamlessBlenderImpl::~SeamlessBlenderImpl() = default;

// N rows have N - 1 steps between them: a 400 degree span over 801 rows gives 0.5 degrees per row.
// The max keeps a one-row belt from dividing by zero.
float SeamlessBlenderImpl::addAngle() const {
  return (eTheta_ - sTheta_) / static_cast<float>(std::max(beltHeight_ - 1, 1));
}

// Chosen so that a pixel across the belt covers the same angle at the centre line as a row along
// it: 0.5 degrees per row gives 720 rows per turn and a radius of about 114.6 pixels.
float SeamlessBlenderImpl::cylinderRadius() const { return 360.0f / addAngle() / 6.2831855f; }

int SeamlessBlenderImpl::stop() {
  // The flag is kept here too, so a template blender that a later init
  // creates starts stopped.
  const int previous = SeamlessBlenderBase::stop();
  return templateBlender_ ? templateBlender_->stop() : previous;
}

// Replaces the old object. Alpha, rotation and logo are passed straight to the current template
// blender and no copy is kept by the setters below, so call them after init.
void SeamlessBlenderImpl::createTemplateBlender() { templateBlender_ = std::make_shared<TemplateBlenderImpl>(); }

void SeamlessBlenderImpl::setTemplateAlpha(cv::InputArray alpha) {
  if (!templateBlender_) {
    LOG(INFO) << "kor::SeamlessBlenderImpl::setTemplateAlpha" << " called before init; ignored";
    return;
  }
  templateBlender_->setAlpha(alpha);
}

void SeamlessBlenderImpl::setRotationMatrix(cv::InputArray rotation) {
  if (!templateBlender_) {
    LOG(INFO) << "kor::SeamlessBlenderImpl::setRotationMatrix" << " called before init; ignored";
    return;
  }
  templateBlender_->setRotationMatrix(rotation);
}

void SeamlessBlenderImpl::setLogoImage(cv::InputArray logo) {
  if (!templateBlender_) {
    LOG(INFO) << "kor::SeamlessBlenderImpl::setLogoImage" << " called before init; ignored";
    return;
  }
  templateBlender_->setLogoImage(logo);
}

// The order matters: the offset is parsed first, the template blender is configured before its own
// init, and its maps are fetched only once that has succeeded. The type 17 check only logs; set-up
// goes on. On -1 the new template blender is already in place, while the belt maps are still those
// of any earlier init.
int SeamlessBlenderImpl::init(const std::string& offset) {
  if (blenderType_ == 17 && (scaleLevel_ != 0 || stitchMode_ != 4))
    LOG(ERROR) << "opencl2 svm just support fast dynamic stich";
  setOffset(offset);
  createTemplateBlender();
  TemplateBlenderImpl& t = *templateBlender_;
  configureTemplateBlender(t);
  t.setColorAdjustMode(colorAdjustMode_);
  t.setSpecificAngle(smallestBlendAngle_);
  if (stopFlag_.load() != 0) t.stop();
  if (!t.init(offsetText_)) {
    LOG(ERROR) << "kor::SeamlessBlenderImpl::init" << " the template blender could not be set up";
    return -1;
  }
  // The seam needs lenses 0 and 1, and the belt step divides by the number of rows minus one.
  if (lensCount_ < 2 || beltWidth_ < 2 || beltHeight_ < 2) {
    LOG(ERROR) << "kor::SeamlessBlenderImpl::init" << " needs two lenses and a belt of at least 2 x 2, got "
               << lensCount_ << " lenses and " << beltWidth_ << " x " << beltHeight_;
    return -1;
  }
  mapStack_ = t.getMapStack();
  t.getLeftAlpha(leftTemplateAlpha_);
  t.getRightAlpha(rightTemplateAlpha_);
  t.getAlphaTemplates(alphaTemplates_);
  sphereMap_ = t.getSphereMap();
  beltFlowHistory_.reset(1);
  prepareMaps();
  onInitDone();
  return 0;
}

// leftAlpha_ must be complete before the tasks start, because buildLine2SphereMap reads it to find
// the blend zone. The alphas are cleared first since computeSeamAlpha writes no value beyond the
// far edge of its ramp.
void SeamlessBlenderImpl::prepareMaps() {
  const int W = outputWidth_, H = outputHeight_;
  const int Wb = beltWidth_, Hb = beltHeight_;
  leftAlpha_ = cv::Mat::zeros(H, W, CV_32FC1);
  rightAlpha_ = cv::Mat::zeros(H, W, CV_32FC1);
  computeSeamAlpha(leftAlpha_, 1, 8);
  cv::subtract(1.0, leftAlpha_, rightAlpha_);
  // create() does not clear the memory and only pixels with 0 < alpha < 1 are written later, so
  // test the alpha before reading an entry.
  line2Sphere_.create(H, W, CV_32FC2);
  leftFisheye2Line_.create(Hb, Wb, CV_32FC2);
  rightFisheye2Line_.create(Hb, Wb, CV_32FC2);
  leftSphere2Line_ = cv::Mat::zeros(Hb, Wb, CV_32FC2);
  rightSphere2Line_ = cv::Mat::zeros(Hb, Wb, CV_32FC2);
  leftToRightFlow_ = cv::Mat::zeros(Hb, Wb, CV_32FC2);
  rightToLeftFlow_ = cv::Mat::zeros(Hb, Wb, CV_32FC2);
  lensRegions_.clear();
  // The lenses lie one below the other in the stack: with H = 960, lens 1 starts at row 960, the
  // same row the right-hand task passes to composeMaps.
  for (int k = 0; k < lensCount_; ++k) lensRegions_.emplace_back(0, k * H, W, H);

  std::vector<std::future<void>> lenses;
  lenses.push_back(pool_->enqueue([this, W, H, Wb, Hb]() {
    buildLeftSphere2LineMap(leftSphere2Line_, 6);
    composeMaps(leftSphere2Line_.ptr<float>(), mapStack_.ptr<float>(0), leftFisheye2Line_.ptr<float>(), Wb, Hb, W,
                H);
    buildLine2SphereMap(line2Sphere_, leftAlpha_, 0, 6);
  }));
  lenses.push_back(pool_->enqueue([this, W, H, Wb, Hb]() {
    buildRightSphere2LineMap(rightSphere2Line_, 6);
    composeMaps(rightSphere2Line_.ptr<float>(), mapStack_.ptr<float>(H), rightFisheye2Line_.ptr<float>(), Wb, Hb, W,
                H);
  }));
  // Clipping reads the composed maps, so both tasks have to be finished first.
  waitAll(lenses);
  clipFisheye2LineMaps();
}

// Writes the weight of one lens from the angle d between each sphere direction and the lens's
// axis: full weight inside, a linear ramp around 90 degrees, untouched outside. The caller must
// pass a zeroed map of the sphere map's size.
void SeamlessBlenderImpl::computeSeamAlpha(cv::Mat& alpha, int placement, int bands) {
  const float s = 360.0f / static_cast<float>(lensCount_);
  // g is half of what a lens spacing lacks to 180 degrees, and it splits the axis in two, one for
  // each side of the lens. Three lenses give s = 120 and g = 30, so placement 1 uses 150 and 90
  // degrees; with two lenses g is 0 and both axes coincide.
  const float g = (180.0f - s) / 2.0f;
  const Mat3 ra = zRotation(g + static_cast<float>(placement) * s);
  const Mat3 rb = zRotation(static_cast<float>(placement) * s - g);
  const cv::Vec3f axisA(ra.m[0], ra.m[1], ra.m[2]);
  const cv::Vec3f axisB(rb.m[0], rb.m[1], rb.m[2]);
  const float h = blendAngle_ / 2.0f;
  const int lensType = lensTypes_.empty() ? 0 : lensTypes_[0];
  const float hn = (lensType == 13 || lensType == 17) ? narrowBlendAngle_ / 2.0f : h;
  const double shift = static_cast<double>(placement) * s;
  runRowBands(*pool_, alpha.rows, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const cv::Vec3f* dir = sphereMap_.ptr<cv::Vec3f>(i);
      float* out = alpha.ptr<float>(i);
      for (int j = 0; j < alpha.cols; ++j) {
        const cv::Vec3f v = dir[j];
        // atan2 can be negative, so a full turn is added before fmod to keep the result from 0 up
        // to 360. With two lenses and placement 1, -90 becomes -90 + 360 + 180 = 450, then 90, and
        // selects axisB.
        const double az = std::fmod(std::atan2(v[1], v[0]) * 180.0 / kPi + 360.0 + shift, 360.0);
        float w = h;
        // Below the horizon the half width shrinks linearly from h to hn at the bottom pole. With
        // h = 10, hn = 4 and z = -0.5 it is 7. For other lens types hn equals h and nothing
        // changes.
        if (v[2] < 0.0f) w = h + (h - hn) * v[2];
        const cv::Vec3f* axis = nullptr;
        if (az >= 180.0 && az <= 360.0) {
          axis = &axisA;
        } else if (az >= 0.0 && az < 180.0) {
          axis = &axisB;
        }
        // Only a NaN direction matches neither half; its weight stays as the caller set it.
        if (!axis) continue;
        // Rounding can push the dot product just past 1, where acos returns NaN.
        const float c = std::max(-1.0f, std::min(1.0f, -v.dot(*axis)));
        const float d = static_cast<float>(std::acos(c) * 180.0 / kPi);
        // With w = 5 the weight is 1 up to 85 degrees, 0.5 at 90 and 0 at 95. For w = 0 the first
        // branch takes each d that passes the test, so the division by 2w is never reached.
        if (d >= 0.0f && d <= 90.0f + w) out[j] = d <= 90.0f - w ? 1.0f : 1.0f - (d - (90.0f - w)) / (2.0f * w);
      }
    }
  });
}

namespace {

// Placement angle of lens k for the output mode.
float placementAngle(int k, int lenses, int outputMode) {
  const float s = 360.0f / static_cast<float>(lenses);
  // For lens 1 of two, s is 180 and the angle is 180, or 90 in mode 2 and 270 in mode 1.
  float e = static_cast<float>(k) * s;
  if (outputMode == 2) e -= s / 2.0f;
  if (outputMode == 1) e += s / 2.0f;
  return e;
}

}  // namespace

namespace {

// Gives each belt pixel its panorama position. A row is an angle around the seam's great circle, a
// column the tangent offset from it, and `m` turns the resulting direction into the panorama's
// frame. `mirrored` negates x and y, which is a half turn about z.
void buildSphere2Line(cv::Mat& map, const Mat3& m, bool mirrored, float a, float sTheta, float R, int W, int H,
                      ThreadPool& pool, int bands) {
  const int Wb = map.cols;
  runRowBands(pool, map.rows, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const float psi = static_cast<float>(static_cast<double>(static_cast<float>(i) * a + sTheta) * kPi / 180.0);
      const float sp = std::sin(psi), cp = std::cos(psi);
      auto* row = map.ptr<cv::Vec2f>(i);
      for (int j = 0; j < Wb; ++j) {
        const float centre = static_cast<float>(Wb - 1) * 0.5f;
        const float t = (mirrored ? static_cast<float>(j) - centre : centre - static_cast<float>(j)) / R;
        const cv::Vec3f d = normalised(m.apply(cv::Vec3f(t, mirrored ? sp : -sp, cp)));
        // Longitude runs against atan2, and the added turns keep the fmod argument positive. For W
        // = 1920, an atan2 of a quarter turn gives three quarters of a turn, so column 1440.
        const float lon = std::fmod(kTwoPi - std::atan2(d[1], d[0]) + 2.0f * kTwoPi, kTwoPi);
        const float z = std::max(-1.0f, std::min(1.0f, d[2]));
        row[j] = cv::Vec2f(lon * static_cast<float>(W) / kTwoPi,
                           static_cast<float>(static_cast<double>(std::acos(z) * static_cast<float>(H - 1)) / kPi));
      }
    }
  });
}

// The belt point of every sphere direction of the blend zone (0 < alpha < 1),
// turned by `m`; `mirrored` for the right belt, whose angle and across
// coordinate run the other way.
void buildLine2Sphere(cv::Mat& map, const cv::Mat& alpha, const cv::Mat& sphereMap, const Mat3& m, bool mirrored,
                      float a, float sTheta, float R, int beltWidth, ThreadPool& pool, int bands) {
  const float s = mirrored ? 1.0f : -1.0f;
  const float centre = static_cast<float>(beltWidth - 1) * 0.5f;
  runRowBands(pool, map.rows, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const cv::Vec3f* dir = sphereMap.ptr<cv::Vec3f>(i);
      const float* w = alpha.ptr<float>(i);
      auto* out = map.ptr<cv::Vec2f>(i);
      for (int j = 0; j < map.cols; ++j) {
        if (!(w[j] > 0.0f && w[j] < 1.0f)) continue;
        const cv::Vec3f d = normalised(m.apply(dir[j]));
        // Inverts the row angle of buildSphere2Line: there y is s times the sine, so multiplying
        // by s again restores the sign. The constant turns radians into degrees.
        double psi = std::atan2(s * d[1], d[2]) / 0.017453292f;
        psi = std::fmod(psi + 360.0, 360.0);
        // Folded onto [-180, 180): the belt spans sTheta..eTheta, so angles
        // past 180 would land beyond its last row.
        if (psi >= 180.0) psi -= 360.0;
        // Dividing by the length in the y-z plane recovers the tangent offset t whatever the
        // vector's length. The column is then centre + s * t * R, undoing the division by R.
        const float across = d[0] / std::sqrt(d[1] * d[1] + d[2] * d[2]);
        out[j] = cv::Vec2f(centre + s * across * R, static_cast<float>((psi - sTheta) / a));
      }
    }
  });
}

}  // namespace

void SeamlessBlenderImpl::buildLeftSphere2LineMap(cv::Mat& map, int bands) {
  const float g = (180.0f - 360.0f / static_cast<float>(lensCount_)) / 2.0f;
  // The negative of the angle in buildLine2SphereMap, so that the two maps are inverses; change
  // both together.
  const Mat3 m = zRotation(-(g + placementAngle(0, lensCount_, outputMode_)));
  buildSphere2Line(map, m, false, addAngle(), sTheta_, cylinderRadius(), outputWidth_, outputHeight_, *pool_, bands);
}

void SeamlessBlenderImpl::buildRightSphere2LineMap(cv::Mat& map, int bands) {
  const float g = (180.0f - 360.0f / static_cast<float>(lensCount_)) / 2.0f;
  // With two lenses, this angle and the left one differ by 180 degrees, and the half turn of
  // `mirrored` cancels that. The same belt pixel therefore looks in the same direction in both
  // maps, which is what makes the belts comparable.
  const Mat3 m = zRotation(-(placementAngle(1, lensCount_, outputMode_) - g));
  buildSphere2Line(map, m, true, addAngle(), sTheta_, cylinderRadius(), outputWidth_, outputHeight_, *pool_, bands);
}

void SeamlessBlenderImpl::buildLine2SphereMap(cv::Mat& map, const cv::Mat& alpha, int placement, int bands) {
  const float g = (180.0f - 360.0f / static_cast<float>(lensCount_)) / 2.0f;
  const Mat3 m = zRotation(g + placementAngle(placement, lensCount_, outputMode_));
  buildLine2Sphere(map, alpha, sphereMap_, m, false, addAngle(), sTheta_, cylinderRadius(), beltWidth_, *pool_,
                   bands);
}

void SeamlessBlenderImpl::buildRightLine2SphereMap(cv::Mat& map, const cv::Mat& alpha, int placement, int bands) {
  const float g = (180.0f - 360.0f / static_cast<float>(lensCount_)) / 2.0f;
  // Opposite in sign to buildRightSphere2LineMap, for the same reason as on the left side.
  const Mat3 m = zRotation(placementAngle(placement, lensCount_, outputMode_) - g);
  buildLine2Sphere(map, alpha, sphereMap_, m, true, addAngle(), sTheta_, cylinderRadius(), beltWidth_, *pool_, bands);
}

// Works in place. The rows sampled lie a full turn further down, past those already overwritten as
// long as the overlap is shorter than a turn.
void SeamlessBlenderImpl::blendBeltWrap(cv::Mat& beltMap) const {
  CV_Assert(beltMap.type() == CV_32FC2 && beltMap.isContinuous());
  const float a = addAngle();
  const int Hb = beltMap.rows, Wb = beltMap.cols;
  for (int i = 0;; ++i) {
    const float psi = static_cast<float>(i) * a + sTheta_;
    // The row showing the same angle one turn on. For a belt from -200 to 200 degrees with 801
    // rows it is i + 720, so rows 0 to 79 are blended. A belt shorter than a turn stops at row 0,
    // before the division below.
    const float later = (psi + 360.0f - sTheta_) / a;
    if (!(later < static_cast<float>(Hb - 1))) break;
    // Expects a belt symmetric about zero. From -200 to 200, row 0 has w = 0 and takes the later
    // row entirely, row 40 (-180 degrees) has 20 / 40 = 0.5, and w nears 1 where the overlap ends.
    const float w = (eTheta_ + psi) / (eTheta_ - sTheta_ - 360.0f);
    auto* row = beltMap.ptr<cv::Vec2f>(i);
    for (int j = 0; j < Wb; ++j) {
      float sample[2];
      sampleBilinearWrap(beltMap.ptr<float>(), static_cast<float>(j), later, sample, Wb, Hb, 2);
      row[j] = cv::Vec2f(w * row[j][0] + (1.0f - w) * sample[0], w * row[j][1] + (1.0f - w) * sample[1]);
    }
  }
}

// Walks from the middle to the right edge and cuts the row at the first jump in x. Steps from
// 0.300 to 0.304 pass, but 0.304 to 0.320 is a break, and everything from there outwards is
// cleared. Only x is compared, and the columns up to the middle are not examined.
void SeamlessBlenderImpl::clipLeftRows(cv::Mat& map, int begin, int end) const {
  const int Wb = beltWidth_, m = Wb / 2;
  const float threshold = 0.005f;
  for (int i = begin; i < end; ++i) {
    auto* row = map.ptr<cv::Vec2f>(i);
    for (int j = m + 1; j < Wb; ++j) {
      if (std::fabs(row[j][0] - row[j - 1][0]) > threshold) {
        // x = 0 marks an entry without a source position; convertMapToSideBySide and getMap skip
        // entries whose x is not positive.
        for (int k = j; k < Wb; ++k) row[k] = cv::Vec2f(0, 0);
        break;
      }
    }
  }
}

void SeamlessBlenderImpl::clipRightRows(cv::Mat& map, int begin, int end) const {
  const int Wb = beltWidth_, m = Wb / 2;
  const float threshold = 0.005f;
  for (int i = begin; i < end; ++i) {
    auto* row = map.ptr<cv::Vec2f>(i);
    // The mirror image of clipLeftRows, running towards column 0. The min keeps j + 1 inside the
    // row: with Wb = 2 the middle is column 1, and its neighbour would be column 2.
    for (int j = std::min(m, Wb - 2); j >= 0; --j) {
      if (std::fabs(row[j + 1][0] - row[j][0]) > threshold) {
        for (int k = j; k >= 0; --k) row[k] = cv::Vec2f(0, 0);
        break;
      }
    }
  }
}

// A row's result depends on that row alone, so the halves can run side by side without locks. An
// odd count loses nothing: 801 rows split into 0 to 399 and 400 to 800.
void SeamlessBlenderImpl::clipFisheye2LineMaps() {
  const int Hb = beltHeight_;
  const int half = Hb / 2;
  std::vector<std::future<void>> tasks;
  tasks.push_back(pool_->enqueue([this, half]() { clipLeftRows(0, half); }));
  tasks.push_back(pool_->enqueue([this, half, Hb]() { clipLeftRows(half, Hb); }));
  tasks.push_back(pool_->enqueue([this, half]() { clipRightRows(0, half); }));
  tasks.push_back(pool_->enqueue([this, half, Hb]() { clipRightRows(half, Hb); }));
  waitAll(tasks);
}

void SeamlessBlenderImpl::buildSphereMaps() { composeSphereMaps(mapStack_, leftFisheye2Line_, rightFisheye2Line_); }

void SeamlessBlenderImpl::composeSphereMaps(const cv::Mat& stack, cv::Mat& leftMap, cv::Mat& rightMap) {
  const int W = outputWidth_, H = outputHeight_;
  const int Wb = beltWidth_, Hb = beltHeight_;
  // Both lenses in row bands, side by side on the calling thread and five
  // of the pool's workers (more only add their wake-ups' processor time);
  // a row is clipped (clipFisheye2LineMaps, row by row) as soon as it is
  // composed.
  auto left = [&, W, H, Wb](int begin, int end) {
    // The belt pointers move to the band's first row, but the stack pointer stays at the lens's
    // first row, since a belt row may look up any panorama row.
    composeMaps(leftSphere2Line_.ptr<float>(begin), stack.ptr<float>(0), leftMap.ptr<float>(begin), Wb, end - begin,
                W, H);
    clipLeftRows(leftMap, begin, end);
  };
  auto right = [&, W, H, Wb](int begin, int end) {
    composeMaps(rightSphere2Line_.ptr<float>(begin), stack.ptr<float>(H), rightMap.ptr<float>(begin), Wb,
                end - begin, W, H);
    clipRightRows(rightMap, begin, end);
  };
  detail::runPartBands(*pool_, {Hb, Hb}, RowBands(8, 6), [&](size_t lens, int begin, int end) {
    if (lens == 0)
      left(begin, end);
    else
      right(begin, end);
  });
}

// Moves each lens's x from its own 0..1 range to its half of a shared frame: 0.6 becomes 0.3 in
// the upper rows and 0.8 in the lower ones. It works in place and must run once per map, as a
// second pass would halve x again. The split at half the rows presumes two lenses.
void SeamlessBlenderImpl::convertMapToSideBySide(cv::Mat& map, int bands) {
  const int half = map.rows / 2;
  // The calling thread takes bands too: a small map is done before a
  // worker the busy machine wakes late could start.
  detail::runPartBands(*pool_, {map.rows}, RowBands(bands, bands), [&](size_t, int begin, int end) {
    for (int i = begin; i < end; ++i) {
      auto* row = map.ptr<cv::Vec2f>(i);
      const double shift = i < half ? 0.0 : 0.5;
      for (int j = 0; j < map.cols; ++j)
        if (row[j][0] > 0.0f) row[j][0] = static_cast<float>(static_cast<double>(row[j][0]) * 0.5 + shift);
    }
  });
}

void SeamlessBlenderImpl::replaceMapStack(cv::InputArray map, bool sideBySide) {
  const cv::Mat m = map.getMat();
  if (!templateBlender_ || leftSphere2Line_.empty()) {
    LOG(INFO) << "kor::SeamlessBlenderImpl::setFisheye2SphereMap" << " called before init; ignored";
    return;
  }
  if (m.type() != CV_32FC2 || m.cols != outputWidth_ || m.rows < lensCount_ * outputHeight_ || !m.isContinuous()) {
    LOG(ERROR) << "kor::SeamlessBlenderImpl::setFisheye2SphereMap" << " needs a continuous " << outputWidth_ << " x "
               << lensCount_ * outputHeight_ << " CV_32FC2 map; the old map is kept";
    return;
  }
  // A prepared map is recognised by its data address alone, so the caller must not alter its
  // contents between preparing and setting it. The mark is then cleared and serves one call only.
  const bool prepared = sideBySide && preparedMap_ && preparedMap_ == m.data;
  preparedMap_ = nullptr;
  // Shares the pixels rather than copying them, so for a cv::Mat input the conversion below also
  // changes the caller's map.
  mapStack_ = m;
  if (prepared) {
    // made ahead: the map is in its side-by-side form, and the lens maps
    // are copied into the ones the seam's stitcher holds
    preparedLeft_.copyTo(leftFisheye2Line_);
    preparedRight_.copyTo(rightFisheye2Line_);
  } else {
    if (sideBySide && inputLayout_ == 1) convertMapToSideBySide(mapStack_, 4);
    // Must follow the conversion, so that the lens maps hold the same kind of coordinates as the
    // stack.
    buildSphereMaps();
  }
  templateBlender_->setFisheye2SphereMap(mapStack_);
}

// Does the costly part of setFisheye2SphereMapForSteadix early. It converts `m` in place and
// composes into separate buffers, leaving mapStack_ and the lens maps in use untouched until that
// setter receives the same map.
bool SeamlessBlenderImpl::prepareFisheye2SphereMapForSteadix(cv::Mat m) {
  // Cleared first, so that a refused map cannot leave an older preparation marked as valid.
  preparedMap_ = nullptr;
  if (!templateBlender_ || leftSphere2Line_.empty() || m.type() != CV_32FC2 || m.cols != outputWidth_ ||
      m.rows < lensCount_ * outputHeight_ || !m.isContinuous()) {
    return false;
  }
  if (inputLayout_ == 1) convertMapToSideBySide(m, 4);
  preparedLeft_.create(leftFisheye2Line_.size(), leftFisheye2Line_.type());
  preparedRight_.create(rightFisheye2Line_.size(), rightFisheye2Line_.type());
  composeSphereMaps(m, preparedLeft_, preparedRight_);
  // Set last, once both prepared maps are complete.
  preparedMap_ = m.data;
  return true;
}

void SeamlessBlenderImpl::setFisheye2SphereMap(cv::InputArray map) { replaceMapStack(map, false); }

void SeamlessBlenderImpl::setFisheye2SphereMapForSteadix(cv::InputArray map) { replaceMapStack(map, true); }

// Needs the composed lens maps, hence a successful init. excludeEdges is not passed on to the
// stitcher's init; it only decides whether the list of excluded segments is set, and
// keepAllSegments_ overrides it.
void SeamlessBlenderImpl::initDynamicStitcher(int a, int b, std::string name, bool excludeEdges, bool d, bool e,
                                              bool f, int segments, int h) {
  if (leftFisheye2Line_.empty()) {
    LOG(ERROR) << "kor::SeamlessBlenderImpl::initDynamicStitcher" << " called before a successful init; ignored";
    return;
  }
  const int L = lensTypes_.empty() ? 0 : lensTypes_[0];
  const bool wide = L == 38 || L == 39 || L == 40 || L == 33;
  dynamicStitcher_.setLensType(L);
  dynamicStitcher_.init(leftFisheye2Line_, rightFisheye2Line_, a, b, std::move(name), wide, d, e, f, beltWidth_,
                        beltHeight_, segments, h);
  // the first frame's search of every segment on the blender's workers too
  dynamicStitcher_.setPool(pool_.get());
  if (L == 33) tuneStitcherForLensType33();
  if (L == 33 && outputWidth_ < 150) dynamicStitcher_.setBeltRange(0.33333334f, 0.6666667f);
  // Fixed indices: 58 and 59 are the last two segments only when `segments` is 60.
  if (excludeEdges && !keepAllSegments_) dynamicStitcher_.setExcludedSegments({0, 1, 2, 3, 58, 59});
  if (keepAllSegments_ && L == 39) dynamicStitcher_.setMinRunLength(4);
  dynamicStitcherReady_ = true;
}

// Finds where the left template alpha ends on one belt row and passes that column to the stitcher.
// Belts of 800 rows or fewer, or a row the alpha never reaches, leave the stitcher's settings
// alone.
void SeamlessBlenderImpl::tuneStitcherForLensType33() {
  const int row = 800;
  if (leftSphere2Line_.rows <= row || leftTemplateAlpha_.empty()) return;
  const auto* entries = leftSphere2Line_.ptr<cv::Vec2f>(row);
  int found = -1;
  for (int j = 0; j < leftSphere2Line_.cols; ++j) {
    PixF32 v;
    sampleBilinearClampF32(leftTemplateAlpha_, entries[j], v, 1);
    // There is no break, so the rightmost column above the threshold wins.
    if (v[0] > 0.01f) found = j;
  }
  if (found < 0) return;
  PixF32 v;
  sampleBilinearClampF32(leftAlpha_, entries[found], v, 1);
  // Both alphas are sampled at the same panorama position. In a belt 200 wide with found = 120 and
  // a seam alpha of 0.3, the arguments are 120, 80 and 0.7.
  dynamicStitcher_.setCrossingCheck(found, beltWidth_ - found, 1.0f - v[0]);
}

// An index past the last lens, or a call before init, yields an empty map. Forms other than 1 and
// 2 pass out the region itself; the adjusted forms work on a copy, so the stack keeps its values.
void SeamlessBlenderImpl::getMap(cv::OutputArray out, int form, int lens) {
  if (lens >= static_cast<int>(lensRegions_.size()) || mapStack_.empty()) {
    out.assign(cv::Mat());
    return;
  }
  const cv::Mat region = mapStack_(lensRegions_[static_cast<size_t>(lens)]);
  if (form != 1 && form != 2) {
    out.assign(region);
    return;
  }
  // Half a pixel of the lens-0 input size; the offset's size when none was given.
  int iw = inputWidths_.empty() ? 0 : inputWidths_[0];
  int ih = inputHeights_.empty() ? 0 : inputHeights_[0];
  // Width and height fall back separately. If a size is still unknown, its shift is 0 rather than
  // a division by zero.
  if (iw <= 0 && !offsetWidths_.empty()) iw = offsetWidths_[0];
  if (ih <= 0 && !offsetHeights_.empty()) ih = offsetHeights_[0];
  const float offx = iw > 0 ? 0.5f / static_cast<float>(iw) : 0.0f;
  const float offy = ih > 0 ? 0.5f / static_cast<float>(ih) : 0.0f;
  const int W = region.cols, H = region.rows;
  cv::Mat d = cv::Mat::zeros(H, W + 1, region.type());
  region.copyTo(d.colRange(0, W));
  for (int i = 0; i < H; ++i) {
    auto* row = d.ptr<cv::Vec2f>(i);
    for (int j = 0; j < W; ++j) {
      // Entries without a source must keep x = 0; a shift would make them look valid.
      if (!(row[j][0] > 0.0f)) continue;
      if (form == 1) {
        row[j][0] += offx;
      } else {
        // Undoes the side-by-side packing: 0.25 for lens 0 and 0.75 for lens 1 both become 0.5
        // before the shift.
        row[j][0] = (lens == 0 ? 2.0f * row[j][0] : 2.0f * (row[j][0] - 0.5f)) + offx;
      }
      row[j][1] += offy;
    }
    // Copied after the loop so that the wrap column carries the adjusted value of column 0.
    row[W] = row[0];
  }
  out.assign(d);
}

void SeamlessBlenderImpl::getLeftMap(cv::OutputArray out, int form) { getMap(out, form, 0); }
void SeamlessBlenderImpl::getLeftMap(cv::OutputArray out) { getMap(out, 0, 0); }
void SeamlessBlenderImpl::getRightMap(cv::OutputArray out, int form) { getMap(out, form, 1); }
void SeamlessBlenderImpl::getRightMap(cv::OutputArray out) { getMap(out, 0, 1); }

// Without a wrap column, dst shares the pixels of `alpha`, so writing to it would change the
// blender's own template.
void SeamlessBlenderImpl::templateAlphaWithForm(const cv::Mat& alpha, cv::Mat& dst, int form) const {
  if ((form != 1 && form != 2) || alpha.empty()) {
    dst = alpha;
    return;
  }
  // A buffer of the right shape is reused. A dst that still shares `alpha` from an earlier plain
  // call is one column too narrow, so it gets new memory and the template is not overwritten.
  if (dst.rows != alpha.rows || dst.cols != alpha.cols + 1 || dst.type() != alpha.type())
    dst.create(alpha.rows, alpha.cols + 1, alpha.type());
  alpha.copyTo(dst.colRange(0, alpha.cols));
  alpha.col(0).copyTo(dst.col(alpha.cols));
}

// Serves a single matrix or a list of matrices; other output kinds are left untouched without a
// message. An empty list is first sized to the number of templates, and entries after the second
// are not filled.
void SeamlessBlenderImpl::getLeftTemplateAlpha(cv::OutputArray out, int form) {
  if (out.kind() == cv::_InputArray::MAT) {
    cv::Mat dst;
    templateAlphaWithForm(leftTemplateAlpha_, dst, form);
    out.assign(dst);
    return;
  }
  if (out.kind() != cv::_InputArray::STD_VECTOR_MAT) return;
  auto& list = *static_cast<std::vector<cv::Mat>*>(out.getObj());
  const size_t n = alphaTemplates_.size();
  if (list.empty()) list.resize(n);
  // A list shorter than the templates gets what fits.
  if (list.empty()) return;
  templateAlphaWithForm(leftTemplateAlpha_, list[0], form);
  if (n >= 2 && list.size() >= 2 && !lensRegions_.empty()) {
    const cv::Mat region = alphaTemplates_[1](lensRegions_[0]);
    if (form == 1 || form == 2) {
      // A new matrix replaces list[1], so pixels the old entry shared with others are not
      // overwritten.
      cv::Mat fresh;
      templateAlphaWithForm(region, fresh, form);
      list[1] = fresh;
    } else {
      list[1] = region;
    }
  }
}

// Handles a single output only; there is no list form as on the left side.
void SeamlessBlenderImpl::getRightTemplateAlpha(cv::OutputArray out, int form) {
  cv::Mat dst;
  templateAlphaWithForm(rightTemplateAlpha_, dst, form);
  out.assign(dst);
}

}  // namespace kor
