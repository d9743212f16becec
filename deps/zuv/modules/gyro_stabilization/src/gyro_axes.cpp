/*
 * Brings samples from differently mounted sensors into common axes and derives rotations from
 * gravity and from per-type mounting tables. remapSampleAxes rewrites a sample in place, so it
 * must run once per sample. The gravity helpers remap their own copies, except that
 * gravityAlignment skips this when told the samples are already remapped. gyroMountingRotation
 * joins a fixed mounting with n steps of a per-type turn, and the relative rotation and the roll
 * angle build on it. The lookup tables are built once and only read afterwards.
 */
#include "gyro_stabilization/gyro_axes.h"

#include "gyro_stabilization/rotation_math.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kor {

using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;
using Stabilizer::GyroSample;

namespace {
constexpr double kPi = 3.14159265358979323846;
// The decimal values the camera firmware tables use, not sqrt(0.5) and
// sqrt(3)/2 to the last bit.
constexpr double kS = 0.707106781186548;
constexpr double kR = 0.866025403784438;

// Eigen's constructor takes w first, while the tables below list x, y, z, w.
Quaterniond xyzw(double x, double y, double z, double w) { return Quaterniond(w, x, y, z); }

// One axis layout: new v[i] = sign[i] * v[index[i]], for acceleration and
// rate apart.
struct AxisLayout {
    std::array<int, 3> accIndex;
    std::array<int, 3> accSign;
    std::array<int, 3> rateIndex;
    std::array<int, 3> rateSign;
};

// Acceleration and rate have separate entries because neither follows from the other: k20 has
// signs 1, -1, -1 against 1, 1, 1, and k117 reads acceleration from 2, 0, 1 but rate from 2, 1, 0.
// A type without a case, such as 5, yields null.
const AxisLayout* axisLayout(int32_t type)
{
    static const AxisLayout k0{{1, 2, 0}, {-1, -1, -1}, {1, 2, 0}, {1, 1, 1}};
    static const AxisLayout k1{{2, 0, 1}, {-1, 1, -1}, {2, 0, 1}, {-1, 1, -1}};
    static const AxisLayout k2{{2, 0, 1}, {-1, 1, 1}, {2, 0, 1}, {1, -1, -1}};
    static const AxisLayout k3{{0, 1, 2}, {1, 1, -1}, {0, 1, 2}, {-1, -1, 1}};
    static const AxisLayout k4{{2, 0, 1}, {1, -1, 1}, {2, 0, 1}, {-1, 1, -1}};
    static const AxisLayout k6{{2, 0, 1}, {-1, -1, -1}, {2, 0, 1}, {1, 1, 1}};
    static const AxisLayout k7{{2, 1, 0}, {-1, -1, 1}, {2, 1, 0}, {1, 1, -1}};
    static const AxisLayout k8{{2, 1, 0}, {1, -1, -1}, {2, 1, 0}, {-1, 1, 1}};
    static const AxisLayout k9{{2, 0, 1}, {1, 1, -1}, {2, 0, 1}, {-1, -1, 1}};
    static const AxisLayout k16{{1, 2, 0}, {-1, 1, 1}, {1, 2, 0}, {1, -1, -1}};
    static const AxisLayout k19{{1, 2, 0}, {1, -1, 1}, {1, 2, 0}, {-1, 1, -1}};
    static const AxisLayout k20{{2, 0, 1}, {1, -1, -1}, {2, 0, 1}, {1, 1, 1}};
    static const AxisLayout k21{{1, 0, 2}, {1, -1, -1}, {1, 0, 2}, {-1, 1, 1}};
    static const AxisLayout k23{{1, 0, 2}, {-1, 1, -1}, {1, 0, 2}, {1, -1, 1}};
    static const AxisLayout k117{{2, 0, 1}, {1, 1, 1}, {2, 1, 0}, {1, 1, 1}};
    static const AxisLayout k125{{2, 1, 0}, {-1, 1, 1}, {2, 1, 0}, {-1, 1, 1}};
    static const AxisLayout k128{{2, 0, 1}, {-1, 1, -1}, {2, 1, 0}, {-1, 1, -1}};
    static const AxisLayout k131{{2, 1, 0}, {-1, 1, -1}, {2, 1, 0}, {1, -1, 1}};
    switch (type) {
    case 0: case 14: case 17: return &k0;
    case 1: case 129: return &k1;
    case 2: case 18: case 127: return &k2;
    case 3: return &k3;
    case 4: case 119: return &k4;
    case 6: case 10: case 126: return &k6;
    case 7: return &k7;
    case 8: return &k8;
    case 9: return &k9;
    case 16: case 120: return &k16;
    case 19: return &k19;
    case 20: return &k20;
    case 21: case 24: return &k21;
    case 23: case 25: return &k23;
    case 117: return &k117;
    case 125: case 130: return &k125;
    case 128: return &k128;
    case 131: return &k131;
    default: return nullptr;
    }
}

void permute(double v[3], const std::array<int, 3>& index, const std::array<int, 3>& sign)
{
    // The copy is needed because v is overwritten while its old values are still being read. With
    // v = {1, 2, 3}, index {1, 2, 0} and three signs of -1 the result is {-2, -3, -1}.
    const double in[3] = {v[0], v[1], v[2]};
    for (int i = 0; i < 3; ++i) v[i] = sign[i] * in[index[i]];
}

Vector3d accOf(const GyroSample& s) { return Vector3d(s.acc[0], s.acc[1], s.acc[2]); }
}  // namespace

// The -1 entry must stay: gyroMountingRotation fetches it with at() for unlisted types, which
// throws when the key is absent.
const GyroQuaternionTable& gyroMountingTable()
{
    static const GyroQuaternionTable table = {
        {-1, xyzw(0, -kS, 0, kS)},
        {0, xyzw(0.5, -0.5, 0.5, -0.5)},
        {2, xyzw(0, -kS, 0, kS)},
        {3, xyzw(0, -kS, 0, kS)},
        {6, xyzw(0, -kS, 0, kS)},
        {7, xyzw(-0.5, -0.5, 0.5, 0.5)},
        {8, xyzw(kS, 0, kS, 0)},
        {9, xyzw(0.5, 0.5, 0.5, 0.5)},
        {10, xyzw(-0.5, 0.5, -0.5, 0.5)},
        {16, xyzw(kS, 0, kS, 0)},
        {18, xyzw(-0.5, -0.5, 0.5, 0.5)},
        {24, xyzw(1, -0.0, 0, 0)},
        {130, xyzw(0, -kS, 0, kS)},
    };
    return table;
}

const GyroQuaternionTable& gyroStepTable()
{
    // The keys match those of the mounting table, so a type with a mounting also has a step. The
    // three values are no turn, a half turn about x, and 120 degrees about x (w = 0.5 is the
    // cosine of the half angle, 60 degrees).
    static const GyroQuaternionTable table = [] {
        GyroQuaternionTable t;
        for (int32_t type : {-1, 6, 7, 18}) t[type] = xyzw(0, 0, 0, 1);
        for (int32_t type : {0, 2, 8, 9, 10, 16, 130}) t[type] = xyzw(1, 0, 0, 0);
        for (int32_t type : {3, 24}) t[type] = xyzw(kR, 0, 0, 0.5);
        return t;
    }();
    return table;
}

void remapSampleAxes(GyroSample& sample, int32_t gyroType)
{
    const AxisLayout* layout = axisLayout(gyroType);
    // An unlisted type leaves the sample in its own axes, without an error.
    if (!layout) return;
    permute(sample.acc, layout->accIndex, layout->accSign);
    permute(sample.rate, layout->rateIndex, layout->rateSign);
}

// Numbers the directions +x, -x, +y, -y, +z, -z from 0 to 5 and picks the component of largest
// magnitude: (0.1, -0.9, 0.3) gives 3. Ties favour x, then y. A zero vector gives 1, since 0 is
// not greater than 0, and a vector of NaNs falls through to 0.
int dominantAxisIndex(const Vector3d& v)
{
    const float ax = std::fabs(static_cast<float>(v.x()));
    const float ay = std::fabs(static_cast<float>(v.y()));
    const float az = std::fabs(static_cast<float>(v.z()));
    if (ax >= ay && ax >= az) return v.x() > 0 ? 0 : 1;
    if (ay >= ax && ay >= az) return v.y() > 0 ? 2 : 3;
    if (az >= ax && az >= ay) return v.z() > 0 ? 4 : 5;
    return 0;
}

Vector3d axisUnitVector(int index)
{
    switch (index) {
    case 0: return Vector3d(1, 0, 0);
    case 1: return Vector3d(-1, 0, 0);
    case 2: return Vector3d(0, 1, 0);
    case 3: return Vector3d(0, -1, 0);
    case 5: return Vector3d(0, 0, -1);
    // Index 4 lands here too, together with values outside 0 to 5.
    default: return Vector3d(0, 0, 1);
    }
}

Vector3d dominantDirection(const std::vector<Vector3d>& vectors)
{
    if (vectors.empty()) return Vector3d(0, 0, -1);
    std::array<Vector3d, 6> sums;
    std::array<int, 6> counts{};
    for (Vector3d& s : sums) s.setZero();
    for (const Vector3d& v : vectors) {
        const int bin = dominantAxisIndex(v);
        sums[bin] += v;
        ++counts[bin];
    }
    // The lowest index wins among equal counts.
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (counts[i] > counts[best]) best = i;
    // The list is not empty, so the fullest bin has at least one entry and the division is
    // defined. Averaging that bin alone keeps samples that point along other axes out of the
    // result.
    return sums[best] / counts[best];
}

Quaterniond gravityAlignment(const std::vector<GyroSample>& samples, int32_t gyroType, bool premapped)
{
    std::vector<Vector3d> accs;
    accs.reserve(samples.size());
    for (GyroSample s : samples) {
        if (!premapped) remapSampleAxes(s, gyroType);
        accs.push_back(accOf(s));
    }
    const Vector3d m = normalizedVec3(dominantDirection(accs));
    // The rotation carries (0, 0, -1) onto the mean direction. For an empty list the two vectors
    // coincide and the result is the identity.
    return Quaterniond::FromTwoVectors(Vector3d(0, 0, -1), m);
}

Matrix3d gravityRotationOfSample(const GyroSample& sample, int32_t gyroType)
{
    GyroSample s = sample;
    remapSampleAxes(s, gyroType);
    return rotationBetweenVectors(Vector3d(0, 0, -1), normalizedVec3(accOf(s)));
}

Quaterniond gyroStepRotation(int n, int32_t gyroType)
{
    const GyroQuaternionTable& steps = gyroStepTable();
    const auto it = steps.find(gyroType);
    if (it == steps.end()) return Quaterniond::Identity();
    // Scales the angle of one step by n and rebuilds the quaternion from half of it. For type 3 a
    // step is 120 degrees, so n = 3 gives half = pi and w = -1, the same rotation as the identity.
    const Eigen::AngleAxisd aa(it->second);
    const double half = aa.angle() * n / 2;
    const Vector3d xyz = aa.axis() * std::sin(half);
    return Quaterniond(std::cos(half), xyz.x(), xyz.y(), xyz.z());
}

Quaterniond gyroMountingRotation(int n, int32_t gyroType)
{
    const GyroQuaternionTable& mounts = gyroMountingTable();
    const auto it = mounts.find(gyroType);
    if (it != mounts.end()) return it->second * gyroStepRotation(n, gyroType);
    // For an unlisted type n has no effect.
    return mounts.at(-1);
}

Quaterniond relativeMountingRotation(int n, int32_t gyroTypeA, int32_t gyroTypeB)
{
    return gyroMountingRotation(n, gyroTypeA) * gyroMountingRotation(n, gyroTypeB).conjugate();
}

double gravityRollAngle(const std::vector<GyroSample>& samples, int32_t gyroType)
{
    const Quaterniond q = gyroMountingRotation(0, gyroType).conjugate() * gravityAlignment(samples, gyroType, false);
    const Vector3d e = matrixToEulerZXZ(q.toRotationMatrix());
    const double heading = -e[0];
    const double tilt = -e[1];
    // ZXZ angles have two equal solutions: negating the tilt shifts the heading by pi. Taking the
    // one with a tilt in 0 to pi makes the heading unambiguous. The result is not wrapped, so it
    // may exceed pi.
    return (tilt < 0 || tilt > kPi) ? heading + kPi : heading;
}

Quaterniond levelledSampleRotation(const GyroSample& sample, int32_t gyroType, const Quaterniond& q)
{
    GyroSample s = sample;
    remapSampleAxes(s, gyroType);
    // FromTwoVectors normalizes its arguments, so the acceleration needs no scaling first.
    const Matrix3d R = Quaterniond::FromTwoVectors(Vector3d(0, 0, -1), accOf(s)).toRotationMatrix();
    const Matrix3d L = lookAtRotation(-R * Vector3d(1, 0, 0), Vector3d(0, 0, 1));
    return Quaterniond(Matrix3d(R * L)) * q;
}

Matrix3d gyroTypeAxisMatrix(int32_t gyroType)
{
    // The rows are filled in order. Types 15 and 16 map (x, y, z) to (-x, -z, -y), the others to
    // (-z, -x, y); both have determinant 1 and so are proper rotations.
    Matrix3d m;
    if (gyroType == 15 || gyroType == 16)
        m << -1, 0, 0, 0, 0, -1, 0, -1, 0;
    else
        m << 0, 0, -1, -1, 0, 0, 0, 1, 0;
    return m;
}

void subtractRotatedOffset(Vector3d& p, const Vector3d& offset, const Quaterniond& q, int32_t gyroType)
{
    if (gyroType != Stabilizer::KOR_STRATA2_STEADIX) return;
    const Vector3d r = q * Vector3d(-1, 0, 0);
    // r enters turned by -90 degrees about z, as (r.y, -r.x, r.z). With q the identity, r is (-1,
    // 0, 0) and p loses offset + (0, 1, 0).
    p -= Vector3d(r.y() + offset.x(), offset.y() - r.x(), r.z() + offset.z());
}

}  // namespace kor
