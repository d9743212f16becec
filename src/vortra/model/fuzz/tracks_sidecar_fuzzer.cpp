// A tracks sidecar file as untrusted text. Invariants: reading either
// succeeds or throws, every sequence read holds only samples, and what was
// read (with finite orientations) writes out and reads back to the same
// sequences.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "vortra/model/tracks_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  atelier::TracksList tracks;
  try {
    atelier::AppendTracksFromJsonText(text, &tracks);
  } catch (const std::exception&) {
  }
  bool finite = true;
  for (const auto& track : tracks) {
    KOR_FUZZ_CHECK(track != nullptr, "no empty sequence");
    for (const auto& state : track->ss) {
      KOR_FUZZ_CHECK(state != nullptr, "no empty sample");
      for (float c : state->o) finite = finite && std::isfinite(c);
    }
  }
  atelier::VortraCore core;
  core.sequences = tracks;
  if (!finite) return 0;  // written as null, which does not read back
  const std::string written = atelier::TracksToJsonText(core);
  atelier::TracksList again;
  atelier::AppendTracksFromJsonText(written, &again);
  KOR_FUZZ_CHECK(again.size() == tracks.size(), "written sequences read back");
  for (size_t i = 0; i < tracks.size(); ++i) {
    KOR_FUZZ_CHECK(again[i]->ti == tracks[i]->ti && again[i]->st == tracks[i]->st && again[i]->et == tracks[i]->et,
                   "a sequence reads back as written");
    KOR_FUZZ_CHECK(again[i]->ss.size() == tracks[i]->ss.size(), "its samples read back");
  }
  return 0;
}
