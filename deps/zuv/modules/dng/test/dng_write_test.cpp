// Writing DNG files back: what LibRaw, raw-identify and exiftool read from
// them, what changes and what stays byte for byte.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <opencv2/core.hpp>

#include "dng/dng/Dng.h"
#include "dng/test/raw_files.h"
#include "kor_test/shell.h"

namespace {

using dng_test::Generate;
using dng_test::Same;
using kor_test::Shell;

// exiftool -a -G1 -s as "[group] name" -> value.
std::map<std::string, std::string> ExifTags(const std::string& path) {
  // Stderr is merged into the text, but a line counts as a tag only if it holds " : ". A tag
  // printed twice under one group keeps its last value, since the map assignment overwrites.
  std::map<std::string, std::string> tags;
  std::istringstream in(Shell("exiftool -a -G1 -s '" + path + "' 2>&1"));
  std::string line;
  while (std::getline(in, line)) {
    // Taking the first " : " leaves a value that holds the same three characters whole.
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // exiftool pads its columns, so runs of spaces shrink to one: "[IFD0]          Orientation"
    // becomes "[IFD0] Orientation", the form the tests look up.
    std::string compact;
    for (char c : key) {
      if (c != ' ' || (!compact.empty() && compact.back() != ' ')) compact.push_back(c);
    }
    tags[compact] = line.substr(colon + 3);
  }
  return tags;
}

// Returns the tag's bare bytes. Stderr is not redirected here, unlike in ExifTags, so a warning
// cannot pass for part of the value.
std::string Blob(const std::string& path, const std::string& tag) {
  return Shell("exiftool -b -" + tag + " '" + path + "'");
}

// Indexed by the number GetBayerPattern returns and by the zuv layout constants, so the order here
// must follow their values.
const char* kLayoutNames[] = {"GRBG", "RGGB", "BGGR", "GBRG"};

TEST(DngWrite, RoundTripKeepsSamplesAndMetadata) {
  korv::RawFileOptions raw;
  // An odd origin on both axes shifts the colour pattern against the stored matrix. The
  // orientation and the table are set so that the checks below can see the first reset and the
  // second dropped.
  raw.shot.active_left = 1;
  raw.shot.active_top = 1;
  raw.shot.orientation = 3;
  raw.shot.linearization = true;
  const dng_test::RawFile file = Generate("round_trip.dng", raw);
  const std::string out = dng_test::ScratchDir() + "/round_trip_out.dng";
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(file.path), 0);
  // A cv::Mat copy shares its pixels, so the clone keeps the reference samples apart from the
  // buffer the reader holds.
  const cv::Mat image = dng.GetImage().clone();
  const int layout = dng.GetBayerPattern();
  // The layout indexes kLayoutNames further down, so a value outside 0 to 3 has to end the test
  // here.
  ASSERT_GE(layout, 0);
  ASSERT_LT(layout, 4);
  dng.SetImage(image);
  ASSERT_EQ(dng.Write(out), 0);

  zuv::Dng again;
  ASSERT_EQ(again.Read(out), 0);
  EXPECT_TRUE(Same(again.GetImage(), image));
  EXPECT_EQ(again.GetBayerPattern(), layout);
  // Levels, gains and matrix are compared exactly, without a tolerance: writing and reading again
  // must not lose a digit.
  const zuv::DngParams a = dng.GetRawParams(), b = again.GetRawParams();
  EXPECT_EQ(a.blackLevel, b.blackLevel);
  EXPECT_EQ(a.whiteLevel, b.whiteLevel);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.wbGains[i], b.wbGains[i]);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a.colorMatrix[i], b.colorMatrix[i]);
  EXPECT_EQ(b.cameraModel, "KESTRA");
  EXPECT_EQ(again.GetIso(), 100u);
  EXPECT_DOUBLE_EQ(again.GetExposureTime(), 0.01);
  EXPECT_TRUE(Same(dng_test::LibRawImage(out), image)) << "LibRaw reads the matrix back";

  const std::string validate = Shell("exiftool -validate -warning -a '" + out + "' 2>&1");
  // The run of spaces is exiftool's column padding and is part of the match.
  EXPECT_NE(validate.find("Validate                        : OK"), std::string::npos) << validate;
  const std::string id = Shell("raw-identify -v '" + out + "' 2>&1");
  EXPECT_NE(id.find("Camera: Korvani KESTRA"), std::string::npos) << id;
  EXPECT_NE(id.find("DNG Version: 1.4.0.0"), std::string::npos) << id;
  EXPECT_NE(id.find("ISO speed: 100"), std::string::npos) << id;
  EXPECT_NE(id.find("Shutter: 1/100.0"), std::string::npos) << id;
  EXPECT_NE(id.find(std::string("Filter pattern: ") + kLayoutNames[layout]), std::string::npos) << id;

  // Only the geometry, the orientation and the dropped table differ.
  const std::set<std::string> may_differ = {
      "[System] FileName", "[System] FileSize", "[System] FileModifyDate", "[System] FileAccessDate",
      "[System] FileInodeChangeDate", "[System] FilePermissions", "[IFD0] RowsPerStrip", "[IFD0] StripByteCounts",
      "[IFD0] StripOffsets", "[IFD0] Orientation", "[IFD0] ActiveArea", "[IFD0] DefaultCropOrigin",
      "[IFD0] DefaultCropSize", "[IFD0] OriginalDefaultFinalSize", "[IFD0] OriginalBestQualitySize",
      "[IFD0] OriginalDefaultCropSize", "[IFD0] LinearizationTable", "[IFD0] MaskedAreas", "[IFD0] OpcodeList3", "[IFD0] CFAPattern2", "[Composite] CFAPattern",
      "[Composite] ImageSize", "[Composite] Megapixels"};
  const auto before = ExifTags(file.path), after = ExifTags(out);
  // An exiftool that failed to run would give an empty map, and the loop over it would pass
  // without comparing anything.
  ASSERT_GT(before.size(), 40u);
  // The source was made with orientation 3, so this shows the tag was rewritten. A missing tag
  // makes at() throw, which also fails the test.
  EXPECT_EQ(after.at("[IFD0] Orientation"), "Horizontal (normal)");
  EXPECT_EQ(after.count("[IFD0] LinearizationTable"), 0u);
  // The two loops cover both directions: this one finds tags lost or changed, the next one finds
  // tags that the source did not have.
  for (const auto& [key, value] : before) {
    if (may_differ.count(key)) continue;
    const auto it = after.find(key);
    EXPECT_TRUE(it != after.end() && it->second == value) << key << ": " << value << " -> "
                                                           << (it == after.end() ? "(gone)" : it->second);
  }
  for (const auto& [key, value] : after) {
    EXPECT_TRUE(before.count(key) || may_differ.count(key)) << "new tag " << key << ": " << value;
  }
  for (const char* tag : {"XMP", "IPTC-NAA", "DNGPrivateData"}) {
    // The source's blob must not be empty, or two absent tags would compare as equal.
    const std::string was = Blob(file.path, tag);
    EXPECT_FALSE(was.empty()) << tag;
    EXPECT_EQ(Blob(out, tag), was) << tag;
  }
}

// The layout of a file's stored matrix at its (0, 0) as LibRaw reads the
// file's CFAPattern and ActiveArea: the colours of the four sites, the
// active area's origin taken off ("GRBG", "RGGB", ...; "" when unread).
std::string LibRawLayout(const std::string& path) {
  // Opening the file is enough, since the pattern and margins come from the metadata and no
  // samples are unpacked. A zero filters value means there is no mosaic to name.
  LibRaw raw;
  if (raw.open_file(path.c_str()) != LIBRAW_SUCCESS || !raw.imgdata.idata.filters) return "";
  const int top = raw.imgdata.sizes.top_margin, left = raw.imgdata.sizes.left_margin;
  // LibRaw's pattern repeats every 16 rows and columns at most; its colour
  // look-up shifts by the site's position, so the site is kept non-negative.
  const auto site = [](int at) { return ((at % 16) + 16) % 16; };
  std::string layout;
  // Sites are read row by row. With both margins 1, site (0, 0) asks for (-1, -1), which wraps to
  // (15, 15), an odd row and odd column: blue in an RGGB pattern, so the name starts with B.
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 2; ++col) layout += raw.imgdata.idata.cdesc[raw.COLOR(site(row - top), site(col - left))];
  return layout;
}

TEST(DngLayout, EachParityOfTheActiveOriginReadsAndWritesItsLayout) {
  // The generator's CFAPattern is RGGB from the active area's top-left.
  struct Case {
    int left, top;
    // The layout at the stored (0, 0), not at the active corner. With left 1 and top 0, stored
    // column 0 lies one site before the active area, so the rows read G R and B G: GRBG.
    int want;
  };
  const Case cases[] = {{0, 0, zuv::RGGB}, {1, 0, zuv::GRBG}, {0, 1, zuv::GBRG}, {1, 1, zuv::BGGR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "active origin (" << c.left << ", " << c.top << ")");
    korv::RawFileOptions raw;
    raw.shot.active_left = c.left;
    raw.shot.active_top = c.top;
    const std::string name = "layout" + std::to_string(c.left) + std::to_string(c.top);
    const dng_test::RawFile file = Generate(name + ".dng", raw);
    // LibRaw judges the input first, so that a mismatch further down points at the reader or
    // writer and not at the generator.
    ASSERT_EQ(LibRawLayout(file.path), kLayoutNames[c.want]) << "the generated file as LibRaw reads it";
    EXPECT_EQ(file.shot.raw_type, c.want);

    zuv::Dng dng;
    ASSERT_EQ(dng.Read(file.path), 0);
    EXPECT_EQ(dng.GetBayerPattern(), c.want);
    const cv::Mat image = dng.GetImage().clone();
    dng.SetImage(image);
    const std::string out = dng_test::ScratchDir() + "/" + name + "_out.dng";
    ASSERT_EQ(dng.Write(out), 0);
    // The layout must hold at the stored (0, 0) whatever active area was written, because
    // LibRawLayout takes the margins off again.
    EXPECT_EQ(LibRawLayout(out), kLayoutNames[c.want]) << "the written file as LibRaw reads it";
    EXPECT_TRUE(Same(dng_test::LibRawImage(out), image));
    zuv::Dng again;
    ASSERT_EQ(again.Read(out), 0);
    EXPECT_EQ(again.GetBayerPattern(), c.want);
  }
}

TEST(DngWrite, ImageOfAnotherSizeBecomesTheWholeGeometry) {
  const dng_test::RawFile file = Generate("resize.dng", korv::RawFileOptions());
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(file.path), 0);
  // A panorama of the two lenses: twice as wide, half as high.
  const cv::Mat lenses = dng.GetImage();
  // The 64 x 128 image is cut into two 64 x 64 halves laid side by side. Both cuts fall on even
  // rows and columns, so the colour pattern runs on across the seam and the result is still RGGB.
  cv::Mat panorama;
  cv::hconcat(lenses(cv::Rect(0, 0, lenses.cols, lenses.rows / 2)),
              lenses(cv::Rect(0, lenses.rows / 2, lenses.cols, lenses.rows / 2)), panorama);
  dng.SetImage(panorama);
  const std::string out = dng_test::ScratchDir() + "/resize_out.dng";
  ASSERT_EQ(dng.Write(out), 0);
  EXPECT_TRUE(Same(dng_test::LibRawImage(out), panorama));
  const auto tags = ExifTags(out);
  // ActiveArea lists top, left, bottom, right, while the crop and final sizes list width before
  // height. Hence 64 128 here and 128 64 below for the same image.
  EXPECT_EQ(tags.at("[IFD0] ActiveArea"), "0 0 64 128");
  EXPECT_EQ(tags.at("[IFD0] DefaultCropSize"), "128 64");
  EXPECT_EQ(tags.at("[IFD0] OriginalDefaultFinalSize"), "128 64");
  EXPECT_EQ(tags.at("[IFD0] Compression"), "Uncompressed");
  zuv::Dng again;
  ASSERT_EQ(again.Read(out), 0);
  EXPECT_EQ(again.GetBayerPattern(), zuv::RGGB);
}

TEST(DngWrite, NewSizeDropsWhatDescribedTheOldGeometry) {
  korv::RawFileOptions raw;
  raw.shot.active_top = 2;
  const dng_test::RawFile file = Generate("masked.dng", raw);
  // The source must carry the tag, or its absence after the resize would prove nothing.
  ASSERT_EQ(ExifTags(file.path).count("[IFD0] MaskedAreas"), 1u);
  for (const bool resize : {false, true}) {
    SCOPED_TRACE(resize ? "new size" : "same size");
    zuv::Dng dng;
    ASSERT_EQ(dng.Read(file.path), 0);
    const cv::Mat image = dng.GetImage();
    // Half of 132 rows is 66, an even count. The clone gives the cropped view its own continuous
    // pixels instead of a window into the reader's image.
    dng.SetImage(resize ? image(cv::Rect(0, 0, image.cols, image.rows / 2)).clone() : image.clone());
    const std::string out = dng_test::ScratchDir() + "/masked_out.dng";
    ASSERT_EQ(dng.Write(out), 0);
    const auto tags = ExifTags(out);
    EXPECT_EQ(tags.count("[IFD0] MaskedAreas"), resize ? 0u : 1u);
    EXPECT_EQ(tags.count("[IFD0] OpcodeList3"), resize ? 0u : 1u);
    // The area spans the whole stored matrix even at the same size, although the source's active
    // area starts at row 2.
    EXPECT_EQ(tags.at("[IFD0] ActiveArea"), resize ? "0 0 66 64" : "0 0 132 64");
  }
}

TEST(DngWrite, FailedWriteLeavesNoPartialFile) {
  const dng_test::RawFile file = Generate("fail.dng", korv::RawFileOptions());
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(file.path), 0);
  try {
    // Write does not create missing folders. It must throw, and reaching the next line counts as a
    // failure.
    dng.Write(dng_test::ScratchDir() + "/no/such/folder/x.dng");
    ADD_FAILURE() << "no folder, no file";
  } catch (const zuv::DngException& e) {
    EXPECT_EQ(e.ErrorCode(), 100008);
  }
  // A folder in the way: the rename fails, the folder and its neighbours
  // stay as they were.
  const std::string dir = dng_test::ScratchDir() + "/in_the_way";
  // The inner folder keeps the target from being empty and gives the later check something that
  // must survive.
  std::filesystem::create_directories(dir + "/inside");
  const auto count = [&] {
    return std::distance(std::filesystem::directory_iterator(dng_test::ScratchDir()), {});
  };
  // Counted after the blocking folder is made, so that a leftover temporary file is the one thing
  // that could raise the number.
  const auto files_before = count();
  try {
    dng.Write(dir);
    ADD_FAILURE() << "a folder is not overwritten";
  } catch (const zuv::DngException& e) {
    EXPECT_EQ(e.ErrorCode(), 100010);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/inside"));
  EXPECT_EQ(count(), files_before) << "the temporary file is gone";
}

// LibRaw takes a file only when it names a camera, and it reads Make and
// Model whatever their entries' type; the records skip entries of no TIFF
// type. A file naming its camera only through such entries reads, but what
// Write would make of it names none: Write refuses it and keeps what lay at
// the target.
TEST(DngWrite, FileThatWouldNotReadAgainIsRefused) {
  const dng_test::RawFile file = Generate("nameless.dng", korv::RawFileOptions());
  std::vector<uint8_t> bytes = dng_test::ReadAll(file.path);
  // Both readers take the low byte first, so they suit a little-endian file. They look at the
  // vector by reference and see bytes patched earlier.
  const auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  const auto u32 = [&](size_t at) { return uint32_t{u16(at)} | uint32_t{u16(at + 2)} << 16; };
  // Bytes 4 to 7 of a TIFF header hold the offset of the first directory. It starts with a
  // two-byte entry count, followed by 12 bytes per entry: tag, type, count, then value or offset.
  const size_t ifd = u32(4);
  int patched = 0;
  for (size_t i = 0, n = u16(ifd); i < n; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    const uint16_t tag = u16(entry);
    if (tag == 271 || tag == 272) {  // Make, Model: type 0xfffe
      bytes[entry + 2] = 0xfe;
      bytes[entry + 3] = 0xff;
      ++patched;
    } else if (tag == 50708) {  // UniqueCameraModel: empty
      // A value of at most 4 bytes sits in the entry itself, a longer one at the offset stored
      // there. Zeroing the first byte ends the string at once and leaves the count as it was.
      bytes[u32(entry + 4) > 4 ? u32(entry + 8) : entry + 8] = 0;
      ++patched;
    }
  }
  // If one of the three entries were not met, the file could still name its camera and the refusal
  // below would not be tested.
  ASSERT_EQ(patched, 3);
  const std::string nameless = dng_test::ScratchDir() + "/nameless_patched.dng";
  dng_test::WriteAll(nameless, bytes);
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(nameless), 0);

  const std::string dir = dng_test::ScratchDir() + "/refused";
  // A folder of its own makes the final count exact: out.dng and nothing else.
  std::filesystem::create_directories(dir);
  const std::string out = dir + "/out.dng";
  dng_test::WriteAll(out, {1, 2, 3});
  try {
    dng.Write(out);
    ADD_FAILURE() << "a file LibRaw refuses is not written";
  } catch (const zuv::DngException& e) {
    EXPECT_EQ(e.ErrorCode(), 100006);
    EXPECT_NE(std::string(e.what()).find("LibRaw"), std::string::npos) << e.what();
  }
  EXPECT_EQ(dng_test::ReadAll(out), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "the temporary file is gone";
}

TEST(DngWrite, RawAndRgbImagesGoBackUnbalanced) {
  const dng_test::RawFile file = Generate("set_raw.dng", korv::RawFileOptions());
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(file.path), 0);
  const cv::Mat mosaic = dng.GetImage().clone();
  // A balanced, black-free mosaic: the red site (0, 0) of 600 goes back as
  // trunc(0.550018 * 600) = 330, the green (0, 1) as 600, blue (1, 1) 432.
  cv::Mat balanced(mosaic.size(), CV_16UC1, cv::Scalar(600));
  dng.SetRawImage(balanced);
  // Values far from the real matrix, so that a stored override would show in the first coefficient
  // read back.
  const float matrix[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  dng.SetColorMatrix(matrix);
  const std::string out = dng_test::ScratchDir() + "/set_raw_out.dng";
  ASSERT_EQ(dng.Write(out), 0);
  zuv::Dng raw_back;
  ASSERT_EQ(raw_back.Read(out), 0);
  const cv::Mat back = raw_back.GetImage();
  EXPECT_EQ(back.at<uint16_t>(0, 0), 330);
  EXPECT_EQ(back.at<uint16_t>(0, 1), 600);
  EXPECT_EQ(back.at<uint16_t>(1, 1), 432);
  // The image set was already free of black, so the written black level is 0 and the white level
  // drops by the old black: 4095 - 256 = 3839.
  EXPECT_EQ(raw_back.GetBlackLevel(), 0.f);
  EXPECT_EQ(raw_back.GetWhiteLevel(), 4095.f - 256.f);
  EXPECT_FLOAT_EQ(raw_back.GetColorMatrix()[0], 1.2657f) << "SetColorMatrix changes nothing";

  zuv::Dng rgb;
  ASSERT_EQ(rgb.Read(file.path), 0);
  // The constructor takes rows before columns, cv::Size the reverse, so this is the 64 x 48 image
  // checked below.
  cv::Mat bgr(48, 64, CV_16UC3, cv::Scalar(100, 200, 1000));  // B, G, R
  rgb.SetRgbImage(bgr);
  const std::string rgb_out = dng_test::ScratchDir() + "/set_rgb_out.dng";
  ASSERT_EQ(rgb.Write(rgb_out), 0);
  zuv::Dng rgb_back;
  ASSERT_EQ(rgb_back.Read(rgb_out), 0);
  const cv::Mat linear = rgb_back.GetImage();
  // Reading pixels as cv::Vec3w is valid only for three 16-bit channels, so the type is settled
  // first.
  ASSERT_EQ(linear.type(), CV_16UC3);
  EXPECT_EQ(linear.size(), cv::Size(64, 48));
  EXPECT_EQ(linear.at<cv::Vec3w>(3, 3), cv::Vec3w(72, 200, 550)) << "B 100 x 0.72011, G 200, R 1000 x 0.550018";
  EXPECT_EQ(rgb_back.GetBayerPattern(), zuv::Invalid);
}

TEST(DngWrite, DevelopedImageBalancesAndMapsThroughTheTable) {
  const dng_test::RawFile file = Generate("develop.dng", korv::RawFileOptions());
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(file.path), 0);
  // Deliberately not cloned: the header shares the reader's pixels, and the values set here are
  // what GetDevelopedImage works on.
  cv::Mat m = dng.GetImage();
  m.at<uint16_t>(0, 0) = 256 + 55;   // red: 55 / 0.550018 + 256 + 0.5 = 356.497 -> 356
  m.at<uint16_t>(0, 1) = 256 + 100;  // green stays 356
  m.at<uint16_t>(2, 2) = 4000;       // red over white after the balance: 4095
  m.at<uint16_t>(1, 1) = 0;          // under black: 256
  // An empty table leaves the balanced samples unmapped. For (2, 2) that is 3744 / 0.550018 + 256,
  // about 7063, clipped to the white level 4095.
  const cv::Mat plain = dng.GetDevelopedImage({});
  EXPECT_EQ(plain.at<uint16_t>(0, 0), 356);
  EXPECT_EQ(plain.at<uint16_t>(0, 1), 356);
  EXPECT_EQ(plain.at<uint16_t>(2, 2), 4095);
  EXPECT_EQ(plain.at<uint16_t>(1, 1), 256);
  // The table spans black to white: 4095 takes the last entry and 256 the first. 356 is only 100
  // of 3839 levels above black, so it takes the first as well.
  const cv::Mat mapped = dng.GetDevelopedImage({10, 20, 30});
  EXPECT_EQ(mapped.at<uint16_t>(2, 2), 30);
  EXPECT_EQ(mapped.at<uint16_t>(1, 1), 10);
  EXPECT_EQ(mapped.at<uint16_t>(0, 0), 10);
}

TEST(DngWrite, FixBadPixelsTakesTheSameColourMean) {
  // No file is read: FixBadPixels works from the matrix passed in.
  zuv::Dng dng;
  cv::Mat src(6, 6, CV_16UC1, cv::Scalar(500));
  // One odd neighbour tells a mean from a median: the mean at (2, 2) becomes 450, where a median
  // would give 500.
  src.at<uint16_t>(0, 2) = 100;
  src.at<uint16_t>(2, 2) = 1;  // neighbours (0, 0) (0, 2) (0, 4) (2, 0) (2, 4) (4, 0) (4, 2) (4, 4)
  src.at<uint16_t>(3, 3) = 1;  // neighbours of another colour, all 500 but (5, 5) ... 500
  cv::Mat dst;
  dng.FixBadPixels(src, dst);
  EXPECT_EQ(dst.at<uint16_t>(2, 2), 450);  // (7 x 500 + 100) / 8
  EXPECT_EQ(dst.at<uint16_t>(3, 3), 500);
  // The low sample on the top row passes through unchanged.
  EXPECT_EQ(dst.at<uint16_t>(0, 2), 100);
  EXPECT_EQ(src.at<uint16_t>(2, 2), 1) << "the source stays";
}

}  // namespace
