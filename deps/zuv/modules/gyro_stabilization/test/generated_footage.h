// A generated camera file's gyro record and the generator's ground truth,
// for the end-to-end tests.
#pragma once

#include "gyro_stabilization/gyro_types.h"

#include <Eigen/Geometry>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "extra_info/io_source.h"
#include "extra_info/io_tool.h"
#include "extra_info/types.h"

namespace kor {
namespace test {

struct Footage {
    std::vector<Stabilizer::GyroSample> samples;
    std::vector<double> frameTimes;          // seconds on the gyro clock
    std::vector<Eigen::Quaterniond> truth;   // camera to world per frame
    double fps = 0;
    double panDegPerS = 0;                   // pan about the world z axis
    int gyroType = -1;
    std::string kind;
    std::string offset;
};

inline double readDouble(const uint8_t* p)
{
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline bool load(const char* env, Footage* out)
{
    const char* path = std::getenv(env);
    if (!path) return false;
    extra_info::FileSource source(path);
    extra_info::IOTool tool(&source);
    if (tool.Parse() != 0) return false;
    extra_info::FrameInfo info;
    if (tool.GetFrameInfo(extra_info::EXTRA_TYPE_GYRO, &info) != 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(info.size));
    if (tool.ReadFrame(extra_info::EXTRA_TYPE_GYRO, bytes.data(), info.size, 0) != 0) return false;
    // 56-byte records: int64 timestamp (ms), rate x, y, z, acceleration x, y, z.
    for (size_t at = 0; at + 56 <= bytes.size(); at += 56) {
        int64_t ms;
        std::memcpy(&ms, bytes.data() + at, sizeof ms);
        Stabilizer::GyroSample s;
        for (int k = 0; k < 3; ++k) {
            s.rate[k] = readDouble(bytes.data() + at + 8 + 8 * k);
            s.acc[k] = readDouble(bytes.data() + at + 32 + 8 * k);
        }
        s.time = ms / 1000.0;
        out->samples.push_back(s);
    }
    std::ifstream file(std::string(path) + ".truth.json");
    const nlohmann::json truth = nlohmann::json::parse(file, nullptr, false);
    if (truth.is_discarded()) return false;
    const double fps = truth["fps"][0].get<double>() / truth["fps"][1].get<double>();
    out->fps = fps;
    out->panDegPerS = truth["rotation"]["rate_deg_per_s"].get<double>();
    const double first = truth["first_frame_timestamp_ms"].get<double>() / 1000.0;
    const auto& qs = truth["frame_orientations_xyzw"];
    for (size_t i = 0; i < qs.size(); ++i) {
        out->frameTimes.push_back(first + i / fps);
        out->truth.emplace_back(qs[i][3].get<double>(), qs[i][0].get<double>(), qs[i][1].get<double>(),
                                qs[i][2].get<double>());
    }
    out->gyroType = truth["gyro"]["gyro_type"].get<int>();
    out->kind = truth["rotation"]["kind"].get<std::string>();
    out->offset = truth["offset"].get<std::string>();
    return !out->samples.empty() && !out->frameTimes.empty();
}

}  // namespace test
}  // namespace kor
