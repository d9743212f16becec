#pragma once

// The previewer's model of one clip on a track (the fields its readers use).

#include <string>

namespace kor {

struct Clip {
  int index = 0;
  // The text the clip's description starts with.
  std::string name;
  double start = 0;                    // on the track, ms
  double originMediaLength = 0;        // ms
  double endCutscenesDuration = 0;     // ms
  double precedingDuration = 0;        // before the origin media, ms

  // End of the clip's start-extended media range.
  double StartExtendedMediaEnd() const {
    return start + precedingDuration / 2 + originMediaLength - endCutscenesDuration / 2;
  }
};

}  // namespace kor
