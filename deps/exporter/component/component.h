#pragma once

// The per-clip stage between a clip reader and the writer: the exporter
// feeds every read unit to ProcessUnit and takes what is ready with
// NextOutputUnit; transitions and the reversed replay use the rest.
//
//   component->SetStartTime(clipStartMs);
//   if (auto error = component->Init()) ...
//   for each unit: component->ProcessUnit(unit);
//                  while (component->NextOutputUnit(out, error) && ...) write(out);

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "av_toolbox/error.h"
#include "exporter/export_records.h"

namespace kor {

class Component {
 public:
  using PositionCallback = std::function<bool(const MediaPosition&)>;

  explicit Component(int32_t clipIndex) : clipIndex(clipIndex) {}
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  virtual std::shared_ptr<Error> Init() = 0;
  // On the render thread at the clip's start, before its first unit: has
  // the renderer set itself up ahead of the frames. Nothing by default.
  virtual void PrepareRender() {}
  // The results wait until NextOutputUnit takes them.
  virtual std::shared_ptr<Error> ProcessUnit(const std::shared_ptr<MediaUnit>& unit) = 0;
  // False when nothing is pending (`units` is then left as it was).
  virtual bool NextOutputUnit(std::vector<std::shared_ptr<SuperMediaUnit>>& units, std::shared_ptr<Error>& error) = 0;
  // A transition frame of the previous clip's unit and this clip's; `output`
  // stays as it was when the renderer gives no frame.
  virtual std::shared_ptr<Error> RenderCutUnit(const std::shared_ptr<SuperMediaUnit>& previous,
                                               const std::shared_ptr<SuperMediaUnit>& current,
                                               std::shared_ptr<SuperMediaUnit>& output) = 0;
  virtual void WillRenderTurnBack() {}
  // Copies the input into `output`.
  virtual std::shared_ptr<Error> RenderTurnBackUnit(const std::shared_ptr<SuperMediaUnit>& input,
                                                    std::shared_ptr<SuperMediaUnit>& output);
  virtual void EndCutRender() = 0;
  // Whether the frame at `position` is to be rendered in full; true
  // without a position callback.
  virtual bool CheckPosition(const MediaPosition& position);

  // The clip's start on the export's line (ms); before Init.
  void SetStartTime(int64_t ms) { startTime = ms; }
  void SetPositionCallback(PositionCallback callback) { positionCallback = std::move(callback); }

 protected:
  int32_t clipIndex;
  int64_t startTime = 0;
  PositionCallback positionCallback;
};

}  // namespace kor
