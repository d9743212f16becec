// The CPU part of one per-vertex rolling-shutter update on the default
// 100 x 50 grid, quaternions handed back (no stabilizer query): the
// two-lens sphere and the single-lens sphere (culling, time records, sort,
// rotations), the two-lens and the single-lens flat pictures (lens test of
// every vertex, time records, sort, rotations). Beside them the processor
// stitch those rotations feed: the nodes' turn and one whole panorama.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "RenderObject/Fisheye/RollingShutter.h"
#include "RenderObject/Fisheye/TwoLensCpuStitcher.h"
#include "RenderObject/Fisheye/SingleFisheyeRollingShutter.h"
#include "RenderObject/Fisheye/private/TwoLensParams.h"
#include "RenderObject/Fisheye/test/two_lens_grids.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"

namespace {

// arg: the view's field of view in degrees, looking across the seam
void BM_PerVertexUpdate(benchmark::State& state) {
  const zetrender::test::SphereGrid s = zetrender::test::MakeSphereGrid(zetrender::test::CameraOf3840());
  // The projection looks down -z, so this -90 degree turn about y points the camera along the
  // world's -x axis.
  const glm::mat4 view = glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), glm::vec3(0, 1, 0));
  // The argument is the vertical field, since that is what glm::perspective takes. At 16:9 an
  // argument of 90 covers about 121 degrees across, and 150 about 163.
  const Oryol::Frustum frustum(glm::perspective(glm::radians(float(state.range(0))), 16.0f / 9.0f, 0.01f, 100.0f) * view);
  // Made once and overwritten by each pass, while the lists inside the loop are built anew, so
  // their allocations are part of the measured time.
  std::vector<glm::mat3> rotations(s.positions.size(), glm::mat3(1.0f));
  const glm::quat c(1, 0, 0, 0);
  size_t times = 0;
  for (auto _ : state) {
    std::vector<uint16_t> kept = zetrender::CullTriangles(s.triangles, s.positions, frustum, 0.05f);
    auto records = zetrender::MakeTimeSamples(kept, s.positions, s.uv0, s.uv1, 1000.0, 30.0);
    std::vector<size_t> order;
    // SortedTimes also fills `order`, which AssignQuaternions needs to hand the quaternions,
    // listed in sorted order, back to the records. The two calls must therefore share the same
    // unchanged `records`.
    const std::vector<double> t = zetrender::SortedTimes(records, &order);
    const std::vector<glm::quat> quats(t.size(), glm::quat(1, 0, 0, 0));
    zetrender::AssignQuaternions(records, order, quats);
    zetrender::ApplyRotations(records, c, rotations);
    // Lets the result escape, so the compiler cannot drop the work as unused.
    benchmark::DoNotOptimize(rotations.data());
    times = t.size();
  }
  // A plain counter: it shows the number of times of the last pass, not a sum over the passes.
  state.counters["times"] = double(times);
}
BENCHMARK(BM_PerVertexUpdate)->Arg(90)->Arg(150)->Unit(benchmark::kMicrosecond);

// The same kind of update for the nodes of a whole panorama, with no view to cull against.
// UpdateStitchRotations does it in one call and fetches its quaternions through a callback, where
// the other updates run the steps one by one.
void BM_PanoramaPerVertexUpdate(benchmark::State& state) {
  const zetrender::FisheyeModel model = zetrender::test::CameraOf3840();
  std::vector<glm::vec3> directions;
  // Both ends of each range are included: 51 rows of 101 nodes, 5151 directions, stored row by
  // row.
  for (uint32_t i = 0; i <= 50; i++)
    for (uint32_t j = 0; j <= 100; j++) directions.emplace_back(zetrender::test::PanoramaDirection(j, i, 100, 50));
  const zetrender::StitchLensValues lens = zetrender::MakeStitchLensValues(model);
  zetrender::StitchFrameTiming frame;
  // A turn of 0.3 radians (about 17 degrees) about a slanted axis, so that the frame matrix mixes
  // all three coordinates.
  frame.toFrame = glm::mat3_cast(glm::angleAxis(0.3f, glm::normalize(glm::vec3(1, 2, 3))));
  frame.lens1 = glm::mat3(lens.lens1);
  frame.lens2 = glm::mat3(lens.lens2);
  frame.blendAngle = 10.0f;
  // Only the address is kept here, so `model` has to outlive `frame`.
  frame.model = &model;
  frame.gyroTime = 1000.0;
  frame.sweep = 30.0;
  std::vector<glm::mat3> rotations(directions.size(), glm::mat3(1.0f));
  // Answers with exactly one identity for each time asked, which leaves just the cost of the call
  // and its vector in the measurement, not that of a real query.
  const zetrender::QuaternionQuery identities = [](const std::vector<double>& t) {
    return std::vector<glm::quat>(t.size(), glm::quat(1, 0, 0, 0));
  };
  size_t times = 0;
  for (auto _ : state) {
    times = zetrender::UpdateStitchRotations(directions, frame, identities, rotations).asked;
    benchmark::DoNotOptimize(rotations.data());
  }
  state.counters["times"] = double(times);
}
BENCHMARK(BM_PanoramaPerVertexUpdate)->Unit(benchmark::kMicrosecond);

// The image circle lies inside the square picture with a margin of 20 pixels: 960 - 940 = 20 on
// one side, 960 + 940 = 1900 of 1920 on the other.
zetrender::FisheyeImageModel SingleLens() {
  auto lens = zetrender::FisheyeImageModel::FromLensType(13);
  lens.centerX = 960.0f;
  lens.centerY = 960.0f;
  lens.radius = 940.0f;
  lens.width = 1920;
  lens.height = 1920;
  return lens;
}

// arg: the view's field of view in degrees
void BM_SingleLensSphereUpdate(benchmark::State& state) {
  // Three position floats and two texture floats make the five-float step of the read loop below.
  // A change to this layout has to change that step too.
  Oryol::VertexLayout layout;
  layout.Add(Oryol::VertexAttr::Position, Oryol::VertexFormat::Float3);
  layout.Add(Oryol::VertexAttr::TexCoord0, Oryol::VertexFormat::Float2);
  auto mesh = zetrender::BuildSingleFisheyeSphere(1.0f, 100, 50, layout, SingleLens(), glm::mat4(1.0f));
  std::vector<glm::vec3> positions;
  std::vector<glm::vec2> uv;
  // Vertices and indices share one data block, each found by its own offset from the start of the
  // block.
  const float* v = reinterpret_cast<const float*>(mesh.Data.Data() + mesh.Setup.VertexDataOffset);
  for (int i = 0; i < mesh.Setup.NumVertices; i++, v += 5) {
    positions.emplace_back(v[0], v[1], v[2]);
    uv.emplace_back(v[3], v[4]);
  }
  std::vector<uint16_t> triangles(size_t(mesh.Setup.NumIndices));
  // The factor 2 is the size of one uint16_t index, so the mesh has to carry 16-bit indices.
  std::memcpy(triangles.data(), mesh.Data.Data() + mesh.Setup.IndexDataOffset, triangles.size() * 2);
  // The margin against culling too much is put into the field here, 90 becoming 100 and 150
  // becoming 160, and CullTriangles gets 0 as its last argument. The sum must stay below 180,
  // where the tangent in the projection breaks down.
  const Oryol::Frustum frustum(glm::perspective(glm::radians(float(state.range(0)) + 10.0f), 16.0f / 9.0f, 0.01f, 100.0f));
  std::vector<glm::mat3> rotations(positions.size(), glm::mat3(1.0f));
  const glm::mat3 a(1.0f);
  size_t times = 0;
  for (auto _ : state) {
    std::vector<uint16_t> kept = zetrender::CullTriangles(triangles, positions, frustum, 0.0f);
    // `kept` names only the vertices of the surviving triangles, so the full vertex count is
    // passed along separately.
    auto records = zetrender::SphereTimeSamples(kept, uv, positions.size(), 1000.0, 30.0);
    std::vector<size_t> order;
    const std::vector<double> t = zetrender::SortedTimes(records, &order);
    const std::vector<glm::quat> quats(t.size(), glm::quat(1, 0, 0, 0));
    zetrender::AssignQuaternions(records, order, quats);
    zetrender::ApplyTurnedRotations(records, glm::quat(1, 0, 0, 0), a, a, rotations);
    benchmark::DoNotOptimize(rotations.data());
    times = t.size();
  }
  state.counters["times"] = double(times);
}
BENCHMARK(BM_SingleLensSphereUpdate)->Arg(90)->Arg(150)->Unit(benchmark::kMicrosecond);

// arg: slices of the flat grid (100: span 2 pi, 50: span pi)
void BM_SingleLensPlaneUpdate(benchmark::State& state) {
  const int slices = int(state.range(0)), stacks = 50;
  // Both spans give the same spacing: 360 / 100 and 180 / 50 are both 3.6 degrees, so the two runs
  // differ in the number of vertices and not in density.
  const double span = slices == 100 ? 2 * M_PI : M_PI;
  std::vector<glm::vec3> directions;
  for (int i = 0; i <= stacks; i++) {
    for (int j = 0; j <= slices; j++) {
      // `theta` is centred on pi: it runs from 0 to 2 pi for the full span and from pi / 2 to 3 pi
      // / 2 for the half. The middle of the grid thus looks along -z. `phi` falls from pi to 0, so
      // the first row is the bottom pole, y = -1.
      const double phi = (1.0 - double(i) / stacks) * M_PI, theta = double(j) / slices * span + (M_PI - span / 2);
      directions.emplace_back(-std::sin(theta) * std::sin(phi), std::cos(phi), std::cos(theta) * std::sin(phi));
    }
  }
  const zetrender::FisheyeImageModel lens = SingleLens();
  const glm::mat3 l(lens.RotateMatrix() * zetrender::DoubleFisheyeBaseRotation()), id(1.0f);
  std::vector<glm::mat3> rotations(directions.size(), id);
  size_t times = 0;
  for (auto _ : state) {
    // No triangle list is built first, so every direction of the grid goes into this call.
    auto records = zetrender::PlaneTimeSamples(directions, id, id, l, lens, 1000.0, 30.0, rotations);
    std::vector<size_t> order;
    const std::vector<double> t = zetrender::SortedTimes(records, &order);
    const std::vector<glm::quat> quats(t.size(), glm::quat(1, 0, 0, 0));
    zetrender::AssignQuaternions(records, order, quats);
    zetrender::ApplyTurnedRotations(records, glm::quat(1, 0, 0, 0), id, id, rotations);
    benchmark::DoNotOptimize(rotations.data());
    times = t.size();
  }
  state.counters["times"] = double(times);
}
BENCHMARK(BM_SingleLensPlaneUpdate)->Arg(100)->Arg(50)->Unit(benchmark::kMicrosecond);

// The stitcher of a width x height panorama from the 3840 x 1920 camera,
// turned off its axes with a slightly different rotation per node, as a
// stabilized rolling-shutter frame is.
std::unique_ptr<zetrender::TwoLensCpuStitcher> TurnedStitcher(const zetrender::FisheyeModel& model, int width,
                                                              int height, std::vector<glm::mat3>* rotations) {
  auto stitcher = std::make_unique<zetrender::TwoLensCpuStitcher>(model, true, width, height);
  // The node count is known only once the stitcher exists, so the caller's vector is sized here,
  // one matrix per node.
  rotations->resize(stitcher->NodeDirections().size());
  // The angle grows by 0.002 degrees per node and starts over every 500 nodes, so it stays below 1
  // degree. Node 1234, for example, gets 234 * 0.002 = 0.468 degrees.
  for (size_t n = 0; n < rotations->size(); n++) {
    (*rotations)[n] = glm::mat3(glm::rotate(glm::mat4(1.0f), glm::radians(0.002f * float(n % 500)), glm::vec3(1, 0, 0)));
  }
  return stitcher;
}

const glm::mat3 kOrientation(glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::normalize(glm::vec3(0.2f, 1, 0.1f))));

// arg: the panorama's width (height half of it)
void BM_StitcherTurn(benchmark::State& state) {
  const zetrender::FisheyeModel model = zetrender::test::CameraOf3840();
  std::vector<glm::mat3> rotations;
  auto stitcher = TurnedStitcher(model, int(state.range(0)), int(state.range(0) / 2), &rotations);
  for (auto _ : state) {
    // The same turn is set on every pass, so the passes measure equal work.
    stitcher->SetTurn(kOrientation, rotations);
    benchmark::DoNotOptimize(stitcher->Nodes().data());
  }
  state.counters["nodes"] = double(rotations.size());
}
// Wall-clock time is used, so work done on other threads would count as well.
BENCHMARK(BM_StitcherTurn)->Arg(1920)->Arg(3840)->Unit(benchmark::kMicrosecond)->UseRealTime();

// arg: the panorama's width (height half of it), from an NV12 3840 x 1920 frame
void BM_StitchPanorama(benchmark::State& state) {
  const zetrender::FisheyeModel model = zetrender::test::CameraOf3840();
  const int width = int(state.range(0)), height = width / 2;
  std::vector<glm::mat3> rotations;
  auto stitcher = TurnedStitcher(model, width, height, &rotations);
  // Set once ahead of the loop, so the timing below covers the stitching and not the turn.
  stitcher->SetTurn(kOrientation, rotations);
  // av_frame_free wants the address of a pointer, which it sets to null. The deleter passes the
  // address of its own parameter copy.
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> in(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> out(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  in->format = AV_PIX_FMT_NV12;
  in->width = 3840;
  in->height = 1920;
  out->format = AV_PIX_FMT_YUV420P;
  out->width = width;
  out->height = height;
  // The format and size above must be set before this call, which derives the planes from them. On
  // failure the benchmark ends before its loop and the deleters release both frames.
  if (av_frame_get_buffer(in.get(), 32) < 0 || av_frame_get_buffer(out.get(), 32) < 0) {
    state.SkipWithError("no frame buffers");
    return;
  }
  // Rows start at multiples of linesize, which the alignment may make larger than the width. The
  // values wrap at 256: x = 100, y = 10 gives 730 & 255 = 218.
  for (int y = 0; y < in->height; y++) {
    for (int x = 0; x < in->width; x++) in->data[0][y * in->linesize[0] + x] = uint8_t((x * 7 + y * 3) & 0xFF);
  }
  // NV12 keeps U and V interleaved in one plane, so it has half the rows but as many bytes per row
  // as there are luma pixels.
  for (int y = 0; y < in->height / 2; y++) {
    for (int x = 0; x < in->width; x++) in->data[1][y * in->linesize[1] + x] = uint8_t((x + y * 5) & 0xFF);
  }
  for (auto _ : state) {
    stitcher->Stitch(*in, *out);
    benchmark::DoNotOptimize(out->data[0]);
  }
  // The rate counts pixels over all passes and is then inverted into seconds per output pixel. At
  // width 1920 a pass of 10 ms over 1920 * 960 = 1843200 pixels gives about 5.4 ns.
  state.counters["s/px"] = benchmark::Counter(double(width) * height, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_StitchPanorama)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
