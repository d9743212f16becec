#pragma once

// OpenCL Steadix renderer (compute type 2) on OpenCV's transparent API: the
// cube table and the map are cv::UMat built by kernels. Constructing one
// turns OpenCV's OpenCL use on for the whole process. The kernels read the
// cube and the map as dense rows, so views into larger matrices (row bands)
// are refused with an E line. Failures are logged and leave the map as it
// was; nothing is reported to the caller.

#include <array>

#include <opencv2/core/ocl.hpp>

#include "Steadix/SteadixCore/SteadixRender.h"

namespace steadix {
namespace opencl {

void setupCubeData_Caller(cv::UMat& cube, const cv::UMat& lensBlock, const Mat3f& P, int cubeWidth, float focal,
                          int width, int height, int mirror);
void getSteadixEquirectMap_Caller(const cv::UMat& cube, cv::UMat& map, double t, double sweep,
                                  kor::Stabilizer::GyroStabilizer& stabilizer, const Quatf& a, const Quatf& b,
                                  std::array<Quatf, 51>& table, int tableSize, float focal, bool horizontal);

class SteadixRender : public SteadixRenderBase {
public:
    SteadixRender();

    void setupCubeData(FisheyeImageModel& model, const Mat3f& adjust, int cubeWidth, float cubeFocal) override;
    void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, double t, double sweep,
                               bool horizontal) override;
    // Builds the map, then resamples on the host with steadix::remap.
    void mapImage(cv::InputArray source, const Quatf& a, const Quatf& b, cv::InputOutputArray destination, double t,
                  double sweep, bool horizontal) override;

    cv::UMat cube;
    float focal = 1.0f;
    std::array<Quatf, 51> table{};
};

}  // namespace opencl
}  // namespace steadix
