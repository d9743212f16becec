#pragma once

// The text of a tracks sidecar file: UTF-8 JSON, keys sorted, indent 4, a
// final line break; quaternion components as doubles of the stored floats.

#include <string>

#include "vortra/model/tracks_object.h"

namespace atelier {

// Throws nlohmann::json exceptions.
std::string TracksToJsonText(const VortraCore& core);
// Appends the sequences of `text` to `out`; throws on the first fault
// (a missing key, a wrong type, text that is not JSON), keeping what was
// appended before it. Samples whose "o" has fewer than four entries are
// dropped.
void AppendTracksFromJsonText(const std::string& text, TracksList* out);

}  // namespace atelier
