/*
 * Checks the kor rotation helpers against independent references: Ceres, OpenCV, GLM, Eigen, and
 * values worked out by hand. Random inputs come from a fixed-seed generator that each test using
 * it builds anew, so the tests share no state and can run in any order. Since quaternion and
 * matrix layouts differ between the libraries, inputs and results are converted explicitly before
 * they are compared. Some checks demand exact equality, mainly where a helper should return its
 * input, an identity or a plain linear blend; the others allow rounding error.
 */
#include "gyro_stabilization/rotation_math.h"

#include <ceres/rotation.h>
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <glm/gtx/rotate_vector.hpp>

#include <Eigen/Eigenvalues>

#include <cmath>
#include <random>

using Eigen::AngleAxisd;
using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-12;

struct Random {
    // The seed is constant, so a failing iteration can be reproduced by running the test again.
    std::mt19937_64 gen{20261226};
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
    // Rejection sampling: points outside the unit ball are redrawn so that the corners of the cube
    // don't favour diagonal directions. Points nearer than 0.1 to the origin are redrawn too,
    // which keeps the division in normalized() well conditioned.
    Vector3d direction()
    {
        Vector3d v;
        do v = Vector3d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        while (v.norm() < 0.1 || v.norm() > 1);
        return v.normalized();
    }
    // Angle kept away from 0 and pi, where the conversions switch branch.
    Vector3d rotationVector() { return direction() * uniform(0.01, kPi - 0.01); }
    Quaterniond rotation() { return Quaterniond(AngleAxisd(uniform(0.01, kPi - 0.01), direction())); }
};

// Both constructors take w first, whereas Eigen's coeffs() is ordered x, y, z, w. Going through
// the named components keeps the two orders from being mixed up.
Quaterniond fromGlm(const glm::dquat& q) { return Quaterniond(q.w, q.x, q.y, q.z); }
glm::dquat toGlm(const Quaterniond& q) { return glm::dquat(q.w(), q.x(), q.y(), q.z()); }

// Compares component by component, so q and -q count as different although they are the same
// rotation. Callers therefore also check which sign a helper returns.
void expectQuatNear(const Quaterniond& a, const Quaterniond& b, double tol)
{
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.z(), b.z(), tol);
    EXPECT_NEAR(a.w(), b.w(), tol);
}

void expectBitEqual(const Quaterniond& a, const Quaterniond& b)
{
    EXPECT_EQ(a.x(), b.x());
    EXPECT_EQ(a.y(), b.y());
    EXPECT_EQ(a.z(), b.z());
    EXPECT_EQ(a.w(), b.w());
}
}  // namespace

TEST(RotationMath, RotationVectorsAgreeWithCeresAndRodrigues)
{
    Random rnd;
    for (int i = 0; i < 200; ++i) {
        const Vector3d v = rnd.rotationVector();
        double ceresQ[4];  // w, x, y, z
        ceres::AngleAxisToQuaternion(v.data(), ceresQ);
        const Quaterniond q = kor::rotationVectorToQuaternion(v);
        expectQuatNear(q, Quaterniond(ceresQ[0], ceresQ[1], ceresQ[2], ceresQ[3]), kTol);

        double back[3];
        ceres::QuaternionToAngleAxis(ceresQ, back);
        // The angles stay below pi, so w = cos(angle / 2) is positive and the vector that comes
        // back is the short rotation in both libraries.
        const Vector3d mine = kor::quaternionToRotationVector(q);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(mine[k], back[k], 1e-11);

        cv::Mat rod;
        cv::Rodrigues(cv::Vec3d(v.x(), v.y(), v.z()), rod);
        // cv::Rodrigues keeps the depth of its input, so the Vec3d gives a CV_64F matrix and
        // at<double> is the right accessor below.
        const Matrix3d R = kor::rotationVectorToMatrix(v);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(R(r, c), rod.at<double>(r, c), kTol);
    }
    // The list form must keep the input order. A quarter turn about z has the half angle pi / 4,
    // so w = z = sqrt(0.5). The zero vector has no axis to normalise and must still give the exact
    // identity.
    const std::vector<Quaterniond> list =
        kor::rotationVectorsToQuaternions({Vector3d(0, 0, kPi / 2), Vector3d::Zero()});
    ASSERT_EQ(list.size(), 2u);
    expectQuatNear(list[0], Quaterniond(std::sqrt(0.5), 0, 0, std::sqrt(0.5)), 1e-15);
    expectBitEqual(list[1], Quaterniond::Identity());
    EXPECT_TRUE(kor::rotationVectorToMatrix(Vector3d::Zero()) == Matrix3d::Identity());
}

TEST(RotationMath, QuaternionToRotationVectorTakesTheShortAngle)
{
    // This is the half angle: 100 degrees here encodes a turn of 200 degrees about z. The short
    // way round is 200 - 360 = -160 degrees, which is the expected z component.
    const double a = 100 * kPi / 180;
    const Quaterniond turn200(std::cos(a), 0, 0, std::sin(a));  // w < 0
    const double expected = -160 * kPi / 180;
    EXPECT_NEAR(kor::quaternionToRotationVector(turn200).z(), expected, 1e-14);
    // Negating all four coefficients gives w = cos(80 degrees) > 0 and the same rotation, so the
    // answer must not change.
    EXPECT_NEAR(kor::quaternionToRotationVector(Quaterniond(-turn200.coeffs())).z(), expected, 1e-14);
    // A tolerance of 0 makes isZero demand exact zeros. Both signs of the identity have a zero
    // vector part, so there is no axis to divide out.
    EXPECT_TRUE(kor::quaternionToRotationVector(Quaterniond(1, 0, 0, 0)).isZero(0));
    EXPECT_TRUE(kor::quaternionToRotationVector(Quaterniond(-1, 0, 0, 0)).isZero(0));
}

TEST(RotationMath, FrameTurnAgreesWithCeresProducts)
{
    Random rnd;
    for (int i = 0; i < 50; ++i) {
        const Quaterniond q1 = rnd.rotation(), q2 = rnd.rotation();
        const double a = rnd.uniform(-3, 3);
        // Ceres reads quaternions as w, x, y, z while Eigen stores x, y, z, w, so passing Eigen's
        // own data pointer would scramble the components.
        auto wxyz = [](const Quaterniond& q) { return std::array<double, 4>{q.w(), q.x(), q.y(), q.z()}; };
        const auto c1 = wxyz(q1), c2 = wxyz(q2), c2bar = wxyz(q2.conjugate());
        const std::array<double, 4> qx{std::cos(a / 2), std::sin(a / 2), 0, 0};
        double t0[4], t1[4], t2[4];
        // The three products build q1 * conj(q2) * qx(a) * q2 from left to right, so the turn
        // about x is made in the frame given by q2. With q1 equal to q2 the result reduces to
        // qx(a) * q1.
        ceres::QuaternionProduct(c1.data(), c2bar.data(), t0);
        ceres::QuaternionProduct(t0, qx.data(), t1);
        ceres::QuaternionProduct(t1, c2.data(), t2);
        expectQuatNear(kor::rotateAboutFrameX(q1, a, q2), Quaterniond(t2[0], t2[1], t2[2], t2[3]), kTol);
    }
}

TEST(RotationMath, EulerFormsAgreeWithGlmAndEigen)
{
    Random rnd;
    for (int i = 0; i < 100; ++i) {
        // The middle angle stays within 1.5, short of pi / 2, where the first and last axes would
        // line up and their angles could no longer be told apart.
        const Vector3d a(rnd.uniform(-3, 3), rnd.uniform(-1.5, 1.5), rnd.uniform(-3, 3));
        const glm::dmat4 g = glm::eulerAngleYZX(a[0], a[1], a[2]);
        const Matrix3d R = kor::eulerYZXToQuaternion(a).toRotationMatrix();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(R(r, c), g[c][r], kTol);

        // The returned angles have the opposite sign to the factors that rebuild R, and the first
        // is confined to [-pi, 0]. An input a[0] = 1 gives e[0] = -1, but a[0] = -1 has to use the
        // equivalent triple with e[0] = 1 - pi. This is why matrices are compared below, not
        // angles.
        const Vector3d e = kor::matrixToEulerYZX(R);
        EXPECT_LE(e[0], 0);
        EXPECT_GE(e[0], -kPi);
        const Matrix3d back = (AngleAxisd(-e[0], Vector3d::UnitY()) * AngleAxisd(-e[1], Vector3d::UnitZ()) *
                               AngleAxisd(-e[2], Vector3d::UnitX())).toRotationMatrix();
        EXPECT_TRUE(back.isApprox(R, kTol));

        // The same sign and range rules hold for the ZXZ form: negated angles rebuild the matrix,
        // and the first lies in [-pi, 0].
        const Vector3d z = kor::matrixToEulerZXZ(R);
        EXPECT_LE(z[0], 0);
        EXPECT_GE(z[0], -kPi);
        const Matrix3d backZ = (AngleAxisd(-z[0], Vector3d::UnitZ()) * AngleAxisd(-z[1], Vector3d::UnitX()) *
                                AngleAxisd(-z[2], Vector3d::UnitZ())).toRotationMatrix();
        EXPECT_TRUE(backZ.isApprox(R, kTol));
    }
}

TEST(RotationMath, SlerpAgreesWithGlmAwayFromTheThreshold)
{
    Random rnd;
    for (int i = 0; i < 100; ++i) {
        const Quaterniond a = rnd.rotation(), b = rnd.rotation();
        const double t = rnd.uniform(0, 1);
        // glm::slerp negates the second quaternion when the dot product is negative, to go the
        // short way. The comparison is by component, so kor::slerp must make the same choice and
        // return the same sign.
        expectQuatNear(kor::slerp(a, b, t), fromGlm(glm::slerp(toGlm(a), toGlm(b), t)), kTol);
    }
}

TEST(RotationMath, SlerpNearlyEqualAndOppositeQuaternions)
{
    const Quaterniond q = Quaterniond(AngleAxisd(0.7, Vector3d(1, 2, 3).normalized()));
    // These steps and their complements, such as 0.25 and 0.75, are exact binary fractions that
    // add up to 1.
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        // q against -q: linear weights with the second one negated give q back.
        expectBitEqual(kor::slerp(q, Quaterniond(-q.coeffs()), t), q);
    }
    // |d| = 1 - 2^-52 takes plain linear weights, just below it the sine weights.
    const double atThreshold = 1 - std::ldexp(1.0, -52);
    const Quaterniond a(1, 0, 0, 0);
    // This is deliberately not a unit quaternion. Fixing w sets the dot product with a, while the
    // large x makes the weight of b visible: 0.5 * 0.5 = 0.25 at the midpoint.
    const Quaterniond b(atThreshold, 0.5, 0, 0);  // dot product a.b = w of b
    const Quaterniond lin = kor::slerp(a, b, 0.5);
    EXPECT_EQ(lin.w(), 0.5 + 0.5 * atThreshold);
    EXPECT_EQ(lin.x(), 0.25);
    // The next double below the threshold is 1 - 3 * 2^-53, for which theta is about 2.6e-8. Its
    // sine is tiny but not zero, so the sine weights remain finite.
    const double below = std::nextafter(atThreshold, 0.0);
    const Quaterniond c(below, 0.5, 0, 0);
    const double theta = std::acos(below);
    const Quaterniond sph = kor::slerp(a, c, 0.5);
    EXPECT_NEAR(sph.x(), 0.5 * std::sin(0.5 * theta) / std::sin(theta), 1e-15);
    EXPECT_TRUE(std::isfinite(sph.w()));
}

TEST(RotationMath, SlerpDirectionBranches)
{
    const Vector3d a(1, 0, 0);
    // Returns a unit vector whose dot product with a is exactly x, so the argument alone selects
    // the branch.
    auto unitAt = [](double x) { return Vector3d(x, std::sqrt(1 - x * x), 0); };
    // 0.9995 still takes the spherical branch: unit length within 2e-8 and
    // glm's double-precision slerp within single precision.
    const Vector3d b = unitAt(0.9995);
    const Vector3d s = kor::slerpDirection(a, b, 0.5);
    EXPECT_NEAR(s.norm(), 1.0, 2e-8);
    const glm::dvec3 g = glm::slerp(glm::dvec3(1, 0, 0), glm::dvec3(b.x(), b.y(), 0), 0.5);
    EXPECT_NEAR(s.x(), g.x, 1e-7);
    EXPECT_NEAR(s.y(), g.y, 1e-7);
    // 0.99951 blends linearly.
    const Vector3d c = unitAt(0.99951);
    const Vector3d l = kor::slerpDirection(a, c, 0.5);
    // The linear branch does not renormalise. At the midpoint the length is sqrt((1 + 0.99951) /
    // 2), about 0.99988, and callers have to accept that slightly short vector.
    EXPECT_TRUE(l == 0.5 * a + 0.5 * c);
    EXPECT_NEAR(l.norm(), 0.99988, 1e-5);
    // With t = 0 the linear branch returns a exactly, while the spherical one below reaches it
    // only to within 1e-6.
    EXPECT_TRUE(kor::slerpDirection(a, c, 0.0) == a);
    const Vector3d s0 = kor::slerpDirection(a, b, 0.0);
    EXPECT_NEAR((s0 - a).norm(), 0, 1e-6);
}

TEST(RotationMath, ClampRotation)
{
    const Quaterniond r(AngleAxisd(0.3, Vector3d(0, 1, 0)));
    // Because the extra turn is multiplied on the left of r, the rotation of q relative to r is
    // exactly 0.5 rad about x. A limit of 0.6 leaves it alone and 0.2 cuts it.
    const Quaterniond q = Quaterniond(AngleAxisd(0.5, Vector3d(1, 0, 0))) * r;
    // Inside the limit (and with the sign of q flipped in the relative
    // rotation) q comes back bit for bit.
    expectBitEqual(kor::clampRotation(q, r, 0.6), q);
    const Quaterniond negQ(-q.coeffs());
    expectBitEqual(kor::clampRotation(negQ, r, 0.6), negQ);
    // Beyond it: the rotation from r towards q, cut to 0.2 rad.
    const Quaterniond cut = kor::clampRotation(q, r, 0.2);
    expectQuatNear(cut, Quaterniond(AngleAxisd(0.2, Vector3d(1, 0, 0))) * r, 1e-14);
    // negQ is the same rotation as q, and once the limit applies the result has the sign of cut,
    // not that of negQ.
    expectQuatNear(kor::clampRotation(negQ, r, 0.2), cut, 1e-14);
}

TEST(RotationMath, RotateAboutZDegreesWrapsWithSign)
{
    // Whole turns are dropped toward zero: 400 becomes 40 and -400 becomes -40, not 320.
    for (double deg : {400.0, -400.0}) {
        Matrix3d R = Matrix3d::Identity();
        kor::rotateAboutZDegrees(deg, R);
        const Matrix3d ref = AngleAxisd((deg > 0 ? 40 : -40) * kPi / 180, Vector3d::UnitZ()).toRotationMatrix();
        EXPECT_TRUE(R.isApprox(ref, 1e-14)) << deg;
    }
    // Starting from a turn about another axis shows the order of the product: the z turn is
    // multiplied on the right. The identity used in the loop could not reveal that.
    Matrix3d R = AngleAxisd(0.4, Vector3d::UnitX()).toRotationMatrix();
    kor::rotateAboutZDegrees(90, R);
    EXPECT_TRUE(R.isApprox((AngleAxisd(0.4, Vector3d::UnitX()) * AngleAxisd(kPi / 2, Vector3d::UnitZ())).toRotationMatrix(), 1e-14));
}

TEST(RotationMath, LookAtFrames)
{
    // u parallel to d: the up vector is nudged.
    const Matrix3d m = kor::lookAtRotation(Vector3d(0, 0, -1), Vector3d(0, 0, 1));
    Matrix3d expected;
    expected << 0, 0, 1,
                0, -1, 0,
                1, 0, 0;
    EXPECT_TRUE(m.isApprox(expected, 1e-12));
    // A general look-at is a rotation whose first column points against d.
    const Vector3d d = Vector3d(1, 2, -0.5).normalized();
    const Matrix3d R = kor::lookAtRotation(d, Vector3d(0, 0, 1));
    EXPECT_TRUE((R.transpose() * R).isIdentity(1e-14));
    EXPECT_NEAR(R.determinant(), 1, 1e-14);
    EXPECT_TRUE(R.col(0).isApprox(-d, 1e-14));
    // sqrt(1 - d.z^2) is the largest z component a unit vector perpendicular to d can have, so
    // reaching it means that the frame has no roll.
    EXPECT_NEAR(R.col(2).z(), std::sqrt(1 - d.z() * d.z()), 1e-14);  // third column stays upright
    // The rolled variant adds a quarter turn about the frame's own first axis, hence the product
    // on the right. The viewing column is unchanged.
    EXPECT_TRUE(kor::lookAtRotationRolled(d, Vector3d(0, 0, 1))
                    .isApprox(R * AngleAxisd(kPi / 2, Vector3d::UnitX()).toRotationMatrix(), 1e-14));
    // Levelled: the direction loses its up component.
    const Matrix3d L = kor::lookAtRotationLevel(d, Vector3d(0, 0, 1), false);
    EXPECT_TRUE(L.col(0).isApprox(-Vector3d(d.x(), d.y(), 0).normalized(), 1e-14));
    // With the flag set the direction keeps its up component. A precision of 0 requires the same
    // matrix as lookAtRotation, without any rounding difference.
    EXPECT_TRUE(kor::lookAtRotationLevel(d, Vector3d(0, 0, 1), true).isApprox(R, 0));
    // Fallback: up parallel to the direction falls back to f x r1.
    const Matrix3d F = kor::lookAtRotationWithFallback(Vector3d(0, 0, -1), Vector3d(0, 0, 1), Vector3d(1, 0, 0),
                                                       Vector3d(0, 1, 0), 1e-6);
    Matrix3d fallback;
    fallback << 0, 0, -1,
                0, 1, 0,
                1, 0, 0;
    EXPECT_TRUE(F.isApprox(fallback, 1e-14)) << F;
    // Frame by rows: forward is the last row.
    const Matrix3d V = kor::viewFrameRows(Vector3d(1, 0, 0), Vector3d(0, 0, 1));
    Matrix3d rows;
    rows << 0, 0, 1,
            0, 1, 0,
            -1, 0, 0;
    EXPECT_TRUE(V.isApprox(rows, 1e-14));
}

TEST(RotationMath, HeadingAndLevel)
{
    // A heading of +90 degrees turns by -90 (heading minus half a turn).
    EXPECT_TRUE(kor::headingRotation(Vector3d(0, 2, 0), false)
                    .isApprox(AngleAxisd(-kPi / 2, Vector3d::UnitZ()).toRotationMatrix(), 1e-7));
    // wrapAngle also shifts by half a turn: 0 maps to -pi, not to +pi or 0, and -pi / 2 maps to pi
    // / 2.
    EXPECT_EQ(kor::wrapAngle(0), -kPi);
    EXPECT_EQ(kor::wrapAngle(-kPi / 2), kPi / 2);
    // Levelling turns the matrix's third row onto -x.
    const Matrix3d M = kor::rotationVectorToMatrix(Vector3d(0.3, -0.2, 0.9));
    const Matrix3d L = kor::levelMatrix(M);
    EXPECT_TRUE(L.row(2).isApprox(Eigen::RowVector3d(-1, 0, 0), 1e-12)) << L;
}

TEST(RotationMath, SkewAndJacobian)
{
    const Vector3d v(0.3, -1.2, 0.7), u(2, 0.5, -1);
    EXPECT_TRUE((kor::skewMatrix(v) * u).isApprox(v.cross(u), 1e-15));

    Quaterniond q;
    Eigen::Matrix<double, 4, 3> J;
    // Fills both q and J. The rows of J follow w, x, y, z, as the Ceres arrays below do, and the
    // columns follow the components of v.
    kor::rotationVectorToQuaternionJacobian(v, q, J);
    expectQuatNear(q, kor::rotationVectorToQuaternion(v), 1e-15);
    // Central differences with this step have a truncation error near h^2 = 1e-12 and a rounding
    // error near 1e-10, both well inside the 1e-8 allowed.
    const double h = 1e-6;
    for (int k = 0; k < 3; ++k) {
        Vector3d dv = Vector3d::Zero();
        dv[k] = h;
        double plus[4], minus[4];
        const Vector3d vp = v + dv, vm = v - dv;
        ceres::AngleAxisToQuaternion(vp.data(), plus);
        ceres::AngleAxisToQuaternion(vm.data(), minus);
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(J(r, k), (plus[r] - minus[r]) / (2 * h), 1e-8);
    }
    kor::rotationVectorToQuaternionJacobian(Vector3d::Zero(), q, J);
    expectBitEqual(q, Quaterniond::Identity());
    // Near zero the quaternion is about (1, v / 2), so the w row vanishes and the vector rows are
    // half the identity. The general formula divides by the angle, so this limit needs separate
    // care.
    Eigen::Matrix<double, 4, 3> J0 = Eigen::Matrix<double, 4, 3>::Zero();
    J0.bottomRows<3>() = 0.5 * Matrix3d::Identity();
    EXPECT_TRUE(J == J0);
}

TEST(RotationMath, RotationBetweenVectors)
{
    Random rnd;
    for (int i = 0; i < 50; ++i) {
        // The lengths 3 and 0.5 show that the inputs need not be normalised: only their directions
        // matter.
        const Vector3d a = rnd.direction() * 3, b = rnd.direction() * 0.5;
        const Matrix3d R = kor::rotationBetweenVectors(a, b);
        EXPECT_TRUE((R * a.normalized()).isApprox(b.normalized(), 1e-12));
        const Vector3d axis = a.cross(b);
        EXPECT_TRUE((R * axis).isApprox(axis, 1e-12));  // smallest turn: about a x b
    }
}

TEST(RotationMath, AverageQuaternionIsTheDominantEigenvector)
{
    Random rnd;
    const Quaterniond centre = rnd.rotation();
    std::vector<Quaterniond> qs;
    std::vector<double> ws;
    Eigen::Matrix4d A = Eigen::Matrix4d::Zero();
    for (int i = 0; i < 8; ++i) {
        Quaterniond q = Quaterniond(AngleAxisd(rnd.uniform(0, 0.3), rnd.direction())) * centre;
        if (i % 2) q.coeffs() = -q.coeffs();  // sign does not matter
        const double w = rnd.uniform(0.1, 2);
        qs.push_back(q);
        ws.push_back(w);
        // The outer product is the same for q and -q, which is what makes the average independent
        // of the signs flipped above.
        A += w * q.coeffs() * q.coeffs().transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> eig(A);
    // Eigen sorts the eigenvalues in increasing order, so column 3 belongs to the largest.
    const Eigen::Vector4d ref = eig.eigenvectors().col(3);
    const Quaterniond avg = kor::averageQuaternion(qs, ws);
    // An eigenvector is defined only up to its sign, so the result is aligned with the reference
    // before the components are compared.
    const double sign = avg.coeffs().dot(ref) < 0 ? -1 : 1;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(sign * avg.coeffs()[k], ref[k], kTol);
    EXPECT_LT(std::abs(avg.angularDistance(centre)), 0.3);
}

TEST(RotationMath, ViewAngles)
{
    for (double d : {0.0, 0.3, 0.9}) {
        for (double b : {0.1, 1.0, 2.5, kPi}) {
            // The two functions must undo each other for a viewpoint at distance d from the centre
            // of a unit sphere, up to and including the angle pi.
            EXPECT_NEAR(kor::viewToSphereAngle(d, kor::sphereToViewAngle(d, b, 1.0), 1.0), b, 1e-12)
                << d << " " << b;
        }
    }
    // From the centre the view angle is the central angle.
    EXPECT_NEAR(kor::sphereToViewAngle(0, 1.2, 2), 1.2, 1e-15);
    EXPECT_NEAR(kor::planeViewAngle(0, 1.2, 2), 1.2, 1e-15);
    // 90 degrees across a 4:3 image is 2 atan(1.25) = 102.68 degrees diagonally.
    EXPECT_NEAR(kor::scaleHalfAngle(kPi / 2, 1.25) * 180 / kPi, 102.680383, 1e-6);
    // Splits a length into two perpendicular parts whose ratio is the slope: 5 / sqrt(1 + 0.75^2)
    // = 4, and 4 * 0.75 = 3.
    const auto parts = kor::splitBySlope(5, 0.75);
    EXPECT_NEAR(parts.first, 4, 1e-15);
    EXPECT_NEAR(parts.second, 3, 1e-15);
}
