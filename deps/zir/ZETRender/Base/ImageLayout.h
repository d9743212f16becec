#pragma once

// How the lens images (fisheye input) or eye images (stereo input) lie in
// the frame textures, and the texture-coordinate transforms that pick one
// part of a texture.
//
//   glm::mat3 m = ImageLayout::GetUvTransform(ImageLayout::RIGHT_HALF);
//   glm::vec3 uv = m * glm::vec3(u, v, 1);   // u' = 0.5 u + 0.5

#include <cstdint>

#include <glm/glm.hpp>

namespace zetrender {

class ImageLayout {
 public:
  enum Value : uint8_t {
    HORIZONTAL_MERGED = 0,   // both images side by side in one texture
    BULLET_TIME_MERGED = 1,  // side by side, bullet-time footage of one camera model
    RESPECTIVE_2_IMAGES = 2, // one texture per image
    LEFT_HALF = 3,           // u in [0, 0.5]
    RIGHT_HALF = 4,          // u in [0.5, 1]
    TOP_HALF = 5,            // v in [0, 0.5], v = 0 the first row
    BOTTOM_HALF = 6,         // v in [0.5, 1]
    LEFT_RIGHT = 7,          // stereo: left eye left, right eye right
    TOP_BOTTOM = 8,          // stereo: left eye above, right eye below
  };

  constexpr ImageLayout(Value value = HORIZONTAL_MERGED) : value_(value) {}  // NOLINT: implicit by design
  constexpr Value value() const { return value_; }
  constexpr operator Value() const { return value_; }  // NOLINT

  friend constexpr bool operator==(ImageLayout a, ImageLayout b) { return a.value_ == b.value_; }
  friend constexpr bool operator!=(ImageLayout a, ImageLayout b) { return a.value_ != b.value_; }
  friend constexpr bool operator==(ImageLayout a, Value b) { return a.value_ == b; }
  friend constexpr bool operator!=(ImageLayout a, Value b) { return a.value_ != b; }

  // Maps coordinates of the whole texture to the part the layout names;
  // identity for every layout but the four halves. Column-major, acting on
  // (u, v, 1).
  static glm::mat3 GetUvTransform(ImageLayout layout);
  // Maps coordinates of a side-by-side mesh to sub-image `index` (0 or 1),
  // optionally mirrored horizontally about each half's centre.
  static glm::mat3 GetSubImageUvTransform(ImageLayout layout, int index, bool mirror);

 private:
  Value value_;
};

}  // namespace zetrender
