/*
 * Builds the cube table and the equirect map with OpenCL kernels, then resamples on the host.
 * setupCubeData stores focal and fills cube; getSteadixEquirectMap reads both along with the
 * stabilizer, so these must be set before a map is asked for. The two _Caller functions turn host
 * values into kernel arguments and block until the kernel ends, which lets their temporary UMats
 * go out of scope afterwards.
 */
#include "Steadix/SteadixCore/SteadixRenderCL.h"

#include "Steadix/Geometry/warp.h"
#include "Steadix/SteadixCore/opencl_programs.h"
#include "llog/llog.h"

namespace steadix {
namespace opencl {
namespace {

// OpenCV gets an explicit 16 by 16 work-group, so the global size must be a multiple of 16: 100
// becomes 115 / 16 * 16 = 112, and 96 stays 96.
size_t roundUp(int n) { return static_cast<size_t>((n + 15) / 16 * 16); }

// The kernels receive bare buffer pointers with no step or offset, so rows must follow one another
// without gaps and start at the beginning of the buffer.
bool denseWhole(const cv::UMat& m) { return m.isContinuous() && !m.isSubmatrix() && m.offset == 0; }

}  // namespace

void setupCubeData_Caller(cv::UMat& cube, const cv::UMat& lensBlock, const Mat3f& P, int W, float focal, int width,
                          int height, int mirror)
{
    const float invCubeWidth = 1.0f / (static_cast<float>(W) * focal);
    cv::UMat rotation;
    cv::Mat(3, 3, CV_32F, const_cast<float*>(P.data())).copyTo(rotation);
    static const cv::ocl::ProgramSource source(programs::steadix_cube_map);
    cv::ocl::Kernel k("kernel_getCubeMap", source, "");
    if (k.empty())
        return;
    k.args(cv::ocl::KernelArg::PtrReadOnly(lensBlock), cv::ocl::KernelArg::PtrReadOnly(rotation),
           cv::ocl::KernelArg::PtrWriteOnly(cube), W, invCubeWidth, width, height, mirror, 3);
    size_t global[2] = {roundUp(W), roundUp(6 * W)};
    size_t local[2] = {16, 16};
    if (!k.run(2, global, local, true))
        LOG(ERROR) << "Opencl Kernel Error :getCubeMap run error\n";
}

void getSteadixEquirectMap_Caller(const cv::UMat& cube, cv::UMat& map, double t, double sweep,
                                  kor::Stabilizer::GyroStabilizer& stabilizer, const Quatf& a, const Quatf& b,
                                  std::array<Quatf, 51>& table, int n, float focal, bool horizontal)
{
    // Below two samples the step sweep / (n - 1) would divide by zero; above 51 the loop would
    // overrun table.
    n = std::min(std::max(n, 2), static_cast<int>(table.size()));
    const int R = map.rows, C = map.cols;
    // Rows include both poles, hence R - 1 steps over pi; column C would be column 0 again, hence
    // C steps over the full turn. R = 181 and C = 360 give one degree each.
    const float thetaStep = static_cast<float>(3.141592653589793 / (R - 1));
    const float phiStep = static_cast<float>(6.283185307179586 / C);
    const int W = std::min(cube.rows, cube.cols);
    const float scalar = static_cast<float>(W) * focal;
    const float invCubeWidth = 1.0f / scalar;
    // Samples are spread evenly and centred on t: with n = 51 and sweep = 0.02, i = 0 falls on t -
    // 0.01, i = 25 on t and i = 50 on t + 0.01. b and a are already multiplied in.
    for (int i = 0; i < n; ++i)
        table[i] = quatMul(quatMul(b, getQuaternionAt(stabilizer, (t - sweep * 0.5) + (sweep / (n - 1)) * i)), a);
    const Quatf M = quatMul(quatMul(b, getQuaternionAt(stabilizer, t)), a);
    cv::UMat mainRotation, rotations;
    // Four floats are read starting at x, so Quatf must stay four packed floats; the next line
    // relies on this for the whole table.
    cv::Mat(1, 4, CV_32F, const_cast<float*>(&M.x)).copyTo(mainRotation);
    cv::Mat(n, 4, CV_32F, &table[0].x).copyTo(rotations);

    static const cv::ocl::ProgramSource source(programs::steadix_map);
    cv::ocl::Kernel k(horizontal ? "kernel_getSteadixMap_horizonal" : "kernel_getSteadixMap_vertical", source, "");
    if (k.empty())
        return;
    k.args(cv::ocl::KernelArg::PtrReadOnly(cube), cv::ocl::KernelArg::PtrWriteOnly(map),
           cv::ocl::KernelArg::PtrReadOnly(mainRotation), cv::ocl::KernelArg::PtrReadOnly(rotations), n, W,
           invCubeWidth, scalar, phiStep, thetaStep, static_cast<float>(t), static_cast<float>(sweep), C, R, 3);
    size_t global[2] = {roundUp(C), roundUp(R)};
    size_t local[2] = {16, 16};
    if (!k.run(2, global, local, true))
        LOG(ERROR) << (horizontal ? "Opencl Kernel Error :getSteadixMap run error\n"
                                  : "Opencl Kernel Error :mapImage run error\n");
}

SteadixRender::SteadixRender()
{
    cv::ocl::setUseOpenCL(true);
    table.fill(Quatf{});
}

void SteadixRender::setupCubeData(FisheyeImageModel& model, const Mat3f& adjust, int W, float cubeFocal)
{
    focal = cubeFocal;
    if (cube.dims != 2 || cube.rows != 6 * W || cube.cols != W || cube.type() != CV_32FC3 || !denseWhole(cube))
        cube.create(6 * W, W, CV_32FC3);
    cv::UMat lensBlock;
    int32_t width = 0, height = 0, mirror = 0;
    getLenModelMat(model, lensBlock, width, height, mirror);
    const Mat3f P = mat3Mul(lensRotation3x3(model), adjust);
    setupCubeData_Caller(cube, lensBlock, P, W, cubeFocal, width, height, mirror);
}

void SteadixRender::getSteadixEquirectMap(cv::InputOutputArray mapArg, const Quatf& a, const Quatf& b, double t,
                                          double sweep, bool horizontal)
{
    if (!stabilizer)
        return;
    // This is the caller's own UMat, so an allocation made here reaches the caller; the argument
    // has to wrap a cv::UMat.
    cv::UMat& map = mapArg.getUMatRef();
    if (map.empty())
        map.create(kDefaultMapRows, kDefaultMapCols, CV_32FC2);
    if (!denseWhole(map)) {
        LOG(ERROR) << "Steadix OpenCL: the map must be a whole continuous matrix, not a view (" << map.rows << " x "
                   << map.cols << " at offset " << map.offset << ")";
        return;
    }
    if (map.type() != CV_32FC2 || map.rows < 2) {
        LOG(ERROR) << "Steadix OpenCL: the map must be CV_32FC2 with at least two rows";
        return;
    }
    if (cube.empty())
        return;
    getSteadixEquirectMap_Caller(cube, map, t, sweep, *stabilizer, a, b, table, static_cast<int>(table.size()), focal,
                                 horizontal);
}

void SteadixRender::mapImage(cv::InputArray source, const Quatf& a, const Quatf& b, cv::InputOutputArray destination,
                             double t, double sweep, bool horizontal)
{
    cv::UMat map;
    getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
    cv::Mat hostMap = map.getMat(cv::ACCESS_READ).clone();
    cv::Mat out;
    // remap works on host matrices, so out starts with the destination's size, type and pixels, or
    // empty if the destination is empty.
    if (!destination.empty())
        destination.copyTo(out);
    remap(source.getMat(), out, hostMap);
    out.copyTo(destination);
}

}  // namespace opencl
}  // namespace steadix
