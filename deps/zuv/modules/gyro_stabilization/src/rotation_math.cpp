/*
 * Conversions between rotation vectors, quaternions, Euler angles and matrices, together with
 * builders for view frames and a few field-of-view formulas. Everything is a pure function apart
 * from those that write to a reference argument. Angles are in radians unless a name says degrees.
 * Many of the frame builders share one convention: the first column is the negated viewing
 * direction, so the local -X axis looks along it. That is why headings are shifted by half a turn
 * before they become a rotation about Z.
 */
#include "gyro_stabilization/rotation_math.h"

#include "gyro_stabilization/quaternion_window.h"

#include <cmath>

namespace kor {

using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kEps52 = 2.220446049250313e-16;  // 2^-52

Matrix3d fromColumns(const Vector3d& c0, const Vector3d& c1, const Vector3d& c2)
{
    Matrix3d m;
    m.col(0) = c0;
    m.col(1) = c1;
    m.col(2) = c2;
    return m;
}

// d loses its component along u (for unit u) and is normalised.
Vector3d levelDirection(const Vector3d& d, const Vector3d& u)
{
    // Dividing by the norm of u once makes the removal exact only for unit u. A d parallel to u
    // leaves nothing to normalise.
    Vector3d out = d - d.dot(u) * u / u.norm();
    normalizeVec3(out);
    return out;
}
}  // namespace

void normalizeVec3(Vector3d& v)
{
    v.normalize();  // Eigen leaves a zero vector unchanged
}

Vector3d normalizedVec3(Vector3d v)
{
    normalizeVec3(v);
    return v;
}

// Adds half a turn to an angle from atan2 and keeps the result in [-pi, pi): pi/2 becomes -pi/2,
// and -pi/2 becomes pi/2. Used as a Z rotation, it points the -X axis at the given heading.
double wrapAngle(double a)
{
    return (a < 0 ? a + 2 * kPi : a) - kPi;
}

Matrix3d rotX(double a) { return Eigen::AngleAxisd(a, Vector3d::UnitX()).toRotationMatrix(); }
Matrix3d rotY(double a) { return Eigen::AngleAxisd(a, Vector3d::UnitY()).toRotationMatrix(); }
Matrix3d rotZ(double a) { return Eigen::AngleAxisd(a, Vector3d::UnitZ()).toRotationMatrix(); }
Quaterniond quatX(double a) { return Quaterniond(std::cos(a / 2), std::sin(a / 2), 0, 0); }
Quaterniond quatY(double a) { return Quaterniond(std::cos(a / 2), 0, std::sin(a / 2), 0); }
Quaterniond quatZ(double a) { return Quaterniond(std::cos(a / 2), 0, 0, std::sin(a / 2)); }

Quaterniond slerp(const Quaterniond& a, const Quaterniond& b, double t)
{
    // Eigen takes the shorter arc, so a and b may have opposite signs.
    return a.slerp(t, b);
}

Matrix3d rotationVectorToMatrix(const Vector3d& v)
{
    const double theta = v.norm();
    if (theta > 0) return Eigen::AngleAxisd(theta, v / theta).toRotationMatrix();
    return Matrix3d::Identity();
}

Quaterniond rotationVectorToQuaternion(const Vector3d& v)
{
    const double theta = v.norm();
    if (theta == 0) return Quaterniond::Identity();
    const Vector3d xyz = std::sin(theta / 2) * v / theta;
    return Quaterniond(std::cos(theta / 2), xyz.x(), xyz.y(), xyz.z());
}

std::vector<Quaterniond> rotationVectorsToQuaternions(const std::vector<Vector3d>& vs)
{
    std::vector<Quaterniond> out;
    out.reserve(vs.size());
    for (const Vector3d& v : vs) out.push_back(rotationVectorToQuaternion(v));
    return out;
}

// Gives the short way round: w = -0.5 means 240 degrees, which comes back as -120 degrees about
// the same axis.
Vector3d quaternionToRotationVector(const Quaterniond& q)
{
    const double alpha = std::acos(q.w());
    const double s = std::sin(alpha);
    // Written as a negation so that a NaN, from w rounded just above 1, also ends as the zero
    // vector.
    if (!(s > 0)) return Vector3d::Zero();
    double angle = 2 * alpha;
    if (angle > kPi) angle -= 2 * kPi;
    return q.vec() * angle / s;
}

// Fills q and its derivative by v. Rows of J are w, x, y, z, unlike Eigen's storage order, and
// column k is the derivative by v[k].
void rotationVectorToQuaternionJacobian(const Vector3d& v, Quaterniond& q, Eigen::Matrix<double, 4, 3>& J)
{
    const double theta = v.norm();
    if (theta == 0) {
        q = Quaterniond::Identity();
        J.setZero();
        // The limit for small angles: sin(theta / 2) / theta tends to 1/2, while w is flat at
        // zero.
        J.bottomRows<3>() = 0.5 * Matrix3d::Identity();
        return;
    }
    const double s = std::sin(theta / 2);
    const double c = std::cos(theta / 2);
    const Vector3d xyz = s * v / theta;
    q = Quaterniond(c, xyz.x(), xyz.y(), xyz.z());
    for (int k = 0; k < 3; ++k) {
        J(0, k) = -s * v[k] / (2 * theta);
        for (int i = 0; i < 3; ++i) {
            // Product rule on v[i] * sin(theta / 2) / theta, where theta itself changes by v[k] /
            // theta. The direct derivative of v[i] exists only on the diagonal.
            double d = v[i] * v[k] * c / (2 * theta * theta) - v[i] * v[k] * s / (theta * theta * theta);
            if (i == k) d += s / theta;
            J(1 + i, k) = d;
        }
    }
}

// The product of this matrix with x equals v cross x.
Matrix3d skewMatrix(const Vector3d& v)
{
    Matrix3d m;
    m << 0, -v.z(), v.y(),
         v.z(), 0, -v.x(),
         -v.y(), v.x(), 0;
    return m;
}

Quaterniond eulerYZXToQuaternion(const Vector3d& a)
{
    // The X turn acts first on a vector, then Z, then Y.
    return quatY(a[0]) * quatZ(a[1]) * quatX(a[2]);
}

Vector3d matrixToEulerYZX(const Matrix3d& M)
{
    // Negated angles describe the transpose in reverse order: rotX(a[2]) * rotZ(a[1]) * rotY(a[0])
    // equals M transposed.
    return -M.eulerAngles(1, 2, 0);
}

Vector3d matrixToEulerZXZ(const Matrix3d& M)
{
    return -M.eulerAngles(2, 0, 2);
}

Matrix3d rotationBetweenVectors(const Vector3d& a, const Vector3d& b)
{
    // Only directions count, so the inputs need not be unit length.
    return Quaterniond::FromTwoVectors(a, b).toRotationMatrix();
}

void rotateAboutZDegrees(double degrees, Matrix3d& R)
{
    // Multiplying on the right turns about R's own Z axis. fmod keeps the sign, so 450 degrees
    // acts as 90 and -450 as -90.
    R = R * rotZ(std::fmod(degrees, 360.0) * kPi / 180.0);
}

// Turns the -X axis to the heading of d and, with elevation, onto d itself. For d = (1, 0, 1) the
// heading is 0 and the elevation 45 degrees, which sends (-1, 0, 0) to (0.707, 0, 0.707). d must
// not be zero.
Matrix3d headingRotation(const Vector3d& d, bool withElevation)
{
    const Vector3d n = d / d.norm();
    const double h = std::atan2(static_cast<float>(n.y()), static_cast<float>(n.x()));
    Matrix3d R = rotZ(h - kPi);
    if (withElevation) R = R * rotY(kPi / 2 - std::acos(n.z()));
    return R;
}

Matrix3d levelRotation(const Matrix3d& M)
{
    // The third row of a rotation matrix is the world Z axis seen in the local frame. Turning -X
    // onto it makes the -X axis of M * levelRotation(M) point along world Z.
    const double m0 = M(2, 0), m1 = M(2, 1), m2 = M(2, 2);
    return rotZ(wrapAngle(std::atan2(m1, m0))) * rotY(kPi / 2 - std::acos(m2));
}

Matrix3d levelMatrix(const Matrix3d& M)
{
    return M * levelRotation(M);
}

Matrix3d headingAlignedMatrix(const Matrix3d& M, const Vector3d& v)
{
    // v in M's own frame; only its heading is used, so M turns about its own Z axis and its tilt
    // stays.
    const Vector3d r = M.transpose() * v;
    const double h = std::atan2(static_cast<float>(r.y()), static_cast<float>(r.x()));
    return M * rotZ(wrapAngle(h));
}

Quaterniond yawPitchOfVector(const Quaterniond& q, const Vector3d& v)
{
    const Vector3d w = q.conjugate() * v;
    // The second turn is about X and so leaves the -X axis on the heading. v must be unit length,
    // because w.z() goes into acos.
    return quatZ(wrapAngle(std::atan2(w.y(), w.x()))) * quatX(kPi / 2 - std::acos(w.z()));
}

Quaterniond applyYawPitchOfVector(const Quaterniond& q, const Vector3d& v)
{
    return q * yawPitchOfVector(q, v);
}

Quaterniond rotateAboutFrameX(const Quaterniond& q1, double a, const Quaterniond& q2)
{
    // The last three factors form a turn by a about the X axis of q2 carried back through q2. With
    // q2 a half turn about Z, that is a turn by -a about X.
    return q1 * q2.conjugate() * quatX(a) * q2;
}

// Returns q, or, if q is more than m radians away from r, the rotation m radians from r along the
// same axis. With m = 0.2 and q half a radian from r, w = 0.969 is below cos(0.1) = 0.995, so the
// turn is cut to 0.2.
Quaterniond clampRotation(const Quaterniond& q, const Quaterniond& r, double m)
{
    Quaterniond rel = q * r.conjugate();
    // q and -q are one rotation; a non-negative w selects the turn of at most pi.
    if (rel.w() < 0) rel.coeffs() = -rel.coeffs();
    const double c = std::cos(m / 2);
    if (!(rel.w() < c)) return q;
    const Vector3d axis = std::sin(m / 2) * rel.vec() / std::sqrt(1 - rel.w() * rel.w());
    return Quaterniond(c, axis.x(), axis.y(), axis.z()) * r;
}

Quaterniond averageQuaternion(const std::vector<Quaterniond>& qs, const std::vector<double>& ws)
{
    Eigen::Matrix4d A = Eigen::Matrix4d::Zero();
    for (size_t i = 0; i < qs.size() && i < ws.size(); ++i) {
        const Eigen::Vector4d c = qs[i].coeffs();
        // The outer product is the same for c and -c, so mixed signs cannot cancel out in the
        // average.
        A += ws[i] * c * c.transpose();
    }
    return principalQuaternion(A);
}

Matrix3d lookAtRotation(const Vector3d& d, const Vector3d& u)
{
    const Vector3d f = normalizedVec3(-d);
    Vector3d s = u.cross(f);
    // A u parallel to d gives no side vector, so it is nudged along X before trying again.
    if (s.norm() <= kEps52) s = (u + Vector3d(1e-6, 0, 0)).cross(f);
    normalizeVec3(s);
    // Crossing f with s gives the part of u perpendicular to the view, so the third column leans
    // towards u.
    const Vector3d t = normalizedVec3(f.cross(s));
    return fromColumns(f, s, t);
}

Matrix3d lookAtRotationLevel(const Vector3d& d, const Vector3d& u, bool keepDirection)
{
    return lookAtRotation(keepDirection ? d : levelDirection(d, u), u);
}

Matrix3d lookAtRotationWithFallback(const Vector3d& d, const Vector3d& u, const Vector3d& r2,
                                    const Vector3d& r1, double eps)
{
    const Vector3d f = normalizedVec3(-d);
    Vector3d Y;
    // For unit u the norm is the sine of the angle to the view line. If it is too small, Y is
    // built from r1, which makes the second column point along r1's part perpendicular to f; r2 is
    // taken last, without a test.
    if (u.cross(f).norm() >= eps) {
        Y = u;
    } else if (f.cross(r1).norm() >= eps) {
        Y = normalizedVec3(f.cross(r1));
    } else {
        Y = normalizedVec3(r2);
    }
    const Vector3d c1 = normalizedVec3(Y.cross(f));
    const Vector3d c2 = normalizedVec3(f.cross(c1));
    return fromColumns(f, c1, c2);
}

Matrix3d lookAtRotationLevelWithFallback(const Vector3d& d, const Vector3d& u, const Vector3d& r2,
                                         const Vector3d& r1, bool keepDirection, double eps)
{
    return lookAtRotationWithFallback(keepDirection ? d : levelDirection(d, u), u, r2, r1, eps);
}

Matrix3d lookAtRotationRolled(const Vector3d& d, const Vector3d& u)
{
    const Vector3d f = normalizedVec3(-d);
    // Same first column as lookAtRotation, but u's perpendicular part goes in the second column
    // instead of the third, a quarter turn about the view line.
    const Vector3d s = normalizedVec3(f.cross(u));
    return fromColumns(f, s.cross(f), s);
}

Matrix3d viewFrameRows(const Vector3d& d, const Vector3d& u)
{
    const Vector3d f = normalizedVec3(-d);
    const Vector3d up0 = (-d).cross(u).norm() > kEps52 ? u : Vector3d(u + Vector3d(0.001, 0, 0));
    const Vector3d right = normalizedVec3(f.cross(up0));
    const Vector3d up = normalizedVec3(f.cross(up0.cross(f)));
    Matrix3d m;
    // As rows, the axes make a world-to-view matrix: multiplying a vector yields its components
    // along up, right and backward.
    m.row(0) = up.transpose();
    m.row(1) = right.transpose();
    m.row(2) = f.transpose();
    return m;
}

// Expects unit vectors. Above 0.9995, an angle under about 1.8 degrees, plain linear weights avoid
// dividing by a tiny sine.
Vector3d slerpDirection(const Vector3d& a, const Vector3d& b, double t)
{
    const double x = a.dot(b);
    double wa, wb;
    if (x > 0.9995) {
        wa = 1 - t;
        wb = t;
    } else {
        const double s = static_cast<float>(std::sqrt(1 - x * x));
        const double theta = static_cast<float>(std::atan2(s, x));
        wa = std::sin((1 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    return wa * a + wb * b;
}

double sphereToViewAngle(double d, double b, double r)
{
    // Apparent angle of an arc b seen from a point d behind the sphere's centre. At d = 0 it is b,
    // at d = r it is b / 2.
    return 2 * std::atan2(r * std::sin(b / 2), r * std::cos(b / 2) + d);
}

double viewToSphereAngle(double d, double b, double r)
{
    // Law of sines for the inverse of sphereToViewAngle; the clamp keeps asin defined when the ray
    // misses the sphere.
    const double s = std::sin(b / 2) * d / r;
    return 2 * (std::asin(s < -1 ? -1 : (s > 1 ? 1 : s)) + b / 2);
}

double planeViewAngle(double d, double b, double r)
{
    // A plane at distance r that spans b is seen from d closer: b = 90 degrees, r = 1, d = 0.5
    // gives about 127 degrees.
    return 2 * std::atan(std::tan(b / 2) * r / (r - d));
}

double scaleHalfAngle(double a, double k)
{
    return 2 * std::atan(std::tan(a / 2) * k);
}

std::pair<double, double> splitBySlope(double a, double b)
{
    // Splits a diagonal a into two sides of ratio b: a = 10, b = 0.75 gives 8 and 6.
    const double n = std::sqrt(b * b + 1);
    return {a / n, a * b / n};
}

namespace Stabilizer {

Eigen::Matrix<double, 2, 3> rotationFixMatrix2D(const Eigen::Quaterniond& q, int width, int height) {
  const Eigen::Vector3d e = -q.normalized().toRotationMatrix().eulerAngles(2, 1, 0);
  double a = e[0];
  // +pi and -pi are one angle: rounding must not pick the branch.
  const double b = e[1] > M_PI - 1e-9 ? e[1] - 2.0 * M_PI : e[1];
  if (b < 0.0 || b > M_PI) a += M_PI;
  const double c = std::cos(a), s = std::sin(a), w = width / 2.0, h = height / 2.0;
  Eigen::Matrix<double, 2, 3> m;
  // The translation column keeps the image centre (w, h) fixed, so the picture turns about its
  // middle.
  m << c, s, (1 - c) * w - h * s, -s, c, (1 - c) * h + w * s;
  return m;
}

}  // namespace Stabilizer

}  // namespace kor
