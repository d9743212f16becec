// The processor's optical-flow panorama (FlowCpuStitcher) of a 3840 x 1920
// NV12 frame of the camera generator whose lenses overlap with parallax,
// through the maps the dynamic stitch driver gives that frame (200 x 100),
// turned off its axes as a stabilized frame is: the look-up of its grid's
// cells against the programs' per pixel for several cell sizes (how far
// the interpolation strays, in lens pixels, and how many cells are
// evaluated pixel by pixel), and the time of one panorama at 1920 x 960
// and 3840 x 1920 for each (the turn of a new frame: its nodes and cells;
// the picture, wall and processor time), beside OpenCV's remap of the same
// picture through full-size maps (luma and chroma, made once), the two
// taking turns, and the lens model's own processor stitch
// (TwoLensCpuStitcher) of the same frame; medians of five rounds, with the
// load average.
//
//   build/deps/zir/ZETRender/RenderObject/Fisheye/flow_cpu_stitch_bench [cell
//   ...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTextureGroup.h"
#include "Media/test/frame_test_support.h"
#include "RenderObject/Fisheye/FlowCpuStitcher.h"
#include "RenderObject/Fisheye/TwoLensCpuStitcher.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "Stabilization/StitcherImpl.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "bench_support/bench_support.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "llog/llog.h"

namespace {

using zetrender::FlowCpuStitcher;

constexpr int kFrameHeight = 1920;

// The generator's frame of its default camera at 3840 x 1920, its lenses'
// centres 0.3 room units apart in a room of 20, as NV12.
std::shared_ptr<AVFrame> ParallaxFrame(std::string* offset) {
  const korv::LensRig rig = korv::MakeRig(kFrameHeight, 13, 3, 5);
  *offset = rig.OffsetText();
  const cv::Mat scene = korv::MakeScene(4096, 2048, 5);
  korv::RoomPlace place;
  place.room = 20;
  place.baseline = 0.3;
  const cv::Mat bgr = korv::FisheyeRenderer(rig).Render(scene, cv::Matx33d::eye(), place);
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  return zetrender::test::SwsFromRgba(rgba.data, rgba.cols, rgba.rows, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG);
}

// The frame stitched by the dynamic stitch driver, without OpenGL: its
// texture data carries the maps (usages 2, 3, 8, 9).
std::shared_ptr<zetrender::FrameTextureData> StitchedFrame(const std::shared_ptr<AVFrame>& frame,
                                                           const std::string& offset) {
  auto group = std::make_shared<zetrender::MediaTextureGroup>(std::make_shared<kor::VideoSampleGroup>(
      std::vector<std::shared_ptr<kor::MediaSample>>{std::make_shared<kor::MediaSample>(frame)}));
  auto data = group->GetSingleFrameTexture();
  zetrender::StitcherImpl stitcher(offset, 200, 100, 0.10472, 0);
  stitcher.SetGpuDewarpEnabled(0);
  if (!stitcher.Process(data, 0.0, 0)) return nullptr;
  return data;
}

// The stabilizer-like turn of the frames: 20 degrees off the axes.
glm::mat3 Turn() {
  return glm::mat3(glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
}

struct Stray {
  double rms = 0, p999 = 0, max = 0;
  double exactCells = 0;  // fraction
};

// The grid's look-up against the programs' at every pixel of every 7th
// row of cells the grid takes (lens pixels), where the lens counts.
Stray MeasureStray(const FlowCpuStitcher& s, int width, int height, int lensWidth, int lensHeight, float limit) {
  std::vector<double> errors;
  const std::vector<glm::vec2>& cells = s.CellStray();
  const int columns = s.NodeColumns() - 1;
  const float limitX = limit / float(lensWidth), limitY = limit / float(lensHeight);
  int exact = 0;
  for (const glm::vec2& c : cells) exact += c.x > limitX || c.y > limitY;
  for (int y = 3; y < height; y += 7) {
    for (int x = 0; x < width; x++) {
      const int c = std::min(x / s.Cell(), columns - 1), k = std::min(y / s.Cell(), s.NodeRows() - 2);
      const glm::vec2 stray = cells[size_t(k) * size_t(columns) + size_t(c)];
      if (stray.x > limitX || stray.y > limitY) continue;  // evaluated pixel by pixel
      const FlowCpuStitcher::Node a = s.Interpolated(float(x) + 0.5f, float(y) + 0.5f);
      const FlowCpuStitcher::Node b = s.Exact(float(x) + 0.5f, float(y) + 0.5f);
      const glm::vec2 size(lensWidth, lensHeight);
      double e = 0;
      if (b.alpha > 0.0f) e = std::max(e, double(glm::length((a.l1 - b.l1) * size)));
      if (b.alpha < 1.0f) e = std::max(e, double(glm::length((a.l2 - b.l2) * size)));
      errors.push_back(e);
    }
  }
  Stray r;
  if (errors.empty()) return r;
  double sum = 0;
  for (double e : errors) sum += e * e;
  std::sort(errors.begin(), errors.end());
  r.rms = std::sqrt(sum / double(errors.size()));
  r.p999 = errors[std::min(errors.size() - 1, errors.size() * 999 / 1000)];
  r.max = errors.back();
  r.exactCells = double(exact) / double(std::max<size_t>(cells.size(), 1));
  return r;
}

// OpenCV's remap of the same picture through full-size maps: luma, and
// the interleaved chroma at half size.
struct RemapPeer {
  cv::Mat mapY1, mapY2, mapC1, mapC2;
  cv::Mat y, uv;
  RemapPeer(const FlowCpuStitcher& s, int width, int height, const AVFrame& in) {
    cv::Mat fy(height, width, CV_32FC2), fc(height / 2, width / 2, CV_32FC2);
    for (int r = 0; r < height; r++) {
      for (int x = 0; x < width; x++) {
        const FlowCpuStitcher::Node n = s.Interpolated(float(x) + 0.5f, float(r) + 0.5f);
        const glm::vec2 l = n.alpha >= 0.5f ? n.l1 : n.l2;
        fy.at<cv::Vec2f>(r, x) = cv::Vec2f(l.x * float(in.width), l.y * float(in.height));
        if ((r & 1) == 0 && (x & 1) == 0 && r / 2 < height / 2 && x / 2 < width / 2) {
          fc.at<cv::Vec2f>(r / 2, x / 2) = cv::Vec2f(l.x * float(in.width) / 2.0f, l.y * float(in.height) / 2.0f);
        }
      }
    }
    cv::convertMaps(fy, cv::noArray(), mapY1, mapY2, CV_16SC2);
    cv::convertMaps(fc, cv::noArray(), mapC1, mapC2, CV_16SC2);
  }
  void Run(const AVFrame& in) {
    const cv::Mat luma(in.height, in.width, CV_8U, in.data[0], size_t(in.linesize[0]));
    const cv::Mat chroma(in.height / 2, in.width / 2, CV_8UC2, in.data[1], size_t(in.linesize[1]));
    cv::remap(luma, y, mapY1, mapY2, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::remap(chroma, uv, mapC1, mapC2, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> cellSizes;
  for (int i = 1; i < argc; i++) cellSizes.push_back(std::atoi(argv[i]));
  if (cellSizes.empty()) cellSizes = {8, 12, 16, 24, 32};
  std::printf("flow_cpu_stitch_bench: %s, load %s\n", zuv_bench::CpuModel().c_str(), zuv_bench::LoadAverage().c_str());
  std::string offset;
  const std::shared_ptr<AVFrame> in = ParallaxFrame(&offset);
  const auto frame = StitchedFrame(in, offset);
  if (!frame) {
    std::fprintf(stderr, "the stitch driver gave no maps\n");
    return 1;
  }
  for (const int width : {1920, 3840}) {
    const int height = width / 2;
    std::printf("\n%d x %d panorama (default cell %d):\n", width, height, FlowCpuStitcher::DefaultCell(width, 200));
    zetrender::TwoLensCpuStitcher twoLens(*ZidaDuzuvuvaViv::UtilResolveFisheyeModel(offset), false, width, height);
    twoLens.SetTurn(Turn(), {glm::mat3(1.0f)});  // the same turn off the axes
    auto lensOut = kor::NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
    double lensCpu = 0;
    const double lensMs = zuv_bench::MedianMilliseconds([] {},
                                                        [&] {
                                                          const double c0 = zuv_bench::CpuSeconds();
                                                          twoLens.Stitch(*in, *lensOut);
                                                          lensCpu += zuv_bench::CpuSeconds() - c0;
                                                        },
                                                        5);
    std::printf("  the lens model's stitch (TwoLensCpuStitcher, cell %d): %.2f ms (cpu %.1f ms)\n",
                int(std::lround(width / double(twoLens.NodeColumns() - 1))), lensMs, lensCpu * 1000.0 / 5);
    std::printf(
        "  cell   stray rms / 99.9%% / max (lens px)   cells per pixel   turn ms   stitch ms (cpu)   remap ms (cpu)"
        "   load\n");
    auto out = kor::NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
    for (const int cell : cellSizes) {
      FlowCpuStitcher s(width, height, cell);
      if (!s.SetMaps(*frame, nullptr)) return 1;
      s.SetTurn(Turn());
      const float limit = FlowCpuStitcher::kDefaultStrayLimit;
      const Stray stray = MeasureStray(s, width, height, in->width, in->height, limit);
      RemapPeer peer(s, width, height, *in);
      // the turn of a new frame (its nodes and cells), then the picture,
      // each with the processor time it took
      const double turn = zuv_bench::MedianMilliseconds([] {}, [&] { s.SetTurn(Turn()); }, 5);
      double oursCpu = 0, peerCpu = 0;
      const zuv_bench::Turns t = zuv_bench::TurnAbout([] {},
                                                      [&] {
                                                        const double c0 = zuv_bench::CpuSeconds();
                                                        s.Stitch(*in, *out);
                                                        oursCpu += zuv_bench::CpuSeconds() - c0;
                                                      },
                                                      [] {},
                                                      [&] {
                                                        const double c0 = zuv_bench::CpuSeconds();
                                                        peer.Run(*in);
                                                        peerCpu += zuv_bench::CpuSeconds() - c0;
                                                      },
                                                      5);
      std::printf("  %4d   %.3f / %.3f / %.3f          %5.1f %%      %6.2f   %6.2f (%6.1f)   %6.2f (%6.1f)   %s\n",
                  s.Cell(), stray.rms, stray.p999, stray.max, 100.0 * stray.exactCells, turn, t.ours,
                  oursCpu * 1000.0 / 5, t.peer, peerCpu * 1000.0 / 5, t.loads.empty() ? "" : t.loads.front().c_str());
    }
  }
  return 0;
}
