#pragma once

// Fisheye lens models of the Steadix renderers: a lens type (polynomial and
// nominal field of view from the lens tables), the image circle, three
// rotation angles and the lens image size; made from the lens offset text.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Steadix/Geometry/SteadixMath.h"

namespace steadix {

class FisheyeModel {
public:
    virtual ~FisheyeModel() = default;

    virtual double GetFov() = 0;
    // Image radius in pixels of a ray `degrees` off the axis.
    virtual double GetRadius(double degrees) = 0;
    // That radius relative to half the image width.
    virtual double GetNormalizedRadius(double degrees) = 0;
    virtual cv::Vec2f ProjectDirection(const cv::Vec3f& direction) = 0;
    // Writes the normalised image position; returns the off-axis angle in
    // radians (not clamped to the field of view).
    virtual float ProjectDirectionAngle(const cv::Vec3f& direction, float& u, float& v) = 0;
    virtual void HalveHeight() = 0;
    virtual const double* GetCoefficients() = 0;
    virtual void SetMirrored(int ignored = 0) = 0;

    // Degrees: about z, about y, about x.
    std::array<float, 3> angles{0.0f, 0.0f, 90.0f};
    int32_t width = 0;
    int32_t height = 0;
    bool flip = false;
    int32_t mirror = 0;
};

class FisheyeImageModel : public FisheyeModel {
public:
    FisheyeImageModel() = default;
    explicit FisheyeImageModel(int32_t type);
    FisheyeImageModel(int32_t type, double cx, double cy, double radius, float angle0, float angle1, float angle2,
                      int32_t width, int32_t height);
    // Copies the lens; flip and mirror start cleared.
    FisheyeImageModel(const FisheyeImageModel& other);
    FisheyeImageModel& operator=(const FisheyeImageModel& other) = default;

    void setLensType(int32_t type);

    double GetFov() override { return fov; }
    double GetRadius(double degrees) override;
    double GetNormalizedRadius(double degrees) override;
    cv::Vec2f ProjectDirection(const cv::Vec3f& direction) override;
    float ProjectDirectionAngle(const cv::Vec3f& direction, float& u, float& v) override;
    void HalveHeight() override;
    const double* GetCoefficients() override { return coef.data(); }
    void SetMirrored(int ignored = 0) override { mirror = 1; }

    cuda::compatible::LenModel toLenModel();

    // Short record: coef0..4, fov, cx, cy, radius as float, then the lens type.
    struct ShortLenModel {
        float coef0, coef1, coef2, coef3, coef4, fov, cx, cy, radius;
        int32_t lensType;
    };
    ShortLenModel toShortLenModel();

    // Lens rotation, 4x4 column-major acting on column vectors:
    // Ry(angles[1] + 90) * Rz(angles[0]) * Rx(angles[2]), times Rz(180) when
    // flip is set.
    static std::array<float, 16> GetRotationMatrix(const FisheyeImageModel& model);

    int32_t lensId = -1;
    std::array<double, 5> coef{0, 0, 0, 0, 0};
    double fov = 0.0;
    double cx = 0.0, cy = 0.0;
    double radius = 0.0;
    int32_t lensType = 0;
};

// Upper-left 3x3 of the lens rotation, column-major.
std::array<float, 9> lensRotation3x3(const FisheyeImageModel& model);
// P = L * Z for column-major 3x3 matrices.
std::array<float, 9> mat3Mul(const std::array<float, 9>& L, const std::array<float, 9>& Z);

// Fills `models` from a lens offset text (1, 2, 6 or 8 lenses). Text that
// matches no layout leaves the list as it was.
void parseFisheyeModels(const std::string& offset, std::vector<std::shared_ptr<FisheyeImageModel>>& models);

// 1x9 float row (coef0..4, fov, cx, cy, radius) with width, height, mirror.
void getLenModelMat(FisheyeModel& model, cv::OutputArray block, int32_t& width, int32_t& height, int32_t& mirror);

// Two lenses filled through the lens offset parameter set.
class DualFisheyeModel {
public:
    DualFisheyeModel() = default;
    bool setOffset(const std::string& offset);
    std::string getParamKey() const;
    void halveHeights();
    float projectFirst(const cv::Vec3f& direction, float& u, float& v) { return first.ProjectDirectionAngle(direction, u, v); }
    float projectSecond(const cv::Vec3f& direction, float& u, float& v) { return second.ProjectDirectionAngle(direction, u, v); }

    FisheyeImageModel first;
    FisheyeImageModel second;
    int32_t lensTypeWord = 0;
    int32_t version = 0;
    double typeValue = 10.0;
};

}  // namespace steadix
