/*
 * Checks remap and the splitting of map rows into bands. The first test stretches a small map to
 * full size by hand and takes cv::remap as the reference; the others pin down destination types,
 * refused inputs and the exact limits of accepted positions. The last two cover mapRowBands and
 * runRowBands: the band limits, the visit of each row and the passing on of an exception.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "Steadix/Geometry/warp.h"
#include "Steadix/SteadixCore/SteadixRender.h"
#include "Steadix/SteadixCore/private/SteadixPool.h"

namespace steadix {
namespace {

cv::Mat smoothImage(int rows, int cols, int channels)
{
    cv::Mat img(rows, cols, CV_8UC(channels));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            for (int k = 0; k < channels; ++k)
                img.ptr<uint8_t>(i)[j * channels + k] = static_cast<uint8_t>(
                    127.5 + 120 * std::sin(0.05 * j + 0.9 * k) * std::cos(0.07 * i - 0.4 * k));
    return img;
}

// A small map of positions inside the source, with a weight channel.
cv::Mat smallMap(int rows, int cols, int floats)
{
    cv::Mat map(rows, cols, CV_32FC(floats));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            // u stays within 0.02 to 0.93 and v within 0.08 to 0.92, clear of the source's
            // borders, where cv::remap with a constant border would blend differently.
            float* p = map.ptr<float>(i) + j * floats;
            p[0] = 0.05f + 0.85f * j / (cols - 1) + 0.03f * std::sin(0.3f * i);
            p[1] = 0.9f - 0.8f * i / (rows - 1) + 0.02f * std::cos(0.5f * j);
            if (floats == 3)
                p[2] = (i + j) % 7 == 0 ? 0.0f : 0.5f + 0.5f * (j % 2);
        }
    return map;
}

TEST(Remap, MatchesCvRemapOnTheStretchedMap)
{
    const cv::Size dstSize(150, 70);
    for (int srcCh : {3, 4})
        for (int mapCh : {2, 3}) {
            const cv::Mat src = smoothImage(60, 90, srcCh);
            const cv::Mat map = smallMap(13, 21, mapCh);
            cv::Mat dst;
            // Only a three-channel source with a map without weights gives three channels; a
            // source alpha or a map weight calls for a fourth.
            if (srcCh == 3 && mapCh == 2)
                dst.create(dstSize, CV_8UC3);
            else
                dst.create(dstSize, CV_8UC4);
            remap(src, dst, map);

            // Full-size pixel map by the align-corners stretch, for cv::remap.
            cv::Mat mx(dstSize, CV_32F), my(dstSize, CV_32F), w(dstSize, CV_32F, cv::Scalar(1));
            for (int i = 0; i < dstSize.height; ++i)
                for (int j = 0; j < dstSize.width; ++j) {
                    // The step is (cols - 1) / width, so the last column stops short of the last
                    // node: with 21 nodes and 150 pixels, j = 149 gives 19.87. Hence ix + 1 is at
                    // most 20 and needs no clamp.
                    const double x = double(map.cols - 1) / dstSize.width * j;
                    const double y = double(map.rows - 1) / dstSize.height * i;
                    const int ix = int(x), iy = int(y);
                    const double fx = x - ix, fy = y - iy;
                    double v[3];
                    for (int k = 0; k < mapCh; ++k) {
                        auto at = [&](int r, int c) { return double(map.ptr<float>(r)[c * mapCh + k]); };
                        v[k] = (1 - fy) * ((1 - fx) * at(iy, ix) + fx * at(iy, ix + 1)) +
                               fy * ((1 - fx) * at(iy + 1, ix) + fx * at(iy + 1, ix + 1));
                    }
                    mx.at<float>(i, j) = float(v[0] * src.cols);
                    my.at<float>(i, j) = float(v[1] * src.rows);
                    if (mapCh == 3)
                        w.at<float>(i, j) = float(v[2]);
                }
            cv::Mat ref;
            cv::remap(src, ref, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
            int compared = 0;
            for (int i = 0; i < dstSize.height; ++i)
                for (int j = 0; j < dstSize.width; ++j) {
                    const uint8_t* out = dst.ptr<uint8_t>(i) + j * dst.channels();
                    // Without weight the pixel must be black in all channels, alpha included,
                    // whatever the source holds. Pixel (0, 0) is such a case, as it falls on node
                    // (0, 0) with weight 0.
                    if (w.at<float>(i, j) <= 1e-4f) {
                        for (int k = 0; k < dst.channels(); ++k)
                            ASSERT_EQ(out[k], 0);
                        continue;
                    }
                    // The reference has the channel count of the source, which can differ from
                    // that of dst, so each pointer has its own stride.
                    const uint8_t* r = ref.ptr<uint8_t>(i) + j * srcCh;
                    for (int k = 0; k < 3; ++k)
                        ASSERT_NEAR(out[k], r[k], 1) << srcCh << mapCh << " at " << i << "," << j;
                    if (dst.channels() == 4) {
                        const int alpha = mapCh == 3 ? int(std::min(w.at<float>(i, j) * 255.0f, 255.0f)) : 255;
                        ASSERT_NEAR(out[3], alpha, 1);
                    }
                    ++compared;
                }
            EXPECT_GT(compared, dstSize.area() / 2);
        }
}

TEST(Remap, DestinationAllocationAndTypes)
{
    const cv::Mat map2 = smallMap(8, 12, 2), map3 = smallMap(8, 12, 3);
    const cv::Mat c3 = smoothImage(20, 30, 3), c4 = smoothImage(20, 30, 4);
    struct Case {
        const cv::Mat* src;
        const cv::Mat* map;
        int type;
    } cases[] = {{&c3, &map3, CV_8UC4}, {&c4, &map3, CV_8UC4}, {&c4, &map2, CV_8UC4}, {&c3, &map2, CV_8UC3}};
    for (const Case& c : cases) {
        cv::Mat dst;
        remap(*c.src, dst, *c.map);
        EXPECT_EQ(dst.type(), c.type);
        EXPECT_EQ(dst.size(), cv::Size(12, 8));
        // A destination of another type is refused and not written.
        cv::Mat wrong(5, 5, c.type == CV_8UC3 ? CV_8UC4 : CV_8UC3, cv::Scalar::all(9));
        // A try block instead of EXPECT_THROW, because the error code is checked as well.
        try {
            remap(*c.src, wrong, *c.map);
            ADD_FAILURE() << "wrong destination type accepted";
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::BadNumChannels);
        }
        EXPECT_EQ(cv::countNonZero(wrong.reshape(1) != 9), 0);
    }
    // The source alpha is replaced by the weight.
    cv::Mat opaque(20, 30, CV_8UC4, cv::Scalar(10, 20, 30, 255)), dst;
    cv::Mat half(2, 2, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
    remap(opaque, dst, half);
    // 0.5 * 255 = 127.5 is truncated to 127, not rounded to 128.
    EXPECT_EQ(dst.at<cv::Vec4b>(0, 0), cv::Vec4b(10, 20, 30, 127));

    cv::Mat gray(20, 30, CV_8UC1), out;
    try {
        remap(gray, out, map2);
        ADD_FAILURE() << "one channel accepted";
    } catch (const cv::Exception& e) {
        // -15 is cv::Error::BadNumChannels, the same code as for a wrong destination.
        EXPECT_EQ(e.code, -15);
        EXPECT_EQ(e.err, "Not supported channel");
    }
    EXPECT_TRUE(out.empty());
    EXPECT_THROW(remap(c3, out, cv::Mat(8, 12, CV_32FC1)), cv::Exception);
}

TEST(Remap, AcceptanceWindow)
{
    // Source 20 x 30: u < 1 - 1 / 29.5, v < 1 - 1 / 19.5; weight > 0.
    const cv::Mat src(20, 30, CV_8UC3, cv::Scalar(50, 60, 70));
    // At the limit u * 30 is about 28.98, so the right neighbour is column 29, the last one. The
    // limit itself must be refused and the next smaller float accepted, which fixes both the
    // rounding to float and the strict comparison.
    const float uMax = float(1.0 - 1.0 / 29.5), vMax = float(1.0 - 1.0 / 19.5);
    struct Case {
        float u, v, w;
        bool accepted;
    } cases[] = {
        {0.0f, 0.0f, 1.0f, true},
        {uMax, 0.5f, 1.0f, false},
        {std::nextafter(uMax, 0.0f), 0.5f, 1.0f, true},
        {0.5f, vMax, 1.0f, false},
        {-1e-6f, 0.5f, 1.0f, false},
        {0.5f, 0.5f, 0.0f, false},
        {0.5f, 0.5f, 1e-30f, true},
    };
    // All four nodes are equal, so interpolation cannot move the value away from the limit under
    // test.
    for (const Case& c : cases) {
        cv::Mat map(2, 2, CV_32FC3, cv::Scalar(c.u, c.v, c.w)), dst;
        remap(src, dst, map);
        EXPECT_EQ(dst.at<cv::Vec4b>(0, 0)[0], c.accepted ? 50 : 0) << c.u << " " << c.v << " " << c.w;
    }
}

TEST(RowBands, FourBandsOfCeilQuarter)
{
    using Bands = std::array<std::pair<int, int>, 4>;
    EXPECT_EQ(mapRowBands(128), (Bands{{{0, 32}, {32, 64}, {64, 96}, {96, 128}}}));
    EXPECT_EQ(mapRowBands(130), (Bands{{{0, 33}, {33, 66}, {66, 99}, {99, 130}}}));
    // Bands are one row high here, so the rows run out after two and the last two bands are empty,
    // not negative.
    EXPECT_EQ(mapRowBands(2), (Bands{{{0, 1}, {1, 2}, {2, 2}, {2, 2}}}));
}

TEST(RowBands, EveryRowOnceAndAThrowingBandRethrown)
{
    // Atomic counters, so the count holds even if bands run at the same time. 130 rows do not
    // divide by four, which exercises the shorter last band.
    std::vector<std::atomic<int>> seen(130);
    runRowBands(130, [&](int first, int last) {
        for (int r = first; r < last; ++r)
            seen[r]++;
    });
    for (auto& s : seen)
        EXPECT_EQ(s.load(), 1);
    EXPECT_THROW(runRowBands(128,
                             [](int first, int) {
                                 // Row 64 starts the third of the four bands of 32 rows; the
                                 // exception has to reach the caller's thread to be seen here.
                                 if (first == 64)
                                     throw std::runtime_error("band 2");
                             }),
                 std::runtime_error);
}

}  // namespace
}  // namespace steadix
