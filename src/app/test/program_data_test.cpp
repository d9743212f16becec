// The data the program reads from its own folder, seen by a test program
// built into that folder: the view parameters of wide-angle recordings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "generator/generator.h"
#include "kor_test/small_footage.h"
#include "models/footage_loader.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"

namespace atelier {
namespace {

TEST(ProgramData, ViewParametersComeFromTheDocumentBesideTheProgram) {
  const QString document = QCoreApplication::applicationDirPath() + "/data/view_param.json";
  QFile built(document), source(ATELIER_VIEW_PARAM_SOURCE);
  ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << document.toStdString();
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  EXPECT_EQ(built.readAll(), source.readAll()) << "the build copies the shipped document";

  // A Kestra V recording through its 283 lens at 2720 x 1530, 100 fps.
  QTemporaryDir dir;
  korv::GeneratorOptions o = kor_test::SmallFootageOptions(QDir(dir.path()).filePath("VID_wide_00_001.korv").toStdString());
  o.camera_model = "Korvani KestraV";
  o.lens_type = 35;
  o.fps_num = 100;
  o.meta_values["resolution_size"] = "2720,1530";
  korv::GenerateResult made;
  ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
  const QString path = QString::fromStdString(o.out);

  SourceGroupManager registry;
  FootageLoader loader({path}, &registry);
  loader.LoadFootagesAsync();
  ASSERT_EQ(loader.loaded_groups.size(), 1);
  const auto metadata = MetadataCache::Instance().Get(path, true);
  ASSERT_TRUE(metadata && metadata->view_param_);
  ASSERT_EQ(metadata->GetResolution()->width, 2720);
  ASSERT_EQ(metadata->GetResolution()->height, 1530);
  auto* wide = metadata->view_param_->AsWideAngle();
  ASSERT_TRUE(wide);
  // The document's 283-lens entry; without it the 16:9 fallback gives 55, 51, 82, 70.
  const double want[] = {60, 54, 100, 90};
  for (int type = 0; type < 4; ++type) EXPECT_EQ(wide->GetFov(type, 0), want[type]) << "view type " << type;
}

}  // namespace
}  // namespace atelier

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
