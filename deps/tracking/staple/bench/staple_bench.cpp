// staple_bench: the Staple tracker's time per frame and centre error on a
// generated panorama clip, beside OpenCV contrib's CSRT tracker on the same
// clip, and the time of one 31-channel FHOG map of a 178 x 127 patch. One
// thread throughout.
//
//   build/deps/tracking/staple/staple_bench [CLIP.mp4]   (truth in CLIP.mp4.truth.json)
//
// A clip from the generator, for instance a red 8-degree cap on the horizon:
//   korv_generate --kind equirect-video --backdrop grey --height 320 --frames 60 --no-audio \
//                 --object red,90,0,8,20,0 --out CLIP.mp4

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/tracking.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "generator/objects.h"
#include "staple/fhog.h"
#include "staple/staple_tracker.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Run {
  std::vector<double> times;
  double worstError = 0, sumError = 0;
  int frames = 0;
  std::string statuses;  // "frame:result" of every frame not tracking
};

void report(const char* name, const Run& run) {
  std::printf("%-8s median %.3f ms/frame  centre error mean %.2f px, worst %.2f px over %d frames%s%s\n", name,
              median(run.times), run.frames ? run.sumError / run.frames : 0.0, run.worstError, run.frames,
              run.statuses.empty() ? "" : "  not tracking:", run.statuses.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  {
    cv::Mat patch(127, 178, CV_8UC3), map;
    cv::randu(patch, 0, 256);
    std::vector<double> times;
    // Warm: the first maps also pay for the allocator's first pages.
    for (int i = 0; i < 20; ++i) bva::fhogMap31(map, patch, 4, 9, 0.2f);
    for (int i = 0; i < 500; ++i) {
      const auto a = Clock::now();
      bva::fhogMap31(map, patch, 4, 9, 0.2f);
      times.push_back(milliseconds(a, Clock::now()));
    }
    std::printf("fhogMap31 178 x 127: median %.3f ms\n", median(times));
  }
  if (argc < 2) return 0;
  std::vector<korv::CapTruth> caps;
  std::string error;
  if (!korv::LoadCapTruth(std::string(argv[1]) + ".truth.json", &caps, &error) || caps.empty()) {
    std::fprintf(stderr, "no truth: %s\n", error.c_str());
    return 1;
  }
  std::vector<cv::Mat> frames;
  {
    cv::VideoCapture video(argv[1]);
    cv::Mat frame;
    while (video.read(frame)) frames.push_back(frame.clone());
  }
  if (frames.empty()) return 1;
  const double radius = caps[0].radius_deg * frames[0].cols / 360.0;
  const auto& t0 = caps[0].frames.at(0);
  const cv::Rect2d first(t0.column - radius, t0.row - radius, 2 * radius, 2 * radius);

  auto score = [&](Run& run, size_t i, const cv::Rect2d& box) {
    const auto& t = caps[0].frames.at(i);
    const double e = std::hypot(box.x + box.width / 2 - t.column, box.y + box.height / 2 - t.row);
    run.worstError = std::max(run.worstError, e);
    run.sumError += e;
    ++run.frames;
  };

  Run staple;
  // The statuses are listed below instead of one log line each.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  bva::StapleTracker tracker;
  tracker.init(frames[0], first);
  cv::Rect2d box = first;
  for (size_t i = 1; i < frames.size() && i < caps[0].frames.size(); ++i) {
    const auto a = Clock::now();
    const int result = tracker.track(frames[i], box);
    staple.times.push_back(milliseconds(a, Clock::now()));
    if (result != bva::kStapleTracking) staple.statuses += " " + std::to_string(i) + ":" + std::to_string(result);
    score(staple, i, box);
  }

  Run csrt;
  cv::Ptr<cv::TrackerCSRT> peer = cv::TrackerCSRT::create();
  cv::Rect peerBox(cvRound(first.x), cvRound(first.y), cvRound(first.width), cvRound(first.height));
  peer->init(frames[0], peerBox);
  for (size_t i = 1; i < frames.size() && i < caps[0].frames.size(); ++i) {
    const auto a = Clock::now();
    peer->update(frames[i], peerBox);
    csrt.times.push_back(milliseconds(a, Clock::now()));
    score(csrt, i, peerBox);
  }
  report("Staple", staple);
  report("CSRT", csrt);
  return 0;
}
