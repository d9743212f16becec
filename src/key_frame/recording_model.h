#pragma once

// The camera path of one footage: its keyframes and transitions, and the
// camera they give at any time.
//
//   atelier::RecordingModel model;
//   model.SetKeyframes({transitionAB}, {a, b});
//   atelier::SphericalRenderInfo camera = model.GetCameraTransform(playTimeMs);
//
// The model keeps the lists in the order they were given (nothing sorts
// them). When the first keyframe lies after time 0 it puts the "default"
// keyframe (time 0, default camera) before it, joined by the linear
// "default" transition; neither is ever saved, so a load recreates them.
// Every transition the model builds shares the keyframe objects of its list.
//
// Thread safety: every public operation takes the model's one mutex for its
// whole run, so render threads may ask for the camera while the GUI thread
// edits the path. The keyframe objects handed out by GetKeyframes are the
// model's own and are not guarded once outside it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QString>

#include "key_frame/key_frame.h"
#include "models/serializable.h"

namespace atelier {

using KeyFrameList = std::vector<std::shared_ptr<KeyFrame>>;
using TransitionList = std::vector<std::shared_ptr<Transition>>;

class RecordingModel : public Serializable {
 public:
  // The reserved name of the keyframe and transition the model adds itself.
  static QString DefaultName() { return QStringLiteral("default"); }

  RecordingModel() = default;
  // New copies of every keyframe and transition, in the same order; the
  // copied transitions join the copied keyframes, so the copy shares no
  // keyframe with `other` and edits to it reach its own transitions.
  RecordingModel(const RecordingModel& other);
  RecordingModel& operator=(const RecordingModel& other);
  ~RecordingModel() override = default;

  // Replaces both lists with copies of `keyframes` (the default keyframe
  // first when the first lies after 0) and transitions built from the
  // connections of `transitions`: one whose connection does not name two
  // keyframes of the list is dropped, and with fewer than two keyframes all
  // are.
  void SetKeyframes(TransitionList transitions, KeyFrameList keyframes);

  // The camera at `timeMs`: eased inside the first transition whose start is
  // strictly before and end strictly after it; else the keyframe at exactly
  // that time; else the last keyframe of the list; else the default camera.
  SphericalRenderInfo GetCameraTransform(uint64_t timeMs) const;
  // Whether some keyframe lies after `timeMs`.
  bool HasKeyframeAfter(uint64_t timeMs) const;

  // The list's own keyframe objects, in list order.
  KeyFrameList GetKeyframes() const;
  // A copy of the first keyframe named `id`; a default keyframe (null id)
  // when there is none.
  KeyFrame GetKeyframe(const QString& id) const;
  // True and a copy in `out` when a keyframe named `id` exists; else false
  // and `out` untouched.
  bool GetKeyframe(const QString& id, KeyFrame& out) const;
  // A copy (with private keyframes) of the first transition named
  // `connection`; a default transition when there is none.
  Transition GetTransition(const QString& connection) const;
  // Removes the first transition named `connection` and writes it into
  // `out`; false when there is none.
  bool TakeTransition(const QString& connection, Transition& out);

  // The first keyframe with the id of `keyframe` takes its time and camera.
  void UpdateKeyframe(const KeyFrame& keyframe);
  // The first keyframe named `id` takes `camera`.
  void SetKeyframeCamera(const QString& id, const SphericalRenderInfo& camera);
  // The first transition with the connection of `transition` takes its
  // easing (only the easing).
  void UpdateTransition(const Transition& transition);

  // The time of the last keyframe listed before `id` that is not below
  // `lower`; `lower` when there is none.
  double GetPreviousKeyframeTime(const QString& id, double lower) const;
  // The time of the keyframe listed after `id`; the upper bound (truncated)
  // when `id` is the last one or names no keyframe.
  int64_t GetNextKeyframeTime(const QString& id, std::pair<double, double> bounds) const;

  // Appends the `recording` element (`keyframes`, then `transitions`, both
  // always written, the default entries never) to `parent`.
  void serialize(QDomDocument& doc, QDomNode& parent) override;
  // Reads a `recording` element. A null element, or an entry that is not
  // an element (a comment, say), gives false and leaves the model as it
  // was. A non-empty `keyframes` element replaces those read before it;
  // `transitions` elements add up.
  bool deserialize(QDomElement element) override;

 private:
  // The steps below expect the mutex to be held.
  std::shared_ptr<Transition> FindTransitionAt(uint64_t timeMs) const;
  std::shared_ptr<KeyFrame> FindKeyframeAt(uint64_t timeMs) const;
  // The list's keyframe named `id`, else a new default keyframe not in it.
  std::shared_ptr<KeyFrame> FindKeyframe(const QString& id) const;
  std::shared_ptr<KeyFrame> FindListed(const QString& id) const;
  std::shared_ptr<Transition> FindTransition(const QString& connection) const;
  // Both lists copied from `other`'s, the copied transitions joined to the
  // copied keyframes.
  static std::pair<TransitionList, KeyFrameList> CopyLists(const RecordingModel& other);

  TransitionList transitions_;
  KeyFrameList keyframes_;
  mutable std::mutex mutex_;
};

}  // namespace atelier
