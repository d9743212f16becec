/*
 * Models a fisheye lens as a polynomial from the angle off its axis to an image radius, together
 * with an image circle, a rotation and a frame size, and reads such models from offset texts.
 * setLensType loads the polynomial and field of view, GetRadius scales them to the image circle,
 * and the projections turn a direction into a position divided by the frame size.
 * parseFisheyeModels reads the text itself, while DualFisheyeModel goes through a separate
 * parameter set. The record and matrix functions hand the same values on to the renderers, so
 * type, circle and size have to be set before.
 */
#include "Steadix/Geometry/FisheyeModel.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "Source/lens/LensTables.h"

namespace steadix {
namespace {

// x as an int32, rounded (halves away from zero) or truncated; values beyond
// int32 saturate and NaN gives 0 (offset texts are outside input).
int32_t toInt(double x, bool round)
{
    // NaN is the one value unequal to itself. It has to go first, because it would fail both range
    // tests and reach a conversion that is undefined for it.
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    // Only values inside the int32 range get here. Rounding takes 2.5 to 3 and -2.5 to -3;
    // truncation gives 2 and -2.
    return round ? static_cast<int32_t>(std::lround(x)) : static_cast<int32_t>(x);
}

int32_t roundToInt(double x)
{
    return toInt(x, true);
}

// Horner evaluation from the highest coefficient down, so c[0] is the constant term. The argument
// is in degrees, and only the result is narrowed to float.
float polynomial(const std::array<double, 5>& c, double degrees)
{
    double p = c[4];
    for (int k = 3; k >= 0; --k)
        p = p * degrees + c[k];
    return static_cast<float>(p);
}

// Reads nine values from base on: radius, centre, three angles, width, height and type. The caller
// guarantees that base + 8 exists. The type word is passed on whole, without masking its low byte.
std::shared_ptr<FisheyeImageModel> lensFromValues(const std::vector<double>& v, size_t base, bool roundSize)
{
    auto m = std::make_shared<FisheyeImageModel>();
    m->radius = static_cast<float>(v[base]);
    m->cx = static_cast<float>(v[base + 1]);
    m->cy = static_cast<float>(v[base + 2]);
    m->angles = {static_cast<float>(v[base + 3]), static_cast<float>(v[base + 4]), static_cast<float>(v[base + 5])};
    m->width = toInt(v[base + 6], roundSize);
    m->height = toInt(v[base + 7], roundSize);
    m->setLensType(roundToInt(v[base + 8]));
    return m;
}

using Mat3 = std::array<float, 9>;

// The three rotation matrices list their columns one after another. A quarter turn takes y to z
// here, z to x in rotY and x to y in rotZ.
Mat3 rotX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {1, 0, 0, 0, c, s, 0, -s, c};
}
Mat3 rotY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {c, 0, -s, 0, 1, 0, s, 0, c};
}
Mat3 rotZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {c, s, 0, -s, c, 0, 0, 0, 1};
}

}  // namespace

FisheyeImageModel::FisheyeImageModel(int32_t type) { setLensType(type); }

FisheyeImageModel::FisheyeImageModel(int32_t type, double cx_, double cy_, double radius_, float angle0, float angle1,
                                     float angle2, int32_t width_, int32_t height_)
{
    cx = cx_;
    cy = cy_;
    radius = radius_;
    angles = {angle0, angle1, angle2};
    width = width_;
    height = height_;
    setLensType(type);
}

FisheyeImageModel::FisheyeImageModel(const FisheyeImageModel& o)
    : FisheyeModel()
{
    angles = o.angles;
    width = o.width;
    height = o.height;
    lensId = o.lensId;
    coef = o.coef;
    fov = o.fov;
    cx = o.cx;
    cy = o.cy;
    radius = o.radius;
    lensType = o.lensType;
}

// The whole word is stored, but only its low byte selects the tables: 1299 (5 * 256 + 19) is kept
// as it is and looked up as 19.
void FisheyeImageModel::setLensType(int32_t type)
{
    lensType = lensId = type;
    std::vector<double> c;
    ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(c, type & 0xFF);
    // Zeroing missing coefficients keeps those of an earlier type from remaining.
    for (size_t k = 0; k < coef.size(); ++k)
        coef[k] = k < c.size() ? c[k] : 0.0;
    fov = ZidaDuzuvuvaViv::GetLensFovDegree(type & 0xFF);
}

// Scales the polynomial so that half the field of view lands on the image circle. For a purely
// linear one with a field of 200 degrees and radius 1000, 50 degrees gives 500.
double FisheyeImageModel::GetRadius(double degrees)
{
    const float p = polynomial(coef, degrees);
    const float rim = polynomial(coef, fov * 0.5);
    // A lens without a field of view has P(fov / 2) = 0: no radius, no NaN.
    if (rim == 0.0f)
        return 0.0;
    return static_cast<float>(radius * static_cast<double>(p) / static_cast<double>(rim));
}

// Relative to half the frame width: a radius of 500 in a frame 1000 wide gives 1.
double FisheyeImageModel::GetNormalizedRadius(double degrees)
{
    return static_cast<float>(GetRadius(degrees) * 2.0 / width);
}

// The direction need not have unit length, and atan2 covers angles beyond 90 degrees. Only the
// radius is limited to the field of view: a direction outside it lands on the rim, while the
// returned angle stays unlimited so that the caller can weight it.
float FisheyeImageModel::ProjectDirectionAngle(const cv::Vec3f& d, float& u, float& v)
{
    const float theta = std::atan2(std::sqrt(d[0] * d[0] + d[1] * d[1]), d[2]);
    const double deg = std::min(fov * 0.5, theta * 57.29577951308232);
    const float phi = std::atan2(d[1], d[0]);
    const float r = static_cast<float>(GetRadius(deg));
    // Mirroring negates the horizontal offset from the centre, before cx is added.
    const float s = mirror == 1 ? -1.0f : 1.0f;
    u = static_cast<float>((static_cast<double>(std::cos(phi) * s * r) + cx) / width);
    v = static_cast<float>((static_cast<double>(std::sin(phi) * r) + cy) / height);
    return theta;
}

// Same projection as ProjectDirectionAngle, except that degrees are computed in float here, so the
// last digits can differ.
cv::Vec2f FisheyeImageModel::ProjectDirection(const cv::Vec3f& d)
{
    const float theta = std::atan2(std::sqrt(d[0] * d[0] + d[1] * d[1]), d[2]);
    const double deg = std::min(fov * 0.5, static_cast<double>(theta * 57.29578f));
    const float phi = std::atan2(d[1], d[0]);
    const float r = static_cast<float>(GetRadius(deg));
    const float s = mirror == 1 ? -1.0f : 1.0f;
    return {static_cast<float>((static_cast<double>(std::cos(phi) * s * r) + cx) / width),
            static_cast<float>((static_cast<double>(std::sin(phi) * r) + cy) / height)};
}

// The new height enters the shift of the centre, so it is halved first. Height 2000 and cy 1500
// give 1000 and 500 for type 19; for other types a width of 1152 shifts cy by 24.5 - 1000, to
// 524.5.
void FisheyeImageModel::HalveHeight()
{
    height = height / 2;
    if ((lensType & 0xFF) == 19)
        cy = cy - height;
    else
        cy = cy + (static_cast<float>(width) * 24.0f / 1152.0f + 0.5f - static_cast<float>(height));
}

// Narrows the doubles to the float record that uploadLenModel copies to the device as raw bytes.
cuda::compatible::LenModel FisheyeImageModel::toLenModel()
{
    cuda::compatible::LenModel m;
    m.coef0 = static_cast<float>(coef[0]);
    m.coef1 = static_cast<float>(coef[1]);
    m.coef2 = static_cast<float>(coef[2]);
    m.coef3 = static_cast<float>(coef[3]);
    m.coef4 = static_cast<float>(coef[4]);
    m.fov = static_cast<float>(GetFov());
    m.cx = static_cast<float>(cx);
    m.cy = static_cast<float>(cy);
    m.radius = static_cast<float>(radius);
    m.width = width;
    m.height = height;
    m.mirror = mirror;
    return m;
}

// Carries the type word in place of the frame size and mirror flag.
FisheyeImageModel::ShortLenModel FisheyeImageModel::toShortLenModel()
{
    return {static_cast<float>(coef[0]), static_cast<float>(coef[1]), static_cast<float>(coef[2]),
            static_cast<float>(coef[3]), static_cast<float>(coef[4]), static_cast<float>(GetFov()),
            static_cast<float>(cx),      static_cast<float>(cy),      static_cast<float>(radius),
            lensType};
}

// Element (row, col) is stored at 3 * col + row. The result is A * B, so B acts first on a column
// vector.
std::array<float, 9> mat3Mul(const std::array<float, 9>& A, const std::array<float, 9>& B)
{
    std::array<float, 9> C{};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k)
                s += A[3 * k + row] * B[3 * col + k];
            C[3 * col + row] = s;
        }
    return C;
}

// Acting on a vector, the turns apply from right to left: about x by angles[2], about z by
// angles[0], then about y by angles[1] plus a quarter turn. With all angles zero only that quarter
// turn remains, taking z to x. A flip puts a half turn about z before them all.
std::array<float, 16> FisheyeImageModel::GetRotationMatrix(const FisheyeImageModel& model)
{
    const float toRad = 0.017453292f;
    Mat3 R = mat3Mul(mat3Mul(rotY(model.angles[1] * toRad + 1.5707964f), rotZ(model.angles[0] * toRad)),
                     rotX(model.angles[2] * toRad));
    if (model.flip)
        R = mat3Mul(R, rotZ(180.0f * toRad));
    std::array<float, 16> out{};
    // Moves from three to four elements per column; the added row and column stay those of an
    // identity matrix.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            out[4 * col + row] = R[3 * col + row];
    out[15] = 1.0f;
    return out;
}

// Skips every fourth element, undoing the padding to 4 x 4.
std::array<float, 9> lensRotation3x3(const FisheyeImageModel& model)
{
    const std::array<float, 16> R = FisheyeImageModel::GetRotationMatrix(model);
    return {R[0], R[1], R[2], R[4], R[5], R[6], R[8], R[9], R[10]};
}

// The list is replaced only once a layout has been accepted. An unreadable count, an unsupported
// one or a wrong number of values leaves it as it was.
void parseFisheyeModels(const std::string& offset, std::vector<std::shared_ptr<FisheyeImageModel>>& models)
{
    std::istringstream in(offset);
    int n = 0;
    if (!(in >> n))
        return;
    std::vector<double> v;
    char separator;
    double value;
    // One non-blank character of any kind separates the values, and reading ends at the first
    // piece that does not parse.
    while (in >> separator >> value)
        v.push_back(value);

    if (n == 2) {
        // Two lenses of six values, frame width and height, type word.
        if (v.size() < 15)
            return;
        const int32_t type = roundToInt(v.back()) & 0xFF;
        // The frame holds both lens images side by side, so each gets half the width and the
        // second centre is moved into its own half: with width 4000, a cx of 3010 becomes 1010.
        const int32_t half = roundToInt(v[12] * 0.5);
        std::vector<std::shared_ptr<FisheyeImageModel>> out;
        for (int i = 0; i < 2; ++i) {
            auto m = std::make_shared<FisheyeImageModel>();
            m->radius = static_cast<float>(v[6 * i]);
            m->cx = static_cast<float>(i == 1 ? v[7] - half : v[6 * i + 1]);
            m->cy = static_cast<float>(v[6 * i + 2]);
            m->angles = {static_cast<float>(v[6 * i + 3]), static_cast<float>(v[6 * i + 4]),
                         static_cast<float>(v[6 * i + 5])};
            m->setLensType(type);
            m->width = half;
            m->height = roundToInt(v[13]);
            out.push_back(m);
        }
        // Offsets of version 5 store the first lens image mirrored, as the blenders read them.
        if ((roundToInt(v.back()) >> 8) == 5)
            out[0]->SetMirrored();
        models = std::move(out);
    } else if (n == 6 || n == 8) {
        const size_t count = static_cast<size_t>(n);
        size_t stride;
        // The number of values tells the layouts apart: 55 or 73 for six lenses, 73 or 97 for
        // eight. The last value is counted but not read.
        if (v.size() == 9 * count + 1)
            stride = 9;
        else if (v.size() == 12 * count + 1)
            stride = 12;
        else
            return;
        std::vector<std::shared_ptr<FisheyeImageModel>> out;
        // Frame sizes are rounded in the twelve-value layout and truncated in the other: 1919.6
        // becomes 1920 or 1919.
        for (size_t i = 0; i < count; ++i)
            out.push_back(lensFromValues(v, stride * i, stride == 12));
        models = std::move(out);
    } else if (n == 1) {
        if (v.size() < 9)
            return;
        auto m = std::make_shared<FisheyeImageModel>();
        m->radius = static_cast<float>(v[0]);
        m->cx = static_cast<float>(v[1]);
        m->cy = static_cast<float>(v[2]);
        m->angles = {static_cast<float>(v[3]), static_cast<float>(v[4]), static_cast<float>(v[5])};
        // The type is taken from the end, so values between the height and the last one are
        // ignored.
        m->setLensType(roundToInt(v.back()) & 0xFF);
        m->width = roundToInt(v[6]);
        m->height = roundToInt(v[7]);
        models.assign(1, m);
    }
}

// Packs the float values into one row of nine, in the order of the short record, and returns the
// integers separately. A model of another class makes the cast throw std::bad_cast.
void getLenModelMat(FisheyeModel& model, cv::OutputArray block, int32_t& width, int32_t& height, int32_t& mirror)
{
    auto& m = dynamic_cast<FisheyeImageModel&>(model);
    width = m.width;
    height = m.height;
    mirror = m.mirror;
    const cv::Mat row = (cv::Mat_<float>(1, 9) << static_cast<float>(m.coef[0]), static_cast<float>(m.coef[1]),
                         static_cast<float>(m.coef[2]), static_cast<float>(m.coef[3]), static_cast<float>(m.coef[4]),
                         static_cast<float>(m.GetFov()), static_cast<float>(m.cx), static_cast<float>(m.cy),
                         static_cast<float>(m.radius));
    row.copyTo(block);
}

// Returns false before any member has changed if the lens count or one of the lists does not fit.
// With a single lens, the second model keeps its earlier values.
bool DualFisheyeModel::setOffset(const std::string& offset)
{
    kor::OffsetParams params;
    params.setOffset(offset);
    int n = 0;
    params.getLensCount(n);
    if (n < 1 || n > 2)
        return false;
    std::vector<int> types, widths, heights;
    std::vector<float> cxs, cys, radii, rx, ry, rz;
    params.getLensTypes(types);
    params.getImageSizes(widths, heights);
    params.getLensCircles(cxs, cys, radii);
    params.getRotations(rx, ry, rz);
    const size_t need = static_cast<size_t>(n);
    if (types.size() < need || widths.size() < need || heights.size() < need || cxs.size() < need ||
        cys.size() < need || radii.size() < need || rx.size() < need || ry.size() < need || rz.size() < need)
        return false;

    // The parameter set keeps the version apart from the type; the word
    // joins them again as the offset text writes them.
    int setVersion = 0;
    params.getVersion(setVersion);
    // A type below 256 carries no version bits, so they are added: version 5 and type 19 give
    // 1299. A larger value is taken as already joined.
    lensTypeWord = types[0] < 256 ? (setVersion << 8) | types[0] : types[0];
    version = lensTypeWord >> 8;
    switch (lensTypeWord & 0xFF) {
    case 2: typeValue = 25; break;
    case 4: typeValue = 30; break;
    case 13: typeValue = 20; break;
    default: typeValue = 10; break;
    }
    auto fill = [&](FisheyeImageModel& m, size_t i) {
        // Stored in reverse order, because GetRotationMatrix turns about z by angles[0] and about
        // x by angles[2].
        m.angles = {rz[i], ry[i], rx[i]};
        m.width = widths[i];
        m.height = heights[i];
        m.cx = cxs[i];
        m.cy = cys[i];
        m.radius = radii[i];
        // Cleared explicitly, so that a refilled model does not inherit them from the previous
        // offset.
        m.flip = false;
        m.mirror = 0;
        m.setLensType(i == 0 ? lensTypeWord : types[i]);
    };
    fill(first, 0);
    if (n == 2)
        fill(second, 1);
    return true;
}

// Both lenses enter the key, even when the offset had one. Values are written with three decimals,
// so smaller differences can yield the same key.
std::string DualFisheyeModel::getParamKey() const
{
    char buffer[256];
    std::string key;
    std::snprintf(buffer, sizeof buffer, "%u_", 2u);
    key += buffer;
    for (const FisheyeImageModel* m : {&first, &second}) {
        std::snprintf(buffer, sizeof buffer, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_", m->radius, m->cx, m->cy,
                      static_cast<double>(m->angles[0]), static_cast<double>(m->angles[1]),
                      static_cast<double>(m->angles[2]));
        key += buffer;
    }
    // The word already contains the version, so joining it again changes nothing: 1280 | 1299 is
    // 1299.
    std::snprintf(buffer, sizeof buffer, "%d_%d_%d", first.width, first.height, (version << 8) | lensTypeWord);
    key += buffer;
    return key;
}

// Applies the general shift of HalveHeight to both lenses whatever their type, again using the
// height after halving.
void DualFisheyeModel::halveHeights()
{
    for (FisheyeImageModel* m : {&first, &second}) {
        m->height = m->height / 2;
        m->cy = m->cy + (static_cast<float>(m->width) * 24.0f / 1152.0f + 0.5f - static_cast<float>(m->height));
    }
}

}  // namespace steadix
