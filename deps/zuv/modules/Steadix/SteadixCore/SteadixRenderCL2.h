#pragma once

// OpenCL 2 Steadix renderer (compute type 4): the cube table is built on the
// CPU and kept as six shared-virtual-memory float images (device images where
// the device has no images over buffers); the horizontal map
// runs the kernel "Steadix_GetEquirectMapH", the vertical map the CPU
// builder. Maps are host matrices. Failures are logged (E) and leave the map
// as it was; the renderer reports nothing to its caller.

#include <array>
#include <memory>

#include "Steadix/SteadixCore/SteadixRender.h"

namespace zuv {
class oclSession;
class oclMem;
}  // namespace zuv

namespace steadix {
namespace opencl2 {

class SteadixRender : public SteadixRenderBase {
public:
    SteadixRender();
    ~SteadixRender() override;

    void setupCubeData(FisheyeImageModel& model, const Mat3f& adjust, int cubeWidth, float cubeFocal) override;
    void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, double t, double sweep,
                               bool horizontal) override;
    void mapImage(cv::InputArray source, const Quatf& a, const Quatf& b, cv::InputOutputArray destination, double t,
                  double sweep, bool horizontal) override;

    // 0, or the framework's error code (logged).
    int getSteadixEquirectMap_HorizonalMode(cv::Mat& map, const Quatf& a, const Quatf& b, double t, double sweep);

    // True once the session holds the kernel.
    bool ready() const { return ready_; }

    std::shared_ptr<Cube2fisheyeMap> cubeData;
    std::shared_ptr<zuv::oclSession> session;
    std::array<std::unique_ptr<zuv::oclMem>, 6> faceImages;

private:
    bool ready_ = false;
    bool facesReady_ = false;
};

}  // namespace opencl2
}  // namespace steadix
