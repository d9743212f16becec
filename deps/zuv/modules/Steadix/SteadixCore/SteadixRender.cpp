/*
 * Builds stabilized equirectangular maps on the CPU, applies them to images and blends weighted
 * images. The map calls of SteadixRender all end in an EquirectMapsJob, which validates every map,
 * creates one EquirectJob per lens and then hands out the rows of all maps as a single numbered
 * sequence. mapImage passes such a map on to remap. WeightedBlender is independent of this: feed
 * images into its running sums, then normalize, and reset before the next blend.
 */
#include "Steadix/SteadixCore/SteadixRender.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>

#include "Steadix/Geometry/warp.h"
#include "Steadix/SteadixCore/private/EquirectRows.h"
#include "Steadix/SteadixCore/private/SteadixPool.h"
#include "ZidaDuzuvuvaViv/common/ThreadPool.h"
#include "gyro_stabilization/gyro_stabilizer.h"

namespace steadix {
namespace {

[[noreturn]] void badMap()
{
    throw cv::Exception(cv::Error::BadDepth, "map must be CV_32FC2 with at least two rows",
                        "steadix::SteadixRender::getSteadixEquirectMap", __FILE__, __LINE__);
}

}  // namespace

Quatf getQuaternionAt(kor::Stabilizer::GyroStabilizer& stabilizer, double t)
{
    // Starting from the identity means a call that leaves q unwritten yields no rotation.
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    stabilizer.getQuaternion(q, t);
    return {static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()), static_cast<float>(q.w())};
}

std::array<std::pair<int, int>, 4> mapRowBands(int rows)
{
    // Rounding up lets four bands cover every row, and the min calls cut the surplus: 128 rows
    // give four bands of 32, while 5 rows give [0, 2), [2, 4), [4, 5) and the empty [5, 5).
    const int chunk = static_cast<int>(std::ceil(rows * 0.25));
    std::array<std::pair<int, int>, 4> bands;
    for (int i = 0; i < 4; ++i)
        bands[i] = {std::min(i * chunk, rows), std::min((i + 1) * chunk, rows)};
    return bands;
}

Quatf sampleRotation(const std::vector<std::array<double, 4>>& Q, double s)
{
    // Works out the constants of all segments for a single value; EquirectJob keeps one
    // ReadOutSamples for its whole map instead.
    return ReadOutSamples(Q).at(s);
}

void buildEquirectMapCPU(const Cube2fisheyeMap& cube, kor::Stabilizer::GyroStabilizer& stabilizer, cv::Mat& map,
                         const Quatf& a, const Quatf& b, double t, double sweep, bool horizontal)
{
    buildEquirectMapsCPU({{&cube, &stabilizer, &map}}, a, b, t, sweep, horizontal);
}

void buildEquirectMapsCPU(const std::vector<EquirectTarget>& targets, const Quatf& a, const Quatf& b, double t,
                          double sweep, bool horizontal)
{
    EquirectMapsJob(targets, a, b, t, sweep, horizontal).run();
}

EquirectMapsJob::EquirectMapsJob(const std::vector<EquirectTarget>& targets, const Quatf& a, const Quatf& b, double t,
                                 double sweep, bool horizontal)
    : horizontal_(horizontal)
{
    // Every map checked (or made) before any is written.
    for (const EquirectTarget& target : targets) {
        cv::Mat& map = *target.map;
        if (map.empty())
            map.create(kDefaultMapRows, kDefaultMapCols, CV_32FC2);
        else if (map.type() != CV_32FC2 || map.rows < 2)
            badMap();
    }
    for (const EquirectTarget& target : targets) {
        jobs_.push_back(std::make_unique<EquirectJob>(*target.cube, *target.stabilizer, *target.map, a, b, t, sweep));
        // Maps of 128 and 64 rows give firstRow_ = {0, 128} and rows_ = 192.
        firstRow_.push_back(rows_);
        rows_ += target.map->rows;
    }
}

// Defined here, where EquirectJob is a complete type; the header just declares it, and unique_ptr
// needs the full type to delete it.
EquirectMapsJob::~EquirectMapsJob() = default;

void EquirectMapsJob::run() const
{
    // The rows of all maps, one at a time, on the calling thread and the
    // module's workers together.
    const bool vector = equirectVectorRows();
    // The extra one counts the calling thread beside the workers. The vector choice is read once
    // before this, so a switch flipped during the run does not mix paths.
    kor::runChunks(steadixPool(), rows_, int(steadixPool().workerCount()) + 1, [&](int k) {
        // Finds the last map starting at or before row k. With starts {0, 128}, row 130 gives m =
        // 1 and local row 2.
        const size_t m = size_t(std::upper_bound(firstRow_.begin(), firstRow_.end(), k) - firstRow_.begin()) - 1;
        jobs_[m]->row(k - firstRow_[m], horizontal_, vector);
    });
}

std::future<void> EquirectMapsJob::runOnWorker(std::function<void()> then) const
{
    // the worker takes the caller's part of the run; a helper the pool
    // starts after the rows are all taken finds the run closed
    return steadixPool().enqueue([this, then = std::move(then)] {
        // If run() throws, `then` is skipped and the future carries the exception.
        run();
        if (then)
            then();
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
    // Without a stabilizer the map is left as it was, even if empty.
    if (!stabilizer)
        return;
    // A reference to the caller's own matrix, so a map created further down reaches the caller.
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

// Needs a stabilizer: without one the local map stays empty and remap throws. The map otherwise
// has the default 128 x 256 size and is stretched over the destination; an empty destination takes
// that size too.
void SteadixRender::mapImage(cv::InputArray source, const Quatf& a, const Quatf& b, cv::InputOutputArray destination,
                             double t, double sweep, bool horizontal)
{
    cv::Mat map;
    getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
    remap(source.getMat(), destination.getMatRef(), map);
}

// Each feed adds at most 255 * 255 = 65025 to a channel sum, so 32-bit sums hold 33025 images at
// full weight between resets.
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
    // A larger image is accepted, but just its top-left part of the blender's size is used.
    if (image.rows < sums.rows || image.cols < sums.cols)
        throw cv::Exception(cv::Error::StsBadSize, "weighted image smaller than the blender",
                            "steadix::WeightedBlender::feedWeightedImage", __FILE__, __LINE__);
    for (int i = 0; i < sums.rows; ++i) {
        const cv::Vec4b* in = image.ptr<cv::Vec4b>(i);
        cv::Vec3i* s = sums.ptr<cv::Vec3i>(i);
        int32_t* w = weights.ptr<int32_t>(i);
        for (int j = 0; j < sums.cols; ++j) {
            const int a = in[j][3];
            // Colour 200 at weight 128 plus colour 100 at weight 64 sums to 32000 with total
            // weight 192, which normalizes to 166.67 and is stored as 167.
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
    // An unsuitable output is left untouched without an error. In a larger one, pixels beyond the
    // blender's size keep their values.
    if (output.depth() != CV_8U || (ch != 3 && ch != 4) || output.rows < sums.rows || output.cols < sums.cols)
        return;
    for (int i = 0; i < sums.rows; ++i) {
        const cv::Vec3i* s = sums.ptr<cv::Vec3i>(i);
        const int32_t* w = weights.ptr<int32_t>(i);
        uint8_t* out = output.ptr<uint8_t>(i);
        for (int j = 0; j < sums.cols; ++j, out += ch) {
            // The added constant is the smallest normal float. It vanishes in rounding for any
            // weight of 1 or more, and for weight 0 it keeps the inverse finite, so a zero sum
            // gives black instead of NaN.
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
