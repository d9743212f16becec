#pragma once

// The offscreen renderers of the auto-tracking analysis: each owns an
// offscreen engine environment made on the analysis thread, an offscreen
// renderer and an unthreaded sequence source; decoded frames go in, small
// rendered panoramas come out. FlatRender draws the stitched, optionally
// stabilized two-lens panorama; SphericalRender a perspective view of the
// same stitched sphere through a camera the caller turns.
//
//   FlatRender render;
//   if (render.init({offset, 640, 320, dual_file, stabilizer})) {
//     render.renderToSample(unit, sample);   // false: nothing was drawn
//   }
//
// One thread: the one that called init.

#include <memory>
#include <string>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

namespace Oryol {
class OffscreenEnv;
}
namespace kor {
class MediaSample;
class MediaUnit;
class VideoSampleGroup;
}  // namespace kor
namespace zetrender {
class OffscreenRender;
class PlaneStitchingRenderModel;
class SphereRenderModel;
class SequenceSource;
class Stabilizer;
}  // namespace zetrender
struct AVFrame;

namespace atelier {

struct RenderConfig {
  std::string offset;
  int width = 0;
  int height = 0;
  bool dualFile = false;
  std::shared_ptr<zetrender::Stabilizer> stabilizer;
};

class RenderBase {
 public:
  RenderBase();
  virtual ~RenderBase();
  RenderBase(const RenderBase&) = delete;
  RenderBase& operator=(const RenderBase&) = delete;

  // Feeds the group and, once the source has it, hands it to the renderer
  // (no drawing). False when the source did not take it up in time.
  virtual bool updateFrameGroup(const std::shared_ptr<kor::VideoSampleGroup>& group);
  // Draws the current frame into `out`, an 8-bit RGBA picture of the
  // renderer's size (row 0 at the top). False when nothing was drawn.
  virtual bool renderToImage(cv::Mat& out);
  // Draws one decoded unit into `sample`'s frame; false (the sample left as
  // it was) without a renderer, when the source did not take the unit up
  // in time or when drawing failed.
  virtual bool renderToSample(const std::shared_ptr<kor::MediaUnit>& unit,
                              const std::shared_ptr<kor::MediaSample>& sample);

  bool isReady() const { return render_ != nullptr; }
  int width() const { return config_.width; }
  int height() const { return config_.height; }

 protected:
  // The environment, renderer and source for `config`; false (logged)
  // without an offscreen display.
  bool setUp(const RenderConfig& config);
  void release();

  std::shared_ptr<Oryol::OffscreenEnv> env_;
  std::shared_ptr<zetrender::OffscreenRender> render_;
  std::shared_ptr<zetrender::SequenceSource> source_;
  RenderConfig config_;

 private:
  bool feed(const std::shared_ptr<kor::VideoSampleGroup>& group);

  std::shared_ptr<AVFrame> image_;  // the read-back of renderToImage
};

class FlatRender : public RenderBase {
 public:
  FlatRender();
  ~FlatRender() override;

  // The stitched panorama of `config.offset` (two input files: layout of
  // two images), per-frame mesh on, stabilized when a stabilizer is given.
  // False (logged) without an offscreen display or a lens model.
  bool init(const RenderConfig& config);

  const std::shared_ptr<zetrender::PlaneStitchingRenderModel>& model() const { return model_; }

 private:
  std::shared_ptr<zetrender::PlaneStitchingRenderModel> model_;
};

class SphericalRender : public RenderBase {
 public:
  SphericalRender();
  ~SphericalRender() override;

  // The stitched sphere of `config.offset` seen by the sphere model's own
  // camera, stabilized when a stabilizer is given. False (logged) without
  // an offscreen display or a lens model.
  bool init(const RenderConfig& config);

  // Turns the camera to look through the view matrix `view` (the inverse of
  // the camera rotation).
  void setViewMatrix(const glm::mat4& view);
  void setFov(float radians);
  void setDistance(float distance);
  // The unit direction (render frame) of the sphere point seen at the
  // normalised image point (u, v), (0, 0) the top left; the forward axis
  // of the camera when the ray misses (never for points in the view).
  glm::vec3 unprojectPoint(float u, float v) const;

  const std::shared_ptr<zetrender::SphereRenderModel>& model() const { return model_; }

 private:
  std::shared_ptr<zetrender::SphereRenderModel> model_;
};

}  // namespace atelier
