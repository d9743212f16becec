// Steadix CPU map and cube table timings (targets: a 128 x 256 map in 2 ms
// on the four workers; a 256-wide cube table in 100 ms).
#include <benchmark/benchmark.h>

#include <cstring>

#include <Eigen/Geometry>

#include "Steadix/SteadixCore/SteadixRender.h"
#include "gyro_stabilization/gyro_stabilizer.h"

namespace {

const char* kOffset = "2_905_958_962_0.5_-1.2_0.3_902_2884_955_179.4_0.8_-0.6_3840_1920_13";
const steadix::Mat3f kHalfTurnZ{-1, 0, 0, 0, -1, 0, 0, 0, 1};

std::shared_ptr<kor::Stabilizer::GyroStabilizer> movingStabilizer()
{
    const uint64_t n = 2001;
    std::vector<uint8_t> block(44 + 40 * n, 0);
    auto put = [&](size_t at, const void* v, size_t size) { std::memcpy(&block[at], v, size); };
    const uint64_t head[4] = {20300, block.size(), n, n};
    put(0, head, sizeof head);
    for (uint64_t i = 0; i < n; ++i) {
        const Eigen::Quaterniond q(Eigen::AngleAxisd(2.0 * i * 0.001, Eigen::Vector3d(0.2, 1, -0.4).normalized()));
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

}  // namespace

BENCHMARK_MAIN();
