/*
 * Supplies the base stage's fallbacks: a reversed-replay unit passes through as the same shared
 * object, and a position is accepted when no callback is set.
 */
#include "component/component.h"

#include "llog/llog.h"

namespace kor {

Component::~Component() {
  positionCallback = nullptr;
  LOG(INFO) << "component release ~~~~";
}

std::shared_ptr<Error> Component::RenderTurnBackUnit(const std::shared_ptr<SuperMediaUnit>& input,
                                                     std::shared_ptr<SuperMediaUnit>& output) {
  output = input;
  return nullptr;
}

bool Component::CheckPosition(const MediaPosition& position) {
  return positionCallback ? positionCallback(position) : true;
}

}  // namespace kor
