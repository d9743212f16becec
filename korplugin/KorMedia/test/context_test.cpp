// The render thread's rendering context on generated footage, drawn on the
// plug-in's hidden windows: the model each kind of file gets, settings the
// host writes into its record reaching the next frame, files switching,
// host threads side by side, and the window going back to the pool.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Gfx/private/displayMgr.h"
#include "RenderModel/CompositeRenderModel.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/RenderModelFeatures.h"
#include "RenderModel/SphereRenderModel.h"
#include "Stabilization/Stabilizer.h"
#include "Util/CameraController/BaseCameraController.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "file_object.h"
#include "footage.h"
#include "generator/generator.h"
#include "generator/scene.h"
#include "generator/truth.h"
#include "media_source_impl.h"
#include "rendering_context.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kormedia {
namespace {

namespace fs = std::filesystem;
using zetrender::RenderModelType;

fs::path Dir() { return kormedia_test::TempFolder("kormedia_context"); }

korv::GeneratorOptions Options(const std::string& name) {
  korv::GeneratorOptions o = kormedia_test::SmallFile(Dir(), name, 15, 5);
  o.audio = false;
  o.thumbnail = false;
  return o;
}

std::string Generate(const korv::GeneratorOptions& o) { return kormedia_test::GenerateOnce(o); }

struct Picture {
  Picture(int width, int height) : width(width), height(height) {
    strides[0] = width;
    strides[1] = strides[2] = width / 2;
    for (int p = 0; p < 3; ++p) {
      data[p].assign(static_cast<size_t>(p ? height / 2 : height) * strides[p], 0);
      pointers[p] = data[p].data();
    }
  }
  int Code() const {
    cv::Mat y(height, width, CV_8UC1, const_cast<uint8_t*>(data[0].data()), static_cast<size_t>(strides[0]));
    return korv::ReadFrameCode(y.clone(), korv::FrameCodeCell(height));
  }
  int width, height;
  int32_t strides[3];
  std::vector<uint8_t> data[3];
  uint8_t* pointers[3];
};

// A hub drawing through its own rendering context, which the test reads.
struct Hub {
  Hub() {
    hub.setRenderStep(context);
    hub.initialize();
  }
  ~Hub() { hub.finalize(); }

  std::shared_ptr<FileObject> Prepare(const std::string& path) {
    EXPECT_TRUE(hub.prepare(path)) << path;
    return hub.getFile(path);
  }
  // One frame of the file: a video's at `ms`, a photo's as RGBA.
  int Draw(const std::string& path, int64_t ms = 0) {
    auto file = hub.getFile(path);
    if (!file) return -2;
    const MediaInfo& info = *file->getMediaInfo();
    if (!file->getMediaAttributes()->isVideo) {
      std::vector<uint8_t> rgba(static_cast<size_t>(info.width) * info.height * 4);
      return hub.getVideoFrameRGBA(rgba.data(), path);
    }
    Picture picture(info.width, info.height);
    return hub.getVideoFrameYUV420P(ms, picture.pointers, picture.strides, path);
  }
  // The host's own settings record for the file, from its applied settings.
  std::shared_ptr<MediaSettings> Record(const std::string& path) {
    auto record = std::make_shared<MediaSettings>(*hub.getMediaSettings(path));
    hub.updateSettings(record, path);
    return record;
  }
  // Models belong to the render thread (their names are its string
  // atoms): the test looks at them between requests and keeps only weak
  // references across one.
  std::shared_ptr<zetrender::RenderModel> Model() const { return context->rootModel(); }

  std::shared_ptr<RenderingContext> context = std::make_shared<RenderingContext>();
  MediaSourceHubImpl hub;
};

const zetrender::StabilizerState& StabilizerStateOf(const std::shared_ptr<zetrender::RenderModel>& model) {
  static const zetrender::StabilizerState none;
  auto* feature = dynamic_cast<zetrender::StabilizerFeature*>(model.get());
  return feature ? feature->GetStabilizerState() : none;
}

// Where the left eye lies in a two-eye model, and the right eye's type.
struct Eyes {
  float leftX = -1, leftY = -1;
  bool leftRight = false;
  int outputEquiType = -1;
};
Eyes EyesOf(const std::shared_ptr<zetrender::RenderModel>& model) {
  Eyes eyes;
  zetrender::CompositeRenderModel* composite = model ? model->AsComposite() : nullptr;
  if (!composite || composite->GetSetup().subModels.size() != 2) return eyes;
  const auto& left = composite->GetSetup().subModels[0];
  EXPECT_EQ("plane_l", left.name);
  EXPECT_EQ("plane_r", composite->GetSetup().subModels[1].name);
  eyes.leftX = left.layout.x.Resolve(1.0f, 1.0f);
  eyes.leftY = left.layout.y.Resolve(1.0f, 1.0f);
  eyes.leftRight = left.layout.width.Resolve(1.0f, 1.0f) == 0.5f && left.layout.height.Resolve(1.0f, 1.0f) == 1.0f;
  eyes.outputEquiType = left.model->GetModelType().GetOutputEquiType();
  return eyes;
}

}  // namespace

TEST(KorMediaContext, EachKindOfFileGetsItsModel) {
  auto kestra = Options("kestra.korv");
  auto plain = Options("plain.korv");
  plain.damage = korv::Damage::kNoTrailer;
  auto pair = Options("VID_20240101_120000_00_001.korv");
  pair.lens_files = true;
  auto bullet = Options("bullet.korv");
  bullet.fps_num = 100;
  bullet.frames = 5;
  bullet.meta["sub_media_type"] = 1;
  auto zippa100 = Options("zippa100.korv");
  zippa100.camera_model = "Korvani Zippa";
  zippa100.fps_num = 100;
  auto zippa60 = zippa100;
  zippa60.out = (Dir() / "zippa60.korv").string();
  zippa60.fps_num = 60;
  auto zippaPhoto = Options("zippa.korp");
  zippaPhoto.kind = korv::FileKind::kPhoto;
  zippaPhoto.camera_model = "Korvani Zippa";
  auto photo = Options("kestra.korp");
  photo.kind = korv::FileKind::kPhoto;
  auto kelo = kormedia_test::AsKelo(Options("kelo.korv"));
  auto keloPhoto = kormedia_test::AsKelo(Options("kelo.korp"));
  keloPhoto.kind = korv::FileKind::kPhoto;

  Hub h;
  struct Case {
    std::string path;
    int type;
    int layout;
  };
  const Case cases[] = {
      {Generate(kestra), RenderModelType::PLANE_STITCHING, 0},
      {Generate(plain), RenderModelType::PLANE, 0},
      {Generate(pair), RenderModelType::PLANE_STITCHING, 2},
      {Generate(bullet), RenderModelType::SPHERE_STITCHING, 1},
      {Generate(zippa100), RenderModelType::PLANE, 0},
      {Generate(zippa60), RenderModelType::SPHERE_FISHEYE_DEWARP, 0},
      {Generate(zippaPhoto), RenderModelType::SPHERE_FISHEYE_DEWARP, 0},
      {Generate(photo), RenderModelType::PLANE_STITCHING, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = h.Prepare(c.path);
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(0, h.Draw(c.path));
    const auto model = h.Model();
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(c.type, model->GetModelType().GetType());
    EXPECT_EQ(c.layout, int(model->GetModelType().GetImageLayout()));
    if (c.type == RenderModelType::PLANE) {
      EXPECT_NE(nullptr, dynamic_cast<zetrender::PlaneRenderModel*>(model.get()));
    }
  }

  // A no-trailer file is drawn at its own size.
  EXPECT_EQ(320, h.hub.getMediaInfo(plain.out)->width);
  EXPECT_EQ(160, h.hub.getMediaInfo(plain.out)->height);

  // Kestra bullet time: a sphere seen from a fixed view, without dynamic vertices.
  ASSERT_EQ(0, h.Draw(bullet.out));
  auto* sphere = dynamic_cast<zetrender::SphereRenderModel*>(h.Model().get());
  ASSERT_NE(nullptr, sphere);
  EXPECT_FALSE(sphere->GetModelType().GetDynamicVertex());
  EXPECT_FLOAT_EQ(1.0421361f, sphere->GetCameraController()->GetYaw());
  EXPECT_FLOAT_EQ(0.8125f, sphere->GetCameraController()->GetPitch());
  ASSERT_NE(nullptr, h.hub.getFile(bullet.out)->getStabilizer());
  EXPECT_EQ(zetrender::kBulletTime, h.hub.getFile(bullet.out)->getStabilizer()->GetStabType());
  EXPECT_TRUE(StabilizerStateOf(h.Model()).enabled);

  // Zippa at 60 fps: the dewarp sphere in the custom view of a 16:9 frame.
  ASSERT_EQ(0, h.Draw(zippa60.out));
  sphere = dynamic_cast<zetrender::SphereRenderModel*>(h.Model().get());
  ASSERT_NE(nullptr, sphere);
  EXPECT_TRUE(sphere->GetModelType().GetDynamicVertex());
  EXPECT_NEAR(0.7504159f, sphere->GetCameraController()->GetFov(), 1e-6f);
  EXPECT_NEAR(0.9875f, sphere->GetCameraController()->GetDistance(), 1e-6f);

  // Kelo 180, video and photo: the two eyes side by side, half
  // equirectangular each.
  for (const auto* o : {&kelo, &keloPhoto}) {
    SCOPED_TRACE(o->out);
    Generate(*o);
    h.Prepare(o->out);
    ASSERT_EQ(0, h.Draw(o->out));
    const Eyes eyes = EyesOf(h.Model());
    EXPECT_TRUE(eyes.leftRight);
    EXPECT_EQ(0.0f, eyes.leftX);
    EXPECT_EQ(1, eyes.outputEquiType);
  }
}

// A photo without a trailer is drawn flat at its own size: the host's RGBA
// (red and blue swapped, bottom row first) is the picture itself.
TEST(KorMediaContext, PhotoWithoutTrailerIsItsOwnPicture) {
  auto o = Options("plain.korp");
  o.kind = korv::FileKind::kPhoto;
  o.damage = korv::Damage::kNoTrailer;
  Generate(o);
  Hub h;
  h.Prepare(o.out);
  const MediaInfo info = *h.hub.getMediaInfo(o.out);
  ASSERT_EQ(320, info.width);
  ASSERT_EQ(160, info.height);
  std::vector<uint8_t> rgba(320 * 160 * 4);
  ASSERT_EQ(0, h.hub.getVideoFrameRGBA(rgba.data(), o.out));
  EXPECT_EQ(RenderModelType::PLANE, h.Model()->GetModelType().GetType());
  cv::Mat bgra(160, 320, CV_8UC4, rgba.data());
  cv::Mat got;
  cv::flip(bgra, bgra, 0);
  cv::cvtColor(bgra, got, cv::COLOR_BGRA2BGR);
  const cv::Mat want = cv::imread(o.out, cv::IMREAD_COLOR);
  EXPECT_GT(korv::PanoramaPsnr(got, want), 35.0);
  // The same bytes again.
  std::vector<uint8_t> again(rgba.size());
  ASSERT_EQ(0, h.hub.getVideoFrameRGBA(again.data(), o.out));
  cv::Mat againBgra(160, 320, CV_8UC4, again.data());
  cv::flip(againBgra, againBgra, 0);
  EXPECT_EQ(0, cv::norm(bgra, againBgra, cv::NORM_INF));
}

TEST(KorMediaContext, KeloViewTypeRebuildsTheEyesAtTheNextFrame) {
  auto kelo = kormedia_test::AsKelo(Options("kelo_views.korv"));
  auto kestra = Options("kestra_views.korv");
  Generate(kelo);
  Generate(kestra);
  Hub h;
  h.Prepare(kelo.out);
  h.Prepare(kestra.out);
  auto record = h.Record(kelo.out);
  ASSERT_EQ(0, h.Draw(kelo.out));
  std::weak_ptr<zetrender::RenderModel> model = h.Model();
  struct Case {
    int32_t viewType;
    bool leftRight;
    float leftX, leftY;
    int equiType;
  };
  const Case cases[] = {{2, true, 0.5f, 0.0f, 1},  {4, false, 0.0f, 0.0f, 1}, {8, false, 0.0f, 0.5f, 1},
                        {16, false, 0.0f, 0.0f, 0}, {32, false, 0.0f, 0.5f, 0}, {1, true, 0.0f, 0.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewType);
    record->viewType = c.viewType;
    ASSERT_EQ(0, h.Draw(kelo.out, 100));
    EXPECT_TRUE(model.expired());  // rebuilt
    model = h.Model();
    const Eyes eyes = EyesOf(h.Model());
    EXPECT_EQ(c.leftRight, eyes.leftRight);
    EXPECT_EQ(c.leftX, eyes.leftX);
    EXPECT_EQ(c.leftY, eyes.leftY);
    EXPECT_EQ(c.equiType, eyes.outputEquiType);
    EXPECT_EQ(c.viewType, h.hub.getMediaSettings(kelo.out)->viewType);
  }
  // Outside the table the eyes stay as they were and the host goes on.
  record->viewType = 3;
  ASSERT_EQ(0, h.Draw(kelo.out, 200));
  EXPECT_EQ(model.lock(), h.Model());

  // Any other file only takes the value into its applied record.
  auto other = h.Record(kestra.out);
  ASSERT_EQ(0, h.Draw(kestra.out));
  model = h.Model();
  other->viewType = 2;
  ASSERT_EQ(0, h.Draw(kestra.out, 100));
  EXPECT_EQ(model.lock(), h.Model());
  EXPECT_EQ(2, h.hub.getMediaSettings(kestra.out)->viewType);
}

TEST(KorMediaContext, StabilizationSettingsReachTheModel) {
  auto kestra = Options("kestra_stab.korv");
  auto zippa = Options("zippa_stab.korv");
  zippa.camera_model = "Korvani Zippa";
  zippa.fps_num = 60;
  Generate(kestra);
  Generate(zippa);
  Hub h;
  auto kestraFile = h.Prepare(kestra.out);
  auto zippaFile = h.Prepare(zippa.out);
  ASSERT_NE(nullptr, kestraFile->getStabilizer());
  ASSERT_NE(nullptr, zippaFile->getStabilizer());

  auto record = h.Record(kestra.out);
  ASSERT_EQ(0, h.Draw(kestra.out));
  EXPECT_TRUE(StabilizerStateOf(h.Model()).enabled);
  EXPECT_EQ(zetrender::kStill, kestraFile->getStabilizer()->GetStabType());
  // Off: the panorama keeps its stabilizer with the mode off.
  record->stabilization = false;
  ASSERT_EQ(0, h.Draw(kestra.out, 100));
  EXPECT_FALSE(StabilizerStateOf(h.Model()).enabled);
  EXPECT_EQ(kestraFile->getStabilizer(), StabilizerStateOf(h.Model()).stabilizer);
  EXPECT_FALSE(h.hub.getMediaSettings(kestra.out)->stabilization);
  // The view turning with the heading.
  record->stabilization = true;
  record->zDirectional = true;
  ASSERT_EQ(0, h.Draw(kestra.out, 200));
  EXPECT_TRUE(StabilizerStateOf(h.Model()).enabled);
  EXPECT_EQ(zetrender::kZDirectional, kestraFile->getStabilizer()->GetStabType());
  record->zDirectional = false;
  ASSERT_EQ(0, h.Draw(kestra.out, 300));
  EXPECT_EQ(zetrender::kStill, kestraFile->getStabilizer()->GetStabType());

  // Zippa: the stabilizer is held only while stabilization is on.
  auto zippaRecord = h.Record(zippa.out);
  ASSERT_EQ(0, h.Draw(zippa.out));
  EXPECT_EQ(zippaFile->getStabilizer(), StabilizerStateOf(h.Model()).stabilizer);
  zippaRecord->stabilization = false;
  ASSERT_EQ(0, h.Draw(zippa.out, 100));
  EXPECT_EQ(nullptr, StabilizerStateOf(h.Model()).stabilizer);
  zippaRecord->stabilization = true;
  ASSERT_EQ(0, h.Draw(zippa.out, 200));
  EXPECT_EQ(zippaFile->getStabilizer(), StabilizerStateOf(h.Model()).stabilizer);
  EXPECT_TRUE(StabilizerStateOf(h.Model()).enabled);
}

TEST(KorMediaContext, WaterproofCaseConvertsTheOffset) {
  auto o = Options("kestra7.korv");
  o.camera_model = "Korvani Kestra7";
  Generate(o);
  Hub h;
  auto file = h.Prepare(o.out);
  ASSERT_EQ(0, file->getMediaSettings()->accessoryMode);
  const std::string bare = file->getRenderOffset(0);
  const std::string cased = file->getRenderOffset(1);
  ASSERT_FALSE(bare.empty());
  EXPECT_NE(bare, cased);
  auto record = h.Record(o.out);
  ASSERT_EQ(0, h.Draw(o.out));
  const auto before = h.Model()->GetModelType().GetFisheyeModel();
  record->accessoryMode = 1;
  ASSERT_EQ(0, h.Draw(o.out, 100));
  const auto after = h.Model()->GetModelType().GetFisheyeModel();
  ASSERT_NE(nullptr, after);
  EXPECT_NE(before, after);
  EXPECT_EQ(1, h.hub.getMediaSettings(o.out)->accessoryMode);
}

TEST(KorMediaContext, NoModelDrawsNothingUntilOneIsBuilt) {
  auto kelo = kormedia_test::AsKelo(Options("kelo_none.korv"));
  Generate(kelo);
  Hub h;
  auto file = h.Prepare(kelo.out);
  auto record = h.Record(kelo.out);
  // A view type outside the table from the start: no model, nothing drawn.
  file->getMediaSettings()->viewType = 3;
  record->viewType = 3;
  EXPECT_EQ(-1, h.Draw(kelo.out));
  EXPECT_EQ(nullptr, h.Model());
  record->viewType = 4;
  EXPECT_EQ(0, h.Draw(kelo.out, 100));
  EXPECT_FALSE(EyesOf(h.Model()).leftRight);
}

TEST(KorMediaContext, FilesAlternateAndHostThreadsGetTheirFrames) {
  auto kestra = Options("alt_kestra.korv");
  auto a = Options("alt_a.korv");
  a.damage = korv::Damage::kNoTrailer;
  auto b = a;
  b.out = (Dir() / "alt_b.korv").string();
  b.seed = 9;
  b.frames = 30;
  Generate(kestra);
  Generate(a);
  Generate(b);
  Hub h;
  h.Prepare(kestra.out);
  h.Prepare(a.out);
  h.Prepare(b.out);

  // A context is built for the file at every switch.
  std::weak_ptr<zetrender::RenderModel> last;
  for (int i = 0; i < 4; ++i) {
    const std::string& path = i % 2 ? a.out : kestra.out;
    ASSERT_EQ(0, h.Draw(path, 33 * i));
    EXPECT_TRUE(last.expired());
    last = h.Model();
    EXPECT_EQ(i % 2 ? RenderModelType::PLANE : RenderModelType::PLANE_STITCHING, h.Model()->GetModelType().GetType());
    EXPECT_EQ(path, h.hub.activeFile());
  }

  // Two host threads, one file each: every picture is its own file's frame
  // (b's codes from 15 on are past a's end). Frame k starts at k / 30 s.
  auto run = [&](const std::string& path, int first) {
    int wrong = 0;
    for (int k = first; k < first + 15; ++k) {
      Picture picture(320, 160);
      const int64_t ms = (k * 1000 + 29) / 30 + 1;
      if (h.hub.getVideoFrameYUV420P(ms, picture.pointers, picture.strides, path) != 0 || picture.Code() != k) {
        ++wrong;
      }
    }
    return wrong;
  };
  auto fa = std::async(std::launch::async, run, a.out, 0);
  auto fb = std::async(std::launch::async, run, b.out, 15);
  ASSERT_EQ(std::future_status::ready, fa.wait_for(std::chrono::seconds(120))) << "requests stuck";
  ASSERT_EQ(std::future_status::ready, fb.wait_for(std::chrono::seconds(120))) << "requests stuck";
  EXPECT_EQ(0, fa.get());
  EXPECT_EQ(0, fb.get());
}

// The context on the test's own thread: a picture the renderer cannot be
// read into (another size, a format it does not fill) is no success.
TEST(KorMediaContext, AFailedReadBackIsReported) {
  auto o = Options("readback.korv");
  o.damage = korv::Damage::kNoTrailer;
  Generate(o);
  FileObject file;
  ASSERT_TRUE(file.initialize(o.out));
  RenderingContext context;
  context.SwitchTo(file);
  ASSERT_TRUE(context.hasContext());
  const auto group = file.extractVideoFrame(0);
  ASSERT_NE(nullptr, group);
  auto sample = [](int w, int h, AVPixelFormat format) {
    return std::make_shared<kor::MediaSample>(kor::NewVideoAVFrame(w, h, format, 32));
  };
  EXPECT_TRUE(context.Render(file, group, sample(320, 160, AV_PIX_FMT_YUV420P)));
  EXPECT_FALSE(context.Render(file, nullptr, sample(160, 80, AV_PIX_FMT_YUV420P)));
  EXPECT_FALSE(context.Render(file, nullptr, sample(320, 160, AV_PIX_FMT_GRAY16LE)));
  EXPECT_TRUE(context.Render(file, nullptr, sample(320, 160, AV_PIX_FMT_RGBA)));
  EXPECT_EQ(2, context.Timings().frames);
  context.Release();
  EXPECT_FALSE(context.hasContext());
}

TEST(KorMediaContext, HubsGiveTheirWindowsBack) {
  auto o = Options("cycles.korv");
  o.damage = korv::Damage::kNoTrailer;
  Generate(o);
  auto& pool = Oryol::_priv::OffscreenWindowPool::Get();
  // More hubs one after another than the pool has windows.
  for (int i = 0; i < 20; ++i) {
    Hub h;
    h.Prepare(o.out);
    ASSERT_EQ(0, h.Draw(o.out)) << i;
    EXPECT_EQ(pool.PoolSize() - 1, pool.IdleCount());
  }
  EXPECT_EQ(pool.PoolSize(), pool.IdleCount());
}

}  // namespace kormedia
