#pragma once

// The CUDA Steadix renderer: the cube table in device memory, the map built
// by kernels, and the device remap through it. Device matrices are
// cv::cuda::GpuMat headers over CUDA runtime memory; a map or destination
// created for an empty matrix lives in the renderer and is reused by the
// next call. Launches go to the default stream and are waited for. CUDA
// failures (no driver included) throw cv::Exception -217.

#include <array>
#include <memory>

#include <opencv2/core/cuda.hpp>

#include "Steadix/SteadixCore/SteadixRender.h"

namespace steadix {

// Copies the model's 48-byte lens record to device memory, allocating it
// when *device is null; returns the CUDA error code.
int uploadLenModel(FisheyeImageModel& model, cuda::compatible::LenModel** device);
int releaseLenModel(cuda::compatible::LenModel* device);

namespace cuda {

// A block of device memory, freed with its owner.
class DeviceBuffer {
public:
    DeviceBuffer() = default;
    ~DeviceBuffer();
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;
    // Pitched rows x widthBytes; keeps the block when it is big enough.
    // Returns the CUDA error code.
    int allocate(size_t widthBytes, size_t rows);
    void release();

    void* data = nullptr;
    size_t pitch = 0;
    size_t widthBytes = 0;
    size_t rows = 0;
};

void setupCubeData_Caller(cv::cuda::GpuMat& cube, const compatible::LenModel* deviceLens, const Mat3f& P, int cubeWidth,
                          float focal);
void getSteadixEquirectMap_Caller(cv::cuda::GpuMat& cube, cv::cuda::GpuMat& map, double t, double sweep,
                                  kor::Stabilizer::GyroStabilizer& stabilizer, const Quatf& a, const Quatf& b,
                                  std::array<Quatf, 51>& hostTable, void* deviceTable, int tableSize, float focal,
                                  bool horizontal);
// dst must be empty (then `dstBuffer` holds it) or 8-bit four channels
// (else -17, "src or dst type not supported"). A two-float map is accepted
// with alpha 255 inside the source.
void remap_Caller(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, const cv::cuda::GpuMat& map,
                  DeviceBuffer* dstBuffer);

class SteadixRender : public SteadixRenderBase {
public:
    SteadixRender();
    ~SteadixRender() override;

    void setupCubeData(FisheyeImageModel& model, const Mat3f& adjust, int cubeWidth, float cubeFocal) override;
    void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, double t, double sweep,
                               bool horizontal) override;
    void mapImage(cv::InputArray source, const Quatf& a, const Quatf& b, cv::InputOutputArray destination, double t,
                  double sweep, bool horizontal) override;

    cv::cuda::GpuMat cubeData;
    float focal = 1.0f;
    std::array<Quatf, 51> hostTable{};
    DeviceBuffer deviceTable;

private:
    DeviceBuffer cubeBuffer_;
    DeviceBuffer mapBuffer_;
    DeviceBuffer imageMapBuffer_;
    DeviceBuffer destinationBuffer_;
};

// Sums 8-bit four-channel device images weighted by their alpha.
class WeightedBlender {
public:
    WeightedBlender(int width, int height);
    void reset();
    void feedWeightedImage(const cv::cuda::GpuMat& image);
    // Normalises the sums in place and writes them to `output` (host
    // matrix, created height x width CV_8UC3 when empty).
    void normalizeImage(cv::Mat& output);

    cv::cuda::GpuMat sums;
    cv::cuda::GpuMat weights;

private:
    DeviceBuffer sumsBuffer_;
    DeviceBuffer weightsBuffer_;
};

void feedWeightedImage_caller(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& sums, cv::cuda::GpuMat& weights);
void normalizeImage_Caller(cv::cuda::GpuMat& sums, cv::cuda::GpuMat& weights);

}  // namespace cuda
}  // namespace steadix
