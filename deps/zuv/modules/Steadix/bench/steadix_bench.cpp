// Steadix CPU map and cube table timings (targets: a 128 x 256 map in 2 ms
// on the four workers; a 256-wide cube table in 100 ms), and both lenses'
// maps as the export's dynamic stitch asks for them every frame: 200 x 100
// a lens in one stacked map, for the offsets of a 1920 x 960 and a 3840 x
// 1920 file. "Time" is the wall and "CPU" the whole process's processor
// time (calling thread and workers) of one frame's maps; the `cold` runs
// push the tables out of the caches before each frame, as the rest of an
// export's frame does. KOR_CPU_PLAIN=1 times the plain path.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <Eigen/Geometry>

#include "Steadix/SteadixCore/SteadixRender.h"
#include "generator/camera_rig.h"
#include "gyro_stabilization/gyro_stabilizer.h"
#include "platform/cpu_paths.h"

namespace {

const char* kOffset = "2_905_958_962_0.5_-1.2_0.3_902_2884_955_179.4_0.8_-0.6_3840_1920_13";
const steadix::Mat3f kHalfTurnZ{-1, 0, 0, 0, -1, 0, 0, 0, 1};

// A camera turning at `rate` rad/s about a fixed axis, 2 s of it.
std::shared_ptr<kor::Stabilizer::GyroStabilizer> movingStabilizer(double rate = 2.0)
{
    const uint64_t n = 2001;
    std::vector<uint8_t> block(44 + 40 * n, 0);
    auto put = [&](size_t at, const void* v, size_t size) { std::memcpy(&block[at], v, size); };
    const uint64_t head[4] = {20300, block.size(), n, n};
    put(0, head, sizeof head);
    for (uint64_t i = 0; i < n; ++i) {
        const Eigen::Quaterniond q(Eigen::AngleAxisd(rate * i * 0.001, Eigen::Vector3d(0.2, 1, -0.4).normalized()));
        const double xyzw[4] = {q.x(), q.y(), q.z(), q.w()};
        const double t = i * 0.001;
        put(44 + 32 * i, xyzw, sizeof xyzw);
        put(44 + 32 * n + 8 * i, &t, sizeof t);
    }
    auto s = std::make_shared<kor::Stabilizer::GyroStabilizer>(0, 0, 0);
    uint8_t* p = block.data();
    s->loadFromBuffer(p, block.size());
    return s;
}

void BM_CpuMap128x256(benchmark::State& state)
{
    std::vector<std::shared_ptr<steadix::FisheyeImageModel>> models;
    steadix::parseFisheyeModels(kOffset, models);
    steadix::SteadixRender render;
    render.setupCubeData(*models[0], kHalfTurnZ, 256, 0.95f);
    render.stabilizer = movingStabilizer();
    cv::Mat map(128, 256, CV_32FC2);
    steadix::Quatf a, b;
    for (auto _ : state) {
        render.getSteadixEquirectMap(map, a, b, 1.0, 0.03, true);
        benchmark::DoNotOptimize(map.data);
    }
}
BENCHMARK(BM_CpuMap128x256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SetupCubeData256(benchmark::State& state)
{
    std::vector<std::shared_ptr<steadix::FisheyeImageModel>> models;
    steadix::parseFisheyeModels(kOffset, models);
    steadix::Cube2fisheyeMap cube;
    for (auto _ : state)
        cube.setupCubeData(*models[0], kHalfTurnZ, 256, 0.95f);
}
BENCHMARK(BM_SetupCubeData256)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both lenses' maps of one frame as the stitcher builds them: the offset of
// the generator's default camera at the file's height, the second lens
// flipped, 256-wide cube tables, a 30 ms read-out. The camera turns at 2
// rad/s, or (`still`) not at all during the read-out: its samples are
// equal and their slerp takes no sines.
void exportMaps(benchmark::State& state, int frameHeight, bool cold, bool still)
{
    const korv::LensRig rig = korv::MakeRig(frameHeight, 13, 3, 1);
    std::vector<std::shared_ptr<steadix::FisheyeImageModel>> models;
    steadix::parseFisheyeModels(rig.OffsetText(), models);
    models[1]->flip = true;
    steadix::SteadixRenderPro front(2, steadix::kComputeCPU);
    front.setupCubeData(models, kHalfTurnZ, 256, 0.95f);
    front.setStabilizer(movingStabilizer(still ? 0.0 : 2.0));
    const int W = 200, H = 100;
    cv::Mat stacked(2 * H, W, CV_32FC2);
    std::vector<cv::Mat> regions{stacked.rowRange(0, H), stacked.rowRange(H, 2 * H)};
    const steadix::Quatf main{0.0f, 0.0f, 0.70710677f, 0.70710677f};
    std::vector<uint8_t> flush(cold ? 64 << 20 : 0);
    int frame = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            for (size_t i = 0; i < flush.size(); i += 64)
                flush[i] = uint8_t(flush[i] + 1);
            benchmark::DoNotOptimize(flush.data());
            state.ResumeTiming();
        }
        // A new orientation every frame, as the gyro moves.
        const double t = 0.2 + (frame++ % 30) * (1.0 / 30);
        const Eigen::Quaterniond q(Eigen::AngleAxisd(0.7 * t, Eigen::Vector3d(0.3, -0.2, 1).normalized()));
        steadix::Quatf rotation = steadix::quatMul(main, {float(q.x()), float(q.y()), float(q.z()), float(q.w())});
        rotation.w = -rotation.w;
        front.getSteadixEquirectMaps(regions, rotation, main, t, 0.03, true);
        benchmark::DoNotOptimize(stacked.data);
    }
}
BENCHMARK_CAPTURE(exportMaps, 1920_warm, 960, false, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(exportMaps, 3840_warm, 1920, false, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(exportMaps, 1920_cold, 960, true, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(exportMaps, 3840_cold, 1920, true, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(exportMaps, 1920_cold_still, 960, true, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(exportMaps, 3840_cold_still, 1920, true, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("steadix_path", kor::platform::CpuAvx2Path() ? "AVX2" : "plain");
    benchmark::AddCustomContext("load_before", loadAverage());
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr, "load average after: %s\n", loadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}
