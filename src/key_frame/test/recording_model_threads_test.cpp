// The recording model edited on one thread while another reads the camera,
// as the GUI and a render thread do. Run under ThreadSanitizer too.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "key_frame/recording_model.h"

namespace atelier {
namespace {

struct Path {
  TransitionList transitions;
  KeyFrameList keyframes;
};

// Spaces the keyframes 700 apart from firstTime. Both tests use 300 to 5200 for one path and 0 to
// 2800 for the other. Ids depend on the index alone, so an edit by id finds its keyframe in either
// path.
Path MakePath(double fovBase, int keyframeCount, uint64_t firstTime) {
  Path path;
  for (int i = 0; i < keyframeCount; ++i) {
    SphericalRenderInfo camera;
    camera.fov = fovBase + 0.1 * i;
    camera.pan = fovBase * i;
    camera.orientation = glm::angleAxis(static_cast<float>(0.3 * i), glm::vec3(0, 1, 0));
    const QString id = QStringLiteral("point%1").arg(i);
    path.keyframes.push_back(std::make_shared<KeyFrame>(id, firstTime + 700 * i, camera));
    if (i) {
      path.transitions.push_back(std::make_shared<Transition>());
      path.transitions.back()->SetConnection(QStringLiteral("point%1-%2").arg(i - 1).arg(id));
      // Seven transitions take the easings 1 to 5, then 0 and 1, so the longer path uses each
      // value from 0 to 5.
      path.transitions.back()->SetEasing(i % 6);
    }
  }
  return path;
}

// Lies past the last keyframe at 5200, so reads also reach the time after the path's end.
constexpr uint64_t kEnd = 9000;

TEST(RecordingModelThreadsTest, EditsAgainstCameraReads) {
  const Path a = MakePath(0.5, 8, 300), b = MakePath(1.5, 5, 0);
  RecordingModel model, other;
  other.SetKeyframes(b.transitions, b.keyframes);
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};

  std::thread reader([&] {
    uint64_t t = 0;
    while (!done.load()) {
      const SphericalRenderInfo camera = model.GetCameraTransform(t);
      // These are two separate calls, and an edit may fall between them. The check therefore
      // relies just on no stored camera having a negative fov, which holds for either path.
      if (model.HasKeyframeAfter(t) && camera.fov < 0) ADD_FAILURE();
      // 37 and 9000 share no factor, so the steps reach each time below kEnd before they repeat.
      t = (t + 37) % kEnd;
      ++reads;
    }
  });

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
    const Path& path = round % 2 ? b : a;
    model.SetKeyframes(path.transitions, path.keyframes);
    SphericalRenderInfo camera;
    camera.fov = 1.0 + (round % 7) * 0.01;
    // The time stays within 650 to 749, after point0 and before point2 in both paths, so the links
    // still run forwards.
    model.UpdateKeyframe(KeyFrame(QStringLiteral("point1"), 650 + round % 100, camera));
    model.SetKeyframeCamera(QStringLiteral("point2"), camera);
    Transition taken;
    model.TakeTransition(QStringLiteral("point2-point3"), taken);
    if (round % 5 == 0) model = other;
  }
  // Has to come before join, as the reader loops until it sees the flag.
  done = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
}

// With only whole paths swapped in, every answer is one path's answer at
// that time, never a mixture of both.
TEST(RecordingModelThreadsTest, SwappedPathsNeverMix) {
  const Path a = MakePath(0.5, 8, 300), b = MakePath(1.5, 5, 0);
  RecordingModel onlyA, onlyB, model;
  onlyA.SetKeyframes(a.transitions, a.keyframes);
  onlyB.SetKeyframes(b.transitions, b.keyframes);
  std::vector<SphericalRenderInfo> answersA, answersB;
  // Entry i holds the answer for time 13 * i, and the reader uses the same rule to find the pair
  // to compare with.
  for (uint64_t t = 0; t < kEnd; t += 13) {
    answersA.push_back(onlyA.GetCameraTransform(t));
    answersB.push_back(onlyB.GetCameraTransform(t));
  }
  // Must happen before the reader starts: an empty model answers with the default camera, which
  // would be counted as mixed.
  model.SetKeyframes(a.transitions, a.keyframes);

  std::atomic<bool> done{false};
  std::atomic<long> mixed{0}, reads{0};
  std::thread reader([&] {
    size_t i = 0;
    while (!done.load()) {
      const SphericalRenderInfo camera = model.GetCameraTransform(i * 13);
      if (camera != answersA[i] && camera != answersB[i]) ++mixed;
      i = (i + 1) % answersA.size();
      ++reads;
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
    const Path& path = round % 2 ? b : a;
    model.SetKeyframes(path.transitions, path.keyframes);
  }
  done = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(0, mixed.load());
}

}  // namespace
}  // namespace atelier
