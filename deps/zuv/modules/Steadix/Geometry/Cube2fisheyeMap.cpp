/*
 * Builds and reads a host table that tells, for a direction, where a lens images it and with what
 * weight. Set-up projects the direction of each texel through the lens model; lookup interpolates
 * between the stored texels, and the rotating and rendering methods run it over whole cubes. The
 * face matrices and the stacked matrix are headers over one block, so filling the faces also fills
 * what lookup reads. The focal kept from set-up scales lookups as well, so it must not change
 * while the table is in use.
 */
#include "Steadix/Geometry/Cube2fisheyeMap.h"

#include <opencv2/core/utility.hpp>

namespace steadix {

// Weights the neighbours by the fraction: x = 2.25 takes 0.75 of column 2 and 0.25 of column 3.
// The right and lower neighbours are read even when the fraction is zero.
cv::Vec3f bilinearVec3f(const float* first, float x, float y, size_t stepBytes)
{
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const float fx = x - ix, fy = y - iy;
    const size_t stepFloats = stepBytes / sizeof(float);
    const float* p00 = first + iy * stepFloats + ix * 3;
    const float* p01 = p00 + stepFloats;
    cv::Vec3f out;
    for (int k = 0; k < 3; ++k)
        out[k] = (1.0f - fy) * ((1.0f - fx) * p00[k] + fx * p00[3 + k]) + fy * ((1.0f - fx) * p01[k] + fx * p01[3 + k]);
    return out;
}

Cube2fisheyeMap::Cube2fisheyeMap() { allocateFaces(faceWidth); }

Cube2fisheyeMap::Cube2fisheyeMap(int32_t width, float focalFactor)
    : focal(focalFactor), faceWidth(width)
{
    allocateFaces(width);
}

void Cube2fisheyeMap::allocateFaces(int32_t W)
{
    faceWidth = W;
    // cubeData owns the memory; the faces and the stacked matrix only point into it.
    const int dims[3] = {6, W, W};
    cubeData.create(3, dims, CV_32FC3);
    auto* base = reinterpret_cast<uint8_t*>(cubeData.data);
    // Faces follow each other without padding, which lets the stacked header read them as one
    // image of 6W rows. With W = 256, face 1 starts at byte 786432.
    const size_t faceBytes = static_cast<size_t>(W) * W * 3 * sizeof(float);
    for (int f = 0; f < 6; ++f)
        faces[f] = f < faceCount ? cv::Mat(W, W, CV_32FC3, base + f * faceBytes) : cv::Mat();
    stacked = cv::Mat(6 * W, W, CV_32FC3, base);
}

void Cube2fisheyeMap::setupCubeData(FisheyeModel& model, const std::array<float, 9>& Z, int32_t W, float focalFactor)
{
    if (W != faceWidth || cubeData.empty())
        allocateFaces(W);
    focal = focalFactor;
    const float m = static_cast<float>(1.0 / (static_cast<double>(W) * focal));
    // Half the field of view in radians, the unit of the angle that ProjectDirectionAngle returns.
    const float half = static_cast<float>(model.GetFov() * 0.5 * 3.1415927410125732 / 180.0);
    // The cast throws std::bad_cast for a model of another class.
    const std::array<float, 9> P = mat3Mul(lensRotation3x3(dynamic_cast<FisheyeImageModel&>(model)), Z);

    // Rows of all faces form one range, and each row writes only its own texels. The threads share
    // the model, so its projection must not modify it.
    cv::parallel_for_(cv::Range(0, faceCount * W), [&](const cv::Range& range) {
        for (int row = range.start; row < range.end; ++row) {
            const int f = row / W, r = row % W;
            float* out = faces[f].ptr<float>(r);
            const float t = static_cast<float>(2 * r - W) * m;
            for (int c = 0; c < W; ++c) {
                // Runs from -1 to just under 1 for focal 1: with W = 256, column 0 gives -1,
                // column 128 gives 0 and column 255 gives 0.992.
                const float s = static_cast<float>(2 * c - W) * m;
                const Vec3f d = mat3MulVec(P.data(), cubeFaceDirection(f, s, t));
                float u, v;
                const float theta = model.ProjectDirectionAngle(cv::Vec3f(d.x, d.y, d.z), u, v);
                out[3 * c] = u;
                out[3 * c + 1] = v;
                out[3 * c + 2] = lensWeight(theta, half);
            }
        }
    });
}

void Cube2fisheyeMap::getFisheyeCoord(int face, const cv::Vec2f& p, cv::Vec3f& out) const
{
    readCubeTexel(faces[face].ptr<float>(), faceWidth * 3, faceWidth, p[0], p[1], out.val);
}

void Cube2fisheyeMap::directionToCubeFace(const cv::Vec3f& d, int32_t& face, cv::Vec2f& position) const
{
    float a, b;
    face = steadix::directionToCubeFace(Vec3f{d[0], d[1], d[2]}, a, b);
    position = {a, b};
}

void Cube2fisheyeMap::lookup(const Vec3f& d, float* out) const
{
    lookupCube(stacked.ptr<float>(), faceWidth * 3, faceWidth, static_cast<float>(faceWidth) * focal, d, out);
}

// Each texel of the other table takes the value found here for its direction turned by R. The
// other table must be allocated already, and needs the same focal for its own lookups to agree.
void Cube2fisheyeMap::rotateCubeData(Cube2fisheyeMap& other, const std::array<float, 9>& R) const
{
    const int W = other.faceWidth;
    const float m = static_cast<float>(1.0 / (static_cast<double>(W) * focal));
    for (int f = 0; f < other.faceCount; ++f)
        for (int r = 0; r < W; ++r) {
            float* out = other.faces[f].ptr<float>(r);
            for (int c = 0; c < W; ++c) {
                const Vec3f d = mat3MulVec(R.data(), cubeFaceDirection(f, (2 * c - W) * m, (2 * r - W) * m));
                lookup(d, out + 3 * c);
            }
        }
}

void Cube2fisheyeMap::renderCubeImage(const cv::Mat& source, cv::Mat& destination, int32_t W) const
{
    if (destination.rows != W || destination.cols != 6 * W || destination.type() != CV_32FC4)
        destination.create(W, 6 * W, CV_32FC4);
    cv::Mat src;
    if (source.type() == CV_32FC3)
        src = source;
    else
        source.convertTo(src, CV_32FC3, 0.00392156862745098);
    const float m = static_cast<float>(1.0 / (static_cast<double>(W) * focal));
    for (int f = 0; f < 6; ++f)
        for (int r = 0; r < W; ++r) {
            cv::Vec4f* out = destination.ptr<cv::Vec4f>(r) + f * W;
            for (int c = 0; c < W; ++c) {
                float uvw[3];
                lookup(cubeFaceDirection(f, (2 * c - W) * m, (2 * r - W) * m), uvw);
                cv::Vec3f colour(0, 0, 0);
                const float x = uvw[0] * src.cols, y = uvw[1] * src.rows;
                // Positions without a right or lower neighbour stay black, while alpha still
                // carries the weight.
                if (uvw[2] > 0.0f && x >= 0.0f && y >= 0.0f && x < src.cols - 1 && y < src.rows - 1)
                    colour = bilinearVec3f(src.ptr<float>(), x, y, src.step[0]);
                out[c] = cv::Vec4f(colour[0], colour[1], colour[2], uvw[2]);
            }
        }
}

}  // namespace steadix
