// Camera files LibRaw is not given: the system's LibRaw aborts the process
// on Hasselblad camera names it cannot append its suffixes to. Such files
// are refused with the reader's usual error; files with sane names, of
// Hasselblad cameras too, still reach LibRaw.

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dng/dng/Dng.h"
#include "dng/dng/LibRawOpen.h"
#include "dng/test/raw_files.h"

namespace {

constexpr uint16_t kMake = 271, kModel = 272, kSubIfds = 330, kUnique = 50708;

std::string Refusal(const std::vector<uint8_t>& bytes) { return zuv::LibRawRefusal(bytes.data(), bytes.size()); }

// The names LibRaw would overflow on are refused; those it fits pass, and
// LibRaw then opens the file without aborting.
TEST(LibRawOpen, HasselbladNamesLongerThanLibRawTakesAreRefused) {
  const std::string a58(58, 'A'), a59(59, 'A');
  const dng_test::Entry hasselblad = dng_test::Ascii(kMake, "Hasselblad");
  struct Case {
    const char* what;
    std::vector<dng_test::Entry> names;
    bool refused;
  };
  const Case cases[] = {
      {"a model of 58 characters", {hasselblad, dng_test::Ascii(kModel, a58)}, false},
      {"a model of 59 characters", {hasselblad, dng_test::Ascii(kModel, a59)}, true},
      {"a model of 58 characters and trailing spaces", {hasselblad, dng_test::Ascii(kModel, a58 + "     ")}, false},
      {"the maker's name before a model of 52", {hasselblad, dng_test::Ascii(kModel, "Hasselblad " + std::string(52, 'A'))}, false},
      {"a make of count 8 running on into the 'ad'", {{kMake, 2, 8, {'H', 'a', 's', 's', 'e', 'l', 'b', 'l', 'a', 'd', 0}},
                                                       dng_test::Ascii(kModel, a59)}, true},
      {"a make of count 8 ending there", {{kMake, 2, 8, {'H', 'a', 's', 's', 'e', 'l', 'b', 0}}, dng_test::Ascii(kModel, a59)}, false},
      {"the maker's name within the make, any case", {dng_test::Ascii(kMake, "made by HASSELBLAD"), dng_test::Ascii(kModel, a59)}, true},
      {"a model of no ASCII type", {hasselblad, {kModel, 0xfffe, 60, std::vector<uint8_t>(60, 'A')}}, true},
      {"another maker's long model", {dng_test::Ascii(kMake, "Korvani"), dng_test::Ascii(kModel, std::string(63, 'A'))}, false},
      {"a unique model of 59", {hasselblad, dng_test::Ascii(kModel, "X1D"), dng_test::Ascii(kUnique, a59)}, true},
      {"a unique model of 58 after the maker's name", {hasselblad, dng_test::Ascii(kModel, "X1D"), dng_test::Ascii(kUnique, "Hasselblad " + a58.substr(0, 52))}, false},
      {"a unique model cut at its last '/'", {hasselblad, dng_test::Ascii(kModel, "X1D"), dng_test::Ascii(kUnique, a58.substr(0, 30) + "/" + a58.substr(0, 30))}, false},
      {"no make, a unique model naming the maker", {dng_test::Ascii(kUnique, "Hasselblad" + std::string(52, 'A'))}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = dng_test::SmallDng(c.names);
    const std::string refusal = Refusal(bytes);
    EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
    LibRaw raw;
    std::string why;
    const int rc = zuv::OpenLibRawBuffer(raw, bytes.data(), bytes.size(), &why);
    if (c.refused) {
      EXPECT_EQ(rc, LIBRAW_FILE_UNSUPPORTED);
      EXPECT_NE(why.find("Hasselblad camera name of"), std::string::npos) << why;
    }
  }
  // The same file big-endian, and as the Exif block of a JPEG (which LibRaw
  // also reads); the names in a CIFF file and in a SubIFD.
  const std::vector<uint8_t> little = dng_test::SmallDng({hasselblad, dng_test::Ascii(kModel, a59)});
  EXPECT_FALSE(Refusal(dng_test::SmallDng({hasselblad, dng_test::Ascii(kModel, a59)}, true)).empty());
  std::vector<uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  const size_t block = 8 + little.size();
  jpeg[4] = uint8_t(block >> 8), jpeg[5] = uint8_t(block);
  jpeg.insert(jpeg.end(), little.begin(), little.end());
  jpeg.push_back(0);
  EXPECT_FALSE(Refusal(jpeg).empty());
  jpeg.back() = 0xff;  // another marker follows: LibRaw reads no Exif there
  EXPECT_TRUE(Refusal(jpeg).empty());
  EXPECT_TRUE(Refusal({}).empty());

  // A CIFF heap (Canon's CRW) whose one record holds the make and the model.
  const auto ciff = [](const std::string& make, const std::string& model) {
    std::vector<uint8_t> file = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 1, 0, 2, 0};
    file.resize(26, 0);
    std::vector<uint8_t> heap(make.begin(), make.end());
    heap.push_back(0);
    heap.insert(heap.end(), model.begin(), model.end());
    heap.push_back(0);
    if (heap.size() % 2) heap.push_back(0);
    const uint32_t table = static_cast<uint32_t>(heap.size()), bytes = table;
    heap.insert(heap.end(), {1, 0, 0x0a, 0x08, uint8_t(bytes), 0, 0, 0, 0, 0, 0, 0});
    heap.insert(heap.end(), {uint8_t(table), 0, 0, 0});
    file.insert(file.end(), heap.begin(), heap.end());
    return file;
  };
  EXPECT_FALSE(Refusal(ciff("Hasselblad", a59)).empty());
  EXPECT_TRUE(Refusal(ciff("Hasselblad", a58)).empty());
  EXPECT_TRUE(Refusal(ciff("Canon", a59)).empty());

  // A model only in a SubIFD, which LibRaw reads there when IFD0 has none.
  std::vector<uint8_t> with_sub = dng_test::SmallDng({hasselblad, {kSubIfds, 4, 1, {0, 0, 0, 0}}});
  const auto le32 = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  const uint32_t sub = static_cast<uint32_t>(with_sub.size());
  for (size_t e = 10, end = 10 + 12 * size_t(with_sub[8] | with_sub[9] << 8); e < end; e += 12) {
    if ((with_sub[e] | with_sub[e + 1] << 8) == kSubIfds) std::copy_n(le32(sub).begin(), 4, with_sub.begin() + e + 8);
  }
  const std::vector<uint8_t> entry = {1, 0, 0x10, 0x01, 2, 0, 64, 0, 0, 0};
  with_sub.insert(with_sub.end(), entry.begin(), entry.end());
  const std::vector<uint8_t> at = le32(sub + 18);
  with_sub.insert(with_sub.end(), at.begin(), at.end());
  with_sub.insert(with_sub.end(), 4, 0);
  with_sub.insert(with_sub.end(), 63, 'B');
  with_sub.push_back(0);
  EXPECT_FALSE(Refusal(with_sub).empty());
}

// A file of a Hasselblad camera with sane names is read through LibRaw,
// which names its maker.
TEST(LibRawOpen, SaneHasselbladFileStillReachesLibRaw) {
  const std::vector<uint8_t> bytes = dng_test::SmallDng(
      {dng_test::Ascii(kMake, "Hasselblad"), dng_test::Ascii(kModel, "X1D II 50C"), dng_test::Ascii(kUnique, "Hasselblad X1D II 50C")});
  LibRaw raw;
  std::string why;
  ASSERT_EQ(zuv::OpenLibRawBuffer(raw, bytes.data(), bytes.size(), &why), LIBRAW_SUCCESS) << why;
  EXPECT_STREQ(raw.imgdata.idata.make, "Hasselblad");

  const std::string path = dng_test::ScratchDir() + "/hasselblad_x1d.dng";
  dng_test::WriteAll(path, bytes);
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(path), 0);
  EXPECT_EQ(dng.GetImage().size(), cv::Size(32, 32));
  LibRaw from_file;
  EXPECT_EQ(zuv::OpenLibRawFile(from_file, path, 1 << 20, &why), LIBRAW_SUCCESS) << why;
}

// The fuzzer's input that aborted LibRaw: a Make "Hasselbl" running on into
// "ad" and a Model of 63 bytes of junk. Reading it fails like any
// unreadable raw file, with one line naming the reason.
TEST(LibRawOpen, CrashInputFailsWithTheReadersError) {
  const char* input = std::getenv("DNG_HASSELBLAD_INPUT");
  ASSERT_NE(input, nullptr);
  zuv::Dng dng;
  dng_test::ErrorLines log;
  EXPECT_EQ(dng.Read(input), 100009);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Error loading DNG file:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("Hasselblad camera name of 63 characters"), std::string::npos) << lines[0];

  LibRaw raw;
  std::string why;
  EXPECT_EQ(zuv::OpenLibRawFile(raw, input, 1 << 20, &why), LIBRAW_FILE_UNSUPPORTED);
  EXPECT_EQ(zuv::OpenLibRawFile(raw, dng_test::ScratchDir() + "/missing.dng", 1 << 20, &why), LIBRAW_IO_ERROR);
  EXPECT_EQ(why, "cannot open it");
}

}  // namespace
