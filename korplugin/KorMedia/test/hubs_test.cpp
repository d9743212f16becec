// Rendering hubs in one host process: the window pool's limit of fifteen
// rendering hubs, a window given back when a hub goes, and load / render /
// unload cycles that leave no thread, descriptor or X window behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_loader.h"
#include "process_windows.h"
#include "source_hub.h"

namespace {

using kormedia_test::Entries;
using kormedia_test::Plug;

std::string Fixture() {
  const char* path = std::getenv("KORMEDIA_FIXTURE_SMALL");
  EXPECT_NE(nullptr, path);
  return path ? path : "";
}

std::string LogPath() { return std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/korvani/korplugin.log"; }

std::string ReadFrom(const std::string& path, std::streamoff from) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(from);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::streamoff SizeOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

// One YUV 4:2:0 frame in the host's memory.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
  Picture(int w, int h) : width(w), height(h), y(size_t(w) * h), u(y.size() / 4), v(y.size() / 4) {}
  int Request(SourceHub* hub, int64_t ms, const std::string& path) {
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    int32_t strides[3] = {width, width / 2, width / 2};
    return hub->getVideoFrameYUV(ms, planes, strides, path);
  }
  bool operator==(const Picture& o) const { return y == o.y && u == o.u && v == o.v; }
  // Not one flat grey: something was drawn.
  bool Drawn() const {
    int lo = 255, hi = 0;
    for (uint8_t p : y) lo = std::min<int>(lo, p), hi = std::max<int>(hi, p);
    return hi - lo > 64;
  }
};

// Fifteen hubs render; the sixteenth finds the pool empty, says so and
// answers -1 while the process goes on; once one hub is deleted its window
// serves the sixteenth.
TEST(KorMediaHubs, FifteenRenderAndTheSixteenthOnceAWindowIsBack) {
  const std::string file = Fixture();
  const std::streamoff logStart = SizeOf(LogPath());
  Plug plug;
  ASSERT_TRUE(plug.Load()) << dlerror();
  std::vector<SourceHub*> hubs;
  std::vector<Picture> pictures;
  for (int i = 0; i < 16; ++i) {
    hubs.push_back(plug.allocate());
    hubs.back()->initialize();
    ASSERT_TRUE(hubs.back()->prepare(file));
    pictures.emplace_back(hubs.back()->width(file), hubs.back()->height(file));
    ASSERT_GT(pictures.back().width, 0);
    EXPECT_EQ(i < 15 ? 0 : -1, pictures.back().Request(hubs.back(), 100, file)) << "hub " << i;
  }
  for (int i = 0; i < 15; ++i) {
    EXPECT_TRUE(pictures[i].Drawn()) << "hub " << i;
    EXPECT_TRUE(pictures[i] == pictures[0]) << "hub " << i;
  }
  EXPECT_NE(std::string::npos,
            ReadFrom(LogPath(), logStart).find("offscreen window is not sufficient, pool size: 15"));

  plug.release(hubs[0]);
  hubs[0] = nullptr;
  Picture late(pictures[15].width, pictures[15].height);
  EXPECT_EQ(0, late.Request(hubs[15], 100, file));
  EXPECT_TRUE(late == pictures[1]);
  for (SourceHub* hub : hubs) plug.release(hub);
  plug.Unload();
}

// A host that loads, renders and unloads again and again: after the first
// cycle's set-up (the window pool) nothing grows, and the hundredth frame
// is the first one.
TEST(KorMediaHubs, LoadRenderUnloadCyclesStaySteady) {
  const std::string file = Fixture();
  kormedia_test::ProcessWindows windows;
  ASSERT_TRUE(windows.ok()) << "no X display";
  size_t threads = 0, fds = 0;
  int pooled = 0;
  std::vector<Picture> kept;
  constexpr int kCycles = 100;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    Plug plug;
    ASSERT_TRUE(plug.Load()) << dlerror();
    SourceHub* hub = plug.allocate();
    hub->initialize();
    ASSERT_TRUE(hub->prepare(file));
    Picture picture(hub->width(file), hub->height(file));
    ASSERT_EQ(0, picture.Request(hub, 100, file)) << "cycle " << cycle;
    hub->finalize();
    plug.release(hub);
    plug.Unload();
    if (cycle == 0 || cycle == kCycles - 1) kept.push_back(picture);
    if (cycle == 0) {
      threads = Entries("/proc/self/task");
      fds = Entries("/proc/self/fd");
      pooled = windows.Count();
      EXPECT_EQ(15, pooled);  // the pool's windows, made once
    }
  }
  EXPECT_EQ(threads, Entries("/proc/self/task"));
  EXPECT_EQ(fds, Entries("/proc/self/fd"));
  EXPECT_EQ(pooled, windows.Count());
  ASSERT_EQ(2u, kept.size());
  EXPECT_TRUE(kept[0].Drawn());
  EXPECT_TRUE(kept[1] == kept[0]);
}

}  // namespace
