/*
 * Paints the synthetic world picture and stamps or reads the number that identifies a frame.
 * MakeScene builds its layers in a fixed order, colour background, DrawSceneGrid, seeded shapes,
 * then letters, and each one covers what lies beneath it. DrawFrameCode and ReadFrameCode share
 * one slot layout and must be given the same cell size, which FrameCodeCell derives from the frame
 * height.
 */
#include "generator/scene.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "generator/random.h"

namespace korv {

void DrawSceneGrid(cv::Mat* scene) {
  const int width = scene->cols, height = scene->rows;
  const int line = std::max(1, height / 480);
  for (int lon = 0; lon < 360; lon += 15) {
    const int x = lon * width / 360;
    cv::line(*scene, {x, 0}, {x, height - 1}, cv::Scalar(30, 30, 30), lon % 90 == 0 ? 2 * line : line);
  }
  for (int lat = -75; lat <= 75; lat += 15) {
    // Latitude runs downwards from +90 at row 0, so the equator falls on height / 2. The poles are
    // left out, since each is a whole row of the picture.
    const int y = (90 - lat) * height / 180;
    cv::line(*scene, {0, y}, {width - 1, y}, cv::Scalar(30, 30, 30), lat == 0 ? 2 * line : line);
  }
}

cv::Mat MakeScene(int width, int height, uint64_t seed) {
  cv::Mat hsv(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    const double lat = 90.0 - 180.0 * (y + 0.5) / height;  // +90 at the top
    auto* row = hsv.ptr<cv::Vec3b>(y);
    for (int x = 0; x < width; ++x) {
      const double lon = 360.0 * (x + 0.5) / width;
      const int hue = static_cast<int>(lon / 2.0) % 180;
      // Sky: lighter, less saturated towards the zenith; ground: darker.
      const int sat = lat > 0 ? static_cast<int>(200 - lat) : 230;
      // Value stays within a byte: it climbs from 170 at the horizon to about 251 at the zenith,
      // and falls to about 60 at the nadir.
      const int val = lat > 0 ? static_cast<int>(170 + lat * 0.9) : static_cast<int>(150 + lat);
      row[x] = cv::Vec3b(static_cast<uint8_t>(hue), static_cast<uint8_t>(sat), static_cast<uint8_t>(val));
    }
  }
  cv::Mat scene;
  cv::cvtColor(hsv, scene, cv::COLOR_HSV2BGR);

  DrawSceneGrid(&scene);

  // Multiplying by an odd constant maps distinct seeds to distinct states, and the + 1 makes seed
  // 0 start from 1.
  SplitMix64 random(seed * 0x2545f4914f6cdd1dULL + 1);
  const int shapes = 80;
  for (int i = 0; i < shapes; ++i) {
    const cv::Point c(random.Int(0, width - 1), random.Int(height / 12, height - height / 12));
    const int size = random.Int(height / 80 + 2, height / 20 + 3);
    const cv::Scalar colour(random.Int(0, 255), random.Int(0, 255), random.Int(0, 255));
    if (random.Int(0, 1) == 0) {
      cv::circle(scene, c, size, colour, cv::FILLED, cv::LINE_AA);
    } else {
      cv::rectangle(scene, {c.x - size, c.y - size / 2}, {c.x + size, c.y + size / 2}, colour, cv::FILLED);
    }
    cv::circle(scene, c, std::max(1, size / 4), cv::Scalar(255, 255, 255), cv::FILLED);
  }

  // Compass letters on the horizon, every 90 degrees of longitude.
  const char* letters[] = {"N", "E", "S", "W"};
  const double font = height / 240.0;
  for (int k = 0; k < 4; ++k) {
    const int x = (k * 90 + 45) * width / 360;
    cv::putText(scene, letters[k], {x, height / 2 - height / 40}, cv::FONT_HERSHEY_SIMPLEX, font,
                cv::Scalar(255, 255, 255), std::max(1, static_cast<int>(font * 2)), cv::LINE_AA);
  }
  return scene;
}

int FrameCodeCell(int frame_height) { return std::max(4, frame_height / 40); }

// Only the low 16 bits of the index are kept, so 65536 would read as 0. Index 5 turns slots 15 and
// 17 white. Cells beyond the picture are clipped.
void DrawFrameCode(cv::Mat* bgr, int index, int cell) {
  auto put = [&](int slot, bool white) {
    const cv::Rect r((slot + 1) * cell, 0, cell, cell);
    (*bgr)(r & cv::Rect(0, 0, bgr->cols, bgr->rows)).setTo(white ? cv::Scalar::all(235) : cv::Scalar::all(16));
  };
  put(0, true);
  put(1, false);
  for (int bit = 0; bit < 16; ++bit) put(2 + bit, ((index >> (15 - bit)) & 1) != 0);
}

int ReadFrameCode(const cv::Mat& picture, int cell) {
  cv::Mat grey;
  if (picture.channels() == 3) cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  else grey = picture;
  auto bit = [&](int slot) {
    // Only the middle half of each cell is averaged, so blur or compression at its edges hardly
    // moves the mean.
    const cv::Rect r((slot + 1) * cell + cell / 4, cell / 4, cell / 2, cell / 2);
    if ((r & cv::Rect(0, 0, grey.cols, grey.rows)) != r) return -1;
    return cv::mean(grey(r))[0] > 128 ? 1 : 0;
  };
  if (bit(0) != 1 || bit(1) != 0) return -1;
  int code = 0;
  for (int b = 0; b < 16; ++b) code = (code << 1) | bit(2 + b);
  return code;
}

}  // namespace korv
