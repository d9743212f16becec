#pragma once

// The frame pump of one auto-tracking analysis: reads a footage through the
// export engine's video readers, analyses every stride-th frame (about 15
// a second), rendered into a 640 x 320 stitched panorama when the footage
// has a lens offset and as decoded otherwise, reports progress and ends
// with one success flag. With lead-direction and saliency analyzers a
// second pass reads every frame for the saliency analysis.
//
//   FrameParser parser(config);
//   parser.setMultiTargetAnalyzer(analyzer);
//   parser.moveToThread(thread);          // parseFrames runs there
//   parser.abort_ = true;                 // from any thread: stops at the next frame
//
// Every run ends with exactly one processingFinished.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "vortra/tracker/abstract_analyzer.h"

namespace kor {
class MediaAssetTrack;
class VideoReader;
}  // namespace kor
namespace zetrender {
class Stabilizer;
}

namespace atelier {

class RenderBase;

struct FrameParserConfig {
  int64_t start_time = 0;  // ms
  int64_t end_time = 0;    // ms, the footage duration
  std::vector<std::string> files;  // local 8-bit, source-group order
  std::string offset;      // lens offset text; empty without one
  bool no_offset = true;   // offset is empty
};

class FrameParser : public QObject {
  Q_OBJECT

 public:
  static constexpr int kAnalysisWidth = 640;
  static constexpr int kAnalysisHeight = 320;
  static constexpr float kMainPassShare = 0.8f;

  explicit FrameParser(const FrameParserConfig& config);
  ~FrameParser() override;

  void setMultiTargetAnalyzer(const AnalyzerPtr& analyzer) { multi_target_analyzer_ = analyzer; }
  void setHeroFollowAnalyzer(const AnalyzerPtr& analyzer) { hero_follow_analyzer_ = analyzer; }
  void setLeadDirectionAnalyzer(const AnalyzerPtr& analyzer) { lead_direction_analyzer_ = analyzer; }
  void setSaliencyTargetAnalyzer(const AnalyzerPtr& analyzer) { saliency_target_analyzer_ = analyzer; }

  // Analysed units are those whose index is a multiple of this: ceil(fps)
  // / 15, at least 1; 0 for a rate that is not positive.
  static int strideOf(int numerator, int denominator);

  const FrameParserConfig& config() const { return config_; }
  // Why the last parse could not start, for the user (empty: nothing to
  // tell beyond the log). The parse's thread's; read it there, e.g. in a
  // direct connection to processingFinished.
  const std::string& failure() const { return failure_; }

  std::shared_ptr<zetrender::Stabilizer> stabilizer_;  // of the footage; may be empty
  std::atomic<bool> abort_{false};

 public slots:
  // The whole analysis, synchronous; run once.
  void parseFrames();

 public:
  // The saliency pass over every unit; false without a saliency analyzer
  // or when it could not run to the end.
  bool runSaliencyTargetAnalyzer();
  // The flat renderer of the footage; false (logged) without a video track
  // or an offscreen display.
  bool initRenderingContext(const std::shared_ptr<kor::MediaAssetTrack>& video_track);

 signals:
  void processingStarted();
  void processingFinished(bool succeed);
  void processingProgress(float progress);
  void processingResultReady();  // declared for listeners; not emitted

 private:
  std::shared_ptr<kor::VideoReader> openReader();
  bool mainPass(bool* read_error);

  FrameParserConfig config_;
  std::string failure_;
  AnalyzerPtr multi_target_analyzer_;
  AnalyzerPtr hero_follow_analyzer_;
  AnalyzerPtr lead_direction_analyzer_;
  AnalyzerPtr saliency_target_analyzer_;
  std::shared_ptr<RenderBase> render_;
};

}  // namespace atelier
