#pragma once

// The pictures of the optical-flow stitch objects drawn on the processor,
// from the decoded YUV frame straight into a YUV 4:2:0 picture, through the
// maps the object's dynamic stitcher gives each frame: where the direction
// lies in either lens (the UV look-up), the first lens's weight (alpha),
// the per-lens fusion gains and, with colour adjustment, the lens gains.
// Where OpenGL is a software renderer this is many times cheaper than
// shading every pixel through the maps.
//
// It does what the objects' programs do. The flat panorama
// (DynamicStitchDoubleFisheyeStitchObject): each pixel's direction turned
// by the sampling rotation YRotation(pi) x inverse(orientation x
// stabilizer), its map address, bilinear reads of the nearest-filtered
// maps at texel centres (repeated across, clamped down), the lenses read
// at the look-up plus half a lens texel, the gains applied to each lens
// and the two mixed by the weight. The sphere (
// DynamicStatichDoubleFisheyeRenderObject) seen from a camera inside it:
// the maps read at the mesh's vertices and interpolated across its
// triangles as the rasteriser does, the weight read per pixel at the
// interpolated map address.
//
// The look-up values are taken at the nodes of a grid of `cell`-pixel
// cells and interpolated across each cell; the lenses are sampled along
// the cells' rows by the two-lens stitcher's row kernels (bilinear at
// texel centres, clamped edges, 8-bit weights), one lens where the weight
// is one lens's across the whole cell, else blended by the weight read
// per pixel. The chroma of a 2 x 2 block is sampled at its centre.
//
//   auto stitcher = FlowCpuStitcher::ForObject(*object, 3840, 1920);  // null:
//   no flat flow panorama if (stitcher && stitcher->UpdateMaps(*object, frame,
//   timeMs) && stitcher->UpdateTurn(*object)) {
//     stitcher->Stitch(*decoded, *yuv420p);
//   }
//
//   auto view = FlowCpuStitcher::ForView(*sphere, 1920, 1080);  // null: no
//   flow sphere view->SetView(inverse(sphere->GetWorldMatrix()) *
//   camera.GetWorldMatrix(), camera.ProjectionMatrix()); if
//   (view->UpdateMaps(*sphere, frame, timeMs) && view->UpdateTurn(*sphere))
//   view->Stitch(*decoded, *yuv420p);
//
// Any thread may own one; its calls are not to overlap. What reads the
// object (UpdateMaps, TakeMaps, TurnOf) belongs on the object's thread;
// SetTurn and Stitch read the stitcher alone.

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

struct AVFrame;

namespace zetrender {

class FrameTextureData;
class ImageCPUData;
class SphericalRenderObject;

class FlowCpuStitcher {
 public:
  // The cells of a flat panorama `width` pixels across from maps of
  // `mapWidth` columns: 5/6 of a map column, a multiple of 4 pixels, at
  // least 4 (8 at 1920, 16 at 3840 across from the default 200 columns);
  // and of a view: 16 pixels, 8 below 1280 across.
  static int DefaultCell(int width, int mapWidth);
  static int DefaultViewCell(int width);
  // Cells whose look-up strays from the programs' by more than this many
  // lens pixels at their centres are evaluated pixel by pixel.
  static constexpr float kDefaultStrayLimit = 2.0f;

  // A width x height flat panorama from maps of `mapWidth` columns, cells
  // of `cell` pixels (even; 0: the default).
  FlowCpuStitcher(int width, int height, int cell = 0, int mapWidth = 200);
  // A width x height view of a sphere of `radius` with slices x stacks
  // cells (BuildSphere's), from a camera given by SetView.
  FlowCpuStitcher(float radius, int slices, int stacks, int width, int height, int cell = 0);
  ~FlowCpuStitcher();

  // The stitcher of a flat optical-flow panorama object drawing one frame
  // (both lenses side by side); null for any other object. Its dynamic
  // stitcher then evens out the lenses (image fusion) from lens panoramas
  // built on the processor instead of OpenGL dewarps.
  static std::unique_ptr<FlowCpuStitcher> ForObject(SphericalRenderObject& object, int width, int height);
  // The stitcher of a width x height view of an optical-flow sphere object
  // drawing one frame; null for any other object. Give it the view with
  // SetView before the first turn.
  static std::unique_ptr<FlowCpuStitcher> ForView(SphericalRenderObject& object, int width, int height);

  // A view's pixels look along the rays of a perspective camera inside the
  // sphere: `cameraToObject` takes the camera's frame (looking along -z, y
  // up) into the object's before its orientation, its translation the
  // camera's place; `projection` is the camera's projection; pixel row 0
  // is the view's top. False, nothing changed, for a camera on or outside
  // the sphere, or for a flat panorama. The turn is to be updated after.
  bool SetView(const glm::mat4& cameraToObject, const glm::mat4& projection);
  bool IsView() const { return view_; }

  // Has `object` stitch `frame` at `timeMs` (its dynamic stitcher, once,
  // as drawing the frame would; should OpenGL draw the frame after all,
  // the object uploads these maps instead of stitching it again) and takes
  // the maps. False, the maps kept, when the object cannot stitch it.
  bool UpdateMaps(SphericalRenderObject& object, const std::shared_ptr<FrameTextureData>& frame, double timeMs);
  // Ahead of the first frame UpdateMaps takes, while it is decoded: the
  // object's dynamic stitch set up for host frames of frameWidth x
  // frameHeight in one picture (PrepareStitchAhead); nothing for an object
  // of another kind.
  static void PrepareAhead(SphericalRenderObject& object, int64_t frameWidth, int64_t frameHeight);
  // Takes the maps `object` has already stitched `frame` for (UpdateMaps of
  // another stitcher, or the object's own draw) without stitching again.
  // False, the maps kept, when the frame has none or the object cannot
  // give its colour adjustment map.
  bool TakeMaps(SphericalRenderObject& object, const FrameTextureData& frame);
  // The maps of a frame: its UV look-up (usage 2), alpha (3) and fusion
  // maps (8, 9), and the colour adjustment map (null: off), all of the
  // map size but the fusion maps. False, the maps kept, when one is
  // missing or of another size. The turn is to be updated after.
  bool SetMaps(const FrameTextureData& frame, std::shared_ptr<ImageCPUData> colorAdjust);

  // The object's turn for its bound frame: its orientation and, with
  // stabilization, the stabilizer's rotation (TurnOf), given to SetTurn.
  bool UpdateTurn(SphericalRenderObject& object);
  // That turn alone, read from the object; SetTurn may then run on another
  // thread.
  static glm::mat3 TurnOf(SphericalRenderObject& object);
  // The turn orientation x stabilizer of the next frames: the flat
  // panorama samples its maps at YRotation(pi) x inverse(turn) x each
  // pixel's direction; the sphere is drawn turned by it. Reads the maps.
  void SetTurn(const glm::mat3& turn);

  // Fills `out` (YUV420P of the picture's size) from `in` (YUV420P or NV12,
  // video range, both lenses side by side); false, nothing written, for
  // another format or size, or before the maps and a turn.
  bool Stitch(const AVFrame& in, AVFrame& out) const;

  // The stray limit in lens pixels (kDefaultStrayLimit).
  void SetStrayLimit(float pixels) { strayLimit_ = pixels; }

  // The values at a grid node: where it reads either lens (merged-frame
  // coordinates, lens pixel index / size), the first lens's weight, its
  // map address in texels (x within the map's width), and per lens the
  // gain (colour adjustment x fusion gain) and lift (fusion gain - 1) of
  // the lens's colour.
  struct Node {
    glm::vec2 l1, l2;
    float alpha;
    glm::vec2 at;
    glm::vec3 gain1, gain2, lift1, lift2;
  };
  const std::vector<Node>& Nodes() const { return nodes_; }
  int NodeColumns() const { return int(xs_.size()); }
  int NodeRows() const { return int(ys_.size()); }
  int Cell() const { return cell_; }
  // Whether the frame's gains change the lens colours (fusion maps not all
  // 1, or colour adjustment on).
  bool HasGains() const { return gains_; }

  // The values the programs give picture position (x, y) (pixels from the
  // top left; pixel i's centre at i + 0.5), evaluated there rather than
  // interpolated across the grid's cells.
  Node Exact(float x, float y) const;
  // The same interpolated between the grid's nodes, as the cells take it.
  Node Interpolated(float x, float y) const;
  // How far the look-up interpolated between a cell's corners strays from
  // the programs' at its centre (merged-frame units, across and down),
  // cells row by row: where it strays by more than a tenth of a lens
  // pixel (SetStrayLimit), the cell's pixels are evaluated one by one.
  const std::vector<glm::vec2>& CellStray() const { return cellStray_; }

 private:
  struct Maps;
  struct Mesh;

  void Setup(int cell, int defaultCell);
  // The node values at map address `at` (texels), and at a view's mesh
  // point between three vertices.
  Node ValuesAt(const glm::vec2& at, bool gains) const;
  bool ViewValues(const glm::vec3& origin, const glm::vec3& ray, Node* node) const;
  void EvaluateNodes(size_t first, size_t end);
  // The values at (px, py) interpolated between cell (c, k)'s corners.
  Node InCell(int c, int k, float px, float py) const;
  void ClassifyCells();
  struct Rows;
  void StitchRows(const Rows& rows, int firstRow, int endRow) const;
  // The pair of rows y, y + 1 of cell (c, k) one pixel at a time: with
  // gains, or where the grid strays from the programs.
  void StitchPair(const Rows& rows, int c, int k, int y, bool exact) const;

  int width_, height_, cell_ = 16;
  bool view_ = false;
  float radius_ = 1.0f;
  std::unique_ptr<Mesh> mesh_;  // a view's sphere and its vertex values
  std::vector<float> xs_,
      ys_;  // node positions in pixels (pixel i's centre at i + 0.5)
  // Per node: the flat panorama's unturned direction, or a view's ray
  // (object frame, before the turn) from `origin_`.
  std::vector<glm::vec3> directions_;
  glm::vec3 origin_{0.0f};
  glm::mat3 viewTurn_{1.0f};   // the camera's frame into the object's
  glm::mat4 unproject_{1.0f};  // the camera's inverse projection
  glm::mat3 turn_{1.0f};
  glm::mat3 back_{1.0f};      // inverse(turn_)
  glm::mat3 sampling_{1.0f};  // YRotation(pi) back_, the flat panorama's
  std::unique_ptr<Maps> maps_;
  bool turned_ = false;  // nodes evaluated with the current maps
  bool gains_ = false;
  float strayLimit_ = kDefaultStrayLimit;
  std::vector<Node> nodes_;
  // The nodes' lens coordinates apart, as the rows read them: first lens x
  // and y, second lens x and y.
  std::vector<float> nodeLens_[4];
  // The flat panorama's map address of every node, for the sampling and
  // map size they were found for: the turn of a stabilized export rarely
  // changes from frame to frame, while the maps always do.
  std::vector<glm::vec2> addresses_;
  glm::mat3 addressSampling_{1.0f};
  int addressWidth_ = 0, addressHeight_ = 0;
  std::vector<int8_t> cellLens_;  // per cell: 1 first lens alone, 0 second alone, -1 both
  std::vector<glm::vec2> cellStray_;
};

}  // namespace zetrender
