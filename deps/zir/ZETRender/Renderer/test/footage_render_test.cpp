// A generated camera file rendered end to end: opened as a video asset, its
// render type and still stabilizer resolved, its decoded frames fed as
// sample groups through an unthreaded sequence source into the offscreen
// renderer, and the read-backs scored against the generator's truth and
// the CPU template blender.
// Failing checks write the pictures under the test's temp folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Filters/test/filter_test_support.h"
#include "Media/test/frame_test_support.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderObject/Fisheye/test/generator_footage.h"
#include "RenderObject/SphericalRenderObject.h"
#include "Renderer/OffscreenRender.h"
#include "Source/Source.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "Source/VideoAsset.h"
#include "Stabilization/StabilizerResolver.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"

namespace zetrender {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 960, kH = 480;

std::vector<std::shared_ptr<AVFrame>> DecodeAll(const std::string& path) {
  std::vector<std::shared_ptr<AVFrame>> frames;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return frames;
  std::shared_ptr<AVFormatContext> formatOwner(format, [](AVFormatContext* f) { avformat_close_input(&f); });
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return frames;
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  std::shared_ptr<AVCodecContext> decoder(avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return frames;
  AVPacket* packet = av_packet_alloc();
  auto drain = [&] {
    for (;;) {
      auto frame = kor::NewAVFrame();
      if (avcodec_receive_frame(decoder.get(), frame.get()) < 0) break;
      frames.push_back(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet) >= 0) drain();
    av_packet_unref(packet);
  }
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  av_packet_free(&packet);
  return frames;
}

// Generator-frame directions the model's pixel centres show, and the mask
// of the pixels more than 2 degrees from the seam and off the pole rows.
using Directions = test::PanoramaDirections;
Directions DirectionsOf(const glm::dmat3& lookup) { return test::OffSeamDirections(kW, kH, lookup, kH / 20); }

std::shared_ptr<kor::MediaSample> FrameSample(int format) {
  return std::make_shared<kor::MediaSample>(kor::NewVideoAVFrame(kW, kH, AVPixelFormat(format), 32));
}

// Row 0 of the sample on top, as BGR.
cv::Mat BgrOf(const AVFrame* rgba) {
  cv::Mat view(rgba->height, rgba->width, CV_8UC4, rgba->data[0], size_t(rgba->linesize[0]));
  cv::Mat bgr;
  cv::cvtColor(view, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

// PSNR at half size: the truth is drawn sharp from the scene, the render
// carries the lens images' resolution and the codec's loss.
double HalfSizePsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Mat sa, sb, sm;
  cv::resize(a, sa, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
  cv::resize(b, sb, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
  cv::resize(mask, sm, cv::Size(), 0.5, 0.5, cv::INTER_NEAREST);
  return korv::PanoramaPsnr(sa, sb, sm);
}

void WriteOnFailure(const std::string& name, const cv::Mat& got, const cv::Mat& want) {
  if (!::testing::Test::HasFailure()) return;
  const std::string folder = test::TempFolder("footage_render");
  cv::imwrite(folder + name + "_got.png", got);
  cv::imwrite(folder + name + "_want.png", want);
  std::fprintf(stderr, "pictures written to %s%s_*.png\n", folder.c_str(), name.c_str());
}

// The CPU template blender's panorama of a decoded frame (BGR, same lens
// offset), sampled at generator-frame directions: its column j looks along
// azimuth -2 pi j / W, its row i at polar angle pi i / (H - 1).
cv::Mat TemplateBlendAt(const AVFrame* decoded, const std::string& offset, const cv::Mat& directions) {
  const std::vector<uint8_t> rgba = test::SwsToRgba(decoded);
  cv::Mat bgr;
  cv::cvtColor(cv::Mat(decoded->height, decoded->width, CV_8UC4, const_cast<uint8_t*>(rgba.data())), bgr,
               cv::COLOR_RGBA2BGR);
  const int pw = 2 * kW, ph = 2 * kH;
  kor::TemplateBlender blender(0);
  blender.setOutputSize(pw, ph);
  EXPECT_TRUE(blender.init(offset));
  cv::Mat pano(ph, pw, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(0, blender.blendImage(bgr, pano));
  cv::Mat mapX(directions.size(), CV_32F), mapY(directions.size(), CV_32F);
  for (int y = 0; y < directions.rows; y++) {
    for (int x = 0; x < directions.cols; x++) {
      const cv::Vec3f g = directions.at<cv::Vec3f>(y, x);
      const double theta = std::acos(std::max(-1.0, std::min(1.0, double(g[2]) / cv::norm(g))));
      double column = -std::atan2(double(g[1]), double(g[0])) * pw / (2 * kPi);
      if (column < 0) column += pw;
      mapX.at<float>(y, x) = float(column);
      mapY.at<float>(y, x) = float(theta * (ph - 1) / kPi);
    }
  }
  cv::Mat out;
  cv::remap(pano, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
  return out;
}

// Horizontal shift of b against a in pixels (cv::phaseCorrelate).
double ShiftX(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat ga, gb;
  cv::cvtColor(a, ga, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, gb, cv::COLOR_BGR2GRAY);
  ga.convertTo(ga, CV_64F);
  gb.convertTo(gb, CV_64F);
  const cv::Rect band(0, kH / 4, kW, kH / 2);  // away from the poles
  return cv::phaseCorrelate(ga(band), gb(band)).x;
}

class FootageRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::LoadFootage(&f, &error)) << error;
    ASSERT_TRUE(rc.IsValid());
    asset = std::make_shared<VideoAsset>(f.path);
    ASSERT_TRUE(asset->Parse(kAssetTrailer | kAssetMedia));
    type = Source::ResolveRenderModelType(*asset, RenderModelType(RenderModelType::PLANE_AUTO));
    ASSERT_EQ(RenderModelType::PLANE_STITCHING, type.GetType());
    ASSERT_NE(nullptr, type.GetFisheyeModel());
    frames = DecodeAll(f.path);
    ASSERT_EQ(size_t(f.truth.frames), frames.size());
    fps = double(f.truth.fps_num) / double(f.truth.fps_den);
  }

  // The first `count` frames through a sequence source into a 960 x 480 offscreen
  // render; `each` gets the frame index with the model drawn.
  void RenderAll(const std::shared_ptr<Stabilizer>& stabilizer,
                 const std::function<void(int, OffscreenRender&, PlaneStitchingRenderModel&)>& each,
                 size_t count = SIZE_MAX) {
    auto model = std::make_shared<PlaneStitchingRenderModel>(type);
    if (stabilizer) {
      model->SetStabilizer(stabilizer);
      model->SetStabilizationEnabled(true);
    }
    OffscreenRender render(kW, kH, true);
    render.SetPreferOryolTextureReader(true);
    render.SetRootRenderModel(model);
    render.Init(rc.context(), nullptr);
    SequenceSource source(false);
    source.appContext = rc.context();
    source.Init();
    for (size_t i = 0; i < frames.size() && i < count; i++) {
      auto sample = test::SampleOf(frames[i]);
      sample->GetMeta()->sampleTimeMs = 1000.0 * double(i) / fps;
      source.FeedSampleGroup(std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample}));
      ASSERT_TRUE(source.PrepareAndCheckUpdate()) << i;
      source.Update();
      render.UpdateFrameGroup(source.GetMediaTextureGroup());
      each(int(i), render, *model);
      rc.env().RunLoops();
    }
    source.Deinit();
    render.Deinit();
  }

  glm::dmat3 LookUp(PlaneStitchingRenderModel& m) {
    return glm::dmat3(glm::inverse(m.GetProjectionObject()->GetOrientationMatrix()));
  }

  test::Footage f;
  test::RenderContext rc;
  std::shared_ptr<VideoAsset> asset;
  RenderModelType type;
  std::vector<std::shared_ptr<AVFrame>> frames;
  double fps = 30;
};

TEST_F(FootageRenderTest, UnstabilizedFramesMatchThePerfectStitchAndTurnWithTheCamera) {
  std::vector<cv::Mat> drawn;
  cv::Mat firstRgba;
  RenderAll(nullptr, [&](int i, OffscreenRender& render, PlaneStitchingRenderModel& model) {
    auto rgba = FrameSample(AV_PIX_FMT_RGBA);
    ASSERT_TRUE(render.RenderToSample(rgba));
    drawn.push_back(BgrOf(rgba->GetFrame().get()));
    if (0 == i) {
      const Directions dirs = DirectionsOf(LookUp(model));
      const cv::Mat want = korv::ExpectedAtDirections(f.truth, f.scene, 0, dirs.generator, false);
      // 26.4 dB (23 with the lenses sampled half a texel up-left); a wrong
      // lens turn or layout scores near 10.
      EXPECT_GE(HalfSizePsnr(drawn[0], want, dirs.mask), 25.0);
      WriteOnFailure("unstabilized", drawn[0], want);

      // The CPU template blender of the same frame and offset (36.4 dB;
      // 27.3 with the lenses sampled half a texel up-left).
      const cv::Mat blended = TemplateBlendAt(frames[0].get(), f.truth.offset, dirs.generator);
      EXPECT_GE(HalfSizePsnr(drawn[0], blended, dirs.mask), 32.0);
      WriteOnFailure("template", drawn[0], blended);

      // NV12 read-back of the same frame equals swscale of the RGBA one.
      auto nv12 = FrameSample(AV_PIX_FMT_NV12);
      ASSERT_TRUE(render.RenderToSample(nv12));
      const std::shared_ptr<AVFrame> reference =
          test::SwsFromRgba(rgba->GetFrame()->data[0], kW, kH, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG);
      ASSERT_NE(nullptr, reference);
      int lumaWorst = 0;
      for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x++) {
          lumaWorst = std::max(lumaWorst, std::abs(int(nv12->GetFrame()->data[0][y * nv12->GetFrame()->linesize[0] + x]) -
                                                   int(reference->data[0][y * reference->linesize[0] + x])));
        }
      }
      EXPECT_LE(lumaWorst, 1);
      // Chroma where the 2 x 2 block and its neighbours are flat.
      int chromaWorst = 0;
      const cv::Mat& pic = drawn[0];
      for (int y = 1; y < kH / 2 - 1; y++) {
        for (int x = 1; x < kW / 2 - 1; x++) {
          const cv::Rect block(2 * x - 2, 2 * y - 2, 6, 6);
          cv::Mat lo, hi;
          cv::Scalar mean, dev;
          cv::meanStdDev(pic(block), mean, dev);
          if (dev[0] + dev[1] + dev[2] > 0.5) continue;
          for (int c = 0; c < 2; c++) {
            chromaWorst = std::max(chromaWorst, std::abs(int(nv12->GetFrame()->data[1][y * nv12->GetFrame()->linesize[1] + 2 * x + c]) -
                                                         int(reference->data[1][y * reference->linesize[1] + 2 * x + c])));
          }
        }
      }
      EXPECT_LE(chromaWorst, 1);
    }
  });
  ASSERT_EQ(frames.size(), drawn.size());
  // Across the first turn of the camera the picture moves by the step.
  const int before = int(fps) - 1, after = int(fps * 1.25) + 2;
  ASSERT_LT(after, int(drawn.size()));
  const double step = f.truth.rotation.step_deg * kW / 360.0;
  EXPECT_NEAR(step, std::fabs(ShiftX(drawn[before], drawn[after])), 2.0);
}

// The still stabilizer turns the last frame back to the world, and the picture
// stays put across the camera's turn. Held to the unstabilized frames' bar:
// decoded 480-line lenses against a truth drawn sharp from the scene.
TEST_F(FootageRenderTest, StabilizedFramesShowTheWorldAndStayStillAcrossATurn) {
  ResolveGyroOptions options;
  options.autoStabType = false;
  options.stabType = kStill;
  auto still = ResolveSequenceStabilizer(asset.get(), options);
  ASSERT_NE(nullptr, still);
  std::vector<cv::Mat> drawn;
  const int last = int(frames.size()) - 1;
  RenderAll(still, [&](int i, OffscreenRender& render, PlaneStitchingRenderModel& model) {
    auto rgba = FrameSample(AV_PIX_FMT_RGBA);
    ASSERT_TRUE(render.RenderToSample(rgba));
    drawn.push_back(BgrOf(rgba->GetFrame().get()));
    if (i == last) {
      const Directions fixed = DirectionsOf(LookUp(model));
      const glm::dmat3 full = LookUp(model) * glm::dmat3(model.GetProjectionObject()->GetStabilizerMatrix());
      const cv::Mat offSeam = DirectionsOf(full).mask;
      cv::Mat mask;
      cv::bitwise_and(offSeam, fixed.mask, mask);
      const cv::Mat world = korv::ExpectedAtDirections(f.truth, f.scene, i, fixed.generator, true);
      EXPECT_GE(HalfSizePsnr(drawn.back(), world, mask), 25.0);
      WriteOnFailure("stabilized", drawn.back(), world);
    }
  });
  const int from = int(fps) - 1, to = int(fps * 1.25) + 2;
  for (int i = from; i < to; i++) {
    EXPECT_LE(std::fabs(ShiftX(drawn[i], drawn[i + 1])), 1.0) << "frames " << i << " and " << i + 1;
  }
}

// The pixels within 4 degrees of the seam, off the pole rows.
cv::Mat SeamBandOf(const glm::dmat3& lookup) {
  cv::Mat band(kH, kW, CV_8U, cv::Scalar(0));
  for (int y = kH / 20; y < kH - kH / 20; y++) {
    for (int x = 0; x < kW; x++) {
      const glm::dvec3 d = lookup * test::SphereDirectionOfUv((x + 0.5) / kW, (y + 0.5) / kH);
      const double fromSeam = std::fabs(std::acos(std::max(-1.0, std::min(1.0, -d.z))) * 180 / kPi - 90);
      if (fromSeam <= 4.0) band.at<uint8_t>(y, x) = 255;
    }
  }
  return band;
}

// The footage's offset text with lens 1 turned by `degrees` (its first angle).
std::string TurnedOffset(const std::string& offset, double degrees) {
  std::vector<std::string> fields;
  std::stringstream in(offset);
  for (std::string field; std::getline(in, field, '_');) fields.push_back(field);
  char turned[32];
  std::snprintf(turned, sizeof(turned), "%.3f", std::stod(fields.at(10)) + degrees);
  fields[10] = turned;
  std::string out = fields[0];
  for (size_t i = 1; i < fields.size(); i++) out += "_" + fields[i];
  return out;
}

// Dynamic stitching of the same footage (sequence type 2): with the true
// offset as good as the template stitch, fusion on or off; with lens 1 of
// the offset turned a little, its seam band better than the template's.
TEST_F(FootageRenderTest, DynamicStitchKeepsTheTemplateQualityAndMendsAStaleOffset) {
  const int scored = 8;  // the seam state has settled by then
  struct Score {
    double all = 0, band = 0;
  };
  auto render = [&](int dynamicType, bool fusion, const std::shared_ptr<FisheyeModel>& model) {
    const RenderModelType saved = type;
    type.SetDynamicStitchType(dynamicType);
    type.SetImageFusion(fusion);
    if (model) type.SetFisheyeModel(model);
    Score score;
    RenderAll(nullptr, [&](int i, OffscreenRender& r, PlaneStitchingRenderModel& m) {
      auto rgba = FrameSample(AV_PIX_FMT_RGBA);
      ASSERT_TRUE(r.RenderToSample(rgba));
      if (i != scored) return;
      const Directions dirs = DirectionsOf(LookUp(m));
      const cv::Mat want = korv::ExpectedAtDirections(f.truth, f.scene, i, dirs.generator, false);
      const cv::Mat got = BgrOf(rgba->GetFrame().get());
      score.all = HalfSizePsnr(got, want, dirs.mask);
      score.band = HalfSizePsnr(got, want, SeamBandOf(LookUp(m)));
      WriteOnFailure("dynamic_" + std::to_string(dynamicType) + (fusion ? "_fusion" : ""), got, want);
    }, scored + 1);
    type = saved;
    return score;
  };
  ASSERT_NE(nullptr, type.GetFisheyeModel());
  const Score plain = render(0, false, nullptr);
  const Score dynamic = render(2, false, nullptr);
  const Score fused = render(2, true, nullptr);
  EXPECT_GE(dynamic.all, plain.all - 0.5) << plain.all;
  EXPECT_GE(fused.all, plain.all - 0.5) << plain.all;

  auto stale = ZidaDuzuvuvaViv::UtilResolveFisheyeModel(TurnedOffset(f.truth.offset, 0.7));
  ASSERT_NE(nullptr, stale);
  const Score staleTemplate = render(0, false, stale);
  const Score staleDynamic = render(2, false, stale);
  EXPECT_GT(staleDynamic.band, staleTemplate.band);
  std::printf("dynamic stitch at frame %d: template %.2f dB (band %.2f), dynamic %.2f (%.2f), fused %.2f (%.2f); "
              "stale offset: template band %.2f, dynamic band %.2f\n",
              scored, plain.all, plain.band, dynamic.all, dynamic.band, fused.all, fused.band, staleTemplate.band,
              staleDynamic.band);
}

}  // namespace
}  // namespace zetrender
