#pragma once

// Stabilized equirectangular remap maps. A map cell (row i, column j) names
// the direction theta = i * pi / (R - 1), phi = 2 pi - j * 2 pi / C; its value
// (u, v) is where one lens saw that direction, normalised to the lens image,
// with the camera's rotation during the frame's read-out taken out. Cells the
// lens does not see are (0, 0).
//
//   steadix::SteadixRenderPro front(2, steadix::kComputeCPU);
//   front.setupCubeData(models, adjust, 256, 0.95f);
//   front.setStabilizer(stabilizer);
//   cv::Mat map;                                    // becomes 128 x 256 CV_32FC2
//   front.getSteadixEquirectMap(map, a, b, 0, t, sweep, sweep != 0);

#include <array>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Steadix/Geometry/Cube2fisheyeMap.h"
#include "Steadix/Geometry/FisheyeModel.h"
#include "Steadix/Geometry/SteadixMath.h"

namespace kor {
namespace Stabilizer {
class GyroStabilizer;
}
}  // namespace kor

namespace steadix {

using Stabilizer = std::shared_ptr<kor::Stabilizer::GyroStabilizer>;
using Mat3f = std::array<float, 9>;  // column-major

// Compute types of the Steadix renderers.
enum : int { kComputeCUDA = 0, kComputeCPU = 1, kComputeOpenCL = 2, kComputeOpenCL2 = 4 };

constexpr int kDefaultMapRows = 128;
constexpr int kDefaultMapCols = 256;

// The stabilizer's orientation at gyro time t, in single precision.
Quatf getQuaternionAt(kor::Stabilizer::GyroStabilizer& stabilizer, double t);

// The per-lens renderer. `map` is a cv::Mat (CPU, OpenCL 2), cv::cuda::GpuMat
// (CUDA) or cv::UMat (OpenCL); an empty map is created 128 x 256 CV_32FC2.
class SteadixRenderBase {
public:
    virtual ~SteadixRenderBase() = default;
    virtual void setupCubeData(FisheyeImageModel& model, const Mat3f& adjust, int cubeWidth, float cubeFocal) = 0;
    virtual void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, double t, double sweep,
                                       bool horizontal) = 0;
    virtual void mapImage(cv::InputArray source, const Quatf& a, const Quatf& b, cv::InputOutputArray destination,
                          double t, double sweep, bool horizontal) = 0;

    Stabilizer stabilizer;
};

// CPU renderer: the map rows are built one at a time on the calling thread
// and the module's four-worker pool.
class SteadixRender : public SteadixRenderBase {
public:
    SteadixRender();
    void setupCubeData(FisheyeImageModel& model, const Mat3f& adjust, int cubeWidth, float cubeFocal) override;
    // Throws cv::Exception -17 for a map that is not CV_32FC2 or has fewer
    // than two rows (left untouched).
    void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, double t, double sweep,
                               bool horizontal) override;
    void mapImage(cv::InputArray source, const Quatf& a, const Quatf& b, cv::InputOutputArray destination, double t,
                  double sweep, bool horizontal) override;

    void getSteadixEquirectMap_HorizonalMode(cv::Mat& map, const Quatf& a, const Quatf& b, double t, double sweep);
    void getSteadixEquirectMap_VerticalMode(cv::Mat& map, const Quatf& a, const Quatf& b, double t, double sweep);

    std::shared_ptr<Cube2fisheyeMap> cubeData;
};

// Builds a map on the CPU from a cube table; shared by the CPU renderer and
// the OpenCL 2 renderer's vertical mode.
void buildEquirectMapCPU(const Cube2fisheyeMap& cube, kor::Stabilizer::GyroStabilizer& stabilizer, cv::Mat& map,
                         const Quatf& a, const Quatf& b, double t, double sweep, bool horizontal);

// Several lenses' maps at once, each as buildEquirectMapCPU builds it: the
// rows of all of them one at a time on the calling thread and the module's
// workers. A bad map throws before any map is written.
struct EquirectTarget {
    const Cube2fisheyeMap* cube;
    kor::Stabilizer::GyroStabilizer* stabilizer;
    cv::Mat* map;
};
void buildEquirectMapsCPU(const std::vector<EquirectTarget>& targets, const Quatf& a, const Quatf& b, double t,
                          double sweep, bool horizontal);

struct EquirectJob;

// The same maps in two steps: the constructor checks (or makes) every map
// and asks the stabilizer on the calling thread; run() then writes the
// rows, on any one thread at a time, reading only the job, the cube tables
// and the maps (the targets' cv::Mat objects must outlive the job).
class EquirectMapsJob {
public:
    EquirectMapsJob(const std::vector<EquirectTarget>& targets, const Quatf& a, const Quatf& b, double t,
                    double sweep, bool horizontal);
    ~EquirectMapsJob();
    EquirectMapsJob(const EquirectMapsJob&) = delete;
    EquirectMapsJob& operator=(const EquirectMapsJob&) = delete;

    void run() const;
    // run() on one of the module's workers, then `then` there (if any):
    // returns at once, and the future is ready (or holds the failure) once
    // both are done. The job must live until then.
    std::future<void> runOnWorker(std::function<void()> then = {}) const;

private:
    std::vector<std::unique_ptr<EquirectJob>> jobs_;
    std::vector<int> firstRow_;  // of each map among all maps' rows
    int rows_ = 0;
    bool horizontal_;
};

// The row bands of an R-row map: [first, last) for each of the four tasks.
std::array<std::pair<int, int>, 4> mapRowBands(int rows);

// Interpolates the 52 read-out samples at fraction s (Q0 below 0, Q50 from
// 1 on), double precision.
Quatf sampleRotation(const std::vector<std::array<double, 4>>& samples, double s);

class SteadixRenderProImpl {
public:
    virtual ~SteadixRenderProImpl() = default;
    virtual void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, int camera, double t,
                                       double sweep, bool horizontal) = 0;
    virtual void getSteadixEquirectMaps(cv::InputOutputArrayOfArrays maps, const Quatf& a, const Quatf& b, double t,
                                        double sweep, bool horizontal) = 0;
    // What getSteadixEquirectMaps would write into `maps`, as a job to run
    // later; null where a renderer is not the processor's.
    virtual std::unique_ptr<EquirectMapsJob> prepareSteadixEquirectMaps(std::vector<cv::Mat>& maps, const Quatf& a,
                                                                        const Quatf& b, double t, double sweep,
                                                                        bool horizontal);

    std::vector<std::shared_ptr<SteadixRenderBase>> renderers;
};

// Front variants. The CPU and OpenCL 2 ones hand on host matrices (an empty
// matrix of the caller's vector is created in place); the CUDA and OpenCL
// ones hand on the caller's device matrices (OpenCL: copies of the headers,
// so those maps must already be allocated).
class SteadixRenderProHostMaps : public SteadixRenderProImpl {
public:
    void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, int camera, double t,
                               double sweep, bool horizontal) override;
    void getSteadixEquirectMaps(cv::InputOutputArrayOfArrays maps, const Quatf& a, const Quatf& b, double t,
                                double sweep, bool horizontal) override;
    std::unique_ptr<EquirectMapsJob> prepareSteadixEquirectMaps(std::vector<cv::Mat>& maps, const Quatf& a,
                                                                const Quatf& b, double t, double sweep,
                                                                bool horizontal) override;
};
class SteadixRenderProDeviceMaps : public SteadixRenderProImpl {
public:
    void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, int camera, double t,
                               double sweep, bool horizontal) override;
    void getSteadixEquirectMaps(cv::InputOutputArrayOfArrays maps, const Quatf& a, const Quatf& b, double t,
                                double sweep, bool horizontal) override;
};
class SteadixRenderPro_CPU : public SteadixRenderProHostMaps {
public:
    explicit SteadixRenderPro_CPU(int cameraCount);
};
class SteadixRenderPro_OPENCL2 : public SteadixRenderProHostMaps {
public:
    explicit SteadixRenderPro_OPENCL2(int cameraCount);
};
class SteadixRenderPro_CUDA : public SteadixRenderProDeviceMaps {
public:
    explicit SteadixRenderPro_CUDA(int cameraCount);
};
class SteadixRenderPro_OPENCL : public SteadixRenderProDeviceMaps {
public:
    explicit SteadixRenderPro_OPENCL(int cameraCount);
};

// The front: one renderer per camera, all of one compute type. A compute
// type without a renderer (anything but 0, 1, 2, 4) leaves `impl` empty and
// every operation does nothing.
class SteadixRenderPro {
public:
    SteadixRenderPro(int cameraCount, int computeType);

    void setupCubeData(const std::vector<std::shared_ptr<FisheyeImageModel>>& models, const Mat3f& adjust,
                       int cubeWidth, float cubeFocal);
    void setupCubeData(const std::string& offset, const Mat3f& adjust, int cubeWidth, float cubeFocal);
    void setStabilizer(const Stabilizer& stabilizer);
    // A camera index outside the renderers leaves the map untouched.
    void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, int camera, double t,
                               double sweep, bool horizontal);
    // One map per camera: a std::vector of cv::Mat (CPU, OpenCL 2), of
    // cv::cuda::GpuMat (CUDA) or of allocated cv::UMat (OpenCL).
    void getSteadixEquirectMaps(cv::InputOutputArrayOfArrays maps, const Quatf& a, const Quatf& b, double t,
                                double sweep, bool horizontal);
    // The same host maps as a job whose run() writes them later (the
    // stabilizer is asked now, on the calling thread); null unless every
    // camera's renderer is the processor's.
    //
    //   auto job = front.prepareSteadixEquirectMaps(maps, a, b, t, sweep, horizontal);
    //   if (job) worker.Dispatch([&] { job->run(); });
    std::unique_ptr<EquirectMapsJob> prepareSteadixEquirectMaps(std::vector<cv::Mat>& maps, const Quatf& a,
                                                                const Quatf& b, double t, double sweep,
                                                                bool horizontal);

    std::shared_ptr<SteadixRenderProImpl> impl;
};

// Sums 8-bit colour images weighted by their fourth channel.
class WeightedBlender {
public:
    WeightedBlender(int width, int height);
    void reset();
    void feedWeightedImage(const cv::Mat& image);
    // An empty output becomes height x width CV_8UC3; 3 or 4 channels are
    // written (the fourth 255), others are left alone.
    void normalizeImage(cv::Mat& output) const;

    cv::Mat sums;
    cv::Mat weights;
};

}  // namespace steadix
