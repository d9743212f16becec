#pragma once

// What the application's core needs of auto-tracking clips and cannot make
// itself, the auto-tracking libraries being built on it: the export task
// thread's frame renderer of tracked-clip tasks (type 9) and the thumbnail
// service's tracked view of a clip, both over the clip's analysis result
// from the analysis task manager.
//
//   atelier::InstallVortraPlayback();   // once at start-up, before any export or thumbnail

#include <cstdint>

#include <QString>
#include <glm/glm.hpp>

namespace atelier {

void InstallVortraPlayback();

// The tracked view of clip `clipId` (the track id of its sequence) of the
// footage at `timeMs`; false when the footage's analysis has no such
// sequence. Any thread.
bool TrackedViewAt(const QString& path, int32_t clipId, int64_t timeMs, glm::mat4* view);

}  // namespace atelier
