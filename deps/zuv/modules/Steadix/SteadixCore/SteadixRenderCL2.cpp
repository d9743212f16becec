/*
 * Produces horizontal equirect maps with an OpenCL kernel and vertical ones on the CPU, both from
 * the same CPU-built cube. Two flags guard the kernel path: ready_ is settled once in the
 * constructor, facesReady_ anew by each setupCubeData call. A horizontal map samples the
 * stabilizer, sends rotations and face images to the kernel, and downloads a four-channel image
 * whose first two channels become the map. The cube and the stabilizer must be set before a map is
 * requested.
 */
#include "Steadix/SteadixCore/SteadixRenderCL2.h"

#include "Steadix/Geometry/warp.h"
#include "Steadix/SteadixCore/opencl_programs.h"
#include "gyro_stabilization/gyro_stabilizer.h"
#include "hpc/opencl/oclExec.h"
#include "hpc/opencl/oclMem.h"
#include "hpc/opencl/oclSession.h"
#include "llog/llog.h"

namespace steadix {
namespace opencl2 {
namespace {

const char* const kKernel = "Steadix_GetEquirectMapH";

cl_float4 toFloat4(const Quatf& q)
{
    cl_float4 v;
    v.s[0] = q.x;
    v.s[1] = q.y;
    v.s[2] = q.z;
    v.s[3] = q.w;
    return v;
}

// Shared-virtual-memory images need images over buffers (a pitch
// alignment); devices without them get device images, same kernel.
int32_t imageKind(const zuv::oclSession& session)
{
    return session.imagePitchAlignment != 0 ? zuv::oclMem::kSvmImage : zuv::oclMem::kDeviceImage;
}

}  // namespace

SteadixRender::SteadixRender()
    : cubeData(std::make_shared<Cube2fisheyeMap>()), session(std::make_shared<zuv::oclSession>())
{
    // A zero-terminated list of key and value pairs. Commands on an out-of-order queue have no
    // implied order, so dependent steps need a wait or an event between them.
    const cl_queue_properties properties[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0};
    // Starting at -1 keeps ready_ false if create throws. The exception ends here, so the object
    // is still constructed and can build vertical maps, which need no session.
    int32_t rc = -1;
    try {
        rc = session->create({{kKernel, programs::steadix_equirect_h}}, properties, nullptr, nullptr);
    } catch (const zuv::CLException& e) {
        LOG(ERROR) << "Steadix OpenCL 2: " << e.message << " (" << e.function << ")";
    }
    ready_ = rc == 0 && session->getKernel(kKernel) != nullptr;
    if (ready_)
        session->logDeviceInfo();
}

// Defined here because the header only forward-declares zuv::oclMem, and destroying the unique_ptr
// array needs the complete type.
SteadixRender::~SteadixRender() = default;

void SteadixRender::setupCubeData(FisheyeImageModel& model, const Mat3f& adjust, int cubeWidth, float cubeFocal)
{
    cubeData->setupCubeData(model, adjust, cubeWidth, cubeFocal);
    // Lowered before the old images are dropped and raised again after the sixth upload. If face 3
    // fails, faces 0 to 2 hold new data but the flag stays false, so the horizontal path refuses
    // to run on a partial cube.
    facesReady_ = false;
    for (auto& face : faceImages)
        face.reset();
    if (!ready_)
        return;
    try {
        for (int f = 0; f < 6; ++f) {
            faceImages[f] = std::make_unique<zuv::oclMem>();
            int32_t rc = faceImages[f]->create(imageKind(*session), cubeWidth, cubeWidth, 3, CL_MEM_READ_ONLY,
                                               CL_FLOAT, session);
            if (rc == 0)
                rc = faceImages[f]->uploadImg(cubeData->faces[f]);
            if (rc != 0) {
                LOG(ERROR) << "Steadix OpenCL 2: cube face " << f << " upload error:" << rc;
                return;
            }
        }
        facesReady_ = true;
    } catch (const zuv::CLException& e) {
        LOG(ERROR) << "Steadix OpenCL 2: " << e.message << " (" << e.function << ")";
    }
}

void SteadixRender::getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, double t,
                                          double sweep, bool horizontal)
{
    if (!stabilizer)
        return;
    cv::Mat& m = map.getMatRef();
    if (horizontal)
        getSteadixEquirectMap_HorizonalMode(m, a, b, t, sweep);
    else
        buildEquirectMapCPU(*cubeData, *stabilizer, m, a, b, t, sweep, false);
}

// Dereferences stabilizer without a test, so a direct caller must have set it. A wrong map type or
// a single row throws cv::Exception; session and kernel failures come back as a nonzero code.
int SteadixRender::getSteadixEquirectMap_HorizonalMode(cv::Mat& map, const Quatf& a, const Quatf& b, double t,
                                                       double sweep)
{
    if (map.empty())
        map.create(kDefaultMapRows, kDefaultMapCols, CV_32FC2);
    else if (map.type() != CV_32FC2 || map.rows < 2)
        throw cv::Exception(cv::Error::BadDepth, "map must be CV_32FC2 with at least two rows",
                            "steadix::opencl2::SteadixRender::getSteadixEquirectMap", __FILE__, __LINE__);
    if (!ready_ || !facesReady_) {
        LOG(ERROR) << "AddTaskKernels" << " error:" << -1 << " (no OpenCL 2 session or cube faces)";
        return -1;
    }
    const int R = map.rows, C = map.cols;
    const Quatf M = quatMul(quatMul(b, getQuaternionAt(*stabilizer, t)), a);
    // Entries are sweep / 50 apart: k = 0 is t - sweep / 2, k = 25 is t, k = 50 is t + sweep / 2,
    // and k = 51 lies one step past the end, so entry 50 also has a successor. With sweep = 0.02
    // the last time is t + 0.0104.
    std::vector<double> times(52);
    for (int k = 0; k < 52; ++k)
        times[k] = (t - sweep * 0.5) + (k * 0.02) * sweep;
    std::vector<Eigen::Quaterniond> fetched;
    stabilizer->getQuaternions(times, fetched);
    std::array<cl_float4, 52> samples;
    for (size_t k = 0; k < samples.size(); ++k) {
        // If the stabilizer returns fewer than 52 rotations, the rest of the fixed-size array is
        // filled with identity.
        const Eigen::Quaterniond q = k < fetched.size() ? fetched[k] : Eigen::Quaterniond::Identity();
        samples[k] = toFloat4({float(q.x()), float(q.y()), float(q.z()), float(q.w())});
    }

    try {
        zuv::oclMem mapImage, quats;
        // Four float channels: two-channel float images are not writable on
        // every device; the kernel writes (u, v, 0, 0).
        int32_t rc = mapImage.create(imageKind(*session), C, R, 4, CL_MEM_WRITE_ONLY, CL_FLOAT, session);
        if (rc == 0)
            rc = quats.createBuffer(zuv::oclMem::kDeviceBuffer, sizeof samples, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                    session, samples.data());
        if (rc != 0) {
            LOG(ERROR) << "Steadix OpenCL 2: map memory error:" << rc;
            return rc;
        }
        cl_uint width = static_cast<cl_uint>(cubeData->faceWidth);
        cl_float focal = cubeData->focal;
        cl_float4 rmf0 = toFloat4(M), rmi = toFloat4(b), rwf0 = toFloat4(a);
        cl_float thetaStep = static_cast<float>(3.141592653589793 / (R - 1));
        cl_float phiStep = static_cast<float>(6.283185307179586 / C);
        std::vector<zuv::oclExec::KernelArg> args;
        // The list runs in this order: six faces, width, focal, the combined rotation at t, b, a,
        // the sample buffer, both steps, the output image. The samples are sent without b and a,
        // which is why those two go separately. Entries point at local variables, which must still
        // exist when the arguments are set.
        for (auto& face : faceImages)
            args.emplace_back(static_cast<int32_t>(sizeof(cl_mem)), &face->clImage);
        args.emplace_back(static_cast<int32_t>(sizeof width), &width);
        args.emplace_back(static_cast<int32_t>(sizeof focal), &focal);
        args.emplace_back(static_cast<int32_t>(sizeof rmf0), &rmf0);
        args.emplace_back(static_cast<int32_t>(sizeof rmi), &rmi);
        args.emplace_back(static_cast<int32_t>(sizeof rwf0), &rwf0);
        args.emplace_back(static_cast<int32_t>(sizeof(cl_mem)), &quats.clBuffer);
        args.emplace_back(static_cast<int32_t>(sizeof thetaStep), &thetaStep);
        args.emplace_back(static_cast<int32_t>(sizeof phiStep), &phiStep);
        args.emplace_back(static_cast<int32_t>(sizeof(cl_mem)), &mapImage.clImage);
        rc = zuv::oclExec::AddTaskKernels(session, kKernel, args);
        if (rc != 0) {
            LOG(ERROR) << "AddTaskKernels" << " error:" << rc;
            return rc;
        }
        const size_t global[2] = {static_cast<size_t>(C), static_cast<size_t>(R)};
        rc = zuv::oclExec::ExecWithWait(session, kKernel, global, nullptr);
        if (rc != 0) {
            LOG(ERROR) << "ExecWithWait error" << " error:" << rc;
            return rc;
        }
        // Download into a temporary first: a failed read leaves the map as it was.
        cv::Mat result;
        rc = mapImage.downloadTexture(result);
        // mixChannels needs equal size and depth on both sides, so a result of another shape is
        // rejected, and becomes -1 when the download itself returned 0.
        if (rc != 0 || result.size() != map.size() || result.type() != CV_32FC4) {
            LOG(ERROR) << "Steadix OpenCL 2: map download error:" << rc;
            return rc != 0 ? rc : -1;
        }
        // Source and target channel pairs: 0 to 0 and 1 to 1, so (u, v, 0, 0) is stored as (u, v).
        // The map is already allocated, as mixChannels requires.
        const int pairs[] = {0, 0, 1, 1};
        cv::mixChannels(&result, 1, &map, 1, pairs, 2);
        return 0;
    } catch (const zuv::CLException& e) {
        LOG(ERROR) << "Steadix OpenCL 2: " << e.message << " (" << e.function << ")";
        return -1;
    }
}

void SteadixRender::mapImage(cv::InputArray source, const Quatf& a, const Quatf& b, cv::InputOutputArray destination,
                             double t, double sweep, bool horizontal)
{
    cv::Mat map;
    getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
    remap(source.getMat(), destination.getMatRef(), map);
}

}  // namespace opencl2
}  // namespace steadix
