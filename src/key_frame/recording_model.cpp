/*
 * Holds a camera path as a list of keyframes and a list of transitions joining them, and finds the
 * camera for a time by scanning both in order. SetKeyframes builds the lists: it clones the
 * keyframes, then resolves each connection text to the cloned objects; deserialize ends in it too.
 * Because transitions point at the listed keyframe objects, an in-place edit such as
 * UpdateKeyframe reaches the interpolation by itself. Methods that lock do so once and then call
 * the private Find steps, which do not, since one thread must not lock a std::mutex twice.
 */
#include "key_frame/recording_model.h"

#include <QStringList>

namespace atelier {

namespace {

// Unlocked reading steps shared by the public operations.
template <typename List, typename Pred>
typename List::value_type FindFirst(const List& list, Pred pred) {
  // The earliest match in list order wins, so a later entry with the same name stays hidden. Null
  // entries are passed over.
  for (const auto& item : list) {
    if (item && pred(*item)) return item;
  }
  return nullptr;
}

}  // namespace

// ---- Copying ----------------------------------------------------------------

std::pair<TransitionList, KeyFrameList> RecordingModel::CopyLists(const RecordingModel& other) {
  std::lock_guard<std::mutex> lock(other.mutex_);
  KeyFrameList keyframes;
  keyframes.reserve(other.keyframes_.size());
  for (const auto& keyframe : other.keyframes_) keyframes.push_back(std::make_shared<KeyFrame>(*keyframe));

  // The copy of the source keyframe object `original`, so that the copied
  // transitions share the copied list as the source's share the source's.
  auto copyOf = [&](const std::shared_ptr<KeyFrame>& original) -> std::shared_ptr<KeyFrame> {
    // Matches by object address, not by id, so two keyframes with the same id still map to their
    // own copies. Index i fits both lists because the copies were pushed in source order.
    for (size_t i = 0; i < other.keyframes_.size(); ++i) {
      if (other.keyframes_[i] == original) return keyframes[i];
    }
    // An end that is not in the source list gets its own copy, and a null end becomes a default
    // keyframe, so no copied end is null.
    return original ? std::make_shared<KeyFrame>(*original) : std::make_shared<KeyFrame>();
  };
  TransitionList transitions;
  transitions.reserve(other.transitions_.size());
  for (const auto& transition : other.transitions_) {
    auto copy = std::make_shared<Transition>(transition->GetConnection(), copyOf(transition->GetStart()),
                                             copyOf(transition->GetEnd()));
    copy->SetEasing(transition->GetEasing());
    transitions.push_back(std::move(copy));
  }
  return {std::move(transitions), std::move(keyframes)};
}

RecordingModel::RecordingModel(const RecordingModel& other) : Serializable(other) {
  auto lists = CopyLists(other);
  transitions_ = std::move(lists.first);
  keyframes_ = std::move(lists.second);
}

RecordingModel& RecordingModel::operator=(const RecordingModel& other) {
  if (this == &other) return *this;
  auto lists = CopyLists(other);  // under the source's mutex only
  // CopyLists has released the source's mutex by now. Holding one mutex at a time keeps a = b and
  // b = a on two threads from deadlocking.
  std::lock_guard<std::mutex> lock(mutex_);
  transitions_ = std::move(lists.first);
  keyframes_ = std::move(lists.second);
  return *this;
}

// ---- Building the lists -----------------------------------------------------

void RecordingModel::SetKeyframes(TransitionList transitions, KeyFrameList keyframes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The arguments hold their own references, so clearing cannot destroy keyframes that came from
  // GetKeyframes and are passed back in.
  transitions_.clear();
  keyframes_.clear();

  // Only the first received entry decides: times 250 and 900 become 0, 250, 900, while 0 and 900
  // stay as given. A null first entry adds no default.
  const bool addDefault = !keyframes.empty() && keyframes.front() && keyframes.front()->GetTime() > 0;
  if (addDefault) keyframes_.push_back(std::make_shared<KeyFrame>(DefaultName(), 0, SphericalRenderInfo()));
  for (const auto& keyframe : keyframes) {
    if (keyframe) keyframes_.push_back(std::make_shared<KeyFrame>(*keyframe));
  }
  if (keyframes_.size() < 2) return;

  if (addDefault) transitions_.push_back(std::make_shared<Transition>(DefaultName(), keyframes_[0], keyframes_[1]));
  for (const auto& received : transitions) {
    if (!received) continue;
    // "point0-point1" gives two parts and passes. A name that itself contains a hyphen gives more
    // and its transition is dropped, as is one called "default", which gives a single part.
    const QStringList parts = received->GetConnection().split(QLatin1Char('-'));
    if (parts.size() != 2) continue;
    std::shared_ptr<KeyFrame> start = FindKeyframe(parts[0]);
    std::shared_ptr<KeyFrame> end = FindKeyframe(parts[1]);
    // FindKeyframe does not return null: an unmatched name comes back as a new keyframe with an
    // empty id, which this test catches.
    if (start->GetId().isEmpty() || end->GetId().isEmpty()) continue;
    auto transition = std::make_shared<Transition>(received->GetConnection(), std::move(start), std::move(end));
    transition->SetEasing(received->GetEasing());
    transitions_.push_back(std::move(transition));
  }
}

// ---- Unlocked steps ---------------------------------------------------------

std::shared_ptr<Transition> RecordingModel::FindTransitionAt(uint64_t timeMs) const {
  return FindFirst(transitions_, [timeMs](const Transition& transition) {
    // Both bounds are strict: 0 to 400 covers 1 to 399 and leaves 400 to the keyframe lookup. A
    // transition that does not end after its start never matches.
    return transition.GetStart()->GetTime() < timeMs && timeMs < transition.GetEnd()->GetTime();
  });
}

std::shared_ptr<KeyFrame> RecordingModel::FindKeyframeAt(uint64_t timeMs) const {
  return FindFirst(keyframes_, [timeMs](const KeyFrame& keyframe) { return keyframe.GetTime() == timeMs; });
}

std::shared_ptr<KeyFrame> RecordingModel::FindListed(const QString& id) const {
  return FindFirst(keyframes_, [&id](const KeyFrame& keyframe) { return keyframe.GetId() == id; });
}

std::shared_ptr<KeyFrame> RecordingModel::FindKeyframe(const QString& id) const {
  std::shared_ptr<KeyFrame> keyframe = FindListed(id);
  return keyframe ? keyframe : std::make_shared<KeyFrame>();
}

std::shared_ptr<Transition> RecordingModel::FindTransition(const QString& connection) const {
  return FindFirst(transitions_,
                   [&connection](const Transition& transition) { return transition.GetConnection() == connection; });
}

// ---- Queries ----------------------------------------------------------------

SphericalRenderInfo RecordingModel::GetCameraTransform(uint64_t timeMs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Transitions come before keyframes: with one from 0 to 1234 in the list, time 400 gives its
  // eased camera even if a keyframe lies at exactly 400.
  if (auto transition = FindTransitionAt(timeMs)) {
    // The strict match puts timeMs above the start, so the unsigned difference cannot wrap: start
    // 400 and time 500 give 100.
    return transition->Interpolate(static_cast<int64_t>(timeMs - transition->GetStart()->GetTime()))->GetCamera();
  }
  if (auto keyframe = FindKeyframeAt(timeMs)) return keyframe->GetCamera();
  if (keyframes_.empty()) return SphericalRenderInfo();
  // Also reached between keyframes that no transition joins: with keyframes at 0, 400 and 1234 and
  // no transitions, time 200 gives the camera of 1234.
  return keyframes_.back()->GetCamera();
}

bool RecordingModel::HasKeyframeAfter(uint64_t timeMs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return FindFirst(keyframes_, [timeMs](const KeyFrame& keyframe) { return keyframe.GetTime() > timeMs; }) != nullptr;
}

KeyFrameList RecordingModel::GetKeyframes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keyframes_;
}

KeyFrame RecordingModel::GetKeyframe(const QString& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<KeyFrame> keyframe = FindListed(id);
  return keyframe ? *keyframe : KeyFrame();
}

bool RecordingModel::GetKeyframe(const QString& id, KeyFrame& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<KeyFrame> keyframe = FindListed(id);
  if (!keyframe) return false;
  out = *keyframe;
  return true;
}

Transition RecordingModel::GetTransition(const QString& connection) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Transition> transition = FindTransition(connection);
  return transition ? *transition : Transition();
}

double RecordingModel::GetPreviousKeyframeTime(const QString& id, double lower) const {
  std::lock_guard<std::mutex> lock(mutex_);
  double result = lower;
  for (const auto& keyframe : keyframes_) {
    // Entries below the limit are skipped before ids are compared. For times 0, 400 and 1234 and a
    // lower of 100, the id at 1234 gives 400 and the id at 400 gives 100.
    if (static_cast<double>(keyframe->GetTime()) < lower) continue;
    if (keyframe->GetId() == id) break;
    result = static_cast<double>(keyframe->GetTime());
  }
  return result;
}

int64_t RecordingModel::GetNextKeyframeTime(const QString& id, std::pair<double, double> bounds) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < keyframes_.size(); ++i) {
    if (keyframes_[i]->GetId() != id) continue;
    if (i + 1 < keyframes_.size()) return static_cast<int64_t>(keyframes_[i + 1]->GetTime());
    break;
  }
  return static_cast<int64_t>(bounds.second);
}

// ---- Edits ------------------------------------------------------------------

bool RecordingModel::TakeTransition(const QString& connection, Transition& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = transitions_.begin(); it != transitions_.end(); ++it) {
    if ((*it)->GetConnection() != connection) continue;
    // Written out before the erase, which may destroy the object. The return follows at once
    // because erase invalidates the iterator.
    out = **it;
    transitions_.erase(it);
    return true;
  }
  return false;
}

void RecordingModel::UpdateKeyframe(const KeyFrame& keyframe) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::shared_ptr<KeyFrame> listed = FindListed(keyframe.GetId())) {
    // Changes the listed object instead of replacing the pointer, so transitions that start or end
    // here follow along. Its place in the list stays the same.
    listed->SetTime(keyframe.GetTime());
    listed->SetCamera(keyframe.GetCamera());
  }
}

void RecordingModel::SetKeyframeCamera(const QString& id, const SphericalRenderInfo& camera) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::shared_ptr<KeyFrame> listed = FindListed(id)) listed->SetCamera(camera);
}

void RecordingModel::UpdateTransition(const Transition& transition) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::shared_ptr<Transition> listed = FindTransition(transition.GetConnection())) {
    // The argument's own keyframes are ignored; adopting them would cut the transition off from
    // the listed objects that UpdateKeyframe changes.
    listed->SetEasing(transition.GetEasing());
  }
}

// ---- Project file -----------------------------------------------------------

void RecordingModel::serialize(QDomDocument& doc, QDomNode& parent) {
  if (parent.isNull()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  QDomElement recording = doc.createElement(QStringLiteral("recording"));
  QDomElement keyframes = doc.createElement(QStringLiteral("keyframes"));
  QDomElement transitions = doc.createElement(QStringLiteral("transitions"));
  for (const auto& keyframe : keyframes_) {
    // SetKeyframes adds the default entries again when the first loaded time is above 0. Saving
    // the default keyframe would make that time 0 and suppress the step.
    if (keyframe->GetId() != DefaultName()) keyframe->serialize(doc, keyframes);
  }
  for (const auto& transition : transitions_) {
    if (transition->GetConnection() != DefaultName()) transition->serialize(doc, transitions);
  }
  recording.appendChild(keyframes);
  recording.appendChild(transitions);
  parent.appendChild(recording);
}

bool RecordingModel::deserialize(QDomElement element) {
  if (element.isNull()) return false;
  KeyFrameList keyframes;
  TransitionList transitions;
  for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
    if (!child.isElement()) continue;
    const QString tag = child.toElement().tagName();
    const bool isKeyframes = tag == QLatin1String("keyframes");
    if (!isKeyframes && tag != QLatin1String("transitions")) continue;
    if (isKeyframes && child.hasChildNodes()) keyframes.clear();
    // Every child node is an entry, whatever its tag; one that is not an
    // element reads as a null element and fails the load.
    for (QDomNode entry = child.firstChild(); !entry.isNull(); entry = entry.nextSibling()) {
      if (isKeyframes) {
        auto keyframe = std::make_shared<KeyFrame>();
        if (!keyframe->deserialize(entry.toElement())) return false;
        keyframes.push_back(std::move(keyframe));
      } else {
        auto transition = std::make_shared<Transition>();
        if (!transition->deserialize(entry.toElement())) return false;
        transitions.push_back(std::move(transition));
      }
    }
  }
  // Names are resolved only here, after reading, so transitions may precede keyframes in the file.
  // SetKeyframes takes the mutex itself; holding it already would deadlock.
  SetKeyframes(std::move(transitions), std::move(keyframes));
  return true;
}

}  // namespace atelier
