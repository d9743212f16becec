// Times the calibration on generator frames: the image-circle detector and a
// mode-0 run on three 3840 x 1920 frames, and chooseOffset with two
// candidates on three frames. Built, not run by ctest.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinder.h"
#include "ZidaDuzuvuvaViv/Stitcher/AutoCalibrator.h"
#include "ZidaDuzuvuvaViv/Stitcher/OffsetSelection.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

// Uses the steady clock, so changes to the system time cannot distort a measurement.
double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Renders the same scene at three camera orientations: unturned, a quarter turn about z and a
// quarter turn about x.
std::vector<cv::Mat> frames(const korv::LensRig& rig, const cv::Mat& scene) {
  const korv::FisheyeRenderer renderer(rig);
  const cv::Matx33d turns[3] = {cv::Matx33d::eye(), cv::Matx33d(0, -1, 0, 1, 0, 0, 0, 0, 1),
                                cv::Matx33d(1, 0, 0, 0, 0, -1, 0, 1, 0)};
  std::vector<cv::Mat> out;
  for (const cv::Matx33d& t : turns) out.push_back(renderer.Render(scene, t));
  return out;
}

}  // namespace

// Scenes and frames are rendered before the clock starts, so only the calibration and selection
// calls are timed.
int main() {
  const int height = 1920;
  korv::LensRig rig = korv::MakeRig(height, 13, 3, 17);
  for (korv::Lens& lens : rig.lenses) lens.radius = 0.97f * height / 2;
  rig.lenses[1].rot_x += 0.6f;
  const cv::Mat scene = korv::MakeScene(4096, 2048, 5);
  const std::vector<cv::Mat> big = frames(rig, scene);
  for (int run = 0; run < 2; ++run) {
    std::ostringstream sink;
    // The calibration prints its own progress lines to std::cout, so they are diverted into a
    // buffer. The old buffer must be put back before sink goes out of scope, or std::cout would
    // keep a dangling pointer.
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    const auto start = std::chrono::steady_clock::now();
    kor::CircleFinder finder;
    finder.init(big[0].cols, big[0].rows, 13, 3);
    // One region for each half of the side-by-side frame. Detection uses the first frame only,
    // while the calibration run gets all three.
    finder.addRoi(0, 0, 0.5f, 1);
    finder.addRoi(0.5f, 0, 0.5f, 1);
    finder.find(big[0]);
    std::vector<float> x, y, r;
    finder.getResult(x, y, r);
    kor::AutoCalibrator calibrator;
    calibrator.setInitialOffset(x, y, r, big[0].cols, big[0].rows, 13, 3);
    calibrator.run(big);
    std::string text;
    const int status = calibrator.getOffset(text);
    const double s = seconds(start);
    std::cout.rdbuf(old);
    std::printf("detector + mode-0 run, three 3840 x 1920 frames: %.3f s (status %d)\n", s, status);
  }
  korv::LensRig small = korv::MakeRig(960, 13, 3, 17);
  for (korv::Lens& lens : small.lenses) lens.radius = 0.97f * 480;
  // Differs from the rendering rig only by 1.5 degrees in lens 1's rot_z, so small is the right
  // answer.
  korv::LensRig turned = small;
  turned.lenses[1].rot_z += 1.5f;
  const std::vector<cv::Mat> sample = frames(small, scene);
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    // The wrong candidate comes first: a tie goes to the lower index and would therefore show up
    // as "other".
    const std::string winner = kor::chooseOffset({turned.OffsetText(), small.OffsetText()}, sample);
    std::printf("chooseOffset, two candidates, three 1920 x 960 frames: %.3f s (%s)\n", seconds(start),
                winner == small.OffsetText() ? "truth" : "other");
  }
  return 0;
}
