#pragma once

// Helpers shared by the image-processing benchmark programs: the median
// time of a few runs and the machine they ran on.
//
//   const double ms = zuv_bench::MedianMilliseconds([&] { in.copyTo(work); }, [&] { Run(work); }, 5);
//   std::printf("cpu %s, load %s\n", zuv_bench::CpuModel().c_str(), zuv_bench::LoadAverage().c_str());
//   const zuv_bench::Turns t = zuv_bench::TurnAbout(oursSetup, ours, peerSetup, peer, 3);  // medians

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zuv_bench {

// The median of `runs` timings of `run`, each after an untimed `setup`.
inline double MedianMilliseconds(const std::function<void()>& setup, const std::function<void()>& run, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    setup();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// `rounds` rounds of `ours` then `peer`, each after its untimed setup, so a
// change of the machine's load falls on both; the median of each, and the
// one-minute load at the start of every round.
struct Turns {
  double ours = 0, peer = 0;
  std::vector<std::string> loads;
};
inline Turns TurnAbout(const std::function<void()>& oursSetup, const std::function<void()>& ours,
                       const std::function<void()>& peerSetup, const std::function<void()>& peer, int rounds);

// CPU seconds (user and system) used so far by this process and, with
// `children`, by its waited-for child processes.
inline double CpuSeconds(bool children = false) {
  auto seconds = [](int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  };
  return seconds(RUSAGE_SELF) + (children ? seconds(RUSAGE_CHILDREN) : 0.0);
}

// FNV-1a hash of an image's bytes, row by row (to compare two builds' results).
inline uint64_t Fnv1a(const cv::Mat& m) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < m.rows; ++y) {
    const uint8_t* p = m.ptr<uint8_t>(y);
    for (size_t i = 0; i < m.cols * m.elemSize(); ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  return h;
}

// The processor's model name from /proc/cpuinfo, "unknown" without one.
inline std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

// The one-minute load average from /proc/loadavg.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string load;
  in >> load;
  return load;
}

inline Turns TurnAbout(const std::function<void()>& oursSetup, const std::function<void()>& ours,
                       const std::function<void()>& peerSetup, const std::function<void()>& peer, int rounds) {
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> a, b;
  Turns t;
  for (int i = 0; i < rounds; ++i) {
    t.loads.push_back(LoadAverage());
    a.push_back(MedianMilliseconds(oursSetup, ours, 1));
    b.push_back(MedianMilliseconds(peerSetup, peer, 1));
  }
  t.ours = median(a);
  t.peer = median(b);
  return t;
}

}  // namespace zuv_bench
