#pragma once

// The flat two-lens panorama of DoubleFishEyeStitchObject and
// DynamicVertexDoubleFisheyeStitchObject drawn on the processor, straight
// from the decoded YUV frame into a YUV 4:2:0 picture: where OpenGL is a
// software renderer this is many times cheaper than shading every pixel.
// It does what the objects' programs do: the vertex stage's sums (each
// grid node's panorama direction turned back by orientation and
// stabilization, its two lens coordinates and linear seam weight) on a
// grid of `cell`-pixel cells, those values interpolated across each cell
// as the rasteriser interpolates the mesh's, and the fragment stage's
// choice of lens and seam blend per pixel, sampling the Y and chroma
// planes bilinearly at texel centres with clamped edges. The chroma of a
// 2 x 2 block is sampled at its centre: the read-back's conversion takes
// the mean of the block's four pixels. Chunks of rows go to a pool of one worker per core
// and the calling thread as they come free.
//
// The same for a perspective view of the two-lens sphere objects
// (DoubleFisheyeRenderObject, DynamicVertexDoubleFisheyeRenderObject) from
// a camera inside the sphere: the nodes' directions are where the camera's
// rays through their pixel positions meet the sphere, given per frame, and
// the seam weight is the sphere programs'.
//
//   auto stitcher = TwoLensCpuStitcher::ForObject(*object, 3840, 1920);   // null: not a flat two-lens panorama
//   if (stitcher && stitcher->UpdateTurn(*object)) stitcher->Stitch(*decoded, *yuv420p);
//
//   auto view = TwoLensCpuStitcher::ForView(*sphere, 1920, 1080);          // null: not a two-lens sphere
//   if (view->SetView(inverse(sphere->GetWorldMatrix()) * camera.GetWorldMatrix(), camera.ProjectionMatrix()) &&
//       view->UpdateTurn(*sphere)) {
//     view->Stitch(*decoded, *yuv420p);
//   }

#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "CameraModel/FisheyeModel.h"

struct AVFrame;

namespace zetrender {

class SphericalRenderObject;

class TwoLensCpuStitcher {
 public:
  // A width x height panorama of `model`'s two lenses side by side in one
  // frame; `narrowing` narrows the lower seam towards the pole. Cells of
  // `cell` pixels, by default 32 (from 3840 pixels across) or 16, finer
  // where that would leave fewer than 120 across (the objects' grid has
  // 100).
  TwoLensCpuStitcher(const FisheyeModel& model, bool narrowing, int width, int height, int cell = 0);
  ~TwoLensCpuStitcher();

  // The stitcher of a two-lens flat panorama object drawing one frame
  // (both lenses side by side), initialised; null for any other object.
  static std::unique_ptr<TwoLensCpuStitcher> ForObject(SphericalRenderObject& object, int width, int height);
  // The stitcher of a width x height view of a two-lens sphere object
  // drawing one frame, its seam narrowing as the object's does; null for
  // any other object. Give it the view with SetView before the first turn.
  static std::unique_ptr<TwoLensCpuStitcher> ForView(SphericalRenderObject& object, int width, int height);

  // A view's nodes look where the rays of a perspective camera inside the
  // sphere meet it: `cameraToObject` takes the camera's frame (looking
  // along -z, y up) into the object's before its orientation, its
  // translation the camera's place; `projection` is the camera's
  // projection; pixel row 0 is the view's top. False, nothing changed,
  // for a camera on or outside the sphere. The turn is to be updated
  // after.
  bool SetView(const glm::mat4& cameraToObject, const glm::mat4& projection);
  // Whether the seam weight is the sphere programs' (a view) rather than
  // the flat panorama's.
  bool IsView() const { return sphereSeam_; }

  // The panorama directions (the objects' sphere frame) of the grid's
  // nodes, row by row from the top.
  const std::vector<glm::vec3>& NodeDirections() const { return directions_; }
  int NodeColumns() const { return int(xs_.size()); }
  int NodeRows() const { return int(ys_.size()); }

  // The turn of the next frames: node n samples the lenses at
  // inverse(orientation x rotations[n]) x its direction; a single rotation
  // serves every node.
  void SetTurn(const glm::mat3& orientation, const std::vector<glm::mat3>& rotations);
  // The object's turn for its bound frame (its orientation and, with
  // stabilization, the stabilizer's rotation or per-node rolling-shutter
  // rotations); false, the turn kept, when the stabilizer does not answer.
  bool UpdateTurn(SphericalRenderObject& object);

  // Fills `out` (YUV420P of the panorama's size) from `in` (YUV420P or
  // NV12, video range); false, nothing written, for another format or size.
  bool Stitch(const AVFrame& in, AVFrame& out) const;

  // The per-node values of the vertex stage, for tests: lens texture
  // coordinates (the first one mirrored where the model says), the linear
  // seam weight and the turned direction.
  struct Node {
    glm::vec2 t1, t2;
    float alpha;
    glm::vec3 p;
  };
  const std::vector<Node>& Nodes() const { return nodes_; }

 private:
  // The turn with per-node rotations asked in parts of node rows side by
  // side; false, the turn kept, when a part is not answered.
  bool TurnInParts(const glm::mat3& orientation,
                   const std::function<bool(const std::vector<glm::vec3>&, std::vector<glm::mat3>&)>& rotationsFor);
  void StitchRows(const AVFrame& in, AVFrame& out, int firstPair, int endPair) const;
  // The first lens's weight at a turned direction inside the seam band.
  float BandWeight(const glm::vec3& p) const;
  // Nodes first .. end - 1 turned by rotations[0 ..] (one each, or the
  // first for all).
  void TurnNodes(const glm::mat3& orientation, const glm::mat3* rotations, bool perNode, size_t first, size_t end);

  FisheyeModel model_;
  bool narrowing_;
  bool sphereSeam_ = false;
  float radius_ = 1.0f;  // of the sphere a view looks at
  bool mirrorFirst_;
  float blend_;
  glm::mat3 lens1_{1.0f}, lens2_{1.0f};
  int width_, height_;
  std::vector<float> xs_, ys_;  // node positions in pixels (pixel i's centre at i + 0.5)
  std::vector<glm::vec3> directions_;
  std::vector<Node> nodes_;
};

}  // namespace zetrender
