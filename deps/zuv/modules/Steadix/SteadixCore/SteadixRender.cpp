#include "Steadix/SteadixCore/SteadixRender.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>

#include "Steadix/Geometry/warp.h"
#include "Steadix/SteadixCore/private/SteadixPool.h"
#include "ZidaDuzuvuvaViv/common/ThreadPool.h"
#include "gyro_stabilization/gyro_stabilizer.h"

namespace steadix {
namespace {

constexpr int kSampleCount = 52;
constexpr double kSampleStep = 0.02;
constexpr float kMinWeight = 1.1754944e-38f;

[[noreturn]] void badMap()
{
    throw cv::Exception(cv::Error::BadDepth, "map must be CV_32FC2 with at least two rows",
                        "steadix::SteadixRender::getSteadixEquirectMap", __FILE__, __LINE__);
}

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

}  // namespace

Quatf getQuaternionAt(kor::Stabilizer::GyroStabilizer& stabilizer, double t)
{
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    stabilizer.getQuaternion(q, t);
    return {static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()), static_cast<float>(q.w())};
}

std::array<std::pair<int, int>, 4> mapRowBands(int rows)
{
    const int chunk = static_cast<int>(std::ceil(rows * 0.25));
    std::array<std::pair<int, int>, 4> bands;
    for (int i = 0; i < 4; ++i)
        bands[i] = {std::min(i * chunk, rows), std::min((i + 1) * chunk, rows)};
    return bands;
}

namespace {

Quatf narrow(const std::array<double, 4>& q)
{
    return Quatf{static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3])};
}

// The read-out samples with the slerp constants of each neighbouring pair
// worked out once per map.
class ReadOutSamples {
public:
    explicit ReadOutSamples(const std::vector<std::array<double, 4>>& samples)
        : Q_(samples), segments_(samples.size() > 1 ? samples.size() - 1 : 0)
    {
        for (size_t k = 0; k < segments_.size(); ++k) {
            const auto& p = Q_[k];
            const auto& q = Q_[k + 1];
            const double d = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3];
            Segment& seg = segments_[k];
            seg.negate = d < 0.0;
            seg.linear = std::fabs(d) >= 1.0 - 2.220446049250313e-16;
            if (!seg.linear) {
                seg.alpha = std::acos(std::fabs(d));
                seg.invSin = 1.0 / std::sin(seg.alpha);
            }
        }
    }

    // Q0 below 0, Q50 from 1 on, else the slerp between Qk and Qk+1.
    Quatf at(double s) const
    {
        if (Q_.empty())
            return Quatf{};
        // 50 steps over the read-out; a shorter list ends at its last sample.
        const int last = std::min(50, static_cast<int>(Q_.size()) - 1);
        const double pos = s * 50.0;
        if (!(pos >= 0.0))
            return narrow(Q_[0]);
        if (pos >= last)
            return narrow(Q_[last]);
        const int k = static_cast<int>(std::floor(pos));
        const double g = pos - k;
        const Segment& seg = segments_[k];
        double w0 = 1.0 - g, w1 = g;
        if (!seg.linear) {
            w0 = std::sin((1.0 - g) * seg.alpha) * seg.invSin;
            w1 = std::sin(g * seg.alpha) * seg.invSin;
        }
        if (seg.negate)
            w1 = -w1;
        const auto& p = Q_[k];
        const auto& q = Q_[k + 1];
        std::array<double, 4> r;
        for (int i = 0; i < 4; ++i)
            r[i] = w0 * p[i] + w1 * q[i];
        return narrow(r);
    }

private:
    struct Segment {
        double alpha = 0.0, invSin = 0.0;
        bool linear = true, negate = false;
    };
    const std::vector<std::array<double, 4>>& Q_;
    std::vector<Segment> segments_;
};

}  // namespace

Quatf sampleRotation(const std::vector<std::array<double, 4>>& Q, double s)
{
    return ReadOutSamples(Q).at(s);
}

namespace {

// What every row of one map shares: the rotation at t, the read-out
// samples and the azimuth of each column. Built in place, never moved (the
// samples refer to Q).
struct EquirectJob {
    EquirectJob(const Cube2fisheyeMap& cube_, kor::Stabilizer::GyroStabilizer& stabilizer, cv::Mat& map_,
                const Quatf& a_, const Quatf& b_, double t, double sweep)
        : cube(cube_), map(map_), a(a_), b(b_), Q(kSampleCount, std::array<double, 4>{0, 0, 0, 1})
    {
        const int R = map.rows, C = map.cols;
        dTheta = 3.141592653589793 / (R - 1);
        const double dPhi = 6.283185307179586 / C;
        M = quatMul(quatMul(b, getQuaternionAt(stabilizer, t)), a);
        std::vector<double> times(kSampleCount);
        for (int k = 0; k < kSampleCount; ++k)
            times[k] = (t - sweep * 0.5) + (k * kSampleStep) * sweep;
        std::vector<Eigen::Quaterniond> fetched;
        stabilizer.getQuaternions(times, fetched);
        for (size_t k = 0; k < Q.size() && k < fetched.size(); ++k)
            Q[k] = {fetched[k].x(), fetched[k].y(), fetched[k].z(), fetched[k].w()};
        samples = std::make_unique<ReadOutSamples>(Q);
        cosPhi.resize(C);
        sinPhi.resize(C);
        for (int c = 0; c < C; ++c) {
            const double phi = 6.2831854820251465 - c * dPhi;
            cosPhi[c] = std::cos(phi);
            sinPhi[c] = std::sin(phi);
        }
    }
    EquirectJob(const EquirectJob&) = delete;
    EquirectJob& operator=(const EquirectJob&) = delete;

    void row(int r, bool horizontal) const
    {
        const int C = map.cols;
        const double theta = r * dTheta;
        const double st = std::sin(theta), ct = std::cos(theta);
        cv::Vec2f* out = map.ptr<cv::Vec2f>(r);
        for (int c = 0; c < C; ++c) {
            const Vec3f d{static_cast<float>(st * cosPhi[c]), static_cast<float>(st * sinPhi[c]),
                          static_cast<float>(ct)};
            float first3[3];
            cube.lookup(quatRotate(M, d), first3);
            if (!(first3[2] >= kMinWeight)) {
                out[c] = cv::Vec2f(0.0f, 0.0f);
                continue;
            }
            const Quatf qs = samples->at(horizontal ? first3[1] : first3[0]);
            const Quatf Rs = quatMul(quatMul(b, qs), a);
            float second[3];
            cube.lookup(quatRotate(Rs, d), second);
            out[c] = cv::Vec2f(clamp01(second[0]), clamp01(second[1]));
        }
    }

    const Cube2fisheyeMap& cube;
    cv::Mat& map;
    const Quatf a, b;
    Quatf M;
    double dTheta = 0.0;
    std::vector<std::array<double, 4>> Q;
    std::unique_ptr<ReadOutSamples> samples;
    std::vector<double> cosPhi, sinPhi;
};

}  // namespace

void buildEquirectMapCPU(const Cube2fisheyeMap& cube, kor::Stabilizer::GyroStabilizer& stabilizer, cv::Mat& map,
                         const Quatf& a, const Quatf& b, double t, double sweep, bool horizontal)
{
    buildEquirectMapsCPU({{&cube, &stabilizer, &map}}, a, b, t, sweep, horizontal);
}

void buildEquirectMapsCPU(const std::vector<EquirectTarget>& targets, const Quatf& a, const Quatf& b, double t,
                          double sweep, bool horizontal)
{
    // Every map checked (or made) before any is written.
    for (const EquirectTarget& target : targets) {
        cv::Mat& map = *target.map;
        if (map.empty())
            map.create(kDefaultMapRows, kDefaultMapCols, CV_32FC2);
        else if (map.type() != CV_32FC2 || map.rows < 2)
            badMap();
    }
    std::vector<std::unique_ptr<EquirectJob>> jobs;
    std::vector<int> firstRow;  // of each map among all maps' rows
    int rows = 0;
    for (const EquirectTarget& target : targets) {
        jobs.push_back(std::make_unique<EquirectJob>(*target.cube, *target.stabilizer, *target.map, a, b, t, sweep));
        firstRow.push_back(rows);
        rows += target.map->rows;
    }
    // The rows of all maps, one at a time, on the calling thread and the
    // module's workers together.
    kor::runChunks(steadixPool(), rows, int(steadixPool().workerCount()) + 1, [&](int k) {
        const size_t m = size_t(std::upper_bound(firstRow.begin(), firstRow.end(), k) - firstRow.begin()) - 1;
        jobs[m]->row(k - firstRow[m], horizontal);
    });
}

SteadixRender::SteadixRender()
    : cubeData(std::make_shared<Cube2fisheyeMap>())
{
}

void SteadixRender::setupCubeData(FisheyeImageModel& model, const Mat3f& adjust, int cubeWidth, float cubeFocal)
{
    cubeData->setupCubeData(model, adjust, cubeWidth, cubeFocal);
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
        getSteadixEquirectMap_VerticalMode(m, a, b, t, sweep);
}

void SteadixRender::getSteadixEquirectMap_HorizonalMode(cv::Mat& map, const Quatf& a, const Quatf& b, double t,
                                                        double sweep)
{
    buildEquirectMapCPU(*cubeData, *stabilizer, map, a, b, t, sweep, true);
}

void SteadixRender::getSteadixEquirectMap_VerticalMode(cv::Mat& map, const Quatf& a, const Quatf& b, double t,
                                                       double sweep)
{
    buildEquirectMapCPU(*cubeData, *stabilizer, map, a, b, t, sweep, false);
}

void SteadixRender::mapImage(cv::InputArray source, const Quatf& a, const Quatf& b, cv::InputOutputArray destination,
                             double t, double sweep, bool horizontal)
{
    cv::Mat map;
    getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
    remap(source.getMat(), destination.getMatRef(), map);
}

WeightedBlender::WeightedBlender(int width, int height)
    : sums(height, width, CV_32SC3, cv::Scalar::all(0)), weights(height, width, CV_32SC1, cv::Scalar::all(0))
{
}

void WeightedBlender::reset()
{
    sums.setTo(cv::Scalar::all(0));
    weights.setTo(cv::Scalar::all(0));
}

void WeightedBlender::feedWeightedImage(const cv::Mat& image)
{
    if (image.type() != CV_8UC4)
        throw cv::Exception(cv::Error::BadNumChannels, "weighted image must be CV_8UC4",
                            "steadix::WeightedBlender::feedWeightedImage", __FILE__, __LINE__);
    if (image.rows < sums.rows || image.cols < sums.cols)
        throw cv::Exception(cv::Error::StsBadSize, "weighted image smaller than the blender",
                            "steadix::WeightedBlender::feedWeightedImage", __FILE__, __LINE__);
    for (int i = 0; i < sums.rows; ++i) {
        const cv::Vec4b* in = image.ptr<cv::Vec4b>(i);
        cv::Vec3i* s = sums.ptr<cv::Vec3i>(i);
        int32_t* w = weights.ptr<int32_t>(i);
        for (int j = 0; j < sums.cols; ++j) {
            const int a = in[j][3];
            s[j] += cv::Vec3i(in[j][0] * a, in[j][1] * a, in[j][2] * a);
            w[j] += a;
        }
    }
}

void WeightedBlender::normalizeImage(cv::Mat& output) const
{
    if (output.empty())
        output.create(sums.rows, sums.cols, CV_8UC3);
    const int ch = output.channels();
    if (output.depth() != CV_8U || (ch != 3 && ch != 4) || output.rows < sums.rows || output.cols < sums.cols)
        return;
    for (int i = 0; i < sums.rows; ++i) {
        const cv::Vec3i* s = sums.ptr<cv::Vec3i>(i);
        const int32_t* w = weights.ptr<int32_t>(i);
        uint8_t* out = output.ptr<uint8_t>(i);
        for (int j = 0; j < sums.cols; ++j, out += ch) {
            const float inv = 1.0f / (static_cast<float>(w[j]) + 1.1754944e-38f);
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<uint8_t>(
                    std::min(std::max(std::nearbyint(static_cast<float>(s[j][k]) * inv), 0.0f), 255.0f));
            if (ch == 4)
                out[3] = 255;
        }
    }
}

}  // namespace steadix
