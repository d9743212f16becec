// The spherical multi-object tracker: its frame checks and drawing, and
// whole tracks of coloured caps on a generated panorama video.

#include "mot/spherical_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include "colour_detector.h"
#include "detection/yolov3_detector.h"
#include "generator/objects.h"
#include "onnx_nets.h"

namespace {

// Records the size of every image it is given; finds nothing.
class SizeRecorder : public bva::Detector {
 public:
  int open() const override { return 0; }
  int detect(const cv::Mat& image, std::vector<bva::Detection>&, bool) override {
    // The result vector is left untouched, so the tracker gets frames without detections.
    sizes.push_back(image.size());
    return 0;
  }
  std::vector<cv::Size> sizes;
};

TEST(SphericalTracker, RefusesImagesThatAreNotTwoToOneAndResizesOthers) {
  auto recorder = std::make_shared<SizeRecorder>();
  bva::VortraSpericalTracker tracker(recorder, 2000, 1000);
  // The level must let errors through for the message to reach the captured stderr; the old level
  // is restored before the checks.
  const auto level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  testing::internal::CaptureStderr();
  // 1920 x 1080 is 16:9. The frame is turned away before the detector runs, which is why no size
  // has been recorded below.
  EXPECT_EQ(41, tracker.track(cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(128)), 0));
  const std::string err = testing::internal::GetCapturedStderr();
  cv::utils::logging::setLogLevel(level);
  EXPECT_NE(std::string::npos, err.find("Vortra_MOT:  the input must be 2:1 BGR panorama image.")) << err;
  EXPECT_TRUE(recorder->sizes.empty());
  EXPECT_EQ(0, tracker.track(cv::Mat(1920, 3840, CV_8UC3, cv::Scalar::all(128)), 33));
  EXPECT_EQ(0, tracker.track(cv::Mat(1000, 2000, CV_8UC3, cv::Scalar::all(128)), 66));
  // The spherical detector renders 416 x 416 views of the 2000 x 1000 working image.
  EXPECT_EQ(8u, recorder->sizes.size());
  EXPECT_EQ(2, tracker.tracker.frameCount);
}

TEST(SphericalTracker, DirectionsPaletteAndDrawing) {
  const auto direction = bva::panoramaBoxToDirection(2000, 1000);
  // The box's centre is (500, 500): a quarter of the width is longitude 90 degrees and half the
  // height is latitude 0, hence +y.
  EXPECT_LT((direction({490, 490, 20, 20}) - Eigen::Vector3d(0, 1, 0)).norm(), 1e-12);
  // The centre (0, 0) lies on the top row, the pole, where the direction is +z whatever the
  // longitude.
  EXPECT_LT((direction({-10, -10, 20, 20}) - Eigen::Vector3d(0, 0, 1)).norm(), 1e-12);
  ASSERT_EQ(56u, bva::trackPalette().size());
  EXPECT_EQ(cv::Scalar(0, 0, 0), bva::trackPalette()[6]);
  EXPECT_EQ(cv::Scalar(128, 0, 0), bva::trackPalette()[7]);
  EXPECT_EQ(cv::Scalar(224, 224, 224), bva::trackPalette()[55]);

  bva::VortraSpericalTracker tracker(std::make_shared<SizeRecorder>(), 200, 100);
  cv::Mat out;
  // The tracks are empty, so only the fixed parts are drawn. The 200 px panorama sits in a 400 px
  // wide canvas with 100 px on either side.
  tracker.drawTracks(out, {}, {}, cv::Mat(100, 200, CV_8UC3, cv::Scalar::all(128)), -1);
  ASSERT_EQ(cv::Size(400, 100), out.size());
  // Only the red frame round the panorama area (x 100..300): grey elsewhere.
  EXPECT_EQ(cv::Vec3b(0, 0, 255), out.at<cv::Vec3b>(50, 100));
  EXPECT_EQ(cv::Vec3b(0, 0, 255), out.at<cv::Vec3b>(0, 200));
  EXPECT_EQ(cv::Vec3b(128, 128, 128), out.at<cv::Vec3b>(50, 200));
  cv::Mat red;
  cv::inRange(out, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
  cv::Mat grey;
  cv::inRange(out, cv::Scalar::all(128), cv::Scalar::all(128), grey);
  // Exactly red and exactly grey pixels together fill the canvas, so any blended or stray colour
  // would fail this.
  EXPECT_EQ(out.total(), static_cast<size_t>(cv::countNonZero(red) + cv::countNonZero(grey)));
}

TEST(SphericalTracker, DirectionsOutliveTheTracker) {
  // Declared outside the block so that it is used after the tracker is destroyed: the direction
  // function it was given must not depend on the tracker's lifetime.
  bva::TrackSequencePtr sequence;
  {
    bva::VortraSpericalTracker tracker(std::make_shared<SizeRecorder>(), 2000, 1000);
    sequence = std::make_shared<bva::TrackSequence>(0, 0, bva::Detection{0, "person", 0.9f, {490, 490, 20, 20}}, 2000,
                                                    tracker.tracker.boxToDirection, false);
  }
  Eigen::Vector3d v;
  ASSERT_TRUE(sequence->directionAt(0, v));
  EXPECT_LT((v - Eigen::Vector3d(0, 1, 0)).norm(), 1e-12);
}

// The centre's direction of a truth column and row (longitude 2 pi column / W).
Eigen::Vector3d TruthDirection(const korv::CapFrameTruth& t, int width, int height) {
  // Row 0 is latitude +90 and row H / 2 is 0, so column W / 4 at half height gives (0, 1, 0), the
  // same axes as the tracker's directions.
  const double lon = 2 * CV_PI * t.column / width, lat = CV_PI / 2 - CV_PI * t.row / height;
  return Eigen::Vector3d(std::cos(lon) * std::cos(lat), std::sin(lon) * std::cos(lat), std::sin(lat));
}

// The score of one cap. The worst angle stays 0 if nothing was answered, so it means something
// only together with the answered count.
struct CapTrack {
  int sequences = 0;  // merged sequences of the cap's class
  int answered = 0;   // stamps with angles
  double worst = 0;   // degrees from the truth
};

// Runs the video through a tracker over `inner` and scores the merged
// sequences of each cap's class against the truth.
std::vector<CapTrack> TrackCaps(std::shared_ptr<bva::Detector> inner, std::vector<korv::CapTruth>* caps) {
  const char* path = std::getenv("BVA_CAPS_VIDEO");
  EXPECT_NE(nullptr, path);
  // ASSERT macros need a void function, so failure returns an empty vector and the callers' size
  // check stops the test.
  if (path == nullptr) return {};
  std::string error;
  EXPECT_TRUE(korv::LoadCapTruth(std::string(path) + ".truth.json", caps, &error)) << error;
  cv::VideoCapture video(path);
  EXPECT_TRUE(video.isOpened());

  bva::VortraSpericalTrackerParams params;
  params.trackerConfig.min_track_seq_num = 30;
  const int W = 1024, H = 512;
  bva::VortraSpericalTracker tracker(std::move(inner), W, H, params);
  tracker.setTargetClasses({"person", "car", "dog"});
  std::vector<int64_t> stamps;
  cv::Mat frame;
  while (video.read(frame)) {
    // The size is read before the push, so stamps run 0, 33, 67 ms, and index i is both the
    // stamp's and the truth's frame.
    stamps.push_back(std::llround(1000.0 * static_cast<double>(stamps.size()) / 30));
    EXPECT_EQ(0, tracker.track(frame, stamps.back()));
  }
  EXPECT_EQ(90u, stamps.size());
  // Sequences still live after the last frame have to be closed before the finished ones are
  // collected and merged.
  tracker.finish();
  std::vector<bva::TrackSequencePtr> merged;
  tracker.VorTra_MOT(tracker.finishedTracks(), merged, bva::VorTraMOTParams());
  std::vector<CapTrack> result(caps->size());
  for (size_t c = 0; c < caps->size(); ++c) {
    const auto& cap = (*caps)[c];
    // The class name is the only link between a cap and its sequences, so the caps need different
    // colours.
    const char* name = bva_test::ColourClassName(cap.colour == "red" ? 0 : cap.colour == "green" ? 1 : 2);
    for (const auto& s : merged) {
      if (s->className != name) continue;
      ++result[c].sequences;
      for (size_t i = 0; i < stamps.size(); ++i) {
        double azimuth, polar;
        if (!s->anglesAt(stamps[i], azimuth, polar)) continue;
        ++result[c].answered;
        // The polar angle is measured from +z, so 90 degrees is the equator; the truth uses
        // latitude instead.
        const Eigen::Vector3d got(std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar),
                                  std::cos(polar));
        // Rounding can lift the dot product of two equal unit vectors just above 1, where acos
        // gives NaN, and std::max on the next line would silently drop it.
        const double apart = std::acos(std::min(1.0, got.dot(TruthDirection(cap.frames[i], W, H)))) * 180 / CV_PI;
        result[c].worst = std::max(result[c].worst, apart);
      }
    }
  }
  return result;
}

TEST(SphericalTracker, FollowsEachCapOfAGeneratedVideo) {
  std::vector<korv::CapTruth> caps;
  const std::vector<CapTrack> tracks = TrackCaps(std::make_shared<bva_test::ColourDetector>(), &caps);
  ASSERT_EQ(3u, tracks.size());
  for (size_t c = 0; c < caps.size(); ++c) {
    SCOPED_TRACE(caps[c].colour);
    EXPECT_EQ(1, tracks[c].sequences);
    // Of 90 stamps at most 9 may go without angles. The single sequence checked above keeps stamps
    // from being counted twice.
    EXPECT_GT(tracks[c].answered, 80);
    // At 1024 px for 360 degrees, 2 degrees is about 5.7 px on the equator.
    EXPECT_LT(tracks[c].worst, 2.0);
  }
}

TEST(SphericalTracker, FollowsTheSeamCapThroughTheYoloNet) {
  const std::string dir = testing::TempDir() + "/bva_mot_";
  ASSERT_TRUE(bva_test::WritePanoramaNet(dir + "net.onnx", {}));
  ASSERT_TRUE(bva_test::WritePanoramaNames(dir + "net.names"));
  bva::AnchorTable anchors = bva::kTrackingAnchors;
  anchors[2] = {20, 20, 20, 20, 20, 20};  // about a 6-degree cap seen in a view
  auto yolo = std::make_shared<bva::MNNYolov3Detector>(dir + "net.onnx", dir + "net.names", anchors, 0.4f, 0.45f,
                                                       cv::Size(416, 416), -1);
  ASSERT_EQ(0, yolo->open());
  std::vector<korv::CapTruth> caps;
  const std::vector<CapTrack> tracks = TrackCaps(yolo, &caps);
  ASSERT_EQ(3u, tracks.size());
  // Only the first cap is scored here, so its colour is pinned before tracks[0] is read. The limit
  // of 4 degrees is twice that of the colour detector's test.
  ASSERT_EQ("red", caps[0].colour);
  EXPECT_EQ(1, tracks[0].sequences);
  EXPECT_GT(tracks[0].answered, 80);
  EXPECT_LT(tracks[0].worst, 4.0);
}

}  // namespace
