/*
 * Reads, rotates and rewrites lens offset text: a lens count followed by separated numbers, with
 * each lens's angles in degrees at positions 3 to 5 of its group. rotateLensOffset turns the
 * angles into quaternions, multiplies them all on the right by one correction that brings the
 * reference lens to its target, and converts them back. The lenses thus keep their relative
 * rotation T[i] * T[j]^-1. Text that cannot be handled comes back unchanged.
 */
#include "gyro_stabilization/lens_offset_rotation.h"

#include "gyro_stabilization/private/number_text.h"
#include "gyro_stabilization/rotation_math.h"

#include <charconv>
#include <cmath>

namespace kor {

using Eigen::Quaterniond;
using Eigen::Vector3d;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180;
const Quaterniond kHalfTurnZ(0, 0, 0, 1);  // (x, y, z, w) = (0, 0, 1, 0)

// The count as an unsigned integer, then (separator, number) pairs until one
// does not read, as a stream would.
bool readOffsetValues(const std::string& text, unsigned long& count, std::vector<double>& values)
{
    // from_chars does not skip white space itself, so this has to come first.
    const char* p = detail::skipLeadingSpace(text.data(), text.data() + text.size());
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(p, end, count);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    // Any single character serves as separator: "1_2.5_3" gives count 1 and values 2.5 and 3.
    // Stopping early still counts as success, so callers must check how many values they got.
    for (;;) {
        p = detail::skipLeadingSpace(p, end);
        if (p >= end) break;
        ++p;  // separator
        p = detail::skipLeadingSpace(p, end);
        size_t used = 0;
        const double v = detail::textToDouble(std::string(p, end), &used);
        if (used == 0) break;
        values.push_back(v);
        p += used;
    }
    return true;
}

Vector3d anglesAt(const std::vector<double>& values, size_t at)
{
    // No bounds check here: the caller must ensure that at + 5 is a valid index.
    return Vector3d(values[at + 3], values[at + 4], values[at + 5]);
}

void setAngles(std::vector<double>& values, size_t at, const Vector3d& a)
{
    for (int k = 0; k < 3; ++k) values[at + 3 + k] = a[k];
}

void appendRoundedInt(std::string& out, double v)
{
    out += '_';
    out += std::to_string(detail::clampToInt(std::round(v)));
}

void appendLensHead(std::string& out, const std::vector<double>& values, size_t at)
{
    for (int k = 0; k < 3; ++k) {
        out += '_';
        detail::appendGeneral(out, values[at + k], 6);
    }
    for (int k = 3; k < 6; ++k) {
        out += '_';
        detail::appendGeneral(out, values[at + k], 12);
    }
}
}  // namespace

Quaterniond lensAnglesToQuaternion(const Vector3d& a, const Quaterniond& base)
{
    // Zero angles still leave a quarter turn about Y ahead of base. quaternionToLensAngles must
    // mirror the order, the 90 degrees and the base.
    return quatY((a[1] + 90) * kRad) * quatZ(a[0] * kRad) * quatX(a[2] * kRad) * base;
}

Vector3d quaternionToLensAngles(const Quaterniond& q, const Quaterniond& base)
{
    const Vector3d e = -matrixToEulerYZX((q * base.conjugate()).toRotationMatrix());
    return Vector3d(e[1] / kRad, e[0] / kRad - 90, e[2] / kRad);
}

bool lensesBackToBack(const GyroLensSet& set)
{
    if (set.count() != 2) return false;
    const Quaterniond q0(set.lenses[0].rotation), q1(set.lenses[1].rotation);
    // The limit, about 0.262, applies to the quaternion's z component, not to an angle: 0.8 passes
    // and 0.7 does not.
    return std::abs((q0.conjugate() * q1).z() - 1) < kPi / 12;
}

Quaterniond offsetRotation(const std::string& text)
{
    GyroLensSet set;
    if (parseGyroLensOffset(text, set) != 0 || set.count() == 0) return Quaterniond::Identity();
    const Quaterniond q0(set.lenses[0].rotation);
    return set.count() == 1 ? q0 : q0 * kHalfTurnZ;
}

std::string writeLensOffset(int n, const std::vector<double>& values, int stride)
{
    std::string out = std::to_string(static_cast<unsigned>(n));
    for (int j = 0; j < n; ++j) appendLensHead(out, values, static_cast<size_t>(j * stride));
    // Only the first six numbers of each lens group are written above; the tail starts after n *
    // stride values. With n = 2, stride 6 and 15 values, the last three go out as integers.
    for (size_t i = static_cast<size_t>(n * stride); i < values.size(); ++i) {
        out += '_';
        out += std::to_string(detail::clampToInt(values[i]));
    }
    return out;
}

std::string rotateLensOffset(const std::string& text, int reference, const Quaterniond& q)
{
    unsigned long n = 0;
    std::vector<double> values;
    if (!readOffsetValues(text, n, values)) return text;
    if (n == 2) {
        if ((reference != 0 && reference != 1) || values.size() < 12) return text;
        const Quaterniond base[2] = {Quaterniond::Identity(), kHalfTurnZ};
        Quaterniond T[2];
        for (int j = 0; j < 2; ++j) T[j] = lensAnglesToQuaternion(anglesAt(values, 6 * j), base[j]);
        const Quaterniond target = q.conjugate() * kHalfTurnZ;
        // Chosen so that T[reference] * toTarget equals target.
        const Quaterniond toTarget = T[reference].conjugate() * target;
        for (int j = 0; j < 2; ++j) setAngles(values, 6 * j, quaternionToLensAngles(T[j] * toTarget, base[j]));
        return writeLensOffset(2, values, 6);
    }
    if (n == 6) {
        // Exactly 73 values, six groups of 12 and one trailing number, select the long layout; any
        // other size is read as groups of 9.
        const size_t stride = values.size() == 6 * 12 + 1 ? 12 : 9;
        if (reference < 0 || reference > 5 || values.size() < 6 * stride) return text;
        std::vector<Quaterniond> T(6);
        for (size_t j = 0; j < 6; ++j) T[j] = lensAnglesToQuaternion(anglesAt(values, j * stride), Quaterniond::Identity());
        // The reference lens's place on the ring adds 60 degrees per index about z, so index 2
        // adds 120.
        const Quaterniond target = q.conjugate() * quatZ(reference * kPi / 3).conjugate();
        const Quaterniond toTarget = T[static_cast<size_t>(reference)].conjugate() * target;
        std::string out = "6";
        for (size_t j = 0; j < 6; ++j) {
            const size_t at = j * stride;
            setAngles(values, at, quaternionToLensAngles(T[j] * toTarget, Quaterniond::Identity()));
            appendLensHead(out, values, at);
            for (size_t k = 6; k < 9; ++k) appendRoundedInt(out, values[at + k]);
            // Present only in the long layout. These are rounded but not clamped to the int range,
            // unlike the three before them.
            for (size_t k = 9; k < stride; ++k) {
                out += '_';
                detail::appendGeneral(out, std::round(values[at + k]), 12);
            }
        }
        for (size_t i = 6 * stride; i < values.size(); ++i) appendRoundedInt(out, values[i]);
        return out;
    }
    if (n == 1) {
        if (values.size() < 6) return text;
        // A single lens takes its angles straight from q; its old angles and reference play no
        // part.
        setAngles(values, 0, quaternionToLensAngles(q.conjugate(), Quaterniond::Identity()));
        std::string out = "1";
        appendLensHead(out, values, 0);
        for (size_t i = 6; i < values.size(); ++i) appendRoundedInt(out, values[i]);
        return out;
    }
    return text;
}

}  // namespace kor
