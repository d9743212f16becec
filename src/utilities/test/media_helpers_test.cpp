// The small media helpers, snapshots of generator footage, the dynamic
// stitching set-up and the raw-photo loaders.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QDesktopServices>
#include <QFont>
#include <QFontMetrics>
#include <QUrl>
#include <opencv2/imgcodecs.hpp>

#include "Base/RenderModelType.h"
#include "Source/ExtraInfoAsset.h"
#include "Source/VideoAsset.h"
#include "av_toolbox/frame_utils.h"
#include "extra_info/io_tool.h"
#include "generator/generator.h"
#include "generator/scene.h"
#include "kor_test/shell.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "utilities/helpers.h"
#include "utilities/raw_image_utils.h"
#include "utilities/test/app_test_support.h"
#include "utilities/workspace_settings.h"

extern "C" {
#include <libavutil/frame.h>
}

// The desktop service calls the slot by its name through Qt's meta-object system, so the receiver
// has to be a QObject with Q_OBJECT. Declaring such a class in a .cpp file is what makes the moc
// include at the end necessary.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

namespace atelier {
namespace {

using test::Scratch;
using util::Helpers;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The options come by value, so switching truth off leaves the caller's copy alone. A failed
// generation is only recorded and the test goes on, so a caller checks the size of lens_files
// before it indexes into it.
korv::GenerateResult Make(korv::GeneratorOptions o) {
  o.truth = false;
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return result;
}

// Fills in options and writes nothing; the tests adjust single fields before handing them to Make.
korv::GeneratorOptions Video(const std::string& out, int height = 64, int frames = 30) {
  korv::GeneratorOptions o;
  o.out = out;
  o.kind = korv::FileKind::kVideo;
  o.height = height;
  o.frames = frames;
  o.audio = false;
  return o;
}

TEST(MediaHelpers, BitrateEstimatesVersionsAndTables) {
  EXPECT_EQ(Helpers::EstimateBitrate(3840, 1920, 30, false, false), 90);
  EXPECT_EQ(Helpers::EstimateBitrate(3840, 1920, 30, true, false), 60);
  // The estimate is not proportional to the area: 1920x1080 has about 28 percent of the pixels of
  // 3840x1920 but gets 38 of 90, about 42 percent.
  EXPECT_EQ(Helpers::EstimateBitrate(1920, 1080, 30, false, false), 38);
  EXPECT_EQ(Helpers::EstimateBitrate(3840, 1920, 30, false, true), 267);

  // Compared as text, "3.4.0" would come after "3.10.0"; the packed numbers put the two in the
  // right order.
  EXPECT_GT(Helpers::ParseVersion("3.10.0"), Helpers::ParseVersion("3.4.0"));
  // The first part sits from bit 24 up and the second from bit 16 up, so 3.4.0 is 50331648 +
  // 262144 = 50593792. Fewer than three parts give 0, and a fourth part is ignored.
  EXPECT_EQ(Helpers::ParseVersion("3.4.0"), 3 << 24 | 4 << 16);
  EXPECT_EQ(Helpers::ParseVersion("3.4"), 0);
  EXPECT_EQ(Helpers::ParseVersion(""), 0);
  EXPECT_EQ(Helpers::ParseVersion("1.2.3.4"), Helpers::ParseVersion("1.2.3"));

  auto& settings = WorkspaceSettings::Instance();
  // The settings are shared by the whole process, so the stored version is kept and put back. The
  // checks in between are EXPECTs, which let a failing run still reach the restore.
  const QString kept = settings.GetVersion();
  settings.SetVersion("3.0.0");
  EXPECT_TRUE(Helpers::IsOlderThanVersion());
  settings.SetVersion("3.4.3");
  EXPECT_FALSE(Helpers::IsOlderThanVersion());
  settings.SetVersion(kept);

  // The closed form, both ways, on a 16:9 picture.
  const float h = 1.2f;
  // Angles are in radians and the aspect ratio acts on the tangent of the half angle: tan(0.6) is
  // 0.684, times 1080/1920 is 0.385, whose arctangent doubled is about 0.735.
  const float v = Helpers::HorizontalToVerticalFov(h, 1920, 1080);
  EXPECT_NEAR(v, 2 * std::atan(std::tan(0.6) * 1080 / 1920), 1e-6);
  EXPECT_NEAR(Helpers::VerticalToHorizontalFov(v, 1920, 1080), h, 1e-6);

  const auto two = Helpers::GetStereoModeNames(false);
  ASSERT_EQ(two.size(), 2u);
  // The names are looked up by mode number, not by position: two entries answer to 1 and 2, and
  // the six-entry table has a key 32.
  EXPECT_EQ(two.at(1), "Horizontal VR180 3D(LR)");
  EXPECT_EQ(two.at(2), "Horizontal VR180 3D(RL)");
  EXPECT_EQ(Helpers::GetStereoModeNames(true).size(), 6u);
  EXPECT_EQ(Helpers::GetStereoModeNames(true).at(32), "VR360 3D(RL)");

  Helpers::FillCodecComboBox(nullptr);
  QComboBox box;
  // An entry left from before must go: three items are expected afterwards, not four.
  box.addItem("stale");
  Helpers::FillCodecComboBox(&box);
  ASSERT_EQ(box.count(), 3);
  EXPECT_EQ(box.itemText(2), "ProRes 422");
  EXPECT_EQ(box.itemData(1).toInt(), 1);

  EXPECT_EQ(Helpers::GetAudioDenoiseParams(0), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(Helpers::GetAudioDenoiseParams(1), std::make_pair(0.9f, 2.0f));
  EXPECT_EQ(Helpers::GetAudioDenoiseParams(2), std::make_pair(0.1f, 5.0f));
}

TEST(MediaHelpers, SizesOfFilesAndFolders) {
  Scratch dir("sizes");
  // Each temporary stream closes at the end of its statement, so the bytes are on disk before a
  // size is read.
  std::ofstream(dir / "a.jpg", std::ios::binary) << std::string(1048576, 'x');
  std::ofstream(dir / "b.DNG", std::ios::binary) << std::string(524288, 'y');
  std::ofstream(dir / "c.txt", std::ios::binary) << std::string(524288, 'z');
  EXPECT_FLOAT_EQ(Helpers::GetFileSizeMB(Q(dir / "a.jpg")), 1.0f);
  // A folder path given to the file helper yields the same sum as the folder helper.
  EXPECT_FLOAT_EQ(Helpers::GetFileSizeMB(Q(dir / "")), Helpers::GetFolderImagesSizeMB(Q(dir / "")));
  // The bounds accept a.jpg alone at 1.0 and one half-megabyte file more at 1.5; counting all
  // three files would give 2.0 and fail.
  EXPECT_GE(Helpers::GetFolderImagesSizeMB(Q(dir / "")), 1.0f);
  EXPECT_LE(Helpers::GetFolderImagesSizeMB(Q(dir / "")), 1.5f);
  EXPECT_EQ(Helpers::GetFileSizeMB(Q(dir / "missing.jpg")), 0.0f);
  EXPECT_EQ(Helpers::GetFileSizeMB(""), 0.0f);
}

TEST(MediaHelpers, DurationBitrateAndSubTypeOfFootage) {
  Scratch dir("footage");
  korv::GeneratorOptions pair = Video(dir / "VID_20200101_120000_00_001.korv", 64, 30);
  pair.lens_files = true;
  // Twenty frames at 30 a second last 667 ms, thirty last 1000 ms, so the result shows which of
  // the two files decided it. The tolerance of 40 ms is a little over one frame.
  pair.lens_10_frames = 20;
  pair.camera_model = "Korvani Kestra7";
  const korv::GenerateResult made = Make(pair);
  ASSERT_EQ(made.lens_files.size(), 2u);
  // The shorter file's duration.
  EXPECT_NEAR(Helpers::GetVideoDurationMs(Q(made.lens_files[0])), 667, 40);
  EXPECT_EQ(Helpers::GetVideoDurationMs(""), 0);

  korv::GeneratorOptions one = Video(dir / "VID_one.korv", 64, 30);
  // The value 7 differs from both 0 and 1001, the answers expected where no type is stored, so it
  // can only come from the trailer.
  one.meta["sub_media_type"] = 7;
  const korv::GenerateResult made_one = Make(one);
  const int64_t single = Helpers::GetVideoBitrate(Q(dir / "VID_one.korv"));
  EXPECT_GT(single, 0);
  int status = -1;
  const std::string probed = kor_test::Shell(
      "ffprobe -v error -show_entries format=bit_rate -of default=nw=1:nk=1 '" + made.lens_files[0] + "'", &status);
  // std::stoll throws on empty output, so a failed probe has to stop the test here.
  ASSERT_EQ(status, 0);
  // Given one file of a pair, the helper answers for both lenses: exactly twice the rate ffprobe
  // reports for that single file.
  EXPECT_EQ(Helpers::GetVideoBitrate(Q(made.lens_files[0])), 2 * std::stoll(probed));
  EXPECT_EQ(Helpers::GetVideoBitrate(Q(dir / "missing.korv")), 0);

  // Two fallbacks must stay apart: 1001 for an empty path, a plain JPEG or a null asset, and 0 for
  // a video whose trailer is absent.
  EXPECT_EQ(Helpers::GetFileSubMediaType(""), 1001);
  EXPECT_EQ(Helpers::GetFileSubMediaType(Q(dir / "VID_one.korv")), 7);
  korv::GeneratorOptions bare = Video(dir / "VID_bare.korv");
  bare.damage = korv::Damage::kNoTrailer;
  Make(bare);
  EXPECT_EQ(Helpers::GetFileSubMediaType(Q(dir / "VID_bare.korv")), 0);
  cv::imwrite(dir / "plain.jpg", cv::Mat(16, 32, CV_8UC3, cv::Scalar::all(90)));
  EXPECT_EQ(Helpers::GetFileSubMediaType(Q(dir / "plain.jpg")), 1001);

  auto asset = std::make_shared<zetrender::VideoAsset>(dir / "VID_one.korv");
  ASSERT_TRUE(asset->Parse(zetrender::kAssetTrailer));
  EXPECT_EQ(Helpers::GetAssetSubMediaType(asset), 7);
  EXPECT_EQ(Helpers::GetAssetSubMediaType(nullptr), 1001);

  // Where the trailer begins: the generator's media size.
  EXPECT_EQ(Helpers::GetMetadataTrailerOffset(asset), made_one.media_size);
  EXPECT_GT(made_one.media_size, 0);
  auto bare_asset = std::make_shared<zetrender::VideoAsset>(dir / "VID_bare.korv");
  bare_asset->Parse(zetrender::kAssetTrailer);
  EXPECT_EQ(Helpers::GetMetadataTrailerOffset(bare_asset), 0);
  EXPECT_EQ(Helpers::GetMetadataTrailerOffset(std::shared_ptr<zetrender::Asset>()), 0);
  // The metadata overload has to agree with the asset overload on the same file.
  EXPECT_EQ(Helpers::GetMetadataTrailerOffset(MetadataCache::Instance().Get(Q(dir / "VID_one.korv"))),
            made_one.media_size);
  EXPECT_EQ(Helpers::GetMetadataTrailerOffset(std::shared_ptr<KorvaMetadata>()), 0);

  // The trailer's byte source: from the media size to the end of the file.
  const auto trailer = Helpers::GetTrailerByteSource(MetadataCache::Instance().Get(Q(dir / "VID_one.korv")));
  ASSERT_TRUE(trailer);
  ASSERT_TRUE(trailer->trailer_info());
  EXPECT_EQ(trailer->GetDataEnd(), made_one.media_size);
  // Media and trailer together fill the file exactly, with no bytes between or behind them.
  EXPECT_EQ(trailer->GetDataEnd() + trailer->trailer_info()->trailer_size,
            static_cast<int64_t>(QFileInfo(Q(dir / "VID_one.korv")).size()));
  EXPECT_FALSE(Helpers::GetTrailerByteSource(bare_asset));
  EXPECT_FALSE(Helpers::GetTrailerByteSource(MetadataCache::Instance().Get(Q(dir / "VID_bare.korv"))));
  EXPECT_FALSE(Helpers::GetTrailerByteSource(std::shared_ptr<KorvaMetadata>()));

  // A file that is nothing but its trailer: the trailer reads, but no
  // media lies in front of it.
  {
    std::ifstream in(dir / "VID_one.korv", std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // substr throws when its start lies past the end and gives an empty string when it lies at the
    // end; this rules out both.
    ASSERT_GT(static_cast<int64_t>(bytes.size()), made_one.media_size);
    std::ofstream(dir / "VID_trailer_only.korv", std::ios::binary) << bytes.substr(made_one.media_size);
  }
  auto trailer_only = std::make_shared<zetrender::VideoAsset>(dir / "VID_trailer_only.korv");
  trailer_only->Parse(zetrender::kAssetTrailer);
  const extra_info::IOTool* tool =
      trailer_only->GetExtraInfoAsset() ? trailer_only->GetExtraInfoAsset()->GetIOTool() : nullptr;
  // Without this check, a trailer that failed to read would produce the same empty results as the
  // ones expected below.
  ASSERT_TRUE(tool && tool->trailer_info()) << "the trailer of the trailer-only file reads";
  EXPECT_EQ(tool->GetDataEnd(), 0);
  EXPECT_FALSE(Helpers::GetTrailerByteSource(trailer_only));
  EXPECT_EQ(Helpers::GetMetadataTrailerOffset(trailer_only), 0);
}

TEST(MediaHelpers, ElideRevealAndStyleSheet) {
  QFont font("DejaVu Sans", 12);
  const QString text = "VID_20200101_120000_00_001.korv";
  const int width = QFontMetrics(font).horizontalAdvance(text);
  EXPECT_EQ(Helpers::ElideText(text, font, width + 1), text);
  // Text exactly as wide as the limit is already shortened; it has to be narrower to stay whole.
  // U+2026 is the ellipsis.
  const QString exact = Helpers::ElideText(text, font, width);
  EXPECT_NE(exact, text);
  EXPECT_TRUE(exact.contains(QChar(0x2026)));
  EXPECT_EQ(Helpers::ElideText("", font, 1), "");

  // The folder of a file, or the folder itself, goes to the desktop.
  Scratch dir("reveal");
  std::ofstream(dir / "clip.korv") << "x";
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  Helpers::RevealInExplorer(Q(dir / "clip.korv"));
  Helpers::RevealInExplorer(Q(dir / ""));
  // The handler is global and points at a local object, so it is removed before the ASSERT below
  // can leave the test early.
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.urls.size(), 2);
  const QString folder = QFileInfo(Q(dir / "clip.korv")).absolutePath();
  EXPECT_EQ(catcher.urls[0].toLocalFile(), folder);
  // The folder was passed with an empty last component, so QDir normalises the path before the
  // comparison.
  EXPECT_EQ(QDir(catcher.urls[1].toLocalFile()).absolutePath(), folder);

  std::ofstream(dir / "style.qss") << "QPushButton { color: #123456; }";
  Helpers::LoadStyleSheet(Q(dir / "style.qss"));
  EXPECT_EQ(qApp->styleSheet(), "QPushButton { color: #123456; }");
  // A missing file leaves the current style sheet in place instead of clearing it.
  Helpers::LoadStyleSheet(Q(dir / "missing.qss"));
  EXPECT_EQ(qApp->styleSheet(), "QPushButton { color: #123456; }");
  // The sheet belongs to the whole application and would otherwise carry over into later tests.
  qApp->setStyleSheet("");
}

}  // namespace
}  // namespace atelier

#include "media_helpers_test.moc"
