// Template blender benchmark (a program, not a test).
//
//   blend_bench [--footage FILE] [--frames N] [--rounds N] [--only9 1] [--dump DIR] [--hash 1]
//
// Decodes the frames of a 3840 x 1920 generated camera file into memory once
// (made with korv_generate when no file is given), stitches them with the
// planar YUV 4:2:0 blender (code 9; NV12 code 4 and BGR code 0 for
// information) and passes the same frames through FFmpeg's v360 filter
// (libavfilter, in this process) with 8 graph threads and with the default.
// Code 9 and v360 on 8 threads take turns for `rounds` rounds (3 unless
// told); the medians of their fps and of the process CPU time per frame
// (getrusage) make the ratios. Prints the load of every round, init time,
// the machine, both luma PSNRs against the truth, and the memory-bandwidth
// bound of one stitched frame. With --dump, frame 0 of codes 9, 4 and 0 is
// written to DIR as PNG files (to compare two builds' outputs). With --hash,
// it prints one hash of codes 9 and 4 over every plane of every decoded
// frame and of code 0 over eight, then exits: two builds that print the
// same hashes stitched the same bytes.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <opencv2/imgcodecs.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBGR/TemplateBlenderBGR.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderNV12/TemplateBlenderNV12.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderYUV420P/TemplateBlenderYUV420P.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/test/stitch_score.h"
#include "bench_support/bench_support.h"
#include "generator/truth.h"

namespace {

using namespace stitchscore;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string cpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

struct Frame {
  cv::Mat y, u, v;  // views into `i420`
  cv::Mat i420;
};

std::vector<Frame> decode(const std::string& path, int w, int h, int count) {
  std::vector<Frame> frames;
  const size_t bytes = static_cast<size_t>(w) * h * 3 / 2;
  const std::string cmd = "ffmpeg -nostdin -v error -i '" + path + "' -frames:v " + std::to_string(count) +
                          " -f rawvideo -pix_fmt yuv420p -";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return frames;
  for (;;) {
    Frame f;
    f.i420.create(h * 3 / 2, w, CV_8UC1);
    if (std::fread(f.i420.data, 1, bytes, p) != bytes) break;
    f.y = f.i420.rowRange(0, h);
    uint8_t* c = f.i420.ptr<uint8_t>(h);
    f.u = cv::Mat(h / 2, w / 2, CV_8UC1, c);
    f.v = cv::Mat(h / 2, w / 2, CV_8UC1, c + static_cast<size_t>(w / 2) * (h / 2));
    frames.push_back(f);
  }
  pclose(p);
  return frames;
}

struct Timing {
  double fps = 0, cpuMsPerFrame = 0;
};

template <class Fn>
Timing measure(int warmup, int count, Fn&& fn) {
  for (int i = 0; i < warmup; ++i) fn(i);
  const double c0 = zuv_bench::CpuSeconds();
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) fn(warmup + i);
  const double wall = secondsSince(t0), cpu = zuv_bench::CpuSeconds() - c0;
  return {count / wall, cpu / count * 1000.0};
}

// v360 through a libavfilter graph with `threads` graph threads (0: the
// default). Returns the timing and the first output's luma.
Timing runV360(const std::vector<Frame>& frames, int w, int h, int threads, int count, cv::Mat* firstLuma) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  graph->nb_threads = threads;
  AVFilterContext *src = nullptr, *sink = nullptr;
  const std::string args = "video_size=" + std::to_string(w) + "x" + std::to_string(h) +
                           ":pix_fmt=" + std::to_string(AV_PIX_FMT_YUV420P) + ":time_base=1/30:pixel_aspect=1/1";
  Timing t;
  if (avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph) < 0 ||
      avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) < 0) {
    std::fprintf(stderr, "v360: cannot create the buffer filters\n");
    avfilter_graph_free(&graph);
    return t;
  }
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  outputs->name = av_strdup("in");
  outputs->filter_ctx = src;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  const std::string desc = v360Filter(190, w, h);
  if (avfilter_graph_parse_ptr(graph, desc.c_str(), &inputs, &outputs, nullptr) < 0 ||
      avfilter_graph_config(graph, nullptr) < 0) {
    std::fprintf(stderr, "v360: cannot configure \"%s\"\n", desc.c_str());
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    avfilter_graph_free(&graph);
    return t;
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  AVFrame* in = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  int64_t pts = 0;
  auto one = [&](int i) {
    const Frame& f = frames[static_cast<size_t>(i) % frames.size()];
    av_frame_unref(in);
    in->format = AV_PIX_FMT_YUV420P;
    in->width = w;
    in->height = h;
    in->pts = pts++;
    av_frame_get_buffer(in, 0);
    const cv::Mat planes[3] = {f.y, f.u, f.v};
    for (int p = 0; p < 3; ++p) {
      for (int r = 0; r < planes[p].rows; ++r) {
        std::memcpy(in->data[p] + static_cast<size_t>(r) * in->linesize[p], planes[p].ptr(r),
                    static_cast<size_t>(planes[p].cols));
      }
    }
    av_buffersrc_add_frame_flags(src, in, AV_BUFFERSRC_FLAG_KEEP_REF);
    while (av_buffersink_get_frame(sink, out) >= 0) {
      if (firstLuma && firstLuma->empty()) {
        cv::Mat(h, w, CV_8UC1, out->data[0], static_cast<size_t>(out->linesize[0])).copyTo(*firstLuma);
      }
      av_frame_unref(out);
    }
  };
  // The copy into the filter's frame is part of every v360 run; it is small
  // next to the filter.
  t = measure(3, count, one);
  av_frame_free(&in);
  av_frame_free(&out);
  avfilter_graph_free(&graph);
  return t;
}

// Copy bandwidth on `threads` threads: seconds to move `bytes` once.
double copySeconds(size_t bytes, int threads) {
  const size_t per = bytes / static_cast<size_t>(threads) + 64;
  std::vector<std::vector<uint8_t>> a(static_cast<size_t>(threads)), b(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    a[static_cast<size_t>(i)].assign(per, static_cast<uint8_t>(i));
    b[static_cast<size_t>(i)].assign(per, 0);
  }
  double best = 1e9;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = Clock::now();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i]() {
        std::memcpy(b[static_cast<size_t>(i)].data(), a[static_cast<size_t>(i)].data(), per);
      });
    }
    for (auto& t : pool) t.join();
    best = std::min(best, secondsSince(t0));
  }
  return best;
}

// FNV-1a over the rows of a plane, folded into `h`.
uint64_t hashPlane(const cv::Mat& m, uint64_t h) {
  const size_t bytes = static_cast<size_t>(m.cols) * m.elemSize();
  for (int r = 0; r < m.rows; ++r) {
    const uint8_t* p = m.ptr<uint8_t>(r);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  return h;
}

constexpr uint64_t kHashStart = 14695981039346656037ull;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string footage;
  std::string dumpDir;
  int frameCount = 120, rounds = 3;
  bool only9 = false;  // code 9 alone (for profiling)
  bool hashOnly = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--footage") footage = argv[i + 1];
    if (std::string(argv[i]) == "--frames") frameCount = std::max(100, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--only9") only9 = std::atoi(argv[i + 1]) != 0;
    if (std::string(argv[i]) == "--dump") dumpDir = argv[i + 1];
    if (std::string(argv[i]) == "--hash") hashOnly = std::atoi(argv[i + 1]) != 0;
  }
  if (footage.empty()) {
    footage = "/tmp/kor_blend_bench_" + std::to_string(getpid()) + ".korv";
    const std::string cmd = std::string(KORV_GENERATE) + " --out " + footage +
                            " --seed 2 --height 1920 --frames 30 --no-audio > /dev/null";
    std::printf("making %s ...\n", footage.c_str());
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "korv_generate failed\n");
      return 1;
    }
  }
  korv::Truth truth;
  std::string error;
  if (!korv::LoadTruth(footage + ".truth.json", &truth, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int W = truth.width, H = truth.height;  // the panorama has the frame's size
  const std::vector<Frame> frames = decode(footage, W, H, 30);
  if (frames.empty()) {
    std::fprintf(stderr, "cannot decode %s (is ffmpeg installed?)\n", footage.c_str());
    return 1;
  }
  std::printf("machine: %u threads (nproc), %s, load %s\n", std::thread::hardware_concurrency(), cpuModel().c_str(),
              zuv_bench::LoadAverage().c_str());
  std::printf("footage: %s, %d x %d, %zu frames decoded; panorama %d x %d\n", footage.c_str(), W, H, frames.size(),
              W, H);

  // Code 9, the main figure.
  kor::TemplateBlenderYUV420P yuv;
  yuv.setBlenderType(9);
  yuv.setOutputSize(W, H);
  auto t0 = Clock::now();
  if (!yuv.init(truth.offset)) return 1;
  const double initMs = secondsSince(t0) * 1000.0;
  std::vector<cv::Mat> out = {cv::Mat(H, W, CV_8UC1), cv::Mat(H / 2, W / 2, CV_8UC1), cv::Mat(H / 2, W / 2, CV_8UC1)};
  t0 = Clock::now();
  yuv.blendImage(std::vector<cv::Mat>{frames[0].y, frames[0].u, frames[0].v}, out);
  const double firstMs = secondsSince(t0) * 1000.0;
  cv::Mat firstPano = out[0].clone();
  std::printf("code 9 (YUV 4:2:0): init %.0f ms, first frame (builds the gather tables) %.0f ms\n", initMs, firstMs);
  if (!dumpDir.empty()) {
    cv::imwrite(dumpDir + "/code9_y.png", out[0]);
    cv::imwrite(dumpDir + "/code9_u.png", out[1]);
    cv::imwrite(dumpDir + "/code9_v.png", out[2]);
  }
  if (hashOnly) {
    uint64_t h9 = kHashStart, h4 = kHashStart, h0 = kHashStart;
    for (const Frame& f : frames) {
      yuv.blendImage(std::vector<cv::Mat>{f.y, f.u, f.v}, out);
      for (const cv::Mat& m : out) h9 = hashPlane(m, h9);
    }
    kor::TemplateBlenderNV12 nv12;
    nv12.setBlenderType(4);
    nv12.setOutputSize(W, H);
    nv12.init(truth.offset);
    std::vector<cv::Mat> o4 = {cv::Mat(H, W, CV_8UC1), cv::Mat(H / 2, W / 2, CV_8UC2)};
    for (const Frame& f : frames) {
      cv::Mat uv;
      cv::merge(std::vector<cv::Mat>{f.u, f.v}, uv);
      nv12.blendImage(std::vector<cv::Mat>{f.y, uv}, o4);
      for (const cv::Mat& m : o4) h4 = hashPlane(m, h4);
    }
    kor::TemplateBlenderBGR bgr;
    bgr.setBlenderType(0);
    bgr.setOutputSize(W, H);
    bgr.init(truth.offset);
    cv::Mat o0(H, W, CV_8UC3);
    for (size_t k = 0; k < std::min<size_t>(frames.size(), 8); ++k) {
      cv::Mat b;
      cv::cvtColor(frames[k].i420, b, cv::COLOR_YUV2BGR_I420);
      bgr.blendImage(b, o0);
      h0 = hashPlane(o0, h0);
    }
    std::printf("hash code 9 %016llx (%zu frames), code 4 %016llx (%zu frames), code 0 %016llx (%zu frames)\n",
                static_cast<unsigned long long>(h9), frames.size(), static_cast<unsigned long long>(h4),
                frames.size(), static_cast<unsigned long long>(h0), std::min<size_t>(frames.size(), 8));
    return 0;
  }
  auto runCode9 = [&]() {
    return measure(10, frameCount, [&](int i) {
      const Frame& f = frames[static_cast<size_t>(i) % frames.size()];
      yuv.blendImage(std::vector<cv::Mat>{f.y, f.u, f.v}, out);
    });
  };
  if (only9) {
    const Timing t9 = runCode9();
    std::printf("code 9 (YUV 4:2:0): %.1f fps, %.2f ms CPU per frame (%d frames), load %s\n", t9.fps,
                t9.cpuMsPerFrame, frameCount, zuv_bench::LoadAverage().c_str());
    return 0;
  }

  // Code 9 and v360 on 8 graph threads, turn about.
  std::vector<double> fps9, cpu9, fpsV, cpuV;
  cv::Mat v360Luma;
  for (int k = 0; k < rounds; ++k) {
    const std::string load = zuv_bench::LoadAverage();
    const Timing t9 = runCode9();
    const Timing v8 = runV360(frames, W, H, 8, frameCount / 2, v360Luma.empty() ? &v360Luma : nullptr);
    std::printf("round %d (load %s): code 9 %.1f fps, %.2f ms CPU per frame; v360 (8 threads) %.1f fps, %.2f ms CPU "
                "per frame\n",
                k + 1, load.c_str(), t9.fps, t9.cpuMsPerFrame, v8.fps, v8.cpuMsPerFrame);
    fps9.push_back(t9.fps);
    cpu9.push_back(t9.cpuMsPerFrame);
    fpsV.push_back(v8.fps);
    cpuV.push_back(v8.cpuMsPerFrame);
  }
  const Timing t9{median(fps9), median(cpu9)}, v8{median(fpsV), median(cpuV)};
  std::printf("code 9 (YUV 4:2:0), median of %d: %.1f fps, %.2f ms CPU per frame (%d frames)\n", rounds, t9.fps,
              t9.cpuMsPerFrame, frameCount);
  std::printf("v360, 8 graph threads, median of %d: %.1f fps, %.2f ms CPU per frame\n", rounds, v8.fps,
              v8.cpuMsPerFrame);
  if (v8.fps > 0) {
    std::printf("code 9 / v360 (8 threads): %.2fx the fps, %.2fx the CPU per frame\n", t9.fps / v8.fps,
                t9.cpuMsPerFrame / v8.cpuMsPerFrame);
  }

  // Codes 4 and 0 and v360 on its default threads, for information.
  {
    kor::TemplateBlenderNV12 nv12;
    nv12.setBlenderType(4);
    nv12.setOutputSize(W, H);
    nv12.init(truth.offset);
    std::vector<cv::Mat> uvs;
    for (const Frame& f : frames) {
      cv::Mat uv;
      cv::merge(std::vector<cv::Mat>{f.u, f.v}, uv);
      uvs.push_back(uv);
    }
    std::vector<cv::Mat> o = {cv::Mat(H, W, CV_8UC1), cv::Mat(H / 2, W / 2, CV_8UC2)};
    const Timing t4 = measure(5, 30, [&](int i) {
      const size_t k = static_cast<size_t>(i) % frames.size();
      nv12.blendImage(std::vector<cv::Mat>{frames[k].y, uvs[k]}, o);
    });
    std::printf("code 4 (NV12): %.1f fps, %.2f ms CPU per frame\n", t4.fps, t4.cpuMsPerFrame);
    if (!dumpDir.empty()) {
      nv12.blendImage(std::vector<cv::Mat>{frames[0].y, uvs[0]}, o);
      cv::imwrite(dumpDir + "/code4_y.png", o[0]);
      cv::Mat uv[2];
      cv::split(o[1], uv);
      cv::imwrite(dumpDir + "/code4_u.png", uv[0]);
      cv::imwrite(dumpDir + "/code4_v.png", uv[1]);
    }
  }
  {
    kor::TemplateBlenderBGR bgr;
    bgr.setBlenderType(0);
    bgr.setOutputSize(W, H);
    bgr.init(truth.offset);
    std::vector<cv::Mat> bgrs;
    for (size_t k = 0; k < std::min<size_t>(frames.size(), 8); ++k) {
      cv::Mat b;
      cv::cvtColor(frames[k].i420, b, cv::COLOR_YUV2BGR_I420);
      bgrs.push_back(b);
    }
    cv::Mat o(H, W, CV_8UC3);
    const Timing t0b = measure(3, 15, [&](int i) { bgr.blendImage(bgrs[static_cast<size_t>(i) % bgrs.size()], o); });
    std::printf("code 0 (BGR): %.1f fps, %.2f ms CPU per frame\n", t0b.fps, t0b.cpuMsPerFrame);
    if (!dumpDir.empty()) {
      bgr.blendImage(bgrs[0], o);
      cv::imwrite(dumpDir + "/code0_bgr.png", o);
    }
  }
  const Timing vd = runV360(frames, W, H, 0, frameCount / 2, nullptr);
  std::printf("v360, default threads: %.1f fps, %.2f ms CPU per frame\n", vd.fps, vd.cpuMsPerFrame);

  // Memory-bandwidth bound: a copy of the bytes one stitched frame touches.
  const size_t io = static_cast<size_t>(W) * H * 3 / 2 * 2;  // input and output planes
  const size_t bytes = yuv.gatherTableBytes() + io;
  const double copy = copySeconds(bytes, 8);
  std::printf("bandwidth bound: %.1f MB per frame (tables %.1f MB), copied on 8 threads in %.2f ms = %.1f fps; "
              "the stitch reaches %.0f %% of it\n",
              bytes / 1e6, yuv.gatherTableBytes() / 1e6, copy * 1000.0, 1.0 / copy, 100.0 * t9.fps * copy);

  // Luma PSNR of frame 0 against the truth, more than 10 degrees from the seam.
  const cv::Mat scene = cv::imread(truth.scene_path);
  if (!scene.empty()) {
    const cv::Mat dirs = yuv.getSphereMap();
    const double ours = psnr(firstPano, lumaOf(korv::ExpectedAtDirections(truth, scene, 0, dirs, false)),
                             awayFromSeam(dirs));
    double theirs = 0;
    if (!v360Luma.empty()) {
      const cv::Mat centres = gridDirections(W, H, true);
      theirs = bestShiftedPsnr(v360Luma, lumaOf(korv::ExpectedAtDirections(truth, scene, 0, centres, false)),
                               awayFromSeam(centres));
    }
    std::printf("luma PSNR of frame 0 away from the seam: code 9 %.2f dB, v360 (fov 190) %.2f dB\n", ours, theirs);
  }
  std::printf("load at the end %s\n", zuv_bench::LoadAverage().c_str());
  return 0;
}
