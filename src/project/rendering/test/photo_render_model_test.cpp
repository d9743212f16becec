// The render model of photo exports by the file's capture kind and group,
// with the task's stabilization and logo choices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/RenderModelFeatures.h"
#include "RenderModel/SphereRenderModel.h"
#include "Source/Asset.h"
#include "Util/CameraController/CameraController.h"
#include "generator/generator.h"
#include "models/capture_options.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/render_model_factory.h"
#include "models/runnable_exporter.h"
#include "models/source_group.h"

namespace {

namespace fs = std::filesystem;
using atelier::MetadataCache;
using atelier::RunnableExporter;
using atelier::SourceGroup;
using zetrender::ImageLayout;
using zetrender::RenderModelType;

// One output directory per process: the process id is part of the path, so test binaries running
// at the same time in one working directory don't write over each other's files. The static is
// filled on the first call, and later calls return the same path.
fs::path Dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::current_path() / ("video_export_out_" + std::to_string(::getpid())) / "render_model";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Writes a small generated photo into Dir() and returns its path. A failed generation is recorded
// with EXPECT, not ASSERT, so the path comes back even then and the test runs on. Two calls with
// one name write to the same file, hence the distinct names in the tests.
std::string Photo(const std::string& name) {
  korv::GeneratorOptions o;
  o.out = (Dir() / name).string();
  o.kind = korv::FileKind::kPhoto;
  o.height = 128;
  o.truth = false;
  korv::GenerateResult made;
  EXPECT_TRUE(korv::Generate(o, &made)) << made.error;
  return o.out;
}

// Holds the asset next to the model built from it, so both live as long as the caller keeps the
// result.
struct Built {
  std::shared_ptr<zetrender::RenderModel> model;
  std::shared_ptr<zetrender::Asset> asset;
};

// Builds the model the way an export task would. `choose` runs after the default paths and sizes
// are set and before the exporter is made, so it can override them and the exporter sees the final
// task. The model may be null, and callers check it before using it.
Built Build(const std::string& path, const std::function<void(PersistentExportParam&)>& choose = nullptr) {
  auto task = std::make_shared<PersistentExportParam>();
  task->source_path = QString::fromStdString(path);
  task->output_width = 256;
  task->output_height = 128;
  if (choose) choose(*task);
  RunnableExporter exporter(task);
  Built built;
  built.asset = atelier::MakeImageAsset(QString::fromStdString(path));
  built.model = exporter.createRenderModel(built.asset);
  return built;
}

// Dereferences the model unchecked, so assert that it exists first.
ImageLayout LayoutOf(const Built& b) { return b.model->GetModelType().GetImageLayout(); }

TEST(PhotoRenderModel, LayoutByTheFilesOfTheGroup) {
  const std::string single = Photo("IMG_layout_single.jpg");
  const Built one = Build(single);
  ASSERT_TRUE(one.model);
  EXPECT_TRUE(std::dynamic_pointer_cast<zetrender::PlaneStitchingRenderModel>(one.model));
  EXPECT_EQ(LayoutOf(one), ImageLayout::HORIZONTAL_MERGED);

  // Two lens files of one capture, and a bracket of three photos.
  const struct {
    int type;
    int files;
    ImageLayout layout;
  } cases[] = {{SourceGroup::kUnclassified, 2, ImageLayout::RESPECTIVE_2_IMAGES},
               {SourceGroup::kPhotoHdr, 3, ImageLayout::HORIZONTAL_MERGED},
               {SourceGroup::kPhotoBurst, 3, ImageLayout::HORIZONTAL_MERGED}};
  // Runs on across the cases: 2 + 3 + 3 files become IMG_layout_1 to IMG_layout_8. No case reuses
  // a file, so a group attached to one case's metadata can't reach the next.
  int serial = 0;
  for (const auto& c : cases) {
    auto group = std::make_shared<SourceGroup>();
    group->SetType(c.type);
    std::string first;
    for (int i = 0; i < c.files; ++i) {
      const std::string path = Photo("IMG_layout_" + std::to_string(++serial) + ".jpg");
      if (first.empty()) first = path;
      group->AddFile(QString::fromStdString(path));
    }
    // Build() passes just a path, so the group has to reach the exporter through the cached
    // metadata of that path. It must be attached before Build() runs. The other files of the group
    // are known through the group alone.
    MetadataCache::Instance().Get(QString::fromStdString(first), true)->SetSourceGroup(group);
    const Built built = Build(first);
    ASSERT_TRUE(built.model) << c.type;
    EXPECT_EQ(LayoutOf(built), c.layout) << c.type;
  }
}

TEST(PhotoRenderModel, StabilizationAndLogoChoices) {
  const std::string path = Photo("IMG_choices.jpg");
  const std::string logo = Photo("IMG_logo.jpg");
  // The returned pointers belong to the model in `b` and are valid as long as that Built lives. A
  // lambda that returns a value can't use ASSERT, so the callers repeat the null check with ASSERT
  // before dereferencing.
  auto features = [](const Built& b) {
    auto* logo_feature = dynamic_cast<zetrender::LogoFeature*>(b.model.get());
    auto* stab = dynamic_cast<zetrender::StabilizerFeature*>(b.model.get());
    EXPECT_TRUE(logo_feature && stab);
    return std::make_pair(logo_feature, stab);
  };
  // Stabilization off still says so; an enabled logo without a picture is
  // no logo at all.
  const Built off = Build(path, [](PersistentExportParam& t) {
    t.stabilization_enabled = false;
    t.logo_enabled = true;
    t.logo_size = 0.4f;
  });
  auto [logo_off, stab_off] = features(off);
  ASSERT_TRUE(logo_off && stab_off);
  EXPECT_FALSE(stab_off->GetStabilizerState().enabled);
  EXPECT_FALSE(logo_off->GetLogoParams().enabled);
  // The task asked for 0.4, but without a picture the size is dropped along with the enabled flag.
  EXPECT_EQ(logo_off->GetLogoParams().size, 0.0f);
  EXPECT_FALSE(logo_off->GetLogoParams().image);

  const Built on = Build(path, [&](PersistentExportParam& t) {
    t.stabilization_enabled = true;
    t.logo_enabled = true;
    t.logo_path = QString::fromStdString(logo);
    t.logo_size = 0.4f;
  });
  auto [logo_on, stab_on] = features(on);
  ASSERT_TRUE(logo_on && stab_on);
  EXPECT_TRUE(stab_on->GetStabilizerState().enabled);
  EXPECT_TRUE(stab_on->GetStabilizerState().stabilizer);
  EXPECT_TRUE(logo_on->GetLogoParams().enabled);
  EXPECT_FLOAT_EQ(logo_on->GetLogoParams().size, 0.4f);
  EXPECT_TRUE(logo_on->GetLogoParams().image);
  EXPECT_EQ(logo_on->GetLogoParams().placement.y, -1.0f);  // the nadir: no trigger source here
}

TEST(PhotoRenderModel, WideAngleDewarpTakesTheViewOfTheAspectRatio) {
  korv::GeneratorOptions o;
  o.out = (Dir() / "IMG_wide.jpg").string();
  o.kind = korv::FileKind::kPhoto;
  o.height = 128;
  o.camera_model = "Korvani KestraV";
  o.lens_type = 34;
  o.truth = false;
  korv::GenerateResult made;
  ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
  // The test changes this cached entry in place, and Build() depends on finding the same entry by
  // path, so the kind must be set before the loop.
  const auto metadata = MetadataCache::Instance().Get(QString::fromStdString(o.out), true);
  ASSERT_TRUE(metadata->IsLensType34or35());
  metadata->capture_kind_ = 2;  // the single-lens wide-angle capture
  const double p0 = metadata->GetViewDefaults().fov;
  for (const auto ratio : {std::make_pair(16, 9), std::make_pair(4, 3)}) {
    const Built built = Build(o.out, [&](PersistentExportParam& t) {
      t.aspect_ratio = AspectRatio::TypeFromRatio(ratio.first, ratio.second);
    });
    ASSERT_TRUE(built.model);
    EXPECT_EQ(built.model->GetModelType().GetType(), RenderModelType::SPHERE_FISHEYE_DEWARP);
    auto sphere = std::dynamic_pointer_cast<zetrender::SphereRenderModel>(built.model);
    ASSERT_TRUE(sphere);
    auto controller = std::dynamic_pointer_cast<zetrender::CameraController>(sphere->GetCameraController());
    ASSERT_TRUE(controller);
    const float fov = std::get<3>(controller->GetAnimatedView());
    // The width keeps the default fov p0 and the height follows from the ratio, scaling the
    // tangent of the half angle. With p0 at 90 degrees, 16:9 gives 2 * atan(0.5625), about 58.7
    // degrees, and 4:3 gives 2 * atan(0.75), about 73.7. Scaling the angle itself would give other
    // values.
    EXPECT_NEAR(fov, 2 * std::atan(std::tan(p0 / 2) * ratio.second / ratio.first), 1e-4) << ratio.first;
  }
}

TEST(PhotoRenderModel, ModelByCaptureKind) {
  const std::string path = Photo("IMG_kinds.jpg");
  const auto metadata = MetadataCache::Instance().Get(QString::fromStdString(path), true);
  const int kind = metadata->capture_kind_;
  // The same file is built under different kinds by editing its cached metadata; the generated
  // kind is put back afterwards.
  metadata->capture_kind_ = 3;
  const Built plane = Build(path);
  ASSERT_TRUE(plane.model);
  EXPECT_TRUE(std::dynamic_pointer_cast<zetrender::PlaneRenderModel>(plane.model));
  metadata->capture_kind_ = 5;
  // For this kind the result is a null model, so code calling createRenderModel has to test the
  // pointer.
  EXPECT_FALSE(Build(path).model);
  metadata->capture_kind_ = kind;

  // A null asset must give a null model, even on a task with nothing filled in.
  RunnableExporter exporter(std::make_shared<PersistentExportParam>());
  EXPECT_FALSE(exporter.createRenderModel(nullptr));
}

}  // namespace
