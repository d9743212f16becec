/*
 * Turns timestamped camera orientations into a steadier path that can be sampled at chosen times.
 * One filter reduces each orientation to a direction vector, the other keeps whole quaternions and
 * later builds a view from the smoothed ones. For both, configuration comes first, then addSample
 * in ascending time order, then smoothSamples over the whole batch, and then the
 * smoothedRotationAt or smoothedOrientationAt queries. The stabilization type chooses the
 * reference axis, the smoothing strength and the way the final rotation is built. The motion
 * filter can also be packed into a byte block and restored from it.
 */
#include "gyro_stabilization/footage_filters.h"

#include "gyro_stabilization/orientation_path.h"
#include "gyro_stabilization/private/little_endian.h"
#include "gyro_stabilization/rotation_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;

namespace kor {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTinyStep = 2.2250738585072014e-308;
// (x, y, z, w) = (0, 0, 1, 0).
const Quaterniond kHalfTurnZ(0, 0, 0, 1);

bool isYawOnly(int type) { return type == 1 || type == 7; }
bool isBulletTime(int type) { return type == 5 || type == 6 || type == 7; }

// Fraction of t between times[i] and times[i + 1].
double fractionAt(const std::vector<double>& times, size_t i, double t)
{
    double span = times[i + 1] - times[i];
    // Equal times would give 0/0; with the tiny span, t == times[i] yields fraction 0.
    if (!(span > 0)) span += kTinyStep;
    return (t - times[i]) / span;
}

}  // namespace

// Binary search for the last i in 0..n-2 with times[i] <= t, so i + 1 is a valid index too. Times
// must ascend; a t outside the range gets the first or last interval. For times 0, 10, 20, 30 and
// t = 20, lo goes 0, 1, 2 and the result is 2.
size_t bracketIndex(const std::vector<double>& times, size_t n, double t)
{
    if (n < 2) return 0;
    size_t lo = 0, hi = n - 2;
    while (lo < hi) {
        // Rounding up matters: with lo = 1 and hi = 2, a mid of 1 would leave lo unchanged and the
        // loop would not end.
        const size_t mid = (lo + hi + 1) / 2;
        if (times[mid] <= t)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The number selects the class and is not forwarded to setStabType. Other values give null, which
// callers have to check.
std::shared_ptr<FootageFilterBase_FIR> createFootageFilter(int type)
{
    if (type == 0) return std::make_shared<FootageMotionFilter_FIR>();
    if (type == 1) return std::make_shared<FootageMotionOrientFilter_FIR>();
    return nullptr;
}

// --- Direction path ---------------------------------------------------------

void smoothDirectionPath(std::vector<Vector3d>& dirs, double limitDegrees, int passes)
{
    const size_t n = dirs.size();
    // The two end directions stay fixed, so a path shorter than three has nothing to smooth.
    if (n < 3) return;
    const double c = std::cos(limitDegrees * kPi / 180);
    // The limit is measured against the input rather than the previous pass, so drift cannot build
    // up unnoticed over many passes.
    const std::vector<Vector3d> original = dirs;
    std::vector<Vector3d> next = dirs;
    for (int pass = 0; pass < std::max(1, passes); ++pass) {
        for (size_t j = 1; j + 1 < n; ++j) {
            const Vector3d& a = dirs[j - 1];
            const Vector3d& b = dirs[j + 1];
            const float p = static_cast<float>(a.dot(b));
            // For unit a and b the sum has length 2 * sqrt((p + 1) / 2), so scaling by 0.5 / root
            // makes mid a unit vector. With p = 0, the length 1.414 times k = 0.707 gives 1.
            const float root = static_cast<float>(std::sqrt((p + 1.0f) * 0.5));
            const float k = static_cast<float>(0.5 / root);
            const Vector3d mid = (a + b) * static_cast<double>(k);
            // Zero while mid is within the limit of the original, then a gentle pull back instead
            // of a hard stop. With a 10 degree limit and mid 20 degrees away, t = (0.985 - 0.940)
            // / 2, about 0.023.
            const double t = std::max(c - mid.dot(original[j]), 0.0) * 0.5;
            next[j] = slerpDirection(mid, original[j], t);
        }
        // A pass reads only the previous pass's values, so results go to next and are exchanged at
        // the end. The old values left in next are overwritten by the following pass.
        std::swap_ranges(next.begin() + 1, next.end() - 1, dirs.begin() + 1);
    }
}

// --- Motion filter ----------------------------------------------------------

void FootageMotionFilter_FIR::setStabType(int type)
{
    stabType_ = type;
    // These types replace whatever setUpVector stored, so call setUpVector afterwards to override
    // the axis. Types outside both groups keep the current vector.
    if (isBulletTime(type)) upVector_ = Vector3d(0, 0, 1);
    if (type == 1 || type == 2) upVector_ = Vector3d(1, 0, 0);
    directions_.clear();
}

double FootageMotionFilter_FIR::setTimeStep(double step)
{
    // The negated test also rejects NaN. A rejected step leaves the old step and rate in place;
    // 0.02 gives a rate of 50.
    if (!(step > 0)) return 0;
    timeStep_ = step;
    sampleRate_ = 1 / step;
    return sampleRate_;
}

double FootageMotionFilter_FIR::setUpVector(const Vector3d& v)
{
    upVector_ = mountRotation_.conjugate() * v;
    directions_.clear();
    return upVector_.z();
}

void FootageMotionFilter_FIR::addSample(const Quaterniond& q, double t)
{
    // The direction is computed with upVector_ as it is now, so the vector must be set before
    // samples are added.
    directions_.push_back(q.conjugate() * upVector_);
    times_.push_back(t);
}

void FootageMotionFilter_FIR::smoothSamples()
{
    // smoothDirectionPath takes degrees, hence the conversion: 0.3 rad becomes 17.2, while 0.1 rad
    // gives 5.7 and is raised to 10. Smoothing overwrites directions_, so a second call smooths
    // the already smoothed path.
    const double m = boundary_.maxStabilizeAngle() * 180 / kPi;
    if (isBulletTime(stabType_))
        smoothDirectionPath(directions_, 5, 1);
    else
        smoothDirectionPath(directions_, std::max(10.0, m), 450);
}

Vector3d FootageMotionFilter_FIR::interpolatedDirection(double t) const
{
    const size_t n = std::min(directions_.size(), times_.size());
    if (n >= 2 && times_[0] < t && t < times_[n - 1]) {
        const size_t i = bracketIndex(times_, n, t);
        return slerpDirection(directions_[i], directions_[i + 1], fractionAt(times_, i, t));
    }
    // Times outside the range hold the nearest end direction. Both lists must be non-empty here,
    // which smoothedRotationAt checks before calling.
    return t <= times_[0] ? directions_[0] : directions_[n - 1];
}

void FootageMotionFilter_FIR::smoothedRotationAt(Matrix3d& out, double t)
{
    if (stabType_ == 0 || directions_.empty() || times_.empty()) {
        out.setIdentity();
    } else if (stabType_ == 4) {
        // No heading for free footage: the transpose of what came in.
        out.transposeInPlace();
    } else {
        out = headingRotation(interpolatedDirection(t), !isYawOnly(stabType_));
    }
}

void FootageMotionFilter_FIR::smoothedOrientationAt(Quaterniond& out, double t)
{
    // Type 4 reads the incoming matrix, so M needs a defined value; starting from identity, that
    // type returns identity.
    Matrix3d M = Matrix3d::Identity();
    smoothedRotationAt(M, t);
    out = Quaterniond(M);
}

// Block layout (little-endian, packed):
//   0 u32 size = 640 + 32 nd + 32 na + 8 nt    4 i32 nd   8 i32 na   12 i32 nt
//   16 up vector (3 f64)   40 mount rotation x, y, z, w   72 limit angle
//   80 time step   88 sample rate   96 i32 type
//   100 nd directions (3 f64), na values, nt times; zeros up to the size.
int FootageMotionFilter_FIR::serialize(uint8_t*& out)
{
    // The caller owns the block and releases it with free. On failure out stays null and the
    // result is 0.
    out = nullptr;
    const uint64_t nd = directions_.size(), na = auxValues_.size(), nt = times_.size();
    // More is reserved per direction and per auxiliary value than is written; calloc makes the
    // unused tail zero. Two directions and two times give 640 + 64 + 16 = 720 bytes, of which 100
    // + 48 + 16 = 164 carry data.
    const uint64_t size = kFixedBytes + 32 * nd + 32 * na + 8 * nt;
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return 0;
    uint8_t* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    if (!block) return 0;
    using namespace detail;
    putU32(block, static_cast<uint32_t>(size));
    putI32(block + 4, static_cast<int32_t>(nd));
    putI32(block + 8, static_cast<int32_t>(na));
    putI32(block + 12, static_cast<int32_t>(nt));
    for (int k = 0; k < 3; ++k) putF64(block + 16 + 8 * k, upVector_[k]);
    // Eigen's coeffs() runs x, y, z, w, unlike the constructor, which takes w first. deserialize
    // relies on the same order.
    for (int k = 0; k < 4; ++k) putF64(block + 40 + 8 * k, mountRotation_.coeffs()[k]);
    putF64(block + 72, limitAngle_);
    putF64(block + 80, timeStep_);
    putF64(block + 88, sampleRate_);
    putI32(block + 96, stabType_);
    uint8_t* p = block + 100;
    for (const Vector3d& d : directions_)
        for (int k = 0; k < 3; ++k, p += 8) putF64(p, d[k]);
    for (double v : auxValues_) putF64(p, v), p += 8;
    for (double v : times_) putF64(p, v), p += 8;
    out = block;
    return static_cast<int>(size);
}

int FootageMotionFilter_FIR::deserialize(const uint8_t* buffer, size_t length)
{
    using namespace detail;
    if (!buffer || length < 100) return 0;
    const uint64_t size = getU32(buffer);
    const int32_t nd = getI32(buffer + 4), na = getI32(buffer + 8), nt = getI32(buffer + 12);
    if (nd < 0 || na < 0 || nt < 0) return 0;
    // Counts are below 2^31: these sums cannot overflow 64 bits.
    const uint64_t expected = kFixedBytes + 32 * uint64_t(nd) + 32 * uint64_t(na) + 8 * uint64_t(nt);
    const uint64_t used = 100 + 24 * uint64_t(nd) + 8 * uint64_t(na) + 8 * uint64_t(nt);
    // Every check comes before the first member is written, so a rejected block leaves the filter
    // as it was. A buffer longer than the block is accepted and its extra bytes are ignored.
    if (size != expected || used > size || size > length ||
        size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return 0;

    for (int k = 0; k < 3; ++k) upVector_[k] = getF64(buffer + 16 + 8 * k);
    for (int k = 0; k < 4; ++k) mountRotation_.coeffs()[k] = getF64(buffer + 40 + 8 * k);
    limitAngle_ = getF64(buffer + 72);
    timeStep_ = getF64(buffer + 80);
    sampleRate_ = getF64(buffer + 88);
    stabType_ = getI32(buffer + 96);
    const uint8_t* p = buffer + 100;
    directions_.resize(static_cast<size_t>(nd));
    for (Vector3d& d : directions_)
        for (int k = 0; k < 3; ++k, p += 8) d[k] = getF64(p);
    auxValues_.resize(static_cast<size_t>(na));
    for (double& v : auxValues_) v = getF64(p), p += 8;
    times_.resize(static_cast<size_t>(nt));
    for (double& v : times_) v = getF64(p), p += 8;
    return static_cast<int>(size);
}

// --- Motion-orientation filter ----------------------------------------------

double FootageMotionOrientFilter_FIR::setTimeStep(double step)
{
    if (!(step > 0)) return 0;
    timeStep_ = step;
    sampleRate_ = 1 / step;
    return sampleRate_;
}

void FootageMotionOrientFilter_FIR::addSample(const Quaterniond& q, double t)
{
    raw_.push_back(q.conjugate());
    times_.push_back(t);
}

void FootageMotionOrientFilter_FIR::clearSamples()
{
    smoothed_.clear();
    raw_.clear();
    times_.clear();
}

void FootageMotionOrientFilter_FIR::smoothSamples()
{
    // Starting again from raw_ makes repeated calls give the same path, and raw_ stays available
    // as the reference for the margin.
    smoothed_ = raw_;
    if (raw_.size() >= 2) {
        const double margin = boundary_.maxStabilizeAngle();
        if (stabType_ >= 1 && stabType_ <= 4) {
            smoothByWindowAverage(smoothed_, raw_, margin, 35);
            smoothByThreePointPasses(smoothed_, raw_, margin, 200);
        } else if (isBulletTime(stabType_)) {
            smoothByThreePointPasses(smoothed_, raw_, margin, 20);
        } else {
            smoothByThreePointPasses(smoothed_, raw_, margin, 1);
        }
    }
    // Directions are derived from the smoothed path, so this has to follow the passes above.
    if (stabType_ == 2) buildDirections(smoothed_, verticalLimit_, minRunLength_, directions_);
    if (stabType_ == 22)
        directionState_ = findTravelDirection(smoothed_, raw_, upVector_, sideVector_, travelDirection_);
}

void FootageMotionOrientFilter_FIR::interpolate(double t, Quaterniond& q, Vector3d& d) const
{
    // Counting smoothed_ rather than times_ keeps samples added since the last smoothSamples out
    // of the lookup. smoothed_ must not be empty.
    const size_t n = smoothed_.size();
    const bool useDirections = !directions_.empty() && directions_.size() == n;
    d = Vector3d(0, 1, 0);
    if (n >= 2 && times_[0] < t && t < times_[n - 1]) {
        const size_t i = bracketIndex(times_, n, t);
        const double s = fractionAt(times_, i, t);
        q = slerp(smoothed_[i], smoothed_[i + 1], s);
        if (useDirections) d = slerpDirection(directions_[i], directions_[i + 1], s);
        return;
    }
    const size_t i = t <= times_[0] ? 0 : n - 1;
    q = smoothed_[i];
    if (useDirections) d = directions_[i];
}

void FootageMotionOrientFilter_FIR::smoothedOrientationAt(Quaterniond& out, double t)
{
    if (stabType_ == 0) {
        out = Quaterniond::Identity();
        return;
    }
    // Without smoothed samples out is left untouched, so callers should preset it, as
    // smoothedRotationAt does with identity.
    if (smoothed_.empty()) return;
    Quaterniond q;
    Vector3d d;
    interpolate(t, q, d);
    const Vector3d up = Vector3d::UnitZ();
    if (stabType_ == 4) {
        out = rotateAboutFrameX(q * boundary_.centreRotation, rotationAngle_, kHalfTurnZ);
    } else if (stabType_ == 22) {
        const Vector3d v = q * upVector_;
        if (directionState_ != 0) {
            out = Quaterniond(lookAtRotation(-v, up));
        } else {
            const Vector3d f = normalizedVec3(-v);
            Vector3d w = f.cross(travelDirection_);
            // If f is parallel to travelDirection_, the cross product vanishes. For f = (0, 1, 0)
            // the small x offset crossed with f gives (0, 0, 1e-6), which normalizing stretches to
            // unit length.
            if (w.norm() <= 2.220446049250313e-16) w = (w + Vector3d(1e-6, 0, 0)).cross(f);
            normalizeVec3(w);
            const Vector3d c = normalizedVec3(w.cross(f));
            Matrix3d M;
            // With c = w x f the columns form a right-handed orthonormal frame, which the
            // conversion to a quaternion requires.
            M << f, c, w;
            out = Quaterniond(M);
        }
    } else if (stabType_ == 2) {
        out = Quaterniond(lookAtRotationRolled(q * Vector3d::UnitX(), d));
    } else {
        Vector3d a = upVector_;
        if (isBulletTime(stabType_)) a = Vector3d::UnitZ();
        if (stabType_ == 1) a = Vector3d::UnitX();
        out = Quaterniond(lookAtRotationLevelWithFallback(q * a, up, sideVector_, d, !isYawOnly(stabType_),
                                                          verticalLimit_));
    }
}

void FootageMotionOrientFilter_FIR::smoothedRotationAt(Matrix3d& out, double t)
{
    Quaterniond q = Quaterniond::Identity();
    smoothedOrientationAt(q, t);
    out = q.toRotationMatrix();
}

double FootageMotionOrientFilter_FIR::checkLookUpRate(double angle, const Vector3d& v)
{
    if (smoothed_.empty()) return 0;
    // The limit equals sin(angle), so a sample counts when q * v is tilted more than angle radians
    // above or below the horizontal. At 60 degrees the limit is 0.866; one such sample out of four
    // returns 0.25.
    const double limit = std::cos(kPi / 2 - angle);
    size_t count = 0;
    for (const Quaterniond& q : smoothed_)
        if (std::abs(normalizedVec3(q * v).z()) > limit) ++count;
    return static_cast<double>(count) / static_cast<double>(smoothed_.size());
}

int FootageMotionOrientFilter_FIR::serialize(uint8_t*& out)
{
    out = nullptr;
    return 0;
}

}  // namespace kor
