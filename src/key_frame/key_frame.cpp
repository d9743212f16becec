/*
 * Keeps camera keyframes and the transitions between them, reads and writes both as XML elements,
 * and computes the camera at a moment inside a transition. A Transition holds its two end
 * keyframes by shared pointer: the constructor shares the ones it is given, while copying clones
 * them. Interpolate blends the two cameras with the curve that the stored easing id selects. A
 * keyframe's projection is not stored but recognised from its tilt, field of view and distance.
 */
#include "key_frame/key_frame.h"

#include <cmath>
#include <string>
#include <utility>

#include <QStringList>

#include "key_frame/easing.h"
#include "llog/llog.h"

namespace atelier {

namespace {

constexpr double kPresetTolerance = 1e-5;
constexpr double kQuarterTurn = 1.5707963267948966;  // 90 degrees
constexpr double kAsteroidFov = 2.3911010752322315;  // 137 degrees

bool Matches(double value, double preset) { return std::fabs(value - preset) < kPresetTolerance; }

// One numeric attribute: `current` when absent, 0 when the text is not a
// number, `fallback` (named in `replaced`) when it is not finite.
double ReadNumber(const QDomElement& element, const char* name, double current, double fallback,
                  bool floatPrecision, QStringList* replaced) {
  const QString key = QLatin1String(name);
  if (!element.hasAttribute(key)) return current;
  const QString text = element.attribute(key);
  bool ok = false;
  const double value = floatPrecision ? static_cast<double>(text.toFloat(&ok)) : text.toDouble(&ok);
  if (!ok) return 0.0;
  // The texts "nan" and "inf" parse successfully, so `ok` alone does not keep them out of the
  // camera.
  if (!std::isfinite(value)) {
    replaced->append(key);
    return fallback;
  }
  return value;
}

}  // namespace

// Compares exactly, without the preset tolerance, so the smallest change to a field makes two
// cameras differ.
bool operator==(const SphericalRenderInfo& a, const SphericalRenderInfo& b) {
  return a.distance == b.distance && a.fov == b.fov && a.orientation == b.orientation && a.tilt == b.tilt &&
         a.pan == b.pan && a.roll == b.roll;
}

int RegisterSphericalRenderInfoType() {
  // A local static registers on the first call, so the function also works when called from
  // another file's static initialisation, before the constant below is set.
  static const int id = qRegisterMetaType<SphericalRenderInfo>("atelier::SphericalRenderInfo");
  return id;
}

namespace {
// Every program that links the keyframes can send cameras through queued
// connections without registering them itself.
const int kSphericalRenderInfoTypeId = RegisterSphericalRenderInfoType();
}  // namespace

// ---- KeyFrame ---------------------------------------------------------------

KeyFrame::KeyFrame(QString id, uint64_t time, const SphericalRenderInfo& camera)
    : id_(std::move(id)), time_(time), camera_(camera) {}

// Writes the angles, fov and distance but not the orientation, which deserialize likewise leaves
// as it was. A null parent writes nothing.
void KeyFrame::serialize(QDomDocument& doc, QDomNode& parent) {
  if (parent.isNull()) return;
  QDomElement element = doc.createElement(QStringLiteral("keyframe"));
  element.setAttribute(QStringLiteral("id"), id_);
  element.setAttribute(QStringLiteral("time"), static_cast<qulonglong>(time_));
  element.setAttribute(QStringLiteral("tilt"), camera_.tilt);
  element.setAttribute(QStringLiteral("pan"), camera_.pan);
  element.setAttribute(QStringLiteral("roll"), camera_.roll);
  element.setAttribute(QStringLiteral("fov"), camera_.fov);
  element.setAttribute(QStringLiteral("distance"), camera_.distance);
  parent.appendChild(element);
}

// Fails only for a null element. An absent attribute keeps the keyframe's present value, and an
// unusable one is replaced, so one bad number does not lose the keyframe.
bool KeyFrame::deserialize(QDomElement element) {
  if (element.isNull()) return false;
  const SphericalRenderInfo defaults;
  QStringList replaced;
  if (element.hasAttribute(QStringLiteral("id"))) id_ = element.attribute(QStringLiteral("id"));
  if (element.hasAttribute(QStringLiteral("time"))) {
    bool ok = false;
    // Read as signed so that a negative time can be recognised and named in the warning: "-5"
    // gives 0 with a warning, "abc" gives 0 without one.
    const qlonglong time = element.attribute(QStringLiteral("time")).toLongLong(&ok);
    if (ok && time < 0) replaced.append(QStringLiteral("time"));
    time_ = ok && time > 0 ? static_cast<uint64_t>(time) : 0;
  }
  camera_.tilt = ReadNumber(element, "tilt", camera_.tilt, defaults.tilt, false, &replaced);
  camera_.pan = ReadNumber(element, "pan", camera_.pan, defaults.pan, false, &replaced);
  camera_.roll = ReadNumber(element, "roll", camera_.roll, defaults.roll, false, &replaced);
  camera_.fov = ReadNumber(element, "fov", camera_.fov, defaults.fov, true, &replaced);
  camera_.distance = ReadNumber(element, "distance", camera_.distance, defaults.distance, false, &replaced);
  if (!replaced.isEmpty()) {
    LOG(WARNING) << "keyframe \"" << id_.toStdString() << "\": out-of-range " << replaced.join(", ").toStdString()
                 << " read as the default";
  }
  return true;
}

// Pan, roll and orientation are not looked at, so turning the camera that way keeps its preset.
// Tilt 0, fov of 90 degrees and distance 0 is kPerspective; moving the distance to 0.5 makes it
// kCustom.
int KeyFrame::GetProjection() const {
  const SphericalRenderInfo& c = camera_;
  if (Matches(c.tilt, 0.0) && Matches(c.fov, kDefaultFov) && Matches(c.distance, kDefaultDistance)) return kFisheye;
  if (Matches(c.tilt, -kQuarterTurn) && Matches(c.fov, kAsteroidFov) && Matches(c.distance, 1.0)) return kAsteroid;
  if (!Matches(c.tilt, 0.0)) return kCustom;
  if (Matches(c.fov, kDefaultFov) && Matches(c.distance, 1.8)) return kCrystalBall;
  if (Matches(c.fov, kQuarterTurn) && Matches(c.distance, 0.0)) return kPerspective;
  return kCustom;
}

// The counterpart of GetProjection: values set here for a preset must be the ones tested there, or
// the preset reads back as kCustom. Pan, roll and orientation stay as they are.
void KeyFrame::ApplyProjection(int mode) {
  camera_.tilt = mode == kAsteroid ? -kQuarterTurn : 0.0;
  camera_.fov = mode == kAsteroid ? kAsteroidFov : mode == kPerspective ? kQuarterTurn : kDefaultFov;
  switch (mode) {
    case kFisheye: camera_.distance = kDefaultDistance; break;
    case kAsteroid: camera_.distance = 1.0; break;
    case kCrystalBall: camera_.distance = 1.8; break;
    // Serves kPerspective and also any mode not listed, which ends up with tilt 0, the default fov
    // and distance 0.
    default: camera_.distance = 0.0; break;
  }
}

// ---- Transition -------------------------------------------------------------

namespace {
// Clones the keyframe so that editing a copied transition leaves the original's ends alone. A null
// pointer becomes a default keyframe.
std::shared_ptr<KeyFrame> PrivateCopy(const std::shared_ptr<KeyFrame>& keyframe) {
  return keyframe ? std::make_shared<KeyFrame>(*keyframe) : std::make_shared<KeyFrame>();
}
}  // namespace

Transition::Transition() : start_(std::make_shared<KeyFrame>()), end_(std::make_shared<KeyFrame>()) {}

// Shares the keyframes with the caller, so later edits to them show in this transition. Both must
// be non-null before Interpolate, which dereferences them unchecked.
Transition::Transition(const QString& connection, std::shared_ptr<KeyFrame> start, std::shared_ptr<KeyFrame> end)
    : connection_(connection), start_(std::move(start)), end_(std::move(end)) {}

Transition::Transition(const Transition& other)
    : Serializable(other),
      connection_(other.connection_),
      easing_(other.easing_),
      start_(PrivateCopy(other.start_)),
      end_(PrivateCopy(other.end_)) {}

Transition& Transition::operator=(const Transition& other) {
  // Without this return, self-assignment would swap the shared ends for private clones and cut the
  // link to the caller's keyframes.
  if (this == &other) return *this;
  connection_ = other.connection_;
  easing_ = other.easing_;
  start_ = PrivateCopy(other.start_);
  end_ = PrivateCopy(other.end_);
  return *this;
}

// The end keyframes are not part of the element, and deserialize does not touch them, so whoever
// loads a transition has to supply them separately.
void Transition::serialize(QDomDocument& doc, QDomNode& parent) {
  if (parent.isNull()) return;
  QDomElement element = doc.createElement(QStringLiteral("transition"));
  element.setAttribute(QStringLiteral("easing_func"), static_cast<qlonglong>(easing_));
  element.setAttribute(QStringLiteral("connection"), connection_);
  parent.appendChild(element);
}

bool Transition::deserialize(QDomElement element) {
  if (element.isNull()) return false;
  if (element.hasAttribute(QStringLiteral("easing_func"))) {
    bool ok = false;
    const int easing = element.attribute(QStringLiteral("easing_func")).toInt(&ok);
    // Text that is not an integer becomes 0, the linear curve. An unknown number is kept, eases
    // linearly, and is written back unchanged.
    easing_ = ok ? easing : 0;
  }
  if (element.hasAttribute(QStringLiteral("connection"))) connection_ = element.attribute(QStringLiteral("connection"));
  return true;
}

// `elapsedMs` counts from the start keyframe, and the result carries it as its time, with an empty
// id. Linear from fov 1.0 at 1000 ms to 2.0 at 3000 ms: 500 elapsed gives 500 / 2000 * 1.0 + 1.0 =
// 1.25. Nothing is clamped, so 2500 elapsed overshoots to 2.25.
std::shared_ptr<KeyFrame> Transition::Interpolate(int64_t elapsedMs) const {
  const EasingFunction ease = MakeEasingFunction(easing_);
  const SphericalRenderInfo& a = start_->GetCamera();
  const SphericalRenderInfo& b = end_->GetCamera();
  // The end has to lie later than the start, since the curves other than kEaseHold divide by this
  // duration.
  const double d = static_cast<double>(end_->GetTime() - start_->GetTime());
  const double t = static_cast<double>(elapsedMs);

  SphericalRenderInfo camera;
  camera.fov = ease(t, a.fov, b.fov - a.fov, d);
  camera.distance = ease(t, a.distance, b.distance - a.distance, d);
  // Easing from 0 to 1 gives the share of the way covered, so the quaternion keeps pace with the
  // plain numbers; kEaseHold leaves it at 0, the start orientation.
  const double fraction = ease(t, 0.0, 1.0, d);
  camera.orientation = glm::slerp(a.orientation, b.orientation, static_cast<float>(fraction));
  // Angles blend as plain numbers, not around the circle: pan from 3.0 to -3.0 passes through 0.
  camera.tilt = ease(t, a.tilt, b.tilt - a.tilt, d);
  camera.pan = ease(t, a.pan, b.pan - a.pan, d);
  camera.roll = ease(t, a.roll, b.roll - a.roll, d);
  return std::make_shared<KeyFrame>(QString(QLatin1String("")), static_cast<uint64_t>(elapsedMs), camera);
}

}  // namespace atelier
