// The recording model against camera paths with known answers: a reference
// evaluator written here from the rules of the camera path (Qt's easing
// curves and Eigen's slerp in place of the model's own), closed-form paths,
// and random models through the project file and back.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <QEasingCurve>
#include <gtest/gtest.h>

#include "key_frame/recording_model.h"

namespace atelier {
namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Reference --------------------------------------------------------------

double ReferenceEase(int easing, double t, double b, double c, double d) {
  // Here t is the time since the start, b the start value, c the total change and d the duration.
  // With easing 2, t 500, d 1000, b 0 and c 8, the progress 0.5 cubed is 0.125 and the result 1.
  // Easing 5 holds the start value, and ids outside 1 to 5 are linear.
  QEasingCurve::Type type = QEasingCurve::Linear;
  switch (easing) {
    case 1: type = QEasingCurve::OutInCubic; break;
    case 2: type = QEasingCurve::InCubic; break;
    case 3: type = QEasingCurve::OutCubic; break;
    case 4: type = QEasingCurve::InOutCubic; break;
    case 5: return b;
    default: break;
  }
  return b + c * QEasingCurve(type).valueForProgress(t / d);
}

struct Link {
  // Indexes into ReferencePath::keys, so they already count the default keyframe when there is
  // one.
  size_t from, to;
  int easing;
};

// A camera path as the model should hold it: the keyframes (the default one
// first when the first given lies after 0) and the transitions that name two
// of them, in list order.
struct ReferencePath {
  std::vector<KeyFrame> keys;
  std::vector<Link> links;

  SphericalRenderInfo At(uint64_t t) const {
    // The order of the lookups is part of what is tested: the first link strictly around t, then a
    // keyframe at exactly t, then the last keyframe. The strict bounds also keep the duration d
    // above 0.
    for (const Link& link : links) {
      const KeyFrame& a = keys[link.from];
      const KeyFrame& b = keys[link.to];
      if (!(a.GetTime() < t && t < b.GetTime())) continue;
      const double d = static_cast<double>(b.GetTime() - a.GetTime());
      const double e = static_cast<double>(t - a.GetTime());
      const SphericalRenderInfo& x = a.GetCamera();
      const SphericalRenderInfo& y = b.GetCamera();
      auto ease = [&](double from, double to) { return ReferenceEase(link.easing, e, from, to - from, d); };
      SphericalRenderInfo camera;
      camera.fov = ease(x.fov, y.fov);
      camera.distance = ease(x.distance, y.distance);
      camera.tilt = ease(x.tilt, y.tilt);
      camera.pan = ease(x.pan, y.pan);
      camera.roll = ease(x.roll, y.roll);
      // Eigen's constructor takes w first, as glm's does.
      const Eigen::Quaternionf q0(x.orientation.w, x.orientation.x, x.orientation.y, x.orientation.z);
      const Eigen::Quaternionf q1(y.orientation.w, y.orientation.x, y.orientation.y, y.orientation.z);
      // Easing from 0 to 1 yields the slerp fraction, so easing 5 gives 0 and keeps the first
      // orientation. Eigen's slerp takes the shorter arc, negating one end when the dot product is
      // negative.
      const Eigen::Quaternionf q = q0.slerp(static_cast<float>(ease(0.0, 1.0)), q1);
      camera.orientation = glm::quat(q.w(), q.x(), q.y(), q.z());
      return camera;
    }
    for (const KeyFrame& key : keys) {
      if (key.GetTime() == t) return key.GetCamera();
    }
    return keys.empty() ? SphericalRenderInfo() : keys.back().GetCamera();
  }
};

void ExpectCamera(const SphericalRenderInfo& expected, const SphericalRenderInfo& actual) {
  EXPECT_NEAR(expected.fov, actual.fov, 1e-12);
  EXPECT_NEAR(expected.distance, actual.distance, 1e-12);
  EXPECT_NEAR(expected.tilt, actual.tilt, 1e-12);
  EXPECT_NEAR(expected.pan, actual.pan, 1e-12);
  EXPECT_NEAR(expected.roll, actual.roll, 1e-12);
  // Orientation is held in floats, hence the wider tolerance. Components are compared directly, so
  // q and -q count as different although they mean the same rotation.
  EXPECT_NEAR(expected.orientation.x, actual.orientation.x, 1e-6);
  EXPECT_NEAR(expected.orientation.y, actual.orientation.y, 1e-6);
  EXPECT_NEAR(expected.orientation.z, actual.orientation.z, 1e-6);
  EXPECT_NEAR(expected.orientation.w, actual.orientation.w, 1e-6);
}

glm::quat AboutY(double radians) {
  // A unit quaternion holds half the angle: a turn of pi gives w near 0 and y near 1.
  return glm::quat(static_cast<float>(std::cos(radians / 2)), 0.0f, static_cast<float>(std::sin(radians / 2)), 0.0f);
}

// The remainder lies between -pi and pi: 3.5 becomes about -2.783.
double Wrap(double radians) { return std::remainder(radians, 2 * kPi); }

// The camera of the closed-form path at `t` ms.
SphericalRenderInfo PathCamera(double t, bool wrapPan) {
  SphericalRenderInfo camera;
  const double pan = 0.004 * t - 3.0;  // through -pi and +pi
  // Wrapped, the pan jumps from near pi to near -pi at about t = 1535, so neighbouring keyframes
  // can hold values far apart. At 2000 the plain pan is 5 and the wrapped one about -1.283.
  camera.pan = wrapPan ? Wrap(pan) : pan;
  camera.tilt = 0.8 * std::sin(0.0021 * t);
  camera.fov = 0.6 + 0.00005 * t;
  camera.distance = 1.8 - 0.00003 * t;
  camera.roll = 0.1 * std::cos(0.001 * t);
  // Wrapping keeps the half angle within a quarter turn, so w does not go negative. Across the
  // jump y changes sign, which makes the slerp handle a negative dot product.
  camera.orientation = AboutY(Wrap(0.0013 * t));
  return camera;
}

QString Name(size_t i) { return QStringLiteral("point%1").arg(i); }

// One path in two forms: the lists to hand to the model and the result expected from them, built
// side by side without asking the model.
struct RandomPath {
  TransitionList transitions;
  KeyFrameList keyframes;
  ReferencePath reference;
};

// 2 to 50 keyframes on the closed-form path, the first at 0 or later, most
// neighbours joined with a random easing, some long transitions listed after
// the short ones, and some that name a missing keyframe.
RandomPath MakeRandomPath(std::mt19937_64& random) {
  // The last three ids have no curve of their own and must behave as linear. The easing
  // distribution picks an index from 0 to 8, one for each entry here.
  static const int kEasings[] = {0, 1, 2, 3, 4, 5, 6, 100, -1};
  std::uniform_int_distribution<int> count(2, 50), gap(1, 3000), easing(0, 8);
  std::bernoulli_distribution coin(0.5), mostly(0.8), rarely(0.15);
  RandomPath path;
  const bool wrapPan = coin(random);
  uint64_t time = coin(random) ? 0 : static_cast<uint64_t>(gap(random));
  const int n = count(random);
  for (int i = 0; i < n; ++i) {
    path.keyframes.push_back(std::make_shared<KeyFrame>(Name(i), time, PathCamera(static_cast<double>(time), wrapPan)));
    // A gap is at least 1 ms, so times strictly increase and no two keyframes share one.
    time += static_cast<uint64_t>(gap(random));
  }

  // The default keyframe takes index 0 in the reference and shifts the others by one. With a first
  // time of 250, point0-point1 links indexes 1 and 2, behind the default link from 0 to 1.
  const size_t offset = path.keyframes.front()->GetTime() > 0 ? 1 : 0;
  if (offset) {
    path.reference.keys.emplace_back(QStringLiteral("default"), 0, SphericalRenderInfo());
    path.reference.links.push_back({0, 1, 0});
  }
  for (const auto& keyframe : path.keyframes) path.reference.keys.push_back(*keyframe);

  auto add = [&](const QString& connection, int id, size_t from, size_t to, bool known) {
    auto transition = std::make_shared<Transition>();
    // Only the name and easing are set, since the model takes the ends from its own list. An
    // unknown connection goes to the model alone, which must drop it.
    transition->SetConnection(connection);
    transition->SetEasing(id);
    path.transitions.push_back(transition);
    if (known) path.reference.links.push_back({from + offset, to + offset, id});
  };
  for (int i = 0; i + 1 < n; ++i) {
    if (mostly(random)) add(Name(i) + "-" + Name(i + 1), kEasings[easing(random)], i, i + 1, true);
  }
  for (int i = 0; i + 3 < n; ++i) {
    // Spans two inner keyframes. Where short transitions exist they come first and win, but at an
    // inner keyframe's exact time the long one applies, not the keyframe.
    if (rarely(random)) add(Name(i) + "-" + Name(i + 3), kEasings[easing(random)], i, i + 3, true);
    if (rarely(random)) add(Name(i) + "-missing", 0, 0, 0, false);
  }
  return path;
}

// ---- Tests ------------------------------------------------------------------

TEST(CameraPathTest, RandomPathsMatchTheReference) {
  std::mt19937_64 random(1968);
  int checked = 0;
  for (int p = 0; p < 50; ++p) {
    const RandomPath path = MakeRandomPath(random);
    RecordingModel model;
    model.SetKeyframes(path.transitions, path.keyframes);
    ASSERT_EQ(path.reference.keys.size(), model.GetKeyframes().size());

    const uint64_t last = path.keyframes.back()->GetTime();
    std::vector<uint64_t> times;
    for (const auto& keyframe : path.keyframes) {
      // Probes both sides of each strict bound. For a keyframe at 0 the step of -1 wraps to the
      // largest uint64_t, which the loop below skips.
      for (int64_t step : {-1, 0, 1}) times.push_back(keyframe->GetTime() + step);
    }
    // Reaches 2000 ms past the end to cover the fallback to the last keyframe.
    std::uniform_int_distribution<uint64_t> any(0, last + 2000);
    while (times.size() < 200 + 3 * path.keyframes.size()) times.push_back(any(random));
    for (uint64_t t : times) {
      if (t == ~0ull) continue;  // one before 0
      SCOPED_TRACE(testing::Message() << "path " << p << ", t " << t);
      ExpectCamera(path.reference.At(t), model.GetCameraTransform(t));
      ++checked;
      if (HasFailure()) return;
    }
  }
  // Guards against a loop that silently tests little. A path has at least 2 keyframes, so 206
  // times or more, of which at most one is skipped: 50 times 205 is 10250.
  EXPECT_GE(checked, 10000);
}

TEST(CameraPathTest, LinearTransitionsFollowALinearPath) {
  // pan, fov and distance are linear in t; joined linearly, every time
  // between the first and the last keyframe lies on the path.
  KeyFrameList keyframes;
  TransitionList transitions;
  const uint64_t times[] = {0, 400, 1234, 1500, 2900};
  for (size_t i = 0; i < 5; ++i) {
    keyframes.push_back(std::make_shared<KeyFrame>(Name(i), times[i], PathCamera(static_cast<double>(times[i]), false)));
    if (i) {
      transitions.push_back(std::make_shared<Transition>());
      // No easing is set, so the test also relies on a new Transition being linear.
      transitions.back()->SetConnection(Name(i - 1) + "-" + Name(i));
    }
  }
  RecordingModel model;
  model.SetKeyframes(transitions, keyframes);
  for (uint64_t t = 0; t <= 2900; t += 7) {
    // The pan stays unwrapped here, as it reaches 8.6 at 2900 and a jump at pi would break the
    // straight line.
    const SphericalRenderInfo expected = PathCamera(static_cast<double>(t), false);
    const SphericalRenderInfo actual = model.GetCameraTransform(t);
    ASSERT_NEAR(expected.pan, actual.pan, 1e-12) << t;
    ASSERT_NEAR(expected.fov, actual.fov, 1e-12) << t;
    ASSERT_NEAR(expected.distance, actual.distance, 1e-12) << t;
  }
  // The tilt sine is met at the keyframes themselves.
  for (uint64_t t : times) EXPECT_EQ(PathCamera(static_cast<double>(t), false).tilt, model.GetCameraTransform(t).tilt);

  // Pan is a number, not an angle: from 170 to -170 degrees it passes 0.
  SphericalRenderInfo from, to;
  from.pan = 170 * kPi / 180, to.pan = -170 * kPi / 180;
  // Keeps only point0-point1, which fits the two new keyframes.
  transitions.resize(1);
  model.SetKeyframes(transitions, {std::make_shared<KeyFrame>(Name(0), 0, from), std::make_shared<KeyFrame>(Name(1), 1000, to)});
  // Halfway, 170 - 340 * 0.5 is 0; a quarter of the way, 170 - 340 * 0.25 is 85. Easing along the
  // shorter arc would pass 180 instead.
  EXPECT_NEAR(0.0, model.GetCameraTransform(500).pan, 1e-15);
  EXPECT_NEAR(85 * kPi / 180, model.GetCameraTransform(250).pan, 1e-12);
}

// ---- Project files ----------------------------------------------------------

QString SaveProject(RecordingModel& model) {
  QDomDocument doc;
  QDomElement project = doc.createElement(QStringLiteral("project"));
  doc.appendChild(project);
  QDomElement timeline = doc.createElement(QStringLiteral("timeline"));
  project.appendChild(timeline);
  QDomElement trim = doc.createElement(QStringLiteral("trim"));
  timeline.appendChild(trim);
  // The recording is appended after the trim element, so loading has to find it by tag and not as
  // the first child.
  model.serialize(doc, timeline);
  return doc.toString();
}

bool LoadProject(const QString& text, RecordingModel& model) {
  QDomDocument doc;
  if (!doc.setContent(text)) return false;
  // A missing timeline or recording yields a null element, which deserialize answers with false.
  return model.deserialize(
      doc.documentElement().firstChildElement(QStringLiteral("timeline")).firstChildElement(QStringLiteral("recording")));
}

void ExpectSameKeyframes(const RecordingModel& expected, const RecordingModel& actual, bool narrowFov) {
  // With narrowFov the expected field of view is rounded to float, as one trip through the file
  // does. A second trip changes nothing more, so the later comparison passes false.
  const KeyFrameList a = expected.GetKeyframes(), b = actual.GetKeyframes();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i]->GetId(), b[i]->GetId());
    EXPECT_EQ(a[i]->GetTime(), b[i]->GetTime());
    SphericalRenderInfo camera = a[i]->GetCamera();
    // The expectation uses the identity, the value of a newly built camera, instead of the
    // orientation that was saved.
    camera.orientation = glm::quat(1, 0, 0, 0);
    // The default keyframe is made on load, not read.
    if (narrowFov && a[i]->GetId() != "default") camera.fov = static_cast<double>(static_cast<float>(camera.fov));
    EXPECT_EQ(camera, b[i]->GetCamera()) << i;
  }
}

TEST(CameraPathTest, RandomModelsSurviveTheProjectFile) {
  std::mt19937_64 random(2026);
  std::uniform_real_distribution<double> angle(-2 * kPi, 2 * kPi), fov(0.2, 2.6), distance(0.0, 1.8);
  // A gap of 0 allows keyframes with equal times, a count of 0 gives an empty model, and the
  // easing range includes ids without a curve.
  std::uniform_int_distribution<int> count(0, 12), gap(0, 5000), easing(-3, 8);
  std::bernoulli_distribution coin(0.5);
  for (int m = 0; m < 100; ++m) {
    SCOPED_TRACE(m);
    KeyFrameList keyframes;
    TransitionList transitions;
    uint64_t time = coin(random) ? 0 : 1 + gap(random);
    // The first model is fixed to one keyframe with the default field of view, so the exact value
    // after rounding to float can be checked below.
    const int n = m == 0 ? 1 : count(random);
    for (int i = 0; i < n; ++i) {
      SphericalRenderInfo camera;
      camera.tilt = angle(random), camera.pan = angle(random), camera.roll = angle(random);
      camera.fov = m == 0 ? 1.3089969389957472 : fov(random);
      camera.distance = distance(random);
      camera.orientation = AboutY(angle(random));
      keyframes.push_back(std::make_shared<KeyFrame>(Name(i), time, camera));
      time += gap(random);
      if (i && coin(random)) {
        transitions.push_back(std::make_shared<Transition>());
        transitions.back()->SetConnection(Name(i - 1) + "-" + Name(i));
        transitions.back()->SetEasing(easing(random));
      }
    }
    RecordingModel original;
    original.SetKeyframes(transitions, keyframes);

    const QString first = SaveProject(original);
    EXPECT_FALSE(first.contains(QStringLiteral("default")));
    RecordingModel once, twice;
    ASSERT_TRUE(LoadProject(first, once));
    const QString second = SaveProject(once);
    ASSERT_TRUE(LoadProject(second, twice));
    const QString third = SaveProject(twice);
    // The second and third saves must match to the character. The first is left out of this
    // comparison because its field of view has not yet been rounded to float.
    EXPECT_EQ(second.toStdString(), third.toStdString());
    EXPECT_FALSE(third.contains(QStringLiteral("default")));

    ExpectSameKeyframes(original, once, true);
    ExpectSameKeyframes(once, twice, false);
    if (m == 0) {
      EXPECT_EQ(1.3089969158172607, once.GetKeyframe(QStringLiteral("point0")).GetCamera().fov);
    }
    // The count is tested first because front() on an empty vector is undefined.
    const bool hasDefault = n > 0 && keyframes.front()->GetTime() > 0;
    EXPECT_EQ(hasDefault, twice.GetTransition(QStringLiteral("default")).GetConnection() == "default");
    EXPECT_EQ(hasDefault, !twice.GetKeyframes().empty() && twice.GetKeyframes()[0]->GetId() == "default");
    for (const auto& transition : transitions) {
      const Transition expected = original.GetTransition(transition->GetConnection());
      const Transition reloaded = twice.GetTransition(transition->GetConnection());
      EXPECT_EQ(expected.GetConnection(), reloaded.GetConnection());
      EXPECT_EQ(expected.GetEasing(), reloaded.GetEasing());
    }
    // Compares the two reloaded models exactly; the original would differ in its rounded field of
    // view. The range runs past the last keyframe, since time has already advanced by another gap.
    for (uint64_t t = 0; t < time + 100; t += 97) EXPECT_EQ(once.GetCameraTransform(t), twice.GetCameraTransform(t)) << t;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace atelier
