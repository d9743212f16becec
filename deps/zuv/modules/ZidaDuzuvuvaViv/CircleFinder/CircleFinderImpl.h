#pragma once

// The image-circle detector behind kor::CircleFinder: settings, work queues,
// regions and per-region histories, the worker threads, and the search of
// one region of one grey frame. The steps of the search are public so they
// can be tested alone.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

namespace kor {

struct CircleResult {
  float x = 0.0f;
  float y = 0.0f;
  float radius = 0.0f;
};

// Where a lens type's border is looked for in a region: the ring of squared
// distances inner * G^2 ... outer * G^2 around the region centre (G the larger
// or smaller half-side), and the factors applied to the detector's radius band.
struct RingBand {
  bool largerSide = true;
  float inner = 0.85f;
  float outer = 1.7f;
  double minFactor = 1.0;
  double maxFactor = 1.0;
};

// Which brightness test an edge pixel must pass.
enum class EdgeTest { kNeighbour, kLongRun, kWideRun };

class CircleFinderImpl {
 public:
  CircleFinderImpl();
  ~CircleFinderImpl();

  void setMode(int mode) { mode_ = mode; }
  void init(int width, int height, int lensType, int version);
  void setRadiusRange(float minimum, float maximum);
  void setStrictCircle(bool strict) { strictCircle_ = strict; }
  void addRoi(float x, float y, float width, float height);
  void find(const cv::Mat& image);
  void find(const uint8_t* buffer, int width, int height, int pixelFormat);
  void addImagePath(const std::string& path);
  int getResult(std::vector<float>& centersX, std::vector<float>& centersY, std::vector<float>& radii);
  void setRandomSeed(uint64_t seed);

  float minRadius() const { return minRadius_; }
  float maxRadius() const { return maxRadius_; }

  // Searches region `region` of a grey frame; `result` is written in frame
  // pixels, radius 0 when nothing was found.
  void find(const cv::Mat& frame, CircleResult& result, int region);
  // Random three-point search over edge points of a Cs x Rs working image;
  // radius 0 (and centre 0) when no circle is accepted.
  void findCenter(const std::vector<cv::Point2f>& points, int cols, int rows, float minRadius, float maxRadius,
                  float& centerX, float& centerY, float& radius) const;

  // The most frequent exact non-zero value of a history, else its middle.
  static float findBestValue(std::vector<float> history);
  static RingBand ringBandFor(int lensType, bool wider, float regionX);
  static EdgeTest edgeTestFor(int lensType);
  // Shifts the smallest value to 0 and scales (largest - smallest) to 300.
  static void stretchContrast(cv::Mat& image);
  // Otsu threshold of the pixels of `image` where `mask` is set.
  static int otsuThreshold(const cv::Mat& image, const cv::Mat& mask);
  // Keeps the edges of the ring whose brightness rises towards the centre.
  static void filterEdges(const cv::Mat& scaled, const cv::Mat& ring, cv::Mat& edges, EdgeTest test);
  // Of two parallel edges on a row or column, keeps the one nearer the centre.
  static void thinInnerEdges(cv::Mat& edges);
  // Circle through three points; false when they are collinear.
  static bool circleThrough(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& c, float& centerX,
                            float& centerY, float& radius);
  // Five reweighted Gauss-Newton steps on (radius, centre) over all points.
  static void refineCircle(const std::vector<cv::Point2f>& points, float& centerX, float& centerY, float& radius);

  // Below this many pixels on a side the working image is too small for the
  // edge tests (they look up to 14 pixels inward): such regions find nothing.
  static constexpr int kMinWorkingSide = 32;

 private:
  void workerLoop();
  void processImage(const cv::Mat& image);

  bool strictCircle_ = true;
  int lensType_ = 2;
  int version_ = 4;
  std::list<cv::Mat> images_;
  std::list<std::string> paths_;
  float minRadius_ = 700.0f;
  float maxRadius_ = 740.0f;
  std::vector<cv::Vec4f> regions_;
  int processingSize_ = 400;
  std::vector<std::vector<float>> historyX_;
  std::vector<std::vector<float>> historyY_;
  std::vector<std::vector<float>> historyRadius_;
  std::atomic<bool> running_{true};
  std::atomic<int> workerCount_{2};
  std::atomic<int> busy_{0};
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  int mode_ = 0;
  std::atomic<bool> seeded_{false};
  std::atomic<uint64_t> seed_{0};
};

}  // namespace kor
