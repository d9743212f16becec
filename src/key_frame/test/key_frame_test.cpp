/*
 * Checks keyframes and the transitions between them, from blending two cameras to saving, copying
 * and sending them. Interpolation tests build a transition from two keyframes, set its easing and
 * compare the camera it returns with closed formulas and with Eigen's slerp. XML tests write an
 * object under a parent element and read it back into a new one, or parse literal elements to see
 * what missing and malformed attributes become. The last test sends a camera through a queued
 * signal to another thread, which needs a running event loop there and a registered meta type.
 */
#include "key_frame/key_frame.h"

#include <chrono>
#include <cmath>
#include <future>
#include <string>

#include <Eigen/Geometry>
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include "key_frame/easing.h"

namespace atelier {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr double kPi = 3.14159265358979323846;
double Radians(double degrees) { return degrees * kPi / 180.0; }

// The quaternion holds the half angle, and glm's constructor takes w first: 90 degrees gives w = y
// = 0.7071, x = z = 0.
glm::quat AboutY(double radians) {
  return glm::quat(static_cast<float>(std::cos(radians / 2)), 0.0f, static_cast<float>(std::sin(radians / 2)), 0.0f);
}

// The camera `elapsed` ms into a 1000 ms transition from `a` to `b`.
SphericalRenderInfo Between(const SphericalRenderInfo& a, const SphericalRenderInfo& b, int64_t elapsed,
                            int easing = kEaseLinear) {
  // The keyframes stand at 1000 and 2000 ms while `elapsed` counts from the first, so 500 is the
  // middle of the transition.
  Transition transition(QStringLiteral("a-b"), std::make_shared<KeyFrame>(QStringLiteral("a"), 1000, a),
                        std::make_shared<KeyFrame>(QStringLiteral("b"), 2000, b));
  transition.SetEasing(easing);
  return transition.Interpolate(elapsed)->GetCamera();
}

// The other fields keep their defaults at both ends, so a transition between two such cameras
// varies in orientation alone.
SphericalRenderInfo Turned(glm::quat orientation) {
  SphericalRenderInfo camera;
  camera.orientation = orientation;
  return camera;
}

// Compares the components with their signs. A result of -q fails against q although both are the
// same rotation, so a test must expect the sign that the slerp returns.
void ExpectQuat(const glm::quat& expected, const glm::quat& actual, double tolerance = 1e-6) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
  EXPECT_NEAR(expected.w, actual.w, tolerance);
}

// ---- Interpolation ----------------------------------------------------------

TEST(TransitionTest, InterpolatesEveryFieldWithItsEasing) {
  SphericalRenderInfo a, b;
  a.fov = 1.0, b.fov = 2.0;
  a.distance = 0.0, b.distance = 1.8;
  a.tilt = -1.0, b.tilt = 1.0;
  a.pan = Radians(170), b.pan = Radians(-170);  // numbers, not angles: passes 0
  a.roll = 0.5, b.roll = 0.25;
  b.orientation = AboutY(Radians(90));

  // The span is 2000 ms, so 1000 ms in is t = 0.5 and cubic-in gives 0.5^3 = 0.125. Each number
  // then moves an eighth of its way: fov 1 + 0.125 = 1.125, distance 1.8 / 8 = 0.225, tilt -1 + 2
  // / 8 = -0.75.
  Transition transition(QStringLiteral("a-b"), std::make_shared<KeyFrame>(QStringLiteral("a"), 1000, a),
                        std::make_shared<KeyFrame>(QStringLiteral("b"), 3000, b));
  transition.SetEasing(kEaseCubicIn);
  const std::shared_ptr<KeyFrame> mid = transition.Interpolate(1000);
  // The interpolated keyframe has an empty id that is not null. QString tells the two apart, so
  // both checks are needed.
  EXPECT_FALSE(mid->GetId().isNull());
  EXPECT_TRUE(mid->GetId().isEmpty());
  EXPECT_EQ(1000u, mid->GetTime());
  const SphericalRenderInfo& c = mid->GetCamera();
  EXPECT_DOUBLE_EQ(1.125, c.fov);
  EXPECT_DOUBLE_EQ(0.225, c.distance);
  EXPECT_DOUBLE_EQ(-0.75, c.tilt);
  // 170 - 340 / 8 = 127.5 degrees. Treated as an angle, pan would take the 20 degree way over 180
  // and give 172.5.
  EXPECT_DOUBLE_EQ(Radians(170) - Radians(340) / 8, c.pan);
  EXPECT_DOUBLE_EQ(0.5 - 0.25 / 8, c.roll);
  // The orientation uses the same eased fraction as an angle: 90 / 8 = 11.25 degrees.
  ExpectQuat(AboutY(Radians(90) / 8), c.orientation);

  // A new easing on the same transition must take effect at the next Interpolate. Linear puts pan
  // halfway between 170 and -170 degrees, which is 0 up to rounding.
  transition.SetEasing(kEaseLinear);
  EXPECT_NEAR(0.0, transition.Interpolate(1000)->GetCamera().pan, 1e-15);
}

TEST(TransitionTest, SlerpBranches) {
  const glm::quat q = AboutY(Radians(40));
  // q and -q are one rotation: the second is negated and q comes back.
  ExpectQuat(q, Between(Turned(q), Turned(-q), 500).orientation);
  // Equal orientations take the linear branch, which does not normalise.
  const glm::quat twice(2.0f, 0.0f, 0.0f, 0.0f);
  // With w = 2 at both ends, a normalised result would have w = 1 and fail the exact comparison
  // below.
  const glm::quat same = Between(Turned(twice), Turned(twice), 300).orientation;
  EXPECT_EQ(twice, same);
  // A turn of 300 degrees is taken the short way, -60 degrees.
  ExpectQuat(AboutY(Radians(-30)), Between(Turned(glm::quat(1, 0, 0, 0)), Turned(AboutY(Radians(300))), 500).orientation);
}

// Checks the slerp in two independent ways: against the half-angle formula for a turn about one
// axis, and against Eigen. Starting from the identity keeps the formula simple, as the result is a
// turn by f * theta about Y.
TEST(TransitionTest, OrientationFollowsTheEasedFraction) {
  const glm::quat identity(1, 0, 0, 0);
  // Turns stay below 180 degrees, so the short way is the plain one from 0 to theta and the
  // formula needs no sign change. 1 degree tries nearly equal orientations and 179 nearly opposite
  // ones.
  for (double degrees : {1.0, 45.0, 90.0, 179.0}) {
    for (int easing : {kEaseLinear, kEaseCubicOutIn, kEaseCubicInOut}) {
      for (int64_t elapsed : {1, 250, 500, 937, 999}) {
        SCOPED_TRACE(testing::Message() << degrees << " deg, easing " << easing << ", " << elapsed << " ms");
        const double theta = Radians(degrees);
        // The fraction comes from the same easing function the transition is set to, over the same
        // 1000 ms. Cubic out-in at 250 ms gives 0.4375, so a 90 degree turn should stand at 39.375
        // degrees.
        const double f = MakeEasingFunction(easing)(elapsed, 0, 1, 1000);
        const glm::quat actual = Between(Turned(identity), Turned(AboutY(theta)), elapsed, easing).orientation;
        ExpectQuat(glm::quat(std::cos(f * theta / 2), 0, std::sin(f * theta / 2), 0), actual);

        const Eigen::Quaternionf from = Eigen::Quaternionf::Identity();
        const Eigen::Quaternionf to(Eigen::AngleAxisf(static_cast<float>(theta), Eigen::Vector3f::UnitY()));
        const Eigen::Quaternionf eigen = from.slerp(static_cast<float>(f), to);
        // The components are passed by name, w first, because Eigen and glm need not store them in
        // the same order.
        ExpectQuat(glm::quat(eigen.w(), eigen.x(), eigen.y(), eigen.z()), actual);
      }
    }
  }
}

// ---- Projection presets -----------------------------------------------------

TEST(KeyFrameTest, ProjectionPresets) {
  SphericalRenderInfo custom;
  // These values match no preset, so the keyframe starts as kCustom. They also differ from what
  // the presets set, so a field that ApplyProjection failed to write would show up.
  custom.tilt = 0.3, custom.pan = 1.25, custom.roll = -0.5, custom.fov = 2.0, custom.distance = 1.1;
  custom.orientation = AboutY(0.7);
  struct Case {
    int mode;
    double tilt, fov, distance;
    int projection;
  };
  // Mode 7 is not a preset but is still applied: tilt becomes 0, fov 75 degrees and distance 0. No
  // preset has that combination, so the keyframe reads back as kCustom, not as 7.
  const Case cases[] = {
      {KeyFrame::kFisheye, 0, Radians(75), 0.6, KeyFrame::kFisheye},
      {KeyFrame::kAsteroid, Radians(-90), Radians(137), 1.0, KeyFrame::kAsteroid},
      {KeyFrame::kCrystalBall, 0, Radians(75), 1.8, KeyFrame::kCrystalBall},
      {KeyFrame::kPerspective, 0, Radians(90), 0.0, KeyFrame::kPerspective},
      {7, 0, Radians(75), 0.0, KeyFrame::kCustom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    KeyFrame keyframe(QStringLiteral("point0"), 10, custom);
    EXPECT_EQ(KeyFrame::kCustom, keyframe.GetProjection());
    keyframe.ApplyProjection(c.mode);
    const SphericalRenderInfo& applied = keyframe.GetCamera();
    EXPECT_DOUBLE_EQ(c.tilt, applied.tilt);
    EXPECT_DOUBLE_EQ(c.fov, applied.fov);
    EXPECT_DOUBLE_EQ(c.distance, applied.distance);
    // A preset sets the tilt and the lens but must keep where the camera is turned, so pan, roll
    // and orientation are compared exactly.
    EXPECT_EQ(custom.pan, applied.pan);
    EXPECT_EQ(custom.roll, applied.roll);
    EXPECT_EQ(custom.orientation, applied.orientation);
    EXPECT_EQ(c.projection, keyframe.GetProjection());
  }
}

// GetProjection works from the camera's values here, as no mode is ever applied. The rows show
// that a match needs tilt, fov and distance together, and they bracket the tolerance.
TEST(KeyFrameTest, ProjectionNeedsEveryValueOfThePreset) {
  struct Case {
    double tilt, fov, distance;
    int projection;
  };
  // An offset of 0.9e-5 in both fov and distance still counts as the fisheye, while 1.1e-5 in one
  // value does not, so the limit lies between them. The last row pairs the perspective's 90
  // degrees with the fisheye's distance and matches neither.
  const Case cases[] = {
      {Radians(-90), Radians(75), 0.6, KeyFrame::kCustom},  // the asteroid's tilt with the fisheye's lens
      {0, Radians(75) + 0.9e-5, 0.6 - 0.9e-5, KeyFrame::kFisheye},
      {0, Radians(75) + 1.1e-5, 0.6, KeyFrame::kCustom},
      {1.1e-5, Radians(75), 1.8, KeyFrame::kCustom},
      {0, Radians(90), 0.6, KeyFrame::kCustom},
  };
  for (const Case& c : cases) {
    SphericalRenderInfo camera;
    camera.tilt = c.tilt, camera.fov = c.fov, camera.distance = c.distance;
    EXPECT_EQ(c.projection, KeyFrame(QString(), 0, camera).GetProjection()) << c.tilt << " " << c.fov << " " << c.distance;
  }
}

// ---- XML --------------------------------------------------------------------

QDomElement ParseElement(QDomDocument& doc, const QString& xml) {
  // EXPECT is used because gtest's ASSERT macros need a function that returns void. After a failed
  // parse the document element is null, and deserialize reports that as false.
  EXPECT_TRUE(doc.setContent(xml)) << xml.toStdString();
  return doc.documentElement();
}

TEST(KeyFrameTest, RoundTripNarrowsOnlyTheFieldOfView) {
  SphericalRenderInfo camera;
  // These values show a detour through float: 1e-300 would become 0 and -2.9999999999999996 would
  // become -3. They are compared exactly after reading.
  camera.tilt = 1e-300, camera.pan = -2.9999999999999996, camera.roll = 0.1;
  camera.orientation = AboutY(1.0);
  // This time is above 2^54, where doubles are 4 apart. It is not a multiple of 4, so passing
  // through a double would change it.
  KeyFrame written(QStringLiteral("point3"), 18446744073709551ull, camera);

  QDomDocument doc;
  QDomElement parent = doc.createElement(QStringLiteral("keyframes"));
  doc.appendChild(parent);
  written.serialize(doc, parent);
  const QDomElement element = parent.firstChildElement();
  EXPECT_EQ(QStringLiteral("keyframe"), element.tagName());
  EXPECT_EQ(QStringLiteral("18446744073709551"), element.attribute(QStringLiteral("time")));
  // The orientation is not saved. The camera was turned by 1 radian before writing, yet the
  // keyframe read back has the identity.
  EXPECT_FALSE(element.hasAttribute(QStringLiteral("orientation")));

  KeyFrame read;
  ASSERT_TRUE(read.deserialize(element));
  EXPECT_EQ(QStringLiteral("point3"), read.GetId());
  EXPECT_EQ(18446744073709551ull, read.GetTime());
  EXPECT_EQ(camera.tilt, read.GetCamera().tilt);
  EXPECT_EQ(camera.pan, read.GetCamera().pan);
  EXPECT_EQ(camera.roll, read.GetCamera().roll);
  EXPECT_EQ(camera.distance, read.GetCamera().distance);
  // 75 degrees is 1.30899693899... as a double, and this is the nearest float. The difference of
  // about 2.3e-8 is far inside the preset tolerance, so the keyframe still reads as the fisheye.
  EXPECT_EQ(1.3089969158172607, read.GetCamera().fov);
  EXPECT_EQ(glm::quat(1, 0, 0, 0), read.GetCamera().orientation);
  EXPECT_EQ(KeyFrame::kFisheye, read.GetProjection());

  QDomNode none;
  written.serialize(doc, none);  // a null parent takes nothing
  EXPECT_EQ(1, parent.childNodes().count());
}

TEST(KeyFrameTest, ReadsWhatIsPresentAndDefaultsTheRest) {
  QDomDocument doc;
  // Starts with values that differ from the defaults, so that keeping them and resetting them can
  // be told apart.
  KeyFrame bare(QStringLiteral("old"), 5, Turned(AboutY(1.0)));
  ASSERT_TRUE(bare.deserialize(ParseElement(doc, QStringLiteral("<keyframe/>"))));
  // Absent attributes are not read.
  EXPECT_EQ(KeyFrame(QStringLiteral("old"), 5, Turned(AboutY(1.0))).GetCamera(), bare.GetCamera());
  EXPECT_EQ(QStringLiteral("old"), bare.GetId());
  EXPECT_EQ(5u, bare.GetTime());
  // The same empty element read into a default keyframe leaves the defaults, with a null id.
  KeyFrame fresh;
  ASSERT_TRUE(fresh.deserialize(ParseElement(doc, QStringLiteral("<keyframe/>"))));
  EXPECT_TRUE(fresh.GetId().isNull());
  EXPECT_EQ(0u, fresh.GetTime());
  EXPECT_EQ(SphericalRenderInfo(), fresh.GetCamera());

  KeyFrame garbled;
  // An attribute that is present but not a number reads as 0, not as the field's default: fov ends
  // at 0.0, while an absent fov keeps its value. '12x' is not cut to 12, and '1,5' is not taken as
  // a decimal.
  ASSERT_TRUE(garbled.deserialize(
      ParseElement(doc, QStringLiteral("<keyframe id='p' time='12x' tilt='a' pan='' roll='1,5' fov='wide' distance='far'/>"))));
  EXPECT_EQ(0u, garbled.GetTime());
  EXPECT_EQ(0.0, garbled.GetCamera().tilt);
  EXPECT_EQ(0.0, garbled.GetCamera().pan);
  EXPECT_EQ(0.0, garbled.GetCamera().roll);
  EXPECT_EQ(0.0, garbled.GetCamera().fov);
  EXPECT_EQ(0.0, garbled.GetCamera().distance);

  // A null element is the failing case; an element without attributes succeeds.
  EXPECT_FALSE(fresh.deserialize(QDomElement()));
}

// A negative time would otherwise become a keyframe near 2^64 ms, and a
// value that is not finite would reach the render camera.
TEST(KeyFrameTest, OutOfRangeValuesReadAsDefaultsWithOneWarning) {
  struct Case {
    const char* xml;
    uint64_t time;
    SphericalRenderInfo camera;
  };
  SphericalRenderInfo tilted;
  tilted.tilt = 0.5;
  // The first row loses its time and keeps its tilt. The second has five values that are not
  // finite and still expects one warning, and its good time of 7 survives. The third takes the
  // smallest 64-bit integer, so a check that negates the time would overflow.
  const Case cases[] = {
      {"<keyframe id='a' time='-5' tilt='0.5'/>", 0, tilted},
      {"<keyframe id='a' time='7' tilt='nan' pan='inf' roll='-inf' fov='nan' distance='inf'/>", 7, SphericalRenderInfo()},
      {"<keyframe id='a' time='-9223372036854775808' fov='inf' tilt='0.5'/>", 0, tilted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    QDomDocument doc;
    KeyFrame keyframe;
    // Capturing starts before the element is read, since the warning is written to stderr during
    // deserialize.
    CaptureStderr();
    ASSERT_TRUE(keyframe.deserialize(ParseElement(doc, QString::fromLatin1(c.xml))));
    const std::string log = GetCapturedStderr();
    EXPECT_EQ(c.time, keyframe.GetTime());
    EXPECT_EQ(c.camera, keyframe.GetCamera());
    size_t lines = 0;
    // Counts the warning lines by their " W " marker. Searching again from at + 1 moves past the
    // current hit, so the loop ends.
    for (size_t at = log.find(" W "); at != std::string::npos; at = log.find(" W ", at + 1)) ++lines;
    EXPECT_EQ(1u, lines) << log;
  }

  // Good values log nothing.
  QDomDocument doc;
  KeyFrame keyframe;
  CaptureStderr();
  // Edge values that are still good: time 0 is not negative, and -0 is a finite number.
  keyframe.deserialize(ParseElement(doc, QStringLiteral("<keyframe id='a' time='0' tilt='-0' fov='1e-3'/>")));
  EXPECT_EQ("", GetCapturedStderr());
}

TEST(TransitionTest, XmlKeepsEveryEasingId) {
  // Ids 6, 100 and -1 have no curve, but must come back from the file as they were and not be
  // replaced by 0.
  for (int easing : {0, 2, 5, 6, 100, -1}) {
    QDomDocument doc;
    QDomElement parent = doc.createElement(QStringLiteral("transitions"));
    doc.appendChild(parent);
    Transition written(QStringLiteral("point0-point1"), std::make_shared<KeyFrame>(), std::make_shared<KeyFrame>());
    written.SetEasing(easing);
    written.serialize(doc, parent);
    const QDomElement element = parent.firstChildElement();
    EXPECT_EQ(QStringLiteral("transition"), element.tagName());
    EXPECT_EQ(QString::number(easing), element.attribute(QStringLiteral("easing_func")));

    // Read into a transition that has no keyframes: the element restores the connection name and
    // the easing id.
    Transition read;
    ASSERT_TRUE(read.deserialize(element));
    EXPECT_EQ(easing, read.GetEasing());
    EXPECT_EQ(QStringLiteral("point0-point1"), read.GetConnection());
  }
  QDomDocument doc;
  Transition bare;
  ASSERT_TRUE(bare.deserialize(ParseElement(doc, QStringLiteral("<transition/>"))));
  EXPECT_EQ(0, bare.GetEasing());
  EXPECT_TRUE(bare.GetConnection().isEmpty());
  EXPECT_FALSE(bare.deserialize(QDomElement()));
}

// ---- Copies -----------------------------------------------------------------

TEST(TransitionTest, CopiesShareNoKeyframe) {
  // The constructor keeps the pointers it is given, so the transition shares its keyframes with
  // the caller. Copying must break that link, or moving a keyframe would also move it in the copy.
  auto start = std::make_shared<KeyFrame>(QStringLiteral("a"), 0, SphericalRenderInfo());
  auto end = std::make_shared<KeyFrame>(QStringLiteral("b"), 1000, SphericalRenderInfo());
  Transition shared(QStringLiteral("a-b"), start, end);
  shared.SetEasing(kEaseCubicOut);
  EXPECT_EQ(start, shared.GetStart());

  // Construction and assignment are separate operations, so both results go through the same
  // checks.
  Transition copy(shared);
  Transition assigned;
  assigned = shared;
  for (const Transition* t : {&copy, &assigned}) {
    EXPECT_EQ(QStringLiteral("a-b"), t->GetConnection());
    EXPECT_EQ(kEaseCubicOut, t->GetEasing());
    EXPECT_NE(start, t->GetStart());
    EXPECT_NE(end, t->GetEnd());
  }
  // The original end moves from 1000 to 4000 ms after the copies were made, and both copies must
  // stay at 1000.
  end->SetTime(4000);
  EXPECT_EQ(1000u, copy.GetEnd()->GetTime());
  EXPECT_EQ(1000u, assigned.GetEnd()->GetTime());

  const std::shared_ptr<KeyFrame> before = assigned.GetStart();
  // Self-assignment through a reference. The start must be the same object afterwards, not a fresh
  // copy as in an ordinary assignment.
  Transition& self = assigned;
  assigned = self;
  EXPECT_EQ(before, assigned.GetStart());
}

// ---- The camera in queued signals -------------------------------------------

class CameraSender : public QObject {
  Q_OBJECT
 signals:
  // The moc tool records the parameter type as it is spelled here, so it carries its namespace,
  // like the name looked up in the test below. A Q_OBJECT class in a source file also needs the
  // .moc include at the end.
  void cameraChanged(atelier::SphericalRenderInfo camera);
};

TEST(SphericalRenderInfoTest, CrossesAQueuedConnectionUnchanged) {
  // QCoreApplication keeps references to argc and argv, so both must live as long as the
  // application, which is static too.
  static int argc = 1;
  static char name[] = "atelier_keyframes_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);

  // The id from the template and the id found by name must be the same type, or a lookup by the
  // signal's text would miss it.
  EXPECT_EQ(qMetaTypeId<SphericalRenderInfo>(), QMetaType::type("atelier::SphericalRenderInfo"));

  SphericalRenderInfo camera;
  camera.distance = 0.123456789012345, camera.fov = 2.5, camera.tilt = -1e-9, camera.pan = 7.25, camera.roll = -3.5;
  camera.orientation = glm::quat(0.5f, -0.5f, 0.25f, 0.125f);

  QThread thread;
  // QThread's default run() starts an event loop. Without one, the queued call would stay in the
  // receiver's queue.
  thread.start();
  QObject receiver;
  // moveToThread needs an object without a parent. From here on, slots that use the receiver as
  // context run in the new thread.
  receiver.moveToThread(&thread);
  // Carries the camera and the thread it arrived on back to the test, and lets the test wait for
  // them.
  std::promise<std::pair<SphericalRenderInfo, QThread*>> received;
  auto result = received.get_future();
  CameraSender sender;
  QObject::connect(
      &sender, &CameraSender::cameraChanged, &receiver,
      [&](SphericalRenderInfo arrived) { received.set_value({arrived, QThread::currentThread()}); },
      Qt::QueuedConnection);
  emit sender.cameraChanged(camera);
  // The emit returns before the lambda has run, so the test waits. A failure stops here instead of
  // blocking for good in get().
  ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(60)));
  const auto arrived = result.get();
  EXPECT_EQ(camera, arrived.first);
  EXPECT_EQ(&thread, arrived.second);
  // The loop must end and the thread finish before the locals are destroyed; destroying a running
  // QThread is fatal. The receiver goes first, when its thread has already stopped.
  thread.quit();
  thread.wait();
}

}  // namespace
}  // namespace atelier

#include "key_frame_test.moc"
