#pragma once

// The two records of a footage's camera path.
//
// A keyframe fixes the camera at one time of the footage; a transition joins
// two keyframes and eases the camera from the first to the second. Inside the
// recording model transitions share the model's keyframe objects, so a change
// to a keyframe reaches the transitions that touch it; a copied transition
// holds private copies instead.
//
// Both write and read their own project-file elements:
//   <keyframe id="point0" time="2000" tilt="0" pan="0" roll="0" fov="1.3" distance="0.6"/>
//   <transition easing_func="2" connection="point0-point1"/>

#include <cstdint>
#include <memory>

#include <QString>

#include "key_frame/spherical_render_info.h"
#include "models/serializable.h"

namespace atelier {

class KeyFrame : public Serializable {
 public:
  // The projection presets of the keyframe pane; kCustom when none matches.
  enum PanoViewMode : int {
    kFisheye = 0,
    kAsteroid = 1,
    kCrystalBall = 2,
    kPerspective = 3,
    kCustom = 5,
  };

  // Null id, time 0, the default camera.
  KeyFrame() = default;
  KeyFrame(QString id, uint64_t time, const SphericalRenderInfo& camera);
  KeyFrame(const KeyFrame&) = default;
  KeyFrame& operator=(const KeyFrame&) = default;
  ~KeyFrame() override = default;

  // Appends one `keyframe` element to `parent` (nothing when it is null).
  // The orientation is not written: a keyframe read back has the identity
  // orientation and carries its view in tilt, pan and roll.
  void serialize(QDomDocument& doc, QDomNode& parent) override;
  // False only for a null element. Absent attributes leave their fields as
  // they are, a number that does not parse reads as 0; a negative time reads as 0 and a
  // value that is not finite as that attribute's default (one warning line
  // for the element). The field of view is read with float precision.
  bool deserialize(QDomElement element) override;

  const QString& GetId() const { return id_; }
  void SetId(const QString& id) { id_ = id; }
  // Milliseconds from the start of the footage.
  uint64_t GetTime() const { return time_; }
  void SetTime(uint64_t time) { time_ = time; }
  const SphericalRenderInfo& GetCamera() const { return camera_; }
  void SetCamera(const SphericalRenderInfo& camera) { camera_ = camera; }

  // The preset the camera's tilt, fov and distance match (within 1e-5),
  // else kCustom; pan, roll and orientation are not looked at.
  int GetProjection() const;
  // Sets tilt, fov and distance to the preset `mode` (an unknown mode gives
  // the fisheye fov and tilt with distance 0); pan, roll and orientation stay.
  void ApplyProjection(int mode);

 private:
  QString id_;
  uint64_t time_ = 0;
  SphericalRenderInfo camera_;
};

class Transition : public Serializable {
 public:
  // Empty connection, linear easing, two default keyframes of its own.
  Transition();
  // Shares the two keyframe objects given; linear easing.
  Transition(const QString& connection, std::shared_ptr<KeyFrame> start, std::shared_ptr<KeyFrame> end);
  // A copy takes the connection and the easing and private copies of the
  // two keyframes: it shares nothing with `other`.
  Transition(const Transition& other);
  Transition& operator=(const Transition& other);
  ~Transition() override = default;

  // Appends one `transition` element (easing id and connection) to `parent`
  // (nothing when it is null). The keyframes are found again from the
  // connection's two halves when a recording is loaded.
  void serialize(QDomDocument& doc, QDomNode& parent) override;
  // False only for a null element.
  bool deserialize(QDomElement element) override;

  // "<start id>-<end id>".
  const QString& GetConnection() const { return connection_; }
  void SetConnection(const QString& connection) { connection_ = connection; }
  int GetEasing() const { return easing_; }
  void SetEasing(int easing) { easing_ = easing; }
  const std::shared_ptr<KeyFrame>& GetStart() const { return start_; }
  const std::shared_ptr<KeyFrame>& GetEnd() const { return end_; }

  // A new keyframe (empty id, time `elapsedMs`) with the camera eased
  // `elapsedMs` after the start keyframe. Meant for 0 < elapsedMs < the
  // transition's length; nothing is clamped.
  std::shared_ptr<KeyFrame> Interpolate(int64_t elapsedMs) const;

 private:
  QString connection_;
  int easing_ = 0;
  std::shared_ptr<KeyFrame> start_;
  std::shared_ptr<KeyFrame> end_;
};

}  // namespace atelier
