#pragma once

// Detects and tracks every person, car and dog of a panoramic video (the
// spherical multi-object tracker over the YOLOv3 detector); at the end the
// tracks are filtered and merged, and each merged track spanning at least
// 2 s becomes one sequence of view orientations, numbered 1, 2, 3 ...

#include <memory>
#include <vector>

#include "mot/track_sequence.h"
#include "vortra/tracker/abstract_analyzer.h"

namespace bva {
class VortraSpericalTracker;
}

namespace atelier {

class MultiTargetAnalyzer : public AbstractAnalyzer {
 public:
  // Shortest merged track kept, ms between its first and last time.
  static constexpr int64_t kMinSequenceDuration = 2000;

  MultiTargetAnalyzer();
  ~MultiTargetAnalyzer() override;

  bool init(const AnalyzerOptions& options) override;
  void analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t time) override;
  // Moves the still active tracks to the finished ones.
  void finish() override;
  // Merges a copy of the finished tracks; empty without any.
  VortraCorePtr result() override;

  // The record of merged tracks: ids from 1 in list order, tracks shorter
  // than kMinSequenceDuration skipped without an id.
  static VortraCorePtr coreOfMergedTracks(const std::vector<bva::TrackSequencePtr>& merged, int64_t duration);

 private:
  AnalyzerOptions options_;
  std::shared_ptr<bva::VortraSpericalTracker> tracker_;
};

}  // namespace atelier
