/*
 * Runs detection and tracking on 2:1 panoramas, whose left and right edges meet. track brings a
 * frame to the configured size, detects boxes and updates the tracker; finish closes the open
 * tracks after the last frame, and a separate merging step joins sequences handed to it. Boxes are
 * therefore in pixels of the configured size, whatever the input size.
 */
#include "mot/spherical_tracker.h"

#include <cmath>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "detection/panorama_boxes.h"

namespace bva {

// Unit vector toward the box centre, with longitude along x and latitude along y. In a 2000x1000
// panorama the centre (500, 500) has longitude pi/2 and latitude 0, giving (0, 1, 0).
BoxToDirection panoramaBoxToDirection(int width, int height) {
  const double W = width, H = height;
  return [W, H](const cv::Rect2d& box) {
    const double lat = CV_PI / 2 - (box.y + box.height / 2) * CV_PI / H;
    const double lon = (box.x + box.width / 2) * 2 * CV_PI / W;
    return Eigen::Vector3d(std::cos(lon) * std::cos(lat), std::sin(lon) * std::cos(lat), std::sin(lat));
  };
}

// Eight levels of seven colours make 56 entries, which is the modulus drawTracks applies to the
// id. Entry 6 would be white and is set to black.
const std::vector<cv::Scalar>& trackPalette() {
  static const std::vector<cv::Scalar> palette = [] {
    std::vector<cv::Scalar> colours;
    for (double v : {255, 128, 192, 64, 32, 96, 160, 224}) {
      colours.insert(colours.end(), {cv::Scalar(v, 0, 0), cv::Scalar(0, v, 0), cv::Scalar(0, 0, v), cv::Scalar(v, v, 0),
                                     cv::Scalar(v, 0, v), cv::Scalar(0, v, v), cv::Scalar(v, v, v)});
    }
    colours[6] = cv::Scalar(0, 0, 0);
    return colours;
  }();
  return palette;
}

VortraSpericalTracker::VortraSpericalTracker(std::shared_ptr<Detector> inner, int width, int height,
                                             const VortraSpericalTrackerParams& params_)
    : boxToDirection(panoramaBoxToDirection(width, height)),
      panoWidth(static_cast<uint64_t>(static_cast<int64_t>(width))),
      panoHeight(static_cast<uint64_t>(static_cast<int64_t>(height))),
      params(params_),
      tracker(width, height, params_.trackerConfig) {
  detector = std::make_shared<SphericalDetector>(std::move(inner), width, height, params.detectorParams);
  // Replaces the tracker's flat-image defaults. It has to happen before the first update, as a
  // track takes its own copy of boxToDirection when it is created.
  tracker.similarity = [width](const cv::Rect2d& a, const cv::Rect2d& b) { return panoramaGIoU(a, b, width); };
  tracker.boxToDirection = boxToDirection;
}

// Returns 0, or 41 for an image that is not 2:1, in which case the tracker does not see the frame.
int VortraSpericalTracker::track(const cv::Mat& panorama, int64_t stamp) {
  if (panorama.rows * 2 != panorama.cols) {
    if (cv::utils::logging::getLogLevel() >= cv::utils::logging::LOG_LEVEL_ERROR) {
      CV_LOG_ERROR(NULL, "Vortra_MOT:  the input must be 2:1 BGR panorama image.");
    }
    return 41;
  }
  cv::Mat working;
  if (static_cast<uint64_t>(panorama.cols) == panoWidth) {
    working = panorama.clone();
  } else {
    cv::resize(panorama, working, cv::Size(static_cast<int>(panoWidth), static_cast<int>(panoHeight)), 0, 0,
               cv::INTER_LINEAR);
  }
  std::vector<Detection> detections;
  detector->detect(working, detections, true);
  tracker.update(detections, stamp);
  if (params.showTracks) {
    cv::Mat picture;
    drawTracks(picture, activeTracks(), tracker.lostTracks, working, -1);
    cv::imshow("track", picture);
  }
  return 0;
}

void VortraSpericalTracker::finish() { tracker.flush(); }

void VortraSpericalTracker::setTargetClasses(const std::vector<std::string>& names) {
  targetClasses = names;
  // The names are passed on only when detector holds a SphericalDetector, as the constructor sets
  // it up.
  if (auto spherical = std::dynamic_pointer_cast<SphericalDetector>(detector)) spherical->classNames = names;
}

void VortraSpericalTracker::VorTra_MOT(const std::vector<TrackSequencePtr>& input, std::vector<TrackSequencePtr>& output,
                                       const VorTraMOTParams& mot) {
  SequenceMerger(static_cast<int>(panoWidth), boxToDirection, params.showTracks).VorTra_MOT(input, output, mot);
}

// Half a panorama is wrapped onto each side, so boxes across the seam show whole, and the
// rectangle marks the real image. At width 2000 a box at x = 1950 is drawn at 2950. Active tracks
// get thicker lines than lost ones.
cv::Mat& VortraSpericalTracker::drawTracks(cv::Mat& out, const std::vector<TrackSequencePtr>& active,
                                           const std::vector<TrackSequencePtr>& lost, const cv::Mat& panorama,
                                           int32_t stamp) {
  const int half = static_cast<int>(panorama.cols * 0.5);
  cv::copyMakeBorder(panorama, out, 0, 0, half, half, cv::BORDER_WRAP);
  const cv::Rect2d area(panorama.cols * 0.5, 0, panorama.cols, panorama.rows);
  if (area.width > 0 && area.height > 0) {
    cv::rectangle(out,
                  cv::Rect(cvRound(area.x), cvRound(area.y), cvRound(area.width), cvRound(area.height)),
                  cv::Scalar(0, 0, 255), 2, cv::LINE_8);
  }
  const auto& palette = trackPalette();
  for (const auto& s : active) s->draw(out, stamp, area.x, area.y, palette[static_cast<size_t>(s->id % 56)], 2);
  for (const auto& s : lost) s->draw(out, stamp, area.x, area.y, palette[static_cast<size_t>(s->id % 56)], 1);
  return out;
}

}  // namespace bva
