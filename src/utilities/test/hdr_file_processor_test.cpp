// Merged pictures of photo groups: exposure fusion of JPEG brackets, raw
// HDR stacking of DNG brackets, the night-shot roads, and the side-by-side
// layout of stacked lenses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "HDR/mbb_hdr/HDR.h"
#include "generator/generator.h"
#include "models/source_group.h"
#include "utilities/raw_image_utils.h"
#include "utilities/test/app_test_support.h"

namespace atelier {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Three exposures of one generated panorama (x0.5, x1, x2) as JPEGs.
QStringList JpegBracket(const std::filesystem::path& dir, int count = 3) {
  korv::GeneratorOptions o;
  o.out = (dir / "IMG_base.jpg").string();
  o.kind = korv::FileKind::kEquirectPhoto;
  o.height = 96;
  o.truth = false;
  korv::GenerateResult made;
  EXPECT_TRUE(korv::Generate(o, &made)) << made.error;
  const cv::Mat base = cv::imread(o.out, cv::IMREAD_COLOR);
  QStringList files;
  for (int i = 0; i < count; ++i) {
    cv::Mat exposure;
    // The factor is 2^(i % 3 - 1): 0.5, 1, 2, then the same again for longer series. Values above
    // 255 are clamped, so the brightest exposure loses highlights as a real one does.
    base.convertTo(exposure, -1, std::pow(2.0, i % 3 - 1));
    const auto path = dir / ("IMG_" + std::to_string(i) + ".jpg");
    cv::imwrite(path.string(), exposure, {cv::IMWRITE_JPEG_QUALITY, 95});
    files << Q(path);
  }
  return files;
}

std::vector<std::string> DngBracket(const std::filesystem::path& dir, std::vector<double> evs) {
  korv::GeneratorOptions o;
  o.out = (dir / "IMG_raw.dng").string();
  o.kind = korv::FileKind::kRawDng;
  o.height = 64;
  o.truth = false;
  // One file is expected for each exposure value given; an empty list gives a single file.
  o.raw.bracket = std::move(evs);
  korv::GenerateResult made;
  EXPECT_TRUE(korv::Generate(o, &made)) << made.error;
  return made.raw_files;
}

cv::Mat FrameAsBgr(const std::shared_ptr<AVFrame>& frame) {
  // This wraps the frame's memory without copying and takes it to be RGB24. The conversion writes
  // to a matrix of its own, so the result stays valid after the frame is gone.
  const cv::Mat rgb(frame->height, frame->width, CV_8UC3, frame->data[0], frame->linesize[0]);
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

TEST(HdrFileProcessor, JpegBracketIsTheFusionOfTheReadableFiles) {
  test::Scratch dir("hdr_jpeg");
  QStringList files = JpegBracket(std::filesystem::path(dir.path()));
  std::vector<cv::Mat> exposures;
  // The exposures are read back from the JPEGs, not kept from the generator, because the lossy
  // compression has changed their pixels.
  for (const QString& f : files) exposures.push_back(cv::imread(f.toStdString(), cv::IMREAD_COLOR));
  cv::Mat expected;
  ASSERT_EQ(zuv::HDR().process(exposures, expected), 0);

  const auto broken = std::filesystem::path(dir.path()) / "IMG_broken.jpg";
  std::ofstream(broken) << "not a picture";
  // Placed second, so that the processor has to go on reading after a failure and still find the
  // three good files.
  files.insert(1, Q(broken));
  CaptureStderr();
  const auto frame = HDRFileProcessor::processHDRSequence(files);
  EXPECT_NE(GetCapturedStderr().find("failed to read one of HDR sequence"), std::string::npos);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->format, AV_PIX_FMT_RGB24);
  const cv::Mat merged = FrameAsBgr(frame);
  ASSERT_EQ(merged.size(), expected.size());
  cv::Mat diff;
  cv::absdiff(merged, expected, diff);
  double worst = 0;
  cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
  // One level of tolerance for the way through RGB and back; the broken file must add nothing to
  // the fusion.
  EXPECT_LE(worst, 1);

  EXPECT_FALSE(HDRFileProcessor::processHDRSequence({}));
  CaptureStderr();
  // With no readable file left there is no frame, and the message differs from the one for a
  // single bad file.
  EXPECT_FALSE(HDRFileProcessor::processHDRSequence({Q(broken)}));
  EXPECT_NE(GetCapturedStderr().find("failed to load jpeg sequence for HDR"), std::string::npos);
}

TEST(HdrFileProcessor, DngBracketMergesSideBySideAndStacksRawOnlyFromThree) {
  test::Scratch dir("hdr_dng");
  const auto files = DngBracket(std::filesystem::path(dir.path()), {-1, 0, 1});
  ASSERT_EQ(files.size(), 3u);
  QStringList list;
  for (const auto& f : files) list << QString::fromStdString(f);

  const auto frame = HDRFileProcessor::processHDRSequence(list);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 128);  // lenses of 64 x 64 side by side
  EXPECT_EQ(frame->height, 64);
  cv::Scalar mean = cv::mean(FrameAsBgr(frame));
  EXPECT_GT(mean[0] + mean[1] + mean[2], 30);  // a picture, not black

  const auto stacked = HDRFileProcessor::processHDRRawStackingForExport(list);
  ASSERT_TRUE(stacked);
  zuv::Dng source;
  ASSERT_EQ(source.Read(files[1]), 0);
  const cv::Mat raw = stacked->GetImage();
  EXPECT_EQ(raw.type(), CV_16UC1);
  // The raw stack keeps the layout of the files, 64 wide and 128 high with one lens above the
  // other. Only the developed frame has them side by side.
  EXPECT_EQ(raw.size(), source.GetImage().size());
  EXPECT_EQ(stacked->GetWhiteLevel(), source.GetWhiteLevel());  // the files' raw encoding

  // The group's merged picture (BGR) comes from the same road.
  SourceGroup group;
  group.SetType(SourceGroup::kPhotoHdr);
  group.AddFiles(list);
  const auto picture = group.GetProcessedFrame();
  ASSERT_TRUE(picture);
  // The largest single difference must be 0: the group's picture holds the same pixels as the
  // frame made directly from the list.
  EXPECT_EQ(cv::norm(*picture, FrameAsBgr(frame), cv::NORM_INF), 0);

  list.removeLast();
  // Two files are left, too few for either the developed picture or the raw stack.
  EXPECT_FALSE(HDRFileProcessor::processHDRSequence(list));
  EXPECT_FALSE(HDRFileProcessor::processHDRRawStackingForExport(list));
}

TEST(HdrFileProcessor, NightShotOfEightJpegsIsRefusedByTheNightProcessor) {
  test::Scratch dir("night_jpeg");
  const QStringList files = JpegBracket(std::filesystem::path(dir.path()), 8);
  CaptureStderr();
  // All eight files are readable JPEGs, so the null result comes from the night processor itself,
  // as the message checked below shows.
  EXPECT_FALSE(HDRFileProcessor::processSuperNightSequence(files));
  EXPECT_NE(GetCapturedStderr().find("super night processor failed: "), std::string::npos);
}

TEST(HdrFileProcessor, NightShotOfNineDngsStacksTheFirstEight) {
  test::Scratch dir("night_dng");
  // Nine equal exposures: a night shot is a burst, not a bracket.
  const auto files = DngBracket(std::filesystem::path(dir.path()), std::vector<double>(9, 0.0));
  ASSERT_EQ(files.size(), 9u);
  QStringList list;
  for (const auto& f : files) list << QString::fromStdString(f);
  // The ninth file is only looked at by the readability check: a broken
  // one is skipped there and never stacked.
  std::ofstream(files[8], std::ios::trunc) << "broken";
  const auto frame = HDRFileProcessor::processSuperNightSequence(list);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 2 * frame->height);
  const auto stacked = HDRFileProcessor::processSuperNightRawStackingForExport(list);
  ASSERT_TRUE(stacked);
  // cv::Size is width first: 64 x 128 is the stacked layout of one file, while the frame above is
  // twice as wide as high.
  EXPECT_EQ(stacked->GetImage().size(), cv::Size(64, 128));
  EXPECT_EQ(stacked->GetImage().type(), CV_16UC1);
  // A broken first file: no stack.
  list.swapItemsAt(0, 8);
  // The swap has put the broken file at index 0, among the eight that are stacked, and a good one
  // in the unused ninth place.
  EXPECT_FALSE(HDRFileProcessor::processSuperNightRawStackingForExport(list));
}

TEST(RawImages, StackedLensesGoSideBySide) {
  // Lens halves of 4 x 3 (narrower than high), 4 x 4 and 4 x 5 (wider).
  for (int cols : {3, 4, 5}) {
    cv::Mat stacked(8, cols, CV_16UC1);
    // The upper lens is filled with 1 and the lower with 2, so swapped or mixed halves show up in
    // the counts below.
    stacked.rowRange(0, 4).setTo(1);
    stacked.rowRange(4, 8).setTo(2);
    const cv::Mat wide = DngUtility::stackedLensesToSideBySide(stacked);
    ASSERT_EQ(wide.rows, 4) << cols;
    ASSERT_EQ(wide.cols, 2 * cols) << cols;
    // The comparison marks the samples that are not 1, so a count of 0 means the upper lens fills
    // the left half. For cols = 3 an 8 x 3 input becomes 4 x 6.
    EXPECT_EQ(cv::countNonZero(wide.colRange(0, cols) != 1), 0) << cols;
    EXPECT_EQ(cv::countNonZero(wide.colRange(cols, 2 * cols) != 2), 0) << cols;
  }
  CaptureStderr();
  // Seven rows cannot be split into two equal lenses, so the result is empty and the reason is
  // logged.
  EXPECT_TRUE(DngUtility::stackedLensesToSideBySide(cv::Mat(7, 3, CV_8UC1)).empty());
  EXPECT_NE(GetCapturedStderr().find("odd height"), std::string::npos);
  // A picture already twice as wide as high keeps its 8 x 4 size; cutting it again would give 16 x
  // 2.
  EXPECT_EQ(DngUtility::stackedLensesToSideBySide(cv::Mat(4, 8, CV_8UC1)).size(), cv::Size(8, 4));
}

// A wide-angle DNG stored upside down (TIFF orientation 3) comes out
// upright: the stored picture turned by 180 degrees, once.
TEST(RawImages, WideAngleDngStoredUpsideDownComesOutUpright) {
  test::Scratch dir("wide_dng");
  // Both files share every setting except the orientation tag, so a difference between the loaded
  // pictures comes from how the tag is handled.
  auto make = [&](const std::string& name, int orientation) {
    korv::GeneratorOptions o;
    o.out = (std::filesystem::path(dir.path()) / name).string();
    o.kind = korv::FileKind::kRawDng;
    o.camera_model = "Korvani KestraV";
    o.lens_type = 34;
    o.height = 64;
    o.truth = false;
    o.raw.shot.orientation = orientation;
    korv::GenerateResult made;
    EXPECT_TRUE(korv::Generate(o, &made)) << made.error;
    return o.out;
  };
  cv::Mat upright, turned;
  int long_side = 0, short_side = 0;
  ASSERT_TRUE(DngUtility::loadDngFileAsLandscapeRGB(make("IMG_up.dng", 1), upright, &long_side, &short_side));
  EXPECT_GT(long_side, short_side);
  EXPECT_EQ(short_side, 64);
  ASSERT_TRUE(DngUtility::loadDngFileAsLandscapeRGB(make("IMG_down.dng", 3), turned));
  ASSERT_EQ(turned.size(), upright.size());
  cv::Mat twice;
  // Turning the second picture back gives what a loader that ignored the tag, or applied it twice,
  // would have returned.
  cv::rotate(turned, twice, cv::ROTATE_180);
  // total() counts pixels, not channels, so the result is the summed channel difference of an
  // average pixel.
  const double kept = cv::norm(turned, upright, cv::NORM_L1) / upright.total();
  const double rotated = cv::norm(twice, upright, cv::NORM_L1) / upright.total();
  EXPECT_LT(kept, 40.0) << rotated;  // the mosaic phase differs: a little demosaic noise
  // Guards the bound above: with a picture that looks the same upside down, a small difference
  // would prove nothing.
  EXPECT_GT(rotated, 4 * kept);
}

TEST(RawImages, ReadDngImageRawAndDevelopedAndRefusesJpeg) {
  test::Scratch dir("read_dng");
  const auto files = DngBracket(std::filesystem::path(dir.path()), {});
  ASSERT_EQ(files.size(), 1u);
  std::unique_ptr<zuv::Dng> negative;
  cv::Mat raw;
  int w = 0, h = 0;
  // The fourth argument 0 asks for the raw 16-bit samples, 1 in the next call for a developed
  // 8-bit colour picture. The size is that of the stored image, with both lenses stacked.
  ASSERT_EQ(DngUtility::readDngImage(negative, files[0], raw, 0, &w, &h), 0);
  ASSERT_TRUE(negative);
  EXPECT_EQ(raw.type(), CV_16UC1);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 128);
  cv::Mat developed;
  ASSERT_EQ(DngUtility::readDngImage(negative, files[0], developed, 1), 0);
  EXPECT_EQ(developed.type(), CV_8UC3);

  // The raw image written back through the negative reads the same.
  cv::Mat halved = raw / 2;
  const std::string out = (std::filesystem::path(dir.path()) / "out.dng").string();
  // Halved samples differ from those in the file, so reading them back shows that the image passed
  // in was written, not the negative's own.
  DngUtility::writeDng(negative, out, halved);
  std::unique_ptr<zuv::Dng> again;
  cv::Mat back;
  ASSERT_EQ(DngUtility::readDngImage(again, out, back, 0), 0);
  EXPECT_EQ(cv::countNonZero(back != halved), 0);

  // Samples cut short (no directory left): no frame, the failing step named.
  korv::GeneratorOptions cut;
  cut.out = (std::filesystem::path(dir.path()) / "IMG_cut.dng").string();
  cut.kind = korv::FileKind::kRawDng;
  cut.height = 64;
  cut.truth = false;
  cut.damage = korv::Damage::kRawCutShort;
  korv::GenerateResult made;
  ASSERT_TRUE(korv::Generate(cut, &made)) << made.error;
  // Capturing starts after the file is generated, so the lines searched below come from the
  // loader.
  CaptureStderr();
  EXPECT_FALSE(DngUtility::loadConvertedDngAsFrame(made.raw_files[0]));
  const std::string lines = GetCapturedStderr();
  EXPECT_NE(lines.find("LibRaw: failed to open file: " + made.raw_files[0]), std::string::npos) << lines;
  EXPECT_NE(lines.find("failed to load raw file."), std::string::npos);

  const auto jpeg = JpegBracket(std::filesystem::path(dir.path()), 1);
  std::unique_ptr<zuv::Dng> none;
  // A readable picture of the wrong kind has its own return code, and the caller's pointer stays
  // empty.
  EXPECT_EQ(DngUtility::readDngImage(none, jpeg[0].toStdString(), raw, 0), DngUtility::kNotDng);
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace atelier
