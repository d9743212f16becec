/*
 * Checks how a recording model turns a list of timed keyframes and named transitions into a camera
 * for a given time. The helpers build cameras, keyframes and transitions in memory; the tests pass
 * them to SetKeyframes or load them from XML through deserialize, then look at GetCameraTransform,
 * the look-ups or the saved text. A transition starts out with just a connection name and an
 * easing, and the model ties it to keyframes by id. Several tests compare saved text to tell that
 * two models are equal or that one has not changed.
 */
#include "key_frame/recording_model.h"

#include <QStringList>
#include <gtest/gtest.h>

#include "key_frame/easing.h"

namespace atelier {
namespace {

// Compared with EXPECT_EQ below, so the model's default fov has to match this double exactly.
constexpr double kDefaultFovForTest = 1.3089969389957472;

// The defaults for pan and distance equal those of a default SphericalRenderInfo, so Camera(fov)
// differs from the default camera in its fov alone.
SphericalRenderInfo Camera(double fov, double pan = 0.0, double distance = 0.6) {
  SphericalRenderInfo camera;
  camera.fov = fov;
  camera.pan = pan;
  camera.distance = distance;
  return camera;
}

std::shared_ptr<KeyFrame> Key(const char* id, uint64_t time, const SphericalRenderInfo& camera = {}) {
  return std::make_shared<KeyFrame>(QString::fromLatin1(id), time, camera);
}

// Leaves the start and end keyframes unset. The model fills them in from the ids in the
// connection, which is why tests can read GetEnd() from a transition they get back.
std::shared_ptr<Transition> Link(const char* connection, int easing = kEaseLinear) {
  auto transition = std::make_shared<Transition>();
  transition->SetConnection(QString::fromLatin1(connection));
  transition->SetEasing(easing);
  return transition;
}

QStringList Ids(const RecordingModel& model) {
  QStringList ids;
  for (const auto& keyframe : model.GetKeyframes()) ids << keyframe->GetId();
  return ids;
}

QString Save(RecordingModel& model) {
  QDomDocument doc;
  QDomElement root = doc.createElement(QStringLiteral("timeline"));
  doc.appendChild(root);
  model.serialize(doc, root);
  return doc.toString();
}

// The `recording` element of a document.
QDomElement Recording(QDomDocument& doc, const QString& xml) {
  // EXPECT_TRUE rather than ASSERT_TRUE, because the ASSERT macros need a function that returns
  // void. The document belongs to the caller, so the tree outlives this call.
  EXPECT_TRUE(doc.setContent(xml)) << xml.toStdString();
  return doc.documentElement().firstChildElement(QStringLiteral("recording"));
}

TEST(RecordingModelTest, WithoutKeyframesTheCameraIsTheDefault) {
  RecordingModel model;
  for (uint64_t t : {0ull, 1ull, 5000ull, ~0ull}) EXPECT_EQ(SphericalRenderInfo(), model.GetCameraTransform(t));
  EXPECT_FALSE(model.HasKeyframeAfter(0));
  EXPECT_EQ(SphericalRenderInfo().fov, kDefaultFovForTest);
  EXPECT_EQ(SphericalRenderInfo().distance, 0.6);
  EXPECT_EQ(SphericalRenderInfo().orientation, glm::quat(1, 0, 0, 0));
}

// The model puts a keyframe "default" at time 0 in front of the list and links it to the first
// keyframe with a transition also called "default". Time 1000 is halfway to 2000, so pan goes from
// 0 to 0.5 and distance from 0.6 to 0.8 on the way to 1.0.
TEST(RecordingModelTest, ALoneKeyframeAfterZeroIsReachedFromTheDefault) {
  RecordingModel model;
  model.SetKeyframes({}, {Key("k", 2000, Camera(2.0, 1.0, 1.0))});
  EXPECT_EQ((QStringList{"default", "k"}), Ids(model));
  EXPECT_EQ(QStringLiteral("default"), model.GetTransition(QStringLiteral("default")).GetConnection());

  EXPECT_EQ(SphericalRenderInfo(), model.GetCameraTransform(0));
  const SphericalRenderInfo mid = model.GetCameraTransform(1000);
  EXPECT_DOUBLE_EQ((kDefaultFovForTest + 2.0) / 2, mid.fov);
  EXPECT_DOUBLE_EQ(0.5, mid.pan);
  EXPECT_DOUBLE_EQ(0.8, mid.distance);
  for (uint64_t t : {2000ull, 2001ull, 1000000ull}) EXPECT_EQ(Camera(2.0, 1.0, 1.0), model.GetCameraTransform(t));
  // "After" is strict: a keyframe at 2000 counts for 1999 but not for 2000 itself.
  EXPECT_TRUE(model.HasKeyframeAfter(1999));
  EXPECT_FALSE(model.HasKeyframeAfter(2000));
}

TEST(RecordingModelTest, AKeyframeAtZeroGetsNoDefault) {
  RecordingModel model;
  // The link k-k is dropped, since one keyframe is too few for a transition. The camera of k
  // therefore holds for all the times tried.
  model.SetKeyframes({Link("k-k")}, {Key("k", 0, Camera(2.0))});
  EXPECT_EQ((QStringList{"k"}), Ids(model));
  EXPECT_TRUE(model.GetTransition(QStringLiteral("default")).GetConnection().isEmpty());
  for (uint64_t t : {0ull, 1ull, 99999ull}) EXPECT_EQ(Camera(2.0), model.GetCameraTransform(t));
}

TEST(RecordingModelTest, TransitionsEaseBetweenTheirKeyframes) {
  RecordingModel model;
  model.SetKeyframes({Link("a-b", kEaseCubicIn)}, {Key("a", 1000, Camera(1.0)), Key("b", 3000, Camera(2.0))});
  // Time 2000 is halfway from 1000 to 3000. Cubic-in gives 0.5 cubed, or 1/8, of the step from 1.0
  // to 2.0.
  EXPECT_DOUBLE_EQ(1.0 + 1.0 / 8, model.GetCameraTransform(2000).fov);
  // Before a, the added default transition runs from 0 to 1000 and is linear, so 500 gives the
  // plain mean.
  EXPECT_DOUBLE_EQ((kDefaultFovForTest + 1.0) / 2, model.GetCameraTransform(500).fov);
  // At a keyframe's own time the keyframe wins over both transitions.
  EXPECT_EQ(Camera(1.0), model.GetCameraTransform(1000));
  EXPECT_EQ(Camera(2.0), model.GetCameraTransform(3000));
}

TEST(RecordingModelTest, AGapShowsTheLastListedKeyframe) {
  RecordingModel model;
  // Listed out of time order on purpose: the last listed wins, not the
  // nearest or the latest.
  model.SetKeyframes({Link("a-b")}, {Key("a", 0, Camera(1.0)), Key("c", 10000, Camera(3.0)), Key("b", 1000, Camera(2.0))});
  // The link a-b ends at 1000 and nothing joins b to c, so 1500 falls in a gap and b, listed last,
  // is shown. The same holds at 20000, although c is the latest in time.
  EXPECT_EQ(Camera(2.0), model.GetCameraTransform(1500));
  EXPECT_EQ(Camera(2.0), model.GetCameraTransform(20000));
  // An exact keyframe time is matched before the gap rule applies, so c is shown here and not b.
  EXPECT_EQ(Camera(3.0), model.GetCameraTransform(10000));
  EXPECT_DOUBLE_EQ(1.5, model.GetCameraTransform(500).fov);
}

TEST(RecordingModelTest, TransitionsMustNameTwoKeyframes) {
  RecordingModel model;
  // The first four links are malformed or name a missing keyframe: c does not exist, "a" has one
  // part, "a-b-c" has three and "-b" has an empty half. The keyframe with an empty id shows that
  // "-b" is refused even when such a keyframe is listed.
  model.SetKeyframes({Link("a-c"), Link("a"), Link("a-b-c"), Link("-b"), Link("a-b", 4), Link("b-a", 3)},
                     {Key("a", 0), Key("b", 1000), Key("", 2000)});
  EXPECT_TRUE(model.GetTransition(QStringLiteral("a-c")).GetConnection().isEmpty());
  EXPECT_TRUE(model.GetTransition(QStringLiteral("-b")).GetConnection().isEmpty());
  EXPECT_EQ(4, model.GetTransition(QStringLiteral("a-b")).GetEasing());
  // Kept although it runs backwards; it never matches a time.
  EXPECT_EQ(3, model.GetTransition(QStringLiteral("b-a")).GetEasing());
  const QString saved = Save(model);
  EXPECT_FALSE(saved.contains(QStringLiteral("a-c"))) << saved.toStdString();

  // Fewer than two keyframes: every transition is dropped.
  model.SetKeyframes({Link("a-a")}, {Key("a", 0)});
  EXPECT_TRUE(model.GetTransition(QStringLiteral("a-a")).GetConnection().isEmpty());

  // A connection to a stored keyframe that is missing goes on load too.
  QDomDocument doc;
  // The stored a-c names no stored keyframe c and is dropped, while a-b in the same list is kept
  // with its easing. One bad connection does not make the load fail.
  RecordingModel loaded;
  ASSERT_TRUE(loaded.deserialize(Recording(doc, QStringLiteral(
      "<timeline><recording><keyframes><keyframe id='a' time='0'/><keyframe id='b' time='10'/></keyframes>"
      "<transitions><transition easing_func='1' connection='a-c'/><transition easing_func='2' connection='a-b'/>"
      "</transitions></recording></timeline>"))));
  EXPECT_TRUE(loaded.GetTransition(QStringLiteral("a-c")).GetConnection().isEmpty());
  EXPECT_EQ(2, loaded.GetTransition(QStringLiteral("a-b")).GetEasing());
}

TEST(RecordingModelTest, SavesWithoutTheDefaultsAndRecreatesThemOnLoad) {
  RecordingModel model;
  model.SetKeyframes({Link("a-b", 2)}, {Key("a", 500, Camera(1.0)), Key("b", 900, Camera(2.0))});
  const QString saved = Save(model);
  // Neither the default keyframe nor its transition may reach the text. They are derived from the
  // first keyframe's time, and a at 500 makes the loading model add them again.
  EXPECT_FALSE(saved.contains(QStringLiteral("default"))) << saved.toStdString();

  QDomDocument doc;
  RecordingModel loaded;
  ASSERT_TRUE(loaded.deserialize(Recording(doc, saved)));
  EXPECT_EQ((QStringList{"default", "a", "b"}), Ids(loaded));
  EXPECT_EQ(QStringLiteral("default"), loaded.GetTransition(QStringLiteral("default")).GetConnection());
  // Saving the loaded model must give identical text, so a round trip loses nothing that is
  // written and adds no defaults.
  EXPECT_EQ(saved, Save(loaded));

  // Both lists are written when empty; a null parent takes nothing.
  RecordingModel empty;
  EXPECT_TRUE(Save(empty).contains(QStringLiteral("<recording>\n  <keyframes/>\n  <transitions/>\n </recording>")))
      << Save(empty).toStdString();
  QDomDocument none;
  QDomNode nullParent;
  model.serialize(none, nullParent);
  EXPECT_TRUE(none.isNull() || none.documentElement().isNull());
}

TEST(RecordingModelTest, ABadEntryLeavesTheModelAsItWas) {
  RecordingModel model;
  model.SetKeyframes({Link("a-b")}, {Key("a", 0), Key("b", 100)});
  const QString before = Save(model);
  // Each recording holds a keyframe first and a node that is not an element later: a comment in
  // one, plain text in the other. Loading has to reject the whole recording without having
  // replaced a and b on the way.
  for (const char* recording :
       {"<recording><keyframes><keyframe id='x' time='5'/><!-- note --></keyframes></recording>",
        "<recording><keyframes><keyframe id='x'/></keyframes><transitions>text</transitions></recording>"}) {
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QString::fromLatin1(recording)));
    EXPECT_FALSE(model.deserialize(doc.documentElement())) << recording;
    EXPECT_EQ(before, Save(model));
  }
  // A null element is refused in the same way and leaves the content alone.
  EXPECT_FALSE(model.deserialize(QDomElement()));
  EXPECT_EQ(before, Save(model));
}

TEST(RecordingModelTest, LaterKeyframesReplaceAndTransitionsAddUp) {
  QDomDocument doc;
  RecordingModel model;
  // A later non-empty keyframes list replaces the earlier one, so "old" is gone, but the empty
  // list after it does not clear a, b and c. Transitions from both lists are kept. Entries are
  // read whatever their tag name, as "entry" and "anything" show, while the unknown section
  // "other" is skipped. The link a-b comes before its keyframes, so links can be resolved only
  // once the keyframes have been read.
  ASSERT_TRUE(model.deserialize(Recording(doc, QStringLiteral(
      "<timeline><recording>"
      "<keyframes><keyframe id='old' time='0'/></keyframes>"
      "<transitions><transition connection='a-b' easing_func='3'/></transitions>"
      "<other><keyframe id='ignored' time='1'/></other>"
      "<keyframes><entry id='a' time='0'/><keyframe id='b' time='10'/><keyframe id='c' time='20'/></keyframes>"
      "<keyframes/>"
      "<transitions><anything connection='b-c' easing_func='4'/></transitions>"
      "</recording></timeline>"))));
  EXPECT_EQ((QStringList{"a", "b", "c"}), Ids(model));
  EXPECT_EQ(3, model.GetTransition(QStringLiteral("a-b")).GetEasing());
  EXPECT_EQ(4, model.GetTransition(QStringLiteral("b-c")).GetEasing());
}

TEST(RecordingModelTest, KeyframeEditsReachTheSharedTransitionAtOnce) {
  RecordingModel model;
  model.SetKeyframes({Link("a-b")}, {Key("a", 0, Camera(1.0)), Key("b", 1000, Camera(2.0))});
  // A returned transition has its own keyframes, so the later edit of b must not show in this
  // copy.
  const Transition copied = model.GetTransition(QStringLiteral("a-b"));
  EXPECT_DOUBLE_EQ(1.5, model.GetCameraTransform(500).fov);

  model.UpdateKeyframe(KeyFrame(QStringLiteral("b"), 2000, Camera(5.0)));
  // With b moved to 2000 and fov 5.0, time 500 is a quarter of the way: 1.0 + 4.0 / 4 = 2.0. If
  // the link still held the old b, the result would be 1.5.
  EXPECT_DOUBLE_EQ(2.0, model.GetCameraTransform(500).fov);
  EXPECT_DOUBLE_EQ(3.0, model.GetCameraTransform(1000).fov);
  EXPECT_EQ(1000u, copied.GetEnd()->GetTime());
  EXPECT_EQ(2.0, copied.GetEnd()->GetCamera().fov);

  model.SetKeyframeCamera(QStringLiteral("a"), Camera(0.0));
  // The fov now runs from 0.0 to 5.0, and a quarter of that is 1.25. The time of a stays at 0.
  EXPECT_DOUBLE_EQ(1.25, model.GetCameraTransform(500).fov);
  Transition easing;
  easing.SetConnection(QStringLiteral("a-b"));
  easing.SetEasing(kEaseHold);
  // The update is matched by connection name and carries no keyframes of its own. The link keeps
  // its ends, and hold easing shows the start camera right up to 1999.
  model.UpdateTransition(easing);
  EXPECT_EQ(0.0, model.GetCameraTransform(1999).fov);

  // Unknown names change nothing.
  model.UpdateKeyframe(KeyFrame(QStringLiteral("zz"), 1, Camera(9.0)));
  model.SetKeyframeCamera(QStringLiteral("zz"), Camera(9.0));
  easing.SetConnection(QStringLiteral("b-a"));
  model.UpdateTransition(easing);
  EXPECT_EQ((QStringList{"a", "b"}), Ids(model));
  EXPECT_EQ(Camera(5.0), model.GetCameraTransform(2000));
}

TEST(RecordingModelTest, CopiesShareNoKeyframeAndKeepTheirOwnLinks) {
  RecordingModel model;
  model.SetKeyframes({Link("a-b", kEaseCubicOut)}, {Key("a", 100, Camera(1.0)), Key("b", 1100, Camera(2.0))});
  RecordingModel copy(model);
  RecordingModel assigned;
  // Filled beforehand, so that the assignment has to replace existing content and not just fill an
  // empty model.
  assigned.SetKeyframes({}, {Key("x", 0)});
  assigned = model;

  for (RecordingModel* m : {&copy, &assigned}) {
    EXPECT_EQ(Save(model), Save(*m));
    const KeyFrameList mine = m->GetKeyframes();
    for (const auto& original : model.GetKeyframes()) {
      // Compares pointers, not values: a shared keyframe would let an edit in one model change the
      // other.
      for (const auto& keyframe : mine) EXPECT_NE(original, keyframe);
    }
    // Covers the default keyframe, its transition, both keyframes' own times, the middle of a-b
    // and the time after the end.
    for (uint64_t t : {0ull, 50ull, 100ull, 600ull, 1100ull, 3000ull}) {
      EXPECT_EQ(model.GetCameraTransform(t), m->GetCameraTransform(t)) << t;
    }
    // A keyframe edited in the copy moves its transitions with it.
    m->UpdateKeyframe(KeyFrame(QStringLiteral("b"), 2100, Camera(3.0)));
    // With b at 2100, time 1600 is 1500 / 2000 = 0.75 of the way. Cubic-out gives 1 - 0.25 cubed =
    // 1 - 1/64, applied to a step of 2.0 from 1.0.
    EXPECT_DOUBLE_EQ(1.0 + 2.0 * (1.0 - 1.0 / 64), m->GetCameraTransform(1600).fov);
    EXPECT_DOUBLE_EQ(3.0, m->GetCameraTransform(2100).fov);
  }
  // The source is untouched.
  EXPECT_EQ(Camera(2.0), model.GetCameraTransform(1100));
  RecordingModel& self = model;
  // Assigning a model to itself must keep its content, which an assignment that clears the target
  // first would lose.
  model = self;
  EXPECT_EQ(Camera(2.0), model.GetCameraTransform(1100));
}

TEST(RecordingModelTest, LookUpsAndTakingTransitions) {
  RecordingModel model;
  model.SetKeyframes({Link("a-b", 1), Link("b-c", 2)}, {Key("a", 0, Camera(1.0)), Key("b", 10), Key("c", 30)});

  KeyFrame out(QStringLiteral("untouched"), 7, {});
  EXPECT_TRUE(model.GetKeyframe(QStringLiteral("a"), out));
  EXPECT_EQ(Camera(1.0), out.GetCamera());
  // Ids are case-sensitive, and a failed look-up leaves the output argument with the values it
  // had.
  EXPECT_FALSE(model.GetKeyframe(QStringLiteral("A"), out));
  EXPECT_EQ(Camera(1.0), out.GetCamera());
  EXPECT_EQ(QStringLiteral("a"), out.GetId());
  const KeyFrame missing = model.GetKeyframe(QStringLiteral("zz"));
  EXPECT_TRUE(missing.GetId().isNull());
  EXPECT_EQ(0u, missing.GetTime());
  const Transition none = model.GetTransition(QStringLiteral("c-a"));
  EXPECT_TRUE(none.GetConnection().isEmpty());
  EXPECT_EQ(0, none.GetEasing());

  Transition taken;
  // Taking removes the transition from the model and hands it over with its end keyframe still
  // set. A second take fails and leaves the output as it was.
  EXPECT_TRUE(model.TakeTransition(QStringLiteral("a-b"), taken));
  EXPECT_EQ(1, taken.GetEasing());
  EXPECT_EQ(10u, taken.GetEnd()->GetTime());
  EXPECT_FALSE(model.TakeTransition(QStringLiteral("a-b"), taken));
  EXPECT_EQ(QStringLiteral("a-b"), taken.GetConnection());
  EXPECT_EQ(2, model.GetTransition(QStringLiteral("b-c")).GetEasing());
  // Without a-b the gap shows the last keyframe.
  EXPECT_EQ(model.GetKeyframe(QStringLiteral("c")).GetCamera(), model.GetCameraTransform(5));
}

TEST(RecordingModelTest, NeighbouringKeyframeTimes) {
  RecordingModel model;
  // The times are out of order in the list, so a neighbour by list position differs from a
  // neighbour by time. The added default makes five entries.
  model.SetKeyframes({}, {Key("a", 100), Key("b", 300), Key("c", 200), Key("d", 900)});
  struct Case {
    const char* id;
    double lower;
    double previous;
    int64_t next;  // with bounds (lower, 5000.9)
  };
  const Case cases[] = {
      {"default", 0, 0, 100},    // the one added before a at 100
      {"a", 0, 0, 300},          // the first listed
      {"b", 0, 100, 200},
      {"c", 0, 300, 900},        // list order, not time order
      {"d", 0, 200, 5000},       // the last: the upper bound, truncated
      {"zz", 0, 900, 5000},      // unknown: the last time not below the bound, and the bound
      {"c", 150, 300, 900},      // keyframes below the lower bound are skipped
      {"b", 150, 150, 200},
      {"zz", 1000, 1000, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " from " << c.lower);
    // The result is never below the lower bound in these rows: for b from 150, the keyframe before
    // it is at 100, so 150 comes back.
    EXPECT_EQ(c.previous, model.GetPreviousKeyframeTime(QString::fromLatin1(c.id), c.lower));
    EXPECT_EQ(c.next, model.GetNextKeyframeTime(QString::fromLatin1(c.id), {c.lower, 5000.9}));
  }
}

}  // namespace
}  // namespace atelier
