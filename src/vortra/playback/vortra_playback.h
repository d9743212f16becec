#pragma once

// What the application's core needs of auto-tracking clips and cannot make
// itself, the auto-tracking libraries being built on it: the export task
// thread's frame renderer of tracked-clip tasks (type 9), over the clip's
// analysis result from the analysis task manager.
//
//   atelier::InstallVortraPlayback();   // once at start-up, before any export

namespace atelier {

void InstallVortraPlayback();

}  // namespace atelier
