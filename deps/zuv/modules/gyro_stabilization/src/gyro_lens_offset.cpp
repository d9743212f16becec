/*
 * Converts between the underscore-separated lens offset text and a set of lens records, using a
 * table of angle polynomials per lens type. Parsing splits the text, checks the layout against the
 * field count, then derives focal length and radian coefficients from the stored radius and type.
 * Writing goes the other way through lensRadiusFromFocal, with values rounded to three decimals.
 * Both directions rely on the same table row, so changing a row changes what existing texts mean.
 */
#include "gyro_stabilization/gyro_lens_offset.h"

#include "gyro_stabilization/lens_offset_rotation.h"
#include "gyro_stabilization/private/number_text.h"

#include <Eigen/Geometry>

#include <cmath>

namespace kor {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegPerRad = 57.29577951308232;

struct LensRow {
    int type;
    double fov;
    // Coefficients run from the constant term up to the fourth power.
    std::array<double, 5> c;
};

// Angle polynomial P(a), a in degrees from the axis, and full field of view.
const LensRow kLensRows[] = {
    {1, 220, {-0.0004, 0.0192, -7.897e-06, -1.045e-07, -2.494e-09}},
    {2, 210, {-0.0004, 0.0192, -7.897e-06, -1.045e-07, -2.494e-09}},
    {3, 170, {0, 0.033707, 0.00010995, -3.4202e-06, 9.3345e-09}},
    {4, 236, {0.0007, 0.0183, 8.474e-06, -5.955e-07, 1.014e-09}},
    {6, 211, {-0.0008, 0.018, -1.252e-05, -6.696e-08, -1.437e-09}},
    {8, 220, {-0.0025, 0.0169, -3.679e-05, 6.7575e-07, -4.1093e-09}},
    {9, 210, {0.0026, 0.0171, 1.219e-05, -2.7019e-07, -9.5596e-10}},
    {10, 200.3, {0, 0.0166, -1.1297e-05, 1.3325e-07, -2.015e-09}},
    {11, 214, {0, 0.0169, -1.8189e-05, 2.4828e-07, -2.6403e-09}},
    {12, 200, {-0.001, 0.0331, -1.6306e-05, 1.3047e-07, -3.2436e-09}},
    {25, 200, {-0.001, 0.0331, -1.6306e-05, 1.3047e-07, -3.2436e-09}},
    {13, 210, {-0.0028074, 0.024317, -5.045e-05, 1.1095e-06, -8.8568e-09}},
    {17, 210, {-0.0028074, 0.024317, -5.045e-05, 1.1095e-06, -8.8568e-09}},
    {26, 210, {-0.0028074, 0.024317, -5.045e-05, 1.1095e-06, -8.8568e-09}},
    {14, 210, {-0.00087373, 0.015051, -1.3445e-05, 2.2256e-07, -2.0802e-09}},
    {15, 203, {0, 0.018777, 1.3379e-05, -1.7029e-07, -3.38e-09}},
    {28, 203, {0, 0.018777, 1.3379e-05, -1.7029e-07, -3.38e-09}},
    {16, 210, {0, 0.018393, -2.1462e-05, 4.0165e-07, -3.7618e-09}},
    {18, 191, {0, 0.031036, -8.0394e-06, -3.3297e-07, -2.9722e-09}},
    {19, 200, {0, 0.024134, -7.4557e-05, 2.0846e-06, -1.4576e-08}},
    {33, 200, {0, 0.024134, -7.4557e-05, 2.0846e-06, -1.4576e-08}},
    {21, 190, {0, 1.0, -0.000198467, 4.4154e-06, -1.77966e-08}},
    {22, 208, {0, 1.0, 0.000268828, 1.82414e-05, -1.54088e-07}},
    {23, 205, {0, 0.020237, 1.2379e-05, -6.4541e-07, -4.954e-10}},
    {24, 196, {0, 0.0256, -7.0571e-05, 2.2326e-06, -1.7215e-08}},
    {27, 190, {0, 0.023693, -5.9584e-05, 1.8402e-06, -1.4809e-08}},
    {29, 196, {0, 0.024029, -6.86e-05, 2.0052e-06, -1.4266e-08}},
    {30, 190, {0, 0.019269, 6.4339e-06, 9.0452e-07, -9.2109e-09}},
    {31, 200, {0, 0.10392, 1.8477e-05, 3.6264e-08, -2.2362e-08}},
    {32, 210, {0, 1.0, -0.001663, 4.0685e-05, -3.4541e-07}},
    {34, 151, {0, 0.05247669, -2.57248e-05, 8.14169254e-07, -7.908613e-09}},
    {35, 156.6, {0, 0.09279641, -1.4925244e-05, 1.7604798e-06, -2.254106e-09}},
    // c2 is -5.00010007 as the cameras carry it.
    {37, 133.774, {0, 0.025880234, -5.00010007, 5.29093e-06, -4.71066e-08}},
};

const LensRow* lensRow(int lensType)
{
    // Only the low byte names the type, so a value that also carries a version in its upper bits
    // still finds its row: 515 is 2 * 256 + 3 and selects type 3.
    const int type = lensType & 255;
    for (const LensRow& row : kLensRows)
        if (row.type == type) return &row;
    return nullptr;
}

double polynomialAtHalfFov(int lensType)
{
    const std::array<double, 5> c = lensTypePolynomial(lensType);
    const double h = lensTypeFov(lensType) / 2;
    // Horner evaluation at half the field of view, the angle at which the image radius is reached.
    // An unlisted type has field of view 0 and constant term 0, so this gives 0.
    return c[0] + h * (c[1] + h * (c[2] + h * (c[3] + h * c[4])));
}

Eigen::Matrix3d lensRotation(double a1, double a2, double a3)
{
    return lensAnglesToQuaternion(Eigen::Vector3d(a1, a2, a3), Eigen::Quaterniond::Identity()).toRotationMatrix();
}
}  // namespace

void splitText(const std::string& text, const std::string& delimiters, std::vector<std::string>& out)
{
    size_t start = 0;
    for (;;) {
        // Each character of delimiters separates on its own. Empty pieces are kept, so "a__b"
        // split at "_" gives three entries, and the result gains at least one entry even for empty
        // text. Entries are appended to what out already holds.
        const size_t at = text.find_first_of(delimiters, start);
        if (at == std::string::npos) break;
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(text.substr(start));
}

double lensTypeFov(int lensType)
{
    const LensRow* row = lensRow(lensType);
    return row ? row->fov : 0.0;
}

std::array<double, 5> lensTypePolynomial(int lensType)
{
    const LensRow* row = lensRow(lensType);
    // The fallback is P(a) = a, whose slope of 1 keeps later divisions by c[1] defined.
    return row ? row->c : std::array<double, 5>{0, 1, 0, 0, 0};
}

double lensFocalFromRadius(int lensType, double radius)
{
    const double c1 = lensTypePolynomial(lensType)[1];
    // The radius in pixels corresponds to P at half the field of view, so c1 * radius / P is
    // pixels per degree near the axis, and 180 / pi makes that per radian. Type 3 with radius 1000
    // has P(85) of about 2.046 and a focal length of about 944. An unlisted type with a positive
    // radius gives infinity, which isUsableLens rejects.
    return c1 * radius * 180 / (polynomialAtHalfFov(lensType) * kPi);
}

double lensRadiusFromFocal(int lensType, double focal)
{
    const double c1 = lensTypePolynomial(lensType)[1];
    // Solves the formula of lensFocalFromRadius for the radius; the two must change together.
    return polynomialAtHalfFov(lensType) * kPi * focal / (c1 * 180);
}

void fillGyroLensRecord(int lensType, int width, int height, double cx, double cy, double radius,
                        GyroLensRecord& record)
{
    const std::array<double, 5> c = lensTypePolynomial(lensType);
    const double D = kDegPerRad;
    // Substituting a = D * angle and dividing by c1 * D * angle leaves a series in radians that
    // starts with 1. The constant term c[0] is dropped. Rotation, translation and version are left
    // to the caller.
    record.coefficients = {1, c[2] * D / c[1], c[3] * D * D / c[1], c[4] * D * D * D / c[1]};
    record.fx = record.fy = lensFocalFromRadius(lensType, radius);
    record.cx = cx;
    record.cy = cy;
    record.width = width;
    record.height = height;
    record.lensType = lensType;
}

bool isUsableLens(const GyroLensRecord& record)
{
    if (record.coefficients.size() < 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (!std::isfinite(record.coefficients[i])) return false;
    return std::isfinite(record.fx) && record.fx > 0 && std::isfinite(record.fy) && record.fy > 0;
}

int parseGyroLensOffset(const std::string& text, GyroLensSet& set)
{
    std::vector<std::string> f;
    splitText(text, "_", f);
    const int64_t N = static_cast<int64_t>(f.size());
    // splitText yields at least one piece, so f[0] exists.
    const int64_t n = detail::textToInt(f[0]);
    // Check the count and the layout before touching the set: the text is
    // outside input.
    enum { kSideBySide, kTwelve, kNine } layout;
    // Bounding n by the field count also keeps the products below, such as 12 * n, from
    // overflowing.
    if (n < 1 || n > N) return -1;
    if (n <= 2) {
        // One count, six fields per lens, then total width, height and a combined version and
        // type: 16 fields for two lenses. Extra fields are accepted here, and the last one is
        // still read as version and type.
        if (N < 6 * n + 4) return -1;
        layout = kSideBySide;
    } else if (N == 12 * n + 2) {
        // Larger sets need an exact count, which tells the layouts apart: three lenses have 38
        // fields with translations and 29 without.
        layout = kTwelve;
    } else if (N == 9 * n + 2) {
        layout = kNine;
    } else {
        return -1;
    }
    // When the count already matches, the records are reused, so a field the layout does not
    // carry, such as the translation in the nine-field form, keeps its earlier value.
    if (set.count() != n) set.lenses.assign(static_cast<size_t>(n), GyroLensRecord());
    auto num = [&](int64_t i) { return detail::textToDouble(f[static_cast<size_t>(i)]); };
    auto integer = [&](int64_t i) { return static_cast<int32_t>(detail::textToInt(f[static_cast<size_t>(i)])); };
    if (layout == kSideBySide) {
        // The text holds the width of the joined image, so each lens gets an equal share.
        const int32_t w = integer(6 * n + 1) / static_cast<int32_t>(n);
        const int32_t H = integer(6 * n + 2);
        const int32_t L = integer(N - 1);
        for (int64_t i = 0; i < n; ++i) {
            GyroLensRecord& r = set.lenses[static_cast<size_t>(i)];
            const int64_t b = 1 + 6 * i;
            // cx counts from the left edge of the joined image. With a total width of 5760, the
            // second lens at 4320 becomes 1440 within its own half.
            fillGyroLensRecord(L & 255, w, H, num(b + 1) - w * i, num(b + 2), num(b), r);
            r.version = L >> 8;
            r.rotation = lensRotation(num(b + 3), num(b + 4), num(b + 5));
        }
        return 0;
    }
    const int64_t stride = layout == kTwelve ? 12 : 9;
    for (int64_t i = 0; i < n; ++i) {
        GyroLensRecord& r = set.lenses[static_cast<size_t>(i)];
        const int64_t b = 1 + stride * i;
        const int32_t width = layout == kTwelve ? integer(b + 6) : static_cast<int32_t>(detail::clampToInt(num(b + 6)));
        fillGyroLensRecord(integer(b + 8), width, integer(b + 7), num(b + 1), num(b + 2), num(b), r);
        if (layout == kTwelve) r.translation = Eigen::Vector3d(num(b + 9), num(b + 10), num(b + 11));
        r.rotation = lensRotation(num(b + 3), num(b + 4), num(b + 5));
        // The single trailing field is the version for the whole set.
        r.version = integer(N - 1);
    }
    return 0;
}

int writeGyroLensOffset(const GyroLensSet& set, std::string& text)
{
    const int64_t n = set.count();
    // An empty set leaves text untouched; otherwise the result is appended to it.
    if (n == 0) return -1;
    std::string out = std::to_string(n) + "_";
    auto anglesOf = [](const GyroLensRecord& r) {
        return quaternionToLensAngles(Eigen::Quaterniond(r.rotation), Eigen::Quaterniond::Identity());
    };
    const GyroLensRecord& first = set.lenses[0];
    if (n <= 2) {
        for (int64_t i = 0; i < n; ++i) {
            const GyroLensRecord& r = set.lenses[static_cast<size_t>(i)];
            const Eigen::Vector3d a = anglesOf(r);
            // Adding i * width moves cx back into the joined image, undoing the subtraction in the
            // parser.
            for (double v : {lensRadiusFromFocal(r.lensType, r.fx), r.cx + i * r.width, r.cy, a[0], a[1], a[2]}) {
                detail::appendFixed(out, v, 3);
                out += '_';
            }
        }
        // The parser splits the last field at bit 8, so the type must fit in 0 to 255. Version 3
        // with type 21 is written as 789. Size, version and type come from the first lens, so two
        // lenses are expected to share them.
        out += std::to_string(n * first.width) + "_" + std::to_string(first.height) + "_" +
               std::to_string((static_cast<int64_t>(first.version) * 256) | first.lensType);
    } else {
        for (const GyroLensRecord& r : set.lenses) {
            const Eigen::Vector3d a = anglesOf(r);
            for (double v : {lensRadiusFromFocal(r.lensType, r.fx), r.cx, r.cy, a[0], a[1], a[2]}) {
                detail::appendFixed(out, v, 3);
                out += '_';
            }
            // More than two lenses are written in the twelve-field form, even when they were read
            // from the nine-field one.
            out += std::to_string(r.width) + "_" + std::to_string(r.height) + "_" + std::to_string(r.lensType) + "_";
            for (int k = 0; k < 3; ++k) {
                detail::appendFixed(out, r.translation[k], 3);
                out += '_';
            }
        }
        out += std::to_string(first.version);
    }
    text += out;
    return 0;
}

}  // namespace kor
