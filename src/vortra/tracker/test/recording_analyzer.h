/*
 * Each analyzeFrame call turns a sample group into a plain Frame record appended to frames, while
 * init, finish and result count their calls and answer from fields the test sets beforehand.
 */
#pragma once

// An analyzer for the tests: records what it is given and answers with a
// result set by the test.

#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "vortra/tracker/abstract_analyzer.h"

namespace vortra_test {

class RecordingAnalyzer : public atelier::AbstractAnalyzer {
 public:
  struct Frame {
    int64_t time = 0;
    size_t samples = 0;
    int width = 0, height = 0;  // of the first sample
    double sampleTimeMs = -1;
    std::shared_ptr<AVFrame> first;
  };

  bool init(const atelier::AnalyzerOptions& options) override {
    ++inits;
    this->options = options;
    return initResult;
  }
  void analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t time) override {
    Frame f;
    f.time = time;
    // A null group still leaves a record, with samples 0, sampleTimeMs -1 and no picture, so
    // frames.size() equals the number of calls.
    if (group) {
      const auto samples = group->GetSamples();
      f.samples = samples.size();
      if (!samples.empty() && samples[0]->GetFrame()) {
        f.width = samples[0]->GetFrame()->width;
        f.height = samples[0]->GetFrame()->height;
        f.sampleTimeMs = samples[0]->GetMeta()->sampleTimeMs;
        // Holding the picture keeps its buffer alive for as long as the record, so it happens only
        // when the test asks for it.
        if (keepFrames) f.first = samples[0]->GetFrame();
      }
    }
    frames.push_back(f);
  }
  void finish() override { ++finishes; }
  atelier::VortraCorePtr result() override {
    ++results;
    return answer;
  }

  bool initResult = true;
  bool keepFrames = false;
  atelier::VortraCorePtr answer;
  int inits = 0, finishes = 0, results = 0;
  atelier::AnalyzerOptions options;
  std::vector<Frame> frames;
};

}  // namespace vortra_test
