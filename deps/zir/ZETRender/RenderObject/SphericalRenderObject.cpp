/*
 * Supplies the rotations and lens geometry that projection objects draw with. The stabilizer part
 * reads the frame time stored when textures are bound, so a frame has to be bound before its
 * rotation is asked for. The lens part derives per-lens values from the shared model without
 * altering it.
 */
#include "RenderObject/SphericalRenderObject.h"

#include <cmath>
#include <stdexcept>

#include "Stabilization/Stabilizer.h"

namespace zetrender {

glm::mat4 YRotationMatrix(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return glm::mat4(glm::vec4(c, 0, -s, 0), glm::vec4(0, 1, 0, 0), glm::vec4(s, 0, c, 0), glm::vec4(0, 0, 0, 1));
}

glm::mat4 SphericalRenderObject::GetStabilizerMatrix() {
  if (stabilizerMode_ == 0 || !stabilizer_) return glm::mat4(1.0f);
  // The frame carries video time, while the stabilizer is looked up by gyro time.
  const double t = stabilizer_->VideoTimeToGyroTime(frameTime_);
  return cameraFollow_ ? stabilizer_->GetFilteredMatrix(t) : stabilizer_->GetStabilizerMatrix(t);
}

glm::mat4 SphericalRenderObject::GetConjugatedStabilizerMatrix(const glm::mat4& m) {
  return glm::inverse(m) * GetStabilizerMatrix() * m;
}

bool SphericalRenderObject::CheckStabilizerUpdated() {
  if (stabilizerMode_ == 0 || !stabilizer_) return false;
  int current = 0;
  const bool changed = stabilizer_->CheckUpdated(stabilizerVersion_, current);
  // Storing the version uses up the change, so a second caller in the same frame would not see it.
  stabilizerVersion_ = current;
  return changed;
}

FisheyeImageModel FisheyeRenderParams::GetLensImageModel(size_t lens) const {
  if (!fisheyeModel) throw std::out_of_range("invalid vector<T> subscript");
  FisheyeImageModel m = fisheyeModel->imageModels.at(lens);
  const size_t count = fisheyeModel->imageModels.size();
  // With two lenses in a 3840-pixel frame, the width becomes 1920 and a lens 1 centre at x 2880
  // becomes 960. The width must be divided first because the shift uses the result.
  if (count > 1 && imageLayout == ImageLayout::HORIZONTAL_MERGED) {
    m.width = m.width / static_cast<int32_t>(count);
    m.centerX = m.centerX - static_cast<float>(lens) * static_cast<float>(m.width);
  }
  return m;
}

std::pair<float, float> FisheyeRenderParams::GetLensPolarRange(size_t lens) const {
  if (!fisheyeModel) throw std::out_of_range("invalid vector<T> subscript");
  // The field of view is in degrees. At 200, h is about 1.745, so lens 1 covers 0 to 1.745 and
  // lens 0 covers 1.396 to 3.142, overlapping by 20 degrees.
  const float h = fisheyeModel->imageModels.at(lens).fov * 0.5f * 0.017453292f;
  if (lens == 1) return {0.0f, h};
  return {3.1415927f - h, 3.1415927f};
}

}  // namespace zetrender
