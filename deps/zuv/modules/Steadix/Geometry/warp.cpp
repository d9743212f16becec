/*
 * Fills a destination image by interpolating the map at each pixel's scaled position and reading
 * the source bilinearly at the (u, v) found there. remap checks types and sizes, settles the
 * destination type and picks one of four remapLoop instantiations, so channel counts are
 * compile-time constants. The loop relies on those checks: it tests just the interpolated
 * position, and writes zeros where that is rejected.
 */
#include "Steadix/Geometry/warp.h"

#include <algorithm>
#include <cmath>

namespace steadix {
namespace {

template <int N>
cv::Vec<uint8_t, N> sampleBilinear(const uint8_t* first, float x, float y, size_t step)
{
    // x = 2.25 gives ix = 2 and fx = 0.25, so pixels 2 and 3 are both read, even when fx is 0.
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const float fx = x - ix, fy = y - iy;
    const uint8_t* p00 = first + iy * step + ix * N;
    const uint8_t* p01 = p00 + step;
    cv::Vec<uint8_t, N> out;
    for (int k = 0; k < N; ++k) {
        const float c = (1.0f - fy) * ((1.0f - fx) * p00[k] + fx * p00[N + k]) +
                        fy * ((1.0f - fx) * p01[k] + fx * p01[N + k]);
        // The cast truncates: 127.9 becomes 127.
        out[k] = static_cast<uint8_t>(std::min(std::max(c, 0.0f), 255.0f));
    }
    return out;
}

[[noreturn]] void notSupported()
{
    throw cv::Exception(cv::Error::BadNumChannels, "Not supported channel", "steadix::remap", __FILE__, __LINE__);
}

// MapN floats per map element, SrcN and DstN bytes per pixel.
template <int MapN, int SrcN, int DstN>
void remapLoop(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map)
{
    const int R = dst.rows, C = dst.cols;
    // Dividing by C, not C - 1, keeps the position below the last map column, so the right-hand
    // neighbour exists: 256 map columns over 1024 pixels end at 255 * 1023 / 1024 = 254.75,
    // between columns 254 and 255. Rows work alike.
    const double colScale = static_cast<double>(map.cols - 1) / C;
    const double rowScale = static_cast<double>(map.rows - 1) / R;
    // Keeps src.cols * u below src.cols - 1, leaving room for the second pixel of the pair. With 4
    // columns uMax is about 0.714, so x stays below 2.86 and the pair is at most 2 and 3.
    const float uMax = static_cast<float>(1.0 - 1.0 / (src.cols - 0.5));
    const float vMax = static_cast<float>(1.0 - 1.0 / (src.rows - 0.5));
    const size_t mapStep = map.step[0] / sizeof(float);
    const float* mapData = map.ptr<float>();
    for (int i = 0; i < R; ++i) {
        uint8_t* out = dst.ptr<uint8_t>(i);
        const float my = static_cast<float>(rowScale * i);
        const int iy = static_cast<int>(std::floor(my));
        const float fy = my - iy;
        for (int j = 0; j < C; ++j, out += DstN) {
            const float mx = static_cast<float>(colScale * j);
            const int ix = static_cast<int>(std::floor(mx));
            const float fx = mx - ix;
            const float* p00 = mapData + iy * mapStep + ix * MapN;
            const float* p01 = p00 + mapStep;
            float val[MapN];
            for (int k = 0; k < MapN; ++k)
                val[k] = (1.0f - fy) * ((1.0f - fx) * p00[k] + fx * p00[MapN + k]) +
                         fy * ((1.0f - fx) * p01[k] + fx * p01[MapN + k]);
            const float u = val[0], v = val[1];
            // NaN fails these comparisons and is rejected too. With two floats val[MapN - 1] is v,
            // hence the MapN test before the weight is looked at.
            const bool accepted = u >= 0.0f && v >= 0.0f && u < uMax && v < vMax && (MapN == 2 || val[MapN - 1] > 0.0f);
            if (!accepted) {
                std::fill(out, out + DstN, uint8_t(0));
                continue;
            }
            const auto colour = sampleBilinear<SrcN>(src.ptr<uint8_t>(), src.cols * u, src.rows * v, src.step[0]);
            // A source's fourth channel is interpolated but not copied; alpha comes from the map
            // weight or is 255. A weight of 0.5 gives 127.
            for (int k = 0; k < 3; ++k)
                out[k] = colour[k];
            if (DstN == 4) {
                const float alpha = MapN == 3 ? std::min(std::max(val[2] * 255.0f, 0.0f), 255.0f) : 255.0f;
                out[3] = static_cast<uint8_t>(alpha);
            }
        }
    }
}

}  // namespace

cv::Vec3b sampleBilinearC3(const uint8_t* first, float x, float y, size_t stepBytes)
{
    return sampleBilinear<3>(first, x, y, stepBytes);
}

cv::Vec4b sampleBilinearC4(const uint8_t* first, float x, float y, size_t stepBytes)
{
    return sampleBilinear<4>(first, x, y, stepBytes);
}

void remap(const cv::Mat& source, cv::Mat& destination, const cv::Mat& map)
{
    const int st = source.type(), mt = map.type();
    if ((st != CV_8UC3 && st != CV_8UC4) || (mt != CV_32FC2 && mt != CV_32FC3))
        notSupported();
    // The acceptance bounds need a source of at least 2 x 2 and the map
    // interpolation a map of at least 2 x 2.
    if (map.rows < 2 || map.cols < 2 || source.rows < 2 || source.cols < 2)
        notSupported();
    const int dstType = (st == CV_8UC3 && mt == CV_32FC2) ? CV_8UC3 : CV_8UC4;
    if (destination.empty())
        destination.create(map.rows, map.cols, dstType);
    else if (destination.type() != dstType)
        notSupported();

    if (mt == CV_32FC3) {
        if (st == CV_8UC3)
            remapLoop<3, 3, 4>(source, destination, map);
        else
            remapLoop<3, 4, 4>(source, destination, map);
    } else if (st == CV_8UC4) {
        remapLoop<2, 4, 4>(source, destination, map);
    } else {
        remapLoop<2, 3, 3>(source, destination, map);
    }
}

}  // namespace steadix
