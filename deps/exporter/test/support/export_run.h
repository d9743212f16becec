#pragma once

// For the export tests: one export run to its end state, and what the ffmpeg
// programs read back from the file.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include "exporter/exporter.h"
#include "generator/scene.h"
#include "kor_test/shell.h"

namespace kor_export_test {

// The first end state an export reported.
struct ExportEnd {
  kor::Exporter::State state = kor::Exporter::kStateError;
  int code = -1;
  std::shared_ptr<kor::Error> error;
  int stateCalls = 0;  // end states reported, counted after the release
};

// Starts `exporter` (its other callbacks set), runs `afterStart` on this
// thread, waits for the first end state however long the export takes (a
// loaded machine makes it slow, not wrong; the test's own time-out catches
// one that never ends), then runs `beforeRelease` and releases the exporter.
inline ExportEnd RunToEnd(kor::Exporter& exporter, const std::function<void()>& afterStart = nullptr,
                          const std::function<void()>& beforeRelease = nullptr) {
  auto stateCalls = std::make_shared<std::atomic<int>>(0);
  auto first = std::make_shared<std::promise<ExportEnd>>();
  exporter.SetStateCallback([stateCalls, first](kor::Exporter::State s, int code, const std::shared_ptr<kor::Error>& e) {
    if (++*stateCalls == 1) {
      ExportEnd end;
      end.state = s;
      end.code = code;
      end.error = e;
      first->set_value(end);
    }
  });
  exporter.Start();
  if (afterStart) afterStart();
  ExportEnd end = first->get_future().get();
  if (beforeRelease) beforeRelease();
  exporter.Release();
  end.stateCalls = stateCalls->load();
  return end;
}

// Runs the test `name` of this program again in a child whose `dirVariable`
// names `dir` made a full disk of `mib` MiB: a tmpfs in a user namespace
// (with `tmpfsVariables`, "NAME=value " words, also set), else a file-size
// limit. The child's test must pass.
inline void RunOnFullDisk(const std::string& name, const std::string& dir, int mib, const std::string& dirVariable,
                          const std::string& tmpfsVariables = "") {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  const std::string child = std::string(self) + " --gtest_filter=" + name;
  const std::string setDir = dirVariable + "='" + dir + "' exec " + child;
  int status = -1;
  kor_test::Shell("unshare -rm true 2>&1", &status);
  std::string command;
  if (status == 0) {
    command = "unshare -rm sh -c \"mount -t tmpfs -o size=" + std::to_string(mib) + "m tmpfs '" + dir + "' && " +
              tmpfsVariables + setDir + "\" 2>&1";
  } else {
    command = "sh -c \"trap '' XFSZ; ulimit -f " + std::to_string(mib * 1024) + "; " + setDir + "\" 2>&1";
  }
  const std::string out = kor_test::Shell(command, &status);
  const std::string tail = out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
  EXPECT_EQ(0, status) << tail;
  EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << tail;
}

inline std::string Probe(const std::string& args, const std::string& path) {
  return kor_test::Shell("ffprobe -v error " + args + " '" + path + "' 2>&1");
}

// The sorted names in `dir`; none when it is not a folder.
inline std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The frame codes of every video frame the ffmpeg program decodes from a
// width x height file, read at a quarter of the size.
inline std::vector<int> DecodedCodes(const std::string& path, int width, int height) {
  const int w = width / 4, h = height / 4;
  const std::string raw = kor_test::ScratchPath(path, ".gray");
  int status = -1;
  kor_test::Shell("ffmpeg -v error -y -i '" + path + "' -map 0:v -fps_mode passthrough -vf scale=" + std::to_string(w) +
                      ":" + std::to_string(h) + ":flags=area -f rawvideo -pix_fmt gray '" + raw + "' 2>&1",
                  &status);
  std::vector<int> codes;
  if (status != 0) return codes;
  std::ifstream in(raw, std::ios::binary);
  cv::Mat gray(h, w, CV_8UC1);
  while (in.read(reinterpret_cast<char*>(gray.data), static_cast<std::streamsize>(gray.total()))) {
    codes.push_back(korv::ReadFrameCode(gray, korv::FrameCodeCell(h)));
  }
  std::filesystem::remove(raw);
  return codes;
}

// Every frame of the file's video stream as a width x height BGR picture
// (the ffmpeg program's decoding).
inline std::vector<cv::Mat> DecodedFrames(const std::string& path, int width, int height) {
  const std::string raw = kor_test::ScratchPath(path, ".bgr");
  int status = -1;
  kor_test::Shell("ffmpeg -v error -y -i '" + path + "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt bgr24 '" +
                      raw + "' 2>&1",
                  &status);
  std::vector<cv::Mat> frames;
  if (status != 0) return frames;
  std::ifstream in(raw, std::ios::binary);
  for (;;) {
    cv::Mat frame(height, width, CV_8UC3);
    if (!in.read(reinterpret_cast<char*>(frame.data), static_cast<std::streamsize>(frame.total() * 3))) break;
    frames.push_back(frame);
  }
  std::filesystem::remove(raw);
  return frames;
}

}  // namespace kor_export_test
