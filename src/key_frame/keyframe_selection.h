#pragma once

// The keyframes selected on the timeline: an implicitly shared hash from
// keyframe id to keyframe, so copies share their data until one changes.

#include <memory>

#include <QHash>
#include <QString>

#include "key_frame/key_frame.h"

namespace atelier {

class KeyframeSelection {
 public:
  using Hash = QHash<QString, std::shared_ptr<KeyFrame>>;

  // Empties the selection by swapping in an empty hash.
  void Clear() {
    Hash empty;
    hash.swap(empty);
  }
  bool IsEmpty() const { return hash.isEmpty(); }

  Hash hash;
};

}  // namespace atelier
