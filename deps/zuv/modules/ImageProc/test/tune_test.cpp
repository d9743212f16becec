// The dehaze tuning window under the test X server: it opens on a generated
// picture, shows its maps, and returns when q is typed into it (xdotool).
// A screenshot of the screen is kept in build/screenshots/hdr/.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "ImageProc/Dehaze.h"
#include "test_util.h"

namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// The root window as a BGR picture.
cv::Mat screenshot() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  const Window root = DefaultRootWindow(display);
  XWindowAttributes a;
  XGetWindowAttributes(display, root, &a);
  XImage* image = XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  cv::Mat out;
  if (image) {
    out.create(a.height, a.width, CV_8UC3);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        out.at<cv::Vec3b>(y, x) = cv::Vec3b(p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff);
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return out;
}

}  // namespace

TEST(DehazeTune, ShowsTheMapsAndClosesOnQ) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  ASSERT_FALSE(run("command -v xdotool").empty()) << "xdotool is needed (scripts/setup installs it)";
  const cv::Mat src = imageproc_test::picture(120);
  const std::string name = "dehaze tuning";
  std::atomic<bool> sent{false};
  cv::Mat shot;
  std::thread typist([&] {
    // Wait for both windows, let a few frames draw, then type q.
    for (int i = 0; i < 600 && !sent; ++i) {
      const std::string id = run("xdotool search --name '^" + name + "$' 2>/dev/null | head -1");
      const std::string other = run("xdotool search --name '^dehaze$' 2>/dev/null | head -1");
      if (!id.empty() && !other.empty()) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        shot = screenshot();
        const std::string w = id.substr(0, id.find('\n'));
        run("xdotool windowfocus " + w + " 2>/dev/null; xdotool key --window " + w + " q 2>/dev/null; xdotool key q");
        sent = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The window may take several tries while it maps.
    for (int i = 0; i < 50 && sent; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      run("xdotool search --name '^" + name + "$' windowfocus key q 2>/dev/null");
    }
  });
  zuv::imageProc::Dehaze d;
  d.tune(src, name);
  sent = false;
  typist.join();
  EXPECT_EQ(d.width, src.cols) << "the maps of the last run stay in the object";
  EXPECT_EQ(d.transmission.size(), src.size());
  ASSERT_FALSE(shot.empty());
  std::filesystem::create_directories("screenshots/hdr");
  cv::imwrite("screenshots/hdr/dehaze_tune.png", shot);
  // The screen is not black: the windows drew the pictures.
  EXPECT_GT(cv::mean(shot)[0] + cv::mean(shot)[1] + cv::mean(shot)[2], 10);
}
