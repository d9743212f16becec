/*
 * Host side of the device renderer: it wraps runtime memory in matrix headers, fills one argument
 * record per launch and turns error codes into exceptions. A frame passes through three stages:
 * the cube table stores lens positions by direction, the map stage combines that table with gyro
 * rotations, and the remap samples the source through the resulting map. The table and focal
 * stored by setupCubeData are read by the later stages, so it has to run first. The blender is
 * independent of them: it adds images into integer sums and weights, and a final pass divides one
 * by the other.
 */
#include <cmath>
#include <string>

#include "Steadix/CudaKernel/SteadixCuda.h"
#include "Steadix/CudaKernel/private/steadix_kernels.h"
#include "cumat/private/util_cuda.h"

namespace steadix {

using zuv::rt::CopyKind;

namespace cuda {
namespace {

// The reported function and line are the ones passed in, so a message names the calling step and
// not this helper.
[[noreturn]] void cudaFailure(int code, const char* function, int line)
{
    throw cv::Exception(cv::Error::GpuApiCallError, zuv::rt::GetErrorString(code), function, __FILE__, line);
}

void check(int code, const char* function, int line)
{
    if (code != zuv::rt::kSuccess)
        cudaFailure(code, function, line);
}

// The view borrows the matrix memory without owning it, so the block has to stay allocated until
// the launch has been waited for.
View viewOf(const cv::cuda::GpuMat& m)
{
    View v;
    v.data = m.data;
    v.step = m.step;
    v.cols = m.cols;
    v.rows = m.rows;
    return v;
}

// Rounds up to whole blocks: 100 columns give (100 + 15) / 16 = 7 blocks, or 112 threads. The
// surplus threads lie outside the image, which is why the kernel functions test their coordinates
// before touching memory.
Dim gridFor(int cols, int rows) { return {static_cast<unsigned>((cols + 15) / 16), static_cast<unsigned>((rows + 15) / 16)}; }
constexpr Dim kBlock{16, 16};

// Runs one launch, waits, and turns any CUDA error into -217.
void run(Kernel k, int cols, int rows, const Args& args, const char* function, int line)
{
    int code = launch(k, gridFor(cols, rows), kBlock, args);
    // A launch only queues work, so failures during execution show up at this wait. It also lets
    // callers free or overwrite the kernel's inputs as soon as run returns.
    if (code == zuv::rt::kSuccess)
        code = zuv::rt::DeviceSynchronize();
    if (code == zuv::rt::kSuccess)
        code = zuv::rt::GetLastError();
    check(code, function, line);
}

// A header of `type` over `buffer`, (re)allocated for rows x cols.
cv::cuda::GpuMat deviceMat(DeviceBuffer& buffer, int rows, int cols, int type, const char* function, int line)
{
    const size_t widthBytes = static_cast<size_t>(cols) * CV_ELEM_SIZE(type);
    check(buffer.allocate(widthBytes, static_cast<size_t>(rows)), function, line);
    // The header does not own the block, and its step comes from the buffer because a kept larger
    // block has its old pitch. A later, bigger request on the same buffer frees the memory under
    // headers handed out before.
    return cv::cuda::GpuMat(rows, cols, type, buffer.data, buffer.pitch);
}

}  // namespace

DeviceBuffer::~DeviceBuffer() { release(); }

int DeviceBuffer::allocate(size_t width, size_t count)
{
    // Width and row count are compared separately with the block's capacity, so 200 bytes x 10
    // rows does not fit a block made for 100 x 20. A kept block retains its recorded capacity, not
    // the smaller size just asked for.
    if (data && width <= widthBytes && count <= rows)
        return zuv::rt::kSuccess;
    // The old block goes before the new one is requested: its contents are lost, and a failed
    // allocation leaves the buffer empty.
    release();
    void* p = nullptr;
    size_t step = 0;
    const int code = zuv::rt::MallocPitch(&p, &step, width, count);
    if (code != zuv::rt::kSuccess)
        return code;
    data = p;
    pitch = step;
    widthBytes = width;
    rows = count;
    return code;
}

void DeviceBuffer::release()
{
    // Together with the clearing below, this lets release run repeatedly, as it does from allocate
    // and then from the destructor.
    if (data)
        zuv::rt::Free(data);
    data = nullptr;
    pitch = widthBytes = rows = 0;
}

void setupCubeData_Caller(cv::cuda::GpuMat& cube, const compatible::LenModel* deviceLens, const Mat3f& P, int W,
                          float focal)
{
    Args args;
    args.cube = viewOf(cube);
    args.lens = deviceLens;
    for (int i = 0; i < 9; ++i)
        args.P[i] = P[i];
    args.cubeWidth = W;
    // Distance factor between texels, computed in double and then narrowed exactly as the host
    // table does it; W = 256 with focal 1 gives 0.00390625.
    args.invScale = static_cast<float>(1.0 / (static_cast<double>(W) * focal));
    // The six faces are stacked downwards, so the launch covers W columns and 6W rows, and row y
    // belongs to face y / W.
    run(kSetupCubeData, W, 6 * W, args, "steadix::cuda::setupCubeData_Caller", __LINE__);
}

// Samples n rotations over the sweep, uploads them and launches the map kernel. The kernel looks a
// direction up with the rotation at t, uses the v (horizontal) or u it finds to choose a rotation
// from the table, and looks the direction up again with that one.
void getSteadixEquirectMap_Caller(cv::cuda::GpuMat& cube, cv::cuda::GpuMat& map, double t, double sweep,
                                  kor::Stabilizer::GyroStabilizer& stabilizer, const Quatf& a, const Quatf& b,
                                  std::array<Quatf, 51>& hostTable, void* deviceTable, int n, float focal,
                                  bool horizontal)
{
    static const char* kFunction = "steadix::cuda::getSteadixEquirectMap_Caller";
    // The time step below divides by n - 1, hence at least two entries; the upper bound is the
    // size of the host array. The device block must have room for n entries too.
    n = std::min(std::max(n, 2), static_cast<int>(hostTable.size()));
    Args args;
    // Columns cover a full turn without repeating the first one, so they divide by cols. Rows
    // include both end angles, so they divide by rows - 1: 181 rows are one degree apart.
    args.colStep = static_cast<double>(6.2831855f / static_cast<float>(map.cols));
    args.rowStep = static_cast<double>(3.1415927f / static_cast<float>(map.rows - 1));
    const Quatf qt = getQuaternionAt(stabilizer, t);
    // The table is W wide and 6W high, so the smaller side is the face width.
    const int W = std::min(cube.rows, cube.cols);
    args.cubeWidth = W;
    args.scale = static_cast<float>(W) * focal;
    args.invScale = 1.0f / args.scale;
    for (int i = 0; i < n; ++i) {
        // The samples are centred on t: a sweep of 0.02 with n = 51 steps by 0.0004, from t - 0.01
        // at i = 0 through t at i = 25 to t + 0.01 at i = 50.
        const double ti = (t - sweep * 0.5) + i * (sweep / (n - 1));
        hostTable[i] = quatMul(quatMul(b, getQuaternionAt(stabilizer, ti)), a);
    }
    // Same product as for the table entries, so with a sweep of zero each of them equals this
    // rotation.
    args.mainRotation = quatMul(quatMul(b, qt), a);
    if (!deviceTable)
        cudaFailure(zuv::rt::kCudaNotAvailable, kFunction, __LINE__);
    check(zuv::rt::Memcpy(deviceTable, hostTable.data(), n * sizeof(Quatf), CopyKind::kHostToDevice), kFunction,
          __LINE__);
    args.table = static_cast<const Quatf*>(deviceTable);
    args.tableSize = n;
    args.cube = viewOf(cube);
    args.map = viewOf(map);
    run(horizontal ? kMapHorizontal : kMapVertical, map.cols, map.rows, args, kFunction, __LINE__);
}

// Each destination pixel interpolates a normalised position from the map, then interpolates the
// source there. The output has four channels for either source type, with alpha taken from the map
// weight.
void remap_Caller(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, const cv::cuda::GpuMat& map,
                  DeviceBuffer* dstBuffer)
{
    static const char* kFunction = "steadix::cuda::remap_Caller";
    if (dst.empty()) {
        // The destination's memory must outlive this call.
        if (!dstBuffer)
            throw cv::Exception(cv::Error::StsNullPtr, "empty destination without a buffer", kFunction, __FILE__,
                                __LINE__);
        // A destination created here takes the size of the map, not of the source.
        dst = deviceMat(*dstBuffer, map.rows, map.cols, CV_8UC4, kFunction, __LINE__);
    } else if (dst.type() != CV_8UC4) {
        throw cv::Exception(cv::Error::BadDepth, "src or dst type not supported", kFunction, __FILE__, __LINE__);
    }
    if (map.type() != CV_32FC2 && map.type() != CV_32FC3)
        throw cv::Exception(cv::Error::BadDepth, "src or dst type not supported", kFunction, __FILE__, __LINE__);
    // Both interpolations read 2 x 2 neighbours, so a map or source without them is not processed
    // and the destination is not written.
    if (map.rows < 2 || map.cols < 2 || src.rows < 2 || src.cols < 2)
        return;
    Kernel k;
    if (src.type() == CV_8UC3)
        k = kRemapC3;
    else if (src.type() == CV_8UC4)
        k = kRemapC4;
    else
        return;  // other sources: the destination stays as it is
    Args args;
    args.src = viewOf(src);
    args.dst = viewOf(dst);
    args.map = viewOf(map);
    args.mapFloats = map.channels();
    // Keeps the last destination row short of the last map row, so a lower neighbour exists: 100
    // map rows and 200 destination rows give 0.495, and row 199 reads position 98.505.
    args.rowScale = static_cast<double>(map.rows - 1) / dst.rows;
    args.colScale = static_cast<double>(map.cols - 1) / dst.cols;
    // Positions from this limit on would lack a right neighbour and come out transparent. For 1000
    // columns it is 0.999, so the left column is at most 998.
    args.uMax = static_cast<float>(1.0 - 1.0 / src.cols);
    args.vMax = static_cast<float>(1.0 - 1.0 / src.rows);
    run(k, dst.cols, dst.rows, args, kFunction, __LINE__);
}

// The table is allocated once as a single row for the whole host array, and each map call
// overwrites its contents.
SteadixRender::SteadixRender()
{
    hostTable.fill(Quatf{});
    // Without a device the table stays unallocated; the first map call
    // reports it.
    deviceTable.allocate(sizeof(Quatf) * hostTable.size(), 1);
}

SteadixRender::~SteadixRender() = default;

// Stores the table and its focal for later map calls. Calling it again replaces both, and the
// device block is reused if the new face width is no larger than the allocated one.
void SteadixRender::setupCubeData(FisheyeImageModel& model, const Mat3f& adjust, int W, float cubeFocal)
{
    static const char* kFunction = "steadix::cuda::SteadixRender::setupCubeData";
    focal = cubeFocal;
    cubeData = deviceMat(cubeBuffer_, 6 * W, W, CV_32FC3, kFunction, __LINE__);
    compatible::LenModel* lens = nullptr;
    check(uploadLenModel(model, &lens), kFunction, __LINE__);
    // The adjustment stands on the right, so it acts on a direction before the lens rotation does.
    const Mat3f P = mat3Mul(lensRotation3x3(model), adjust);
    try {
        setupCubeData_Caller(cubeData, lens, P, W, cubeFocal);
    } catch (...) {
        releaseLenModel(lens);
        throw;
    }
    releaseLenModel(lens);
}

void SteadixRender::getSteadixEquirectMap(cv::InputOutputArray mapArg, const Quatf& a, const Quatf& b, double t,
                                          double sweep, bool horizontal)
{
    // Without a stabilizer there are no rotations to sample; the map stays untouched, even if it
    // is empty.
    if (!stabilizer)
        return;
    cv::cuda::GpuMat& map = mapArg.getGpuMatRef();
    if (map.empty())
        map = deviceMat(mapBuffer_, kDefaultMapRows, kDefaultMapCols, CV_32FC2,
                        "steadix::cuda::SteadixRender::getSteadixEquirectMap", __LINE__);
    else if (map.type() != CV_32FC2 || map.rows < 2)
        throw cv::Exception(cv::Error::BadDepth, "map must be CV_32FC2 with at least two rows",
                            "steadix::cuda::SteadixRender::getSteadixEquirectMap", __FILE__, __LINE__);
    getSteadixEquirectMap_Caller(cubeData, map, t, sweep, *stabilizer, a, b, hostTable, deviceTable.data,
                                 static_cast<int>(hostTable.size()), focal, horizontal);
}

void SteadixRender::mapImage(cv::InputArray source, const Quatf& a, const Quatf& b, cv::InputOutputArray destination,
                             double t, double sweep, bool horizontal)
{
    if (!stabilizer)
        return;
    // A buffer of its own, so rendering an image does not overwrite a map that
    // getSteadixEquirectMap created in mapBuffer_.
    cv::cuda::GpuMat map = deviceMat(imageMapBuffer_, kDefaultMapRows, kDefaultMapCols, CV_32FC2,
                                     "steadix::cuda::SteadixRender::mapImage", __LINE__);
    getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
    remap_Caller(source.getGpuMat(), destination.getGpuMatRef(), map, &destinationBuffer_);
}

// Only allocates; device memory arrives uninitialised, so reset has to run before the first image
// is fed.
WeightedBlender::WeightedBlender(int width, int height)
{
    sums = deviceMat(sumsBuffer_, height, width, CV_32SC3, "steadix::cuda::WeightedBlender", __LINE__);
    weights = deviceMat(weightsBuffer_, height, width, CV_32SC1, "steadix::cuda::WeightedBlender", __LINE__);
}

void WeightedBlender::reset()
{
    const cv::Mat zeroSums(sums.rows, sums.cols, CV_32SC3, cv::Scalar::all(0));
    const cv::Mat zeroWeights(weights.rows, weights.cols, CV_32SC1, cv::Scalar::all(0));
    check(zuv::rt::Memcpy2D(sums.data, sums.step, zeroSums.data, zeroSums.step, zeroSums.cols * zeroSums.elemSize(),
                            zeroSums.rows, CopyKind::kHostToDevice),
          "steadix::cuda::WeightedBlender::reset", __LINE__);
    check(zuv::rt::Memcpy2D(weights.data, weights.step, zeroWeights.data, zeroWeights.step,
                            zeroWeights.cols * zeroWeights.elemSize(), zeroWeights.rows, CopyKind::kHostToDevice),
          "steadix::cuda::WeightedBlender::reset", __LINE__);
}

// A smaller image is added at the top left, since source and sums share coordinates. One image
// adds at most 255 * 255 = 65025 to a sum, so an int32 holds 33025 fully opaque white images.
void feedWeightedImage_caller(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& sums, cv::cuda::GpuMat& weights)
{
    if (src.type() != CV_8UC4 || src.rows > sums.rows || src.cols > sums.cols)
        throw cv::Exception(cv::Error::BadNumChannels, "weighted image must be CV_8UC4 within the blender",
                            "steadix::cuda::feedWeightedImage_caller", __FILE__, __LINE__);
    Args args;
    args.src = viewOf(src);
    args.dst = viewOf(sums);
    args.map = viewOf(weights);
    run(kWeightSum, src.cols, src.rows, args, "steadix::cuda::feedWeightedImage_caller", __LINE__);
}

// Overwrites the sums with averages but keeps the weights, so a new accumulation needs a reset
// first. Values 100 and 200, both with alpha 64, give 19200 / 128 = 150; a pixel with no weight
// has zero sums and stays 0.
void normalizeImage_Caller(cv::cuda::GpuMat& sums, cv::cuda::GpuMat& weights)
{
    Args args;
    args.dst = viewOf(sums);
    args.map = viewOf(weights);
    run(kNormalizeImage, sums.cols, sums.rows, args, "steadix::cuda::normalizeImage_Caller", __LINE__);
}

void WeightedBlender::feedWeightedImage(const cv::cuda::GpuMat& image) { feedWeightedImage_caller(image, sums, weights); }

void WeightedBlender::normalizeImage(cv::Mat& output)
{
    normalizeImage_Caller(sums, weights);
    cv::Mat host(sums.rows, sums.cols, CV_32SC3);
    check(zuv::rt::Memcpy2D(host.data, host.step, sums.data, sums.step, host.cols * host.elemSize(), host.rows,
                            CopyKind::kDeviceToHost),
          "steadix::cuda::normalizeImage_Caller", __LINE__);
    // A non-empty output keeps its depth, but is recreated with three channels and the blender's
    // size if it differs.
    const int depth = output.empty() ? CV_8U : output.depth();
    host.convertTo(output, CV_MAKETYPE(depth, 3));
}

}  // namespace cuda

// The caller owns the record and can pass the same pointer again to overwrite it in place.
int uploadLenModel(FisheyeImageModel& model, cuda::compatible::LenModel** device)
{
    if (!device)
        return zuv::rt::kInvalidValue;
    if (!*device) {
        void* p = nullptr;
        const int code = zuv::rt::Malloc(&p, sizeof(cuda::compatible::LenModel));
        if (code != zuv::rt::kSuccess)
            return code;
        *device = static_cast<cuda::compatible::LenModel*>(p);
    }
    const cuda::compatible::LenModel record = model.toLenModel();
    return zuv::rt::Memcpy(*device, &record, sizeof record, CopyKind::kHostToDevice);
}

int releaseLenModel(cuda::compatible::LenModel* device) { return device ? zuv::rt::Free(device) : 0; }

}  // namespace steadix
