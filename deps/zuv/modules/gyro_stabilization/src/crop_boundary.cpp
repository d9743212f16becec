/*
 * Works out how far a rendered view may turn before it leaves the image of the lens. An accepted
 * lens text and the render settings both lead to recomputeLimits, which stores the half sizes of
 * two rectangles on one projection plane: the lens area and the view. The inside test, the margins
 * and the turning limits read that stored state. A turning limit moves points of one rectangle
 * about an axis until they meet edge lines of the other, and keeps the smallest turn. The cube
 * grid tabulates a function of direction, here the turning limit per axis.
 */
#include "gyro_stabilization/crop_boundary.h"

#include "gyro_stabilization/gyro_lens_offset.h"
#include "gyro_stabilization/lens_offset_rotation.h"
#include "gyro_stabilization/rotation_math.h"

#include <algorithm>
#include <cmath>

namespace kor {

using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector2d;
using Eigen::Vector3d;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegPerRad = 57.29577951308232;
// This is pi / 4, so 45 degrees. It is the start value in minTurn and thereby the upper bound of
// its result.
constexpr double kQuarterTurn = 0.7853981633974483;
constexpr double kNoBoundaryAngle = 1.3962634015954636;  // 80 degrees
// Eigen's constructor takes w first, so the 1 lands in z: half a turn about the z axis.
const Quaterniond kRz180(0, 0, 0, 1);                    // (0, 0, 1, 0)
}  // namespace

// --- Cube grid --------------------------------------------------------------

CubeDirectionGrid::CubeDirectionGrid(int n, double scale) : n_(n), scale_(scale), values_(Eigen::MatrixXd::Zero(6 * n, n)) {}

// The rows hold six blocks of n, one per cube face, in the order +x, -x, +y, -y, +z, -z. Row 2n +
// 3 is therefore row 3 of the +y face. sample() relies on the same face order and on the same
// meaning of u and w.
Vector3d CubeDirectionGrid::cellDirection(int row, int col) const
{
    const int face = row / n_;
    const double u = (2.0 * col - n_) / scale_, w = (2.0 * (row % n_) - n_) / scale_;
    switch (face) {
    case 0: return Vector3d(1, u, w).normalized();
    case 1: return Vector3d(-1, u, w).normalized();
    case 2: return Vector3d(u, 1, w).normalized();
    case 3: return Vector3d(u, -1, w).normalized();
    case 4: return Vector3d(u, w, 1).normalized();
    default: return Vector3d(u, w, -1).normalized();
    }
}

void CubeDirectionGrid::fill(const std::function<double(const Vector3d&)>& f)
{
    for (int i = 0; i < 6 * n_; ++i)
        for (int j = 0; j < n_; ++j) values_(i, j) = f(cellDirection(i, j));
}

// Bilinear lookup on the face of the largest component, the exact inverse of cellDirection: with n
// = 4 and scale = 4, column 3 lies at u = 0.5, and u = 0.5 gives gx = 3. Neighbours are taken from
// the same face, so values are not blended across cube edges.
double CubeDirectionGrid::sample(const Vector3d& v) const
{
    const Vector3d a = v.cwiseAbs();
    int face;
    double u, w;
    if (a.x() >= a.y() && a.x() >= a.z()) {
        face = v.x() > 0 ? 0 : 1;
        u = v.y() / a.x();
        w = v.z() / a.x();
    } else if (a.y() >= a.z()) {
        face = v.y() > 0 ? 2 : 3;
        u = v.x() / a.y();
        w = v.z() / a.y();
    } else {
        face = v.z() > 0 ? 4 : 5;
        u = v.x() / a.z();
        w = v.y() / a.z();
    }
    // A zero vector gives 0 / 0 above and NaN input stays NaN. Both leave here with 0, before the
    // conversion to an index.
    if (!std::isfinite(u) || !std::isfinite(w)) return 0;
    // Clamping to n - 1 holds directions beyond the last cell at the border value and keeps the
    // indices inside the face's block.
    const double gx = std::min(std::max((scale_ * u + n_) / 2, 0.0), n_ - 1.0);
    const double gy = std::min(std::max((scale_ * w + n_) / 2, 0.0), n_ - 1.0);
    const int x0 = static_cast<int>(gx), y0 = static_cast<int>(gy);
    const int x1 = std::min(x0 + 1, n_ - 1), y1 = std::min(y0 + 1, n_ - 1);
    const double fx = gx - x0, fy = gy - y0;
    const int base = face * n_;
    return (1 - fy) * ((1 - fx) * values_(base + y0, x0) + fx * values_(base + y0, x1)) +
           fy * ((1 - fx) * values_(base + y1, x0) + fx * values_(base + y1, x1));
}

// --- Free functions ---------------------------------------------------------

Quaterniond snapToAxes(const Quaterniond& q)
{
    // Rounding each matrix entry drops small tilts: 10 degrees about z has entries 0.985 and
    // 0.174, which become 1 and 0, the identity. The result is a rotation only if one entry of
    // size 1 remains in each row and column.
    Matrix3d m = q.toRotationMatrix();
    for (int i = 0; i < 9; ++i) m.data()[i] = std::round(m.data()[i]);
    return Quaterniond(m);
}

// Puts P + t D into (x^2 + y^2) / a^2 = z^2 / b^2 and solves l t^2 + h t + k = 0. With a = b = 1,
// P = (0, 0, 1) and D along x, l = 1, h = 0 and k = -1 give t = 1 and -1. On success the return
// value is the size of the whole list, so points already in it count too.
int lineConeIntersections(double a, double b, const Vector3d& P, Vector3d D, std::vector<Vector3d>& points)
{
    normalizeVec3(D);
    const double a2 = a * a, b2 = b * b;
    const double l = (D.x() * D.x() + D.y() * D.y()) / a2 - D.z() * D.z() / b2;
    const double h = 2 * (P.x() * D.x() + P.y() * D.y()) / a2 - 2 * P.z() * D.z() / b2;
    const double k = (P.x() * P.x() + P.y() * P.y()) / a2 - P.z() * P.z() / b2;
    const double disc = h * h - 4 * l * k;
    if (disc < 0) return 0;
    const double root = std::sqrt(disc);
    points.push_back(P + (h - root) / (-2 * l) * D);
    points.push_back(P + (h + root) / (-2 * l) * D);
    return static_cast<int>(points.size());
}

// --- Manager ----------------------------------------------------------------

BoundryManager::BoundryManager()
{
    // The centre and size must be set before recomputeLimits, which reads the lens model.
    lensModel.cx = 0.5;
    lensModel.cy = 0.5;
    lensModel.width = 1;
    lensModel.height = 1;
    recomputeLimits();
}

// Projects from (0, 0, -d) onto the plane z = 1. With d = 1 the direction (1, 0, 0) has c = 1 and
// s = 2 * 1 / 1, giving (2, 0). A direction on the z axis has no azimuth to divide by and maps to
// the origin.
Vector2d BoundryManager::sphereToPlane(const Vector3d& v) const
{
    const double c = std::hypot(v.x(), v.y());
    if (!(c > 0)) return Vector2d::Zero();
    const double d = distanceRatio;
    const double s = (d + 1) * c / (d + v.z());
    return Vector2d(v.x() * s / c, v.y() * s / c);
}

// Inverse of sphereToPlane: alpha is the ray's angle at the projection centre, and the asin term
// converts it to the angle at the sphere's centre. With d = 1, (2, 0) gives alpha = 45 degrees and
// theta = 45 + 45 = 90, so (1, 0, 0).
Vector3d BoundryManager::planeToSphere(const Vector2d& p) const
{
    const double r = p.norm();
    if (!(r > 0)) return Vector3d(0, 0, 1);
    const double d = distanceRatio;
    const double alpha = std::atan2(r, d + 1);
    const double theta = alpha + std::asin(d * std::sin(alpha));
    return Vector3d(std::sin(theta) * p.x() / r, std::sin(theta) * p.y() / r, std::cos(theta));
}

Vector3d BoundryManager::imageToLens(const Vector2d& pixel) const
{
    Vector3d v;
    lensModel.imageToLens(pixel.x(), pixel.y(), v);
    return v;
}

Vector2d BoundryManager::lensToImage(const Vector3d& v) const
{
    const double phi = std::atan2(v.y(), v.x());
    const double theta = std::atan2(std::hypot(v.x(), v.y()), v.z());
    const LensModel& m = lensModel;
    // Horner form of k0 theta + k1 theta^2 + k2 theta^3 + k3 theta^4. It has no constant term, so
    // the axis itself lands on (cx, cy).
    const double rho = theta * (m.k0 + theta * (m.k1 + theta * (m.k2 + theta * m.k3)));
    return Vector2d(std::cos(phi) * rho * m.fx + m.cx, std::sin(phi) * rho * m.fy + m.cy);
}

bool BoundryManager::setLensOffset(const std::string& text)
{
    GyroLensSet set;
    // The text is outside input: keep the current lens unless lens 0 projects.
    if (parseGyroLensOffset(text, set) != 0 || set.count() == 0 || !isUsableLens(set.lenses[0])) {
        // Model 2 makes maxStabilizeAngle answer its fixed 80 degrees, while the previous lens
        // stays in force for the other queries.
        boundaryModel = 2;
        return false;
    }
    const GyroLensRecord& lens = set.lenses[0];
    lensModel = *makeLensModel(lens.fx, lens.fy, lens.coefficients, lens.width, lens.height, lens.cx, lens.cy);
    lensRotation = Quaterniond(lens.rotation);
    boundaryModel = usesFovBoundary(lens.lensType);
    // This uses the rotation as read from the text, so it has to come before the half turn that
    // the two-lens case adds to lensRotation. cropBase comes after it and includes that turn.
    centreRotation = lensCentreLookAt(lensModel, lensRotation);
    if (set.count() == 2) lensRotation = lensRotation * kRz180;
    cropBase = snapToAxes(lensRotation) * kRz180 * centreRotation.conjugate() * lensRotation.conjugate();
    // Two lenses that are not back to back still replace the lens and return true, but the angle
    // limit becomes the fixed one.
    if (set.count() == 2 && !lensesBackToBack(set)) boundaryModel = 2;
    if (set.count() > 2) {
        boundaryModel = 2;
        return false;
    }
    recomputeLimits();
    const double w = lensModel.width, h = lensModel.height, inv = lensModel.invFx;
    const LensModel& m = lensModel;
    auto fov = [&](double pixels) { return 2 * lensRadiusToAngle(m.k0, m.k1, m.k2, m.k3, pixels * 0.5 * inv) * kDegPerRad; };
    sourceDiagonalFov = fov(std::sqrt(w * w + h * h));
    sourceVerticalFov = fov(h);
    sourceHorizontalFov = fov(w);
    return true;
}

bool BoundryManager::setRenderView(double radius, double distance, double fovDegrees, double aspectRatio)
{
    // Lengths are counted in sphere radii from here on, which is why the projections work on a
    // unit sphere.
    distanceRatio = distance / radius;
    // The incoming angle belongs to one side of the picture and is stored as the diagonal's, in
    // degrees. maxStabilizeAngle divides the same factor sqrt(aspect^2 + 1) out again.
    renderFov = scaleHalfAngle(fovDegrees * kPi / 180, std::sqrt(aspectRatio * aspectRatio + 1)) * 180 / kPi;
    aspect = aspectRatio;
    recomputeLimits();
    return true;
}

// Must follow a change of the lens, cropBase, the distance ratio, the render angle or the aspect,
// since the other methods use the stored extents.
void BoundryManager::recomputeLimits()
{
    lensExtents = lensHalfExtents(lensModel, cropBase, distanceRatio);
    viewExtents = viewHalfExtents(renderFov, distanceRatio, aspect);
    // Caps the view at the lens area per axis, so an unturned view fits even when the requested
    // angle is wider than the lens.
    viewExtents = viewExtents.cwiseMin(lensExtents);
}

// The rightmost factor acts first. With q the identity this product equals cropBase, the
// orientation for which the lens extents were computed.
Quaterniond BoundryManager::cropRotation(const Quaterniond& q) const
{
    return snapToAxes(lensRotation) * q * kRz180 * centreRotation.conjugate() * lensRotation.conjugate();
}

Vector2d BoundryManager::mapViewPoint(const Vector2d& p, const Quaterniond& r) const
{
    return sphereToPlane(r * planeToSphere(p));
}

// Turns the lens rectangle's corners and edge middles, then measures how far each lies outside the
// matching view point. The signs make room positive: with r the identity, lx = 1 and vx = 0.8,
// D[0].x is -0.2 and counts as 0.2. The tightest point decides each axis, and a negative result
// means that the view sticks out.
Vector2d BoundryManager::cropMargins(const Quaterniond& q) const
{
    const Quaterniond r = cropRotation(q);
    const double lx = lensExtents.x(), ly = lensExtents.y(), vx = viewExtents.x(), vy = viewExtents.y();
    const Vector2d P[8] = {{-lx, -ly}, {-lx, ly}, {lx, -ly}, {lx, ly}, {0, -ly}, {0, ly}, {-lx, 0}, {lx, 0}};
    const Vector2d V[8] = {{-vx, -vy}, {-vx, vy}, {vx, -vy}, {vx, vy}, {0, -vy}, {0, vy}, {-vx, 0}, {vx, 0}};
    Vector2d D[8];
    for (int i = 0; i < 8; ++i) D[i] = mapViewPoint(P[i], r) - V[i];
    const double cornerX = std::min({-D[0].x(), -D[1].x(), D[2].x(), D[3].x()}) / lx;
    const double cornerY = std::min({-D[0].y(), D[1].y(), -D[2].y(), D[3].y()}) / ly;
    const double middleX = std::min(-D[6].x(), D[7].x());
    const double middleY = std::min(-D[4].y(), D[5].y());
    return Vector2d(std::min(cornerX, middleX), std::min(cornerY, middleY));
}

bool BoundryManager::isInside(const Quaterniond& q) const
{
    const Quaterniond r = cropRotation(q);
    const int signs[8][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const auto& s : signs) {
        const Vector2d D = mapViewPoint(Vector2d(s[0] * lensExtents.x(), s[1] * lensExtents.y()), r) -
                           Vector2d(s[0] * viewExtents.x(), s[1] * viewExtents.y());
        // Multiplying by the sign makes outward positive on either side. At an edge middle the
        // zero sign cancels the axis along the edge, so only the distance across it is tested. The
        // 1e-5 tolerance lets a view that exactly touches the border pass.
        if (s[0] * D.x() < -1e-5 || s[1] * D.y() < -1e-5) return false;
    }
    return true;
}

// Model 0 takes the tightest of three axis searches, and model 1 halves the spare angle between
// source and view. A 120 degree source with a view covering 100 leaves 10 degrees, or 0.175 rad.
// The result is in radians.
double BoundryManager::maxStabilizeAngle() const
{
    if (boundaryModel == 0)
        return std::min({maxRotationAboutAxis(Vector3d::UnitX()), maxRotationAboutAxis(Vector3d::UnitY()),
                         maxRotationAboutAxis(Vector3d::UnitZ())});
    if (boundaryModel != 1) return kNoBoundaryAngle;
    const double t = std::tan(renderFov * kPi / 180 / 2), k = std::sqrt(aspect * aspect + 1);
    // Splits the diagonal angle back into the two sides. With aspect 0.75, k is 1.25, so t = 1
    // gives half-angle tangents of 0.8 and 0.6.
    const double hv = 2 * std::atan(t / k), vv = 2 * std::atan(t * aspect / k);
    const double eh = viewToSphereAngle(distanceRatio, hv, 1), ev = viewToSphereAngle(distanceRatio, vv, 1);
    const double mh = (sourceHorizontalFov - eh * kDegPerRad) * 0.5 / kDegPerRad;
    const double mv = (sourceVerticalFov - ev * kDegPerRad) * 0.5 / kDegPerRad;
    // The floor keeps the limit above zero even when the view is wider than the source.
    return std::max(0.01, std::min(mh, mv));
}

// For model 0 one cornerShiftAngle call replaces the three axis searches; other models get the
// same answer as maxStabilizeAngle.
double BoundryManager::estimateStabilizeAngle() const
{
    if (boundaryModel != 0) return maxStabilizeAngle();
    return cornerShiftAngle(renderFov, distanceRatio, aspect, lensHalfExtents(lensModel, cropBase, distanceRatio));
}

double BoundryManager::minTurn(const std::vector<Quaterniond>& turns) const
{
    double best = kQuarterTurn;
    // q and -q are the same rotation, hence the absolute value; the min keeps rounding above 1
    // from turning acos into NaN. A w of 0.9962 is a turn of 10 degrees. An empty list leaves the
    // 45 degree start value.
    for (const Quaterniond& q : turns) best = std::min(best, 2 * std::acos(std::min(1.0, std::abs(q.w()))));
    return best;
}

// Turns the view's corners and edge middles about the axis until they reach the lens rectangle.
// Each corner is tried against the two edges that meet at its own corner, each middle against its
// own edge only. The corner order and the kind tables belong together: (-vx, -vy) pairs with kind
// 2, y = -by, and kind 0, x = -bx.
double BoundryManager::maxRotationAboutAxis(const Vector3d& axis) const
{
    const Quaterniond BL = snapToAxes(lensRotation) * kRz180 * centreRotation.conjugate();
    const Vector3d a = normalizedVec3(BL * axis);
    const double vx = viewExtents.x(), vy = viewExtents.y();
    const Vector2d corners[4] = {{-vx, -vy}, {-vx, vy}, {vx, -vy}, {vx, vy}};
    const Vector2d middles[4] = {{0, -vy}, {0, vy}, {-vx, 0}, {vx, 0}};
    std::vector<Quaterniond> turns;
    std::vector<Vector2d> points;
    const int cornerKinds[2][4] = {{2, 3, 2, 3}, {0, 0, 1, 1}};
    for (const auto& kinds : cornerKinds)
        for (int i = 0; i < 4; ++i) edgeCrossings(planeToSphere(corners[i]), kinds[i], a, turns, points, false);
    const int middleKinds[4] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i) edgeCrossings(planeToSphere(middles[i]), middleKinds[i], a, turns, points, false);
    return minTurn(turns);
}

// The reverse search: lens corners are turned until they reach the view's edges, which the final
// true selects.
double BoundryManager::maxLensRotationAboutAxis(const Vector3d& axis) const
{
    const Quaterniond BL = snapToAxes(lensRotation) * kRz180 * centreRotation.conjugate();
    const Vector3d a = normalizedVec3(BL * axis);
    const double lx = lensExtents.x(), ly = lensExtents.y();
    const Vector2d corners[4] = {{-lx, -ly}, {-lx, ly}, {lx, -ly}, {lx, ly}};
    std::vector<Quaterniond> turns;
    std::vector<Vector2d> points;
    const int kinds[2][4] = {{2, 3, 2, 3}, {0, 0, 1, 1}};
    for (const auto& k : kinds)
        for (int i = 0; i < 4; ++i) edgeCrossings(planeToSphere(corners[i]), k[i], a, turns, points, true);
    return minTurn(turns);
}

// Finds where p0, turned about the axis, projects onto the line through one edge; s is not limited
// to the edge's two ends. Hits are appended to both lists, so callers can gather several edges
// before minTurn picks the smallest turn.
int BoundryManager::edgeCrossings(const Vector3d& p0, int kind, const Vector3d& axis, std::vector<Quaterniond>& turns,
                                  std::vector<Vector2d>& points, bool viewEdges) const
{
    const Vector2d ext = viewEdges ? viewExtents : lensExtents;
    const double bx = ext.x(), by = ext.y();
    Vector3d A, A2;
    switch (kind) {
    case 0: A = {-bx, by, 1}; A2 = {-bx, -by, 1}; break;
    case 1: A = {bx, by, 1}; A2 = {bx, -by, 1}; break;
    case 2: A = {-bx, -by, 1}; A2 = {bx, -by, 1}; break;
    case 3: A = {-bx, by, 1}; A2 = {bx, by, 1}; break;
    default: return 0;
    }
    const double d = distanceRatio;
    const Vector3d n = normalizedVec3(axis);
    // e is the cosine of the angle between p0 and the axis, which a turn cannot change, and g2 is
    // the squared radius of p0's circle.
    const double e = p0.dot(axis) / (p0.norm() * axis.norm());
    const double g2 = 1 - e * e;
    // In the frame F where the axis is +z, p0 turns on the circle z = e,
    // x^2 + y^2 = g^2; the edge line and the projection centre span a plane.
    const Quaterniond F = Quaterniond::FromTwoVectors(n, Vector3d(0, 0, 1));
    const Vector3d Z = F * Vector3d(0, 0, -d), Ap = F * A, Ep = F * (A2 - A);
    const double k = e - Z.z(), alpha = Ap.z() - Z.z(), beta = Ep.z();
    // X(s) - Z = k (A' + s E' - Z) / (alpha + beta s): clear the denominator.
    const double px0 = Z.x() * alpha + k * (Ap.x() - Z.x()), px1 = Z.x() * beta + k * Ep.x();
    const double py0 = Z.y() * alpha + k * (Ap.y() - Z.y()), py1 = Z.y() * beta + k * Ep.y();
    const double qa = px1 * px1 + py1 * py1 - g2 * beta * beta;
    const double qb = 2 * (px0 * px1 + py0 * py1 - g2 * alpha * beta);
    const double qc = px0 * px0 + py0 * py0 - g2 * alpha * alpha;
    // Candidate crossing points in the frame F.
    std::vector<Vector3d> candidates;
    // With k = 0 the general quadratic shrinks to a multiple of (alpha + beta s)^2, whose root is
    // exactly where its denominator vanishes. This case therefore needs its own solution.
    if (std::abs(k) < 1e-12) {
        // The projection centre lies in the circle's plane: the plane through
        // the centre and the edge line meets it in a line through the centre.
        if (std::abs(beta) < 1e-15) return 0;
        const Vector3d D = Ap + (-alpha / beta) * Ep - Z;
        const double a2 = D.x() * D.x() + D.y() * D.y();
        const double b2 = 2 * (Z.x() * D.x() + Z.y() * D.y());
        const double c2 = Z.x() * Z.x() + Z.y() * Z.y() - g2;
        const double disc = b2 * b2 - 4 * a2 * c2;
        if (a2 < 1e-15 || disc < 0) return 0;
        for (double t : {(-b2 - std::sqrt(disc)) / (2 * a2), (-b2 + std::sqrt(disc)) / (2 * a2)}) candidates.push_back(Z + t * D);
    } else {
        double roots[2];
        if (std::abs(qa) < 1e-15) {
            if (std::abs(qb) < 1e-15) return 0;
            // Without a square term there is one crossing. Storing it twice adds a duplicate turn,
            // which does not affect the minimum.
            roots[0] = roots[1] = -qc / qb;
        } else {
            const double disc = qb * qb - 4 * qa * qc;
            if (disc < 0) return 0;
            roots[0] = (-qb - std::sqrt(disc)) / (2 * qa);
            roots[1] = (-qb + std::sqrt(disc)) / (2 * qa);
        }
        for (double s : roots) {
            const Vector3d toEdge = Ap + s * Ep - Z;
            const double den = toEdge.z();
            // A ray parallel to the circle's plane would divide by almost zero, so the edge point
            // itself becomes the candidate.
            const double t = std::abs(den) <= 1e-8 ? 1.0 : k / den;
            candidates.push_back(Z + t * toEdge);
        }
    }
    const Vector3d p0hat = p0.normalized();
    // Comparing only the parts perpendicular to the axis gives the turn about that axis. For n =
    // z, (0.6, 0, 0.8) and (0, 0.6, 0.8) are 90 degrees apart this way, but only 50 as plain
    // directions.
    const Vector3d p0perp = p0hat - p0hat.dot(n) * n;
    for (const Vector3d& X : candidates) {
        const Vector3d P = F.conjugate() * X;
        // Same side of the circle plane as p0 (rounding aside), in front of the centre.
        if (P.dot(n) * n.dot(p0hat) < -1e-12 || P.z() < -d) continue;
        const Vector3d Pn = normalizedVec3(P);
        points.push_back(sphereToPlane(Pn));
        turns.push_back(Quaterniond::FromTwoVectors(p0perp, Vector3d(Pn - Pn.dot(n) * n)));
    }
    return static_cast<int>(turns.size());
}

// Runs one full axis search per grid cell with the current lens and view. The setters do not
// refill the table, so call this again after them.
void BoundryManager::fillRotationLimitTable()
{
    rotationLimitTable.fill([this](const Vector3d& v) { return maxRotationAboutAxis(v); });
}

}  // namespace kor
