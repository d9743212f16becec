#pragma once

// Finds the image circle of each lens of a fisheye camera: one circle
// (centre x, centre y, radius, in pixels of the frames given to `find`) per
// region of interest. Frames are queued and searched by two worker threads;
// `getResult` waits for them and votes over every searched frame.
//
//   kor::CircleFinder finder;
//   finder.init(width, height, lensType, version);
//   finder.addRoi(0, 0, 0.5f, 1);      // left half
//   finder.addRoi(0.5f, 0, 0.5f, 1);   // right half
//   finder.find(frame);
//   finder.getResult(xs, ys, radii);   // radius 0: nothing found there
//
// Add every region before the first frame or path is queued.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace kor {

class CircleFinderImpl;

class CircleFinder {
 public:
  CircleFinder();
  // Finishes the queued work, then stops the workers.
  ~CircleFinder();
  CircleFinder(const CircleFinder&) = delete;
  CircleFinder& operator=(const CircleFinder&) = delete;

  // 1: frames are padded with black above them before the search (for
  // circles cut by the frame's top edge).
  void setMode(int mode);
  // Radius band from the whole frame's size and the lens type (low 8 bits).
  void init(int width, int height, int lensType, int version);
  void setRadiusRange(float minimum, float maximum);
  // Strict: a circle needs more than 1.2 inliers per pixel of radius, else 0.5.
  void setStrictCircle(bool strict);
  // Region as fractions of the frame's width (x, width) and height (y, height).
  void addRoi(float x, float y, float width, float height);

  // Queues a grey copy of a 1-, 3- (BGR) or 4-channel (BGRA) 8-bit image;
  // other images are ignored.
  void find(const cv::Mat& image);
  // Pixel format 1 grey, 2 RGB, 3 BGR, 4 RGBA, 5 BGRA; others are ignored.
  void find(const uint8_t* buffer, int width, int height, int pixelFormat);
  // Queues an image file, read as grey by a worker.
  void addImagePath(const std::string& path);

  // Blocks until the queued work is done (at least 500 ms), then writes one
  // value per region and forgets the frames searched so far. 0, or -1 after
  // an unexpected failure.
  int getResult(std::vector<float>& centersX, std::vector<float>& centersY, std::vector<float>& radii);

  // Seeds the circle search's random generator with `seed` instead of the
  // time; for reproducible runs.
  void setRandomSeed(uint64_t seed);

 private:
  std::unique_ptr<CircleFinderImpl> impl_;
};

}  // namespace kor
