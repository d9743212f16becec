#pragma once

// The clips of an export list: a span of one video file (or of a pair of
// lens files read in step) with speed changes, or a still image shown for
// a while. Their time queries place a clip on the output line and stretch
// it by half of each neighbouring transition. Times are ms.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/error.h"

namespace kor {

struct SpeedSegment {
  // Output time per unit of source time: 2.0 lasts twice as long.
  double speed = 1.0;
  int64_t start = 0;
  int64_t end = 0;
  int64_t hold = 0;  // handed on to the timestamp rebuild unchanged
};

enum ExporterClipType : int32_t {
  kExporterClipImage = 0,
  kExporterClipFile = 1,
};

// Clips are owned through shared pointers of their concrete type.
class ExporterClip {
 public:
  virtual int64_t GetStart() const = 0;
  virtual int64_t GetEnd() const = 0;
  virtual int64_t GetDuration() const = 0;
  // Where the clip must start so that half of an incoming transition of
  // `incoming` ms lies before its in point; `speed` gets the speed there.
  virtual int64_t GetExtendedStart(double& speed, int64_t incoming) const = 0;
  // Where the clip must end so that half of its own transition lies after
  // its out point.
  virtual int64_t GetExtendedEnd(double& speed) const = 0;

  int32_t GetType() const { return type; }
  int64_t GetTransitionDuration() const { return transitionDuration; }
  void SetTransitionDuration(int64_t duration) { transitionDuration = duration; }

  // Output frames at rate `fps` by which the extended start reaches before
  // source time 0 (rounded to nearest); 0 when it does not.
  int32_t GetHeadExtensionFrames(double fps, int64_t incoming) const;
  // Output frames by which the extended end reaches past a source of
  // `sourceLength` ms; 0 when it does not.
  int32_t GetTailExtensionFrames(double fps, int64_t sourceLength) const;

  bool mute = false;
  int64_t transitionDuration = 0;  // into the next clip; 0: hard cut
  int32_t type;
  int32_t frameCount = 0;  // above 0: the output frames the clip contributes
  double volume = 1.0;
  uint64_t demuxerOptions = 0;

 protected:
  explicit ExporterClip(int32_t type) : type(type) {}
  ~ExporterClip() = default;
};

class ExporterFileClip : public ExporterClip {
 public:
  // The reach of the first and last segment of GetSegmentsInRange.
  static constexpr int64_t kOpenEnd = 99999999999999;

  ExporterFileClip(const std::string& path, int64_t start, int64_t end, std::vector<SpeedSegment> segments,
                   uint64_t demuxerOptions = 0);
  ExporterFileClip(const std::vector<std::string>& paths, int64_t start, int64_t end,
                   std::vector<SpeedSegment> segments, uint64_t demuxerOptions = 0);

  int64_t GetStart() const override { return start; }
  int64_t GetEnd() const override { return end; }
  int64_t GetDuration() const override;
  int64_t GetExtendedStart(double& speed, int64_t incoming) const override;
  int64_t GetExtendedEnd(double& speed) const override;

  // The segments that touch [start, end], the first reaching back to 0 and
  // the last on to kOpenEnd. A speed that is not a positive number comes
  // out as 1.0.
  std::vector<SpeedSegment> GetSegmentsInRange() const;
  // Every segment speed is a positive finite number. A clip failing this
  // is refused when it starts (TimeScalesError); until then the queries
  // take such a speed as 1.0.
  bool HasValidSpeeds() const;

  bool loop = false;
  bool audioDenoise = false;
  float denoiseParamA = 0.8f;
  float denoiseParamB = 2.0f;
  int64_t start;
  int64_t end;
  std::vector<SpeedSegment> segments;  // sorted, gaps filled
  std::vector<std::string> paths;      // one file, or a pair read in step
  // Set by the application: the clip plays at another speed than it was
  // captured (slow motion, scaled sections, time-lapse).
  bool speedChanged = false;
  int64_t mediaDataSize = 0;  // bytes of the first file in front of its metadata trailer
};

class ExporterImageClip : public ExporterClip {
 public:
  ExporterImageClip(const std::string& path, int64_t duration);

  int64_t GetStart() const override { return 0; }
  int64_t GetEnd() const override { return duration; }
  int64_t GetDuration() const override { return duration; }
  int64_t GetExtendedStart(double& speed, int64_t incoming) const override;
  int64_t GetExtendedEnd(double& speed) const override;

  std::string path;
  int64_t duration;
};

// The refusal of a clip whose speeds cannot be divided by.
std::shared_ptr<Error> TimeScalesError();

}  // namespace kor
