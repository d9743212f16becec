#pragma once

// Helpers shared by the image-processing benchmark programs: the median
// time of a few runs and the machine they ran on.
//
//   const double ms = zuv_bench::MedianMilliseconds([&] { in.copyTo(work); }, [&] { Run(work); }, 5);
//   std::printf("cpu %s, load %s\n", zuv_bench::CpuModel().c_str(), zuv_bench::LoadAverage().c_str());

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

}  // namespace zuv_bench
