// Camera files LibRaw is not given: the system's LibRaw aborts the process
// on Hasselblad camera names it cannot append its suffixes to. Such files
// are refused with the reader's usual error; files with sane names, of
// Hasselblad cameras too, still reach LibRaw.

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dng/dng/Dng.h"
#include "dng/dng/LibRawOpen.h"
#include "raw_files.h"

namespace {

// One directory entry; `value` holds its bytes, which may be more or fewer
// than `count` says (a crafted Make running on into the bytes after it).
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> value;
};

Entry Ascii(uint16_t tag, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return {tag, 2, static_cast<uint32_t>(bytes.size()), bytes};
}

constexpr uint16_t kMake = 271, kModel = 272, kUnique = 50708;

// A 32 x 32 8-bit CFA DNG with the named entries (in ascending tag order
// among the image's own), in either byte order.
std::vector<uint8_t> SmallDng(std::vector<Entry> names, bool big_endian = false) {
  const auto u16 = [&](uint32_t v) {
    return big_endian ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)} : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
  };
  const auto u32 = [&](uint32_t v) {
    std::vector<uint8_t> b = u16(big_endian ? v >> 16 : v), c = u16(big_endian ? v : v >> 16);
    b.insert(b.end(), c.begin(), c.end());
    return b;
  };
  constexpr uint32_t kSide = 32;
  std::vector<Entry> entries = {
      {254, 4, 1, u32(0)},         {256, 4, 1, u32(kSide)},       {257, 4, 1, u32(kSide)},
      {258, 3, 1, u16(8)},         {259, 3, 1, u16(1)},           {262, 3, 1, u16(32803)},
      {273, 4, 1, u32(0)},         {277, 3, 1, u16(1)},           {278, 4, 1, u32(kSide)},
      {279, 4, 1, u32(kSide * kSide)}, {33421, 3, 2, u32(2 << 16 | 2)}, {33422, 1, 4, {0, 1, 1, 2}},
      {50706, 1, 4, {1, 4, 0, 0}},
  };
  entries.insert(entries.end(), names.begin(), names.end());
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

  std::vector<uint8_t> out = {uint8_t(big_endian ? 'M' : 'I'), uint8_t(big_endian ? 'M' : 'I')};
  const auto put = [&](const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); };
  put(u16(42));
  put(u32(8));
  put(u16(static_cast<uint32_t>(entries.size())));
  uint32_t data = static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4);
  std::vector<uint8_t> blobs;
  size_t strip_at = 0;
  for (const Entry& e : entries) {
    put(u16(e.tag));
    put(u16(e.type));
    put(u32(e.count));
    if (e.tag == 273) strip_at = out.size();
    if (uint64_t{e.count} * (e.type == 3 ? 2 : e.type == 4 ? 4 : 1) <= 4) {
      std::vector<uint8_t> inline_value = e.value;
      inline_value.resize(4, 0);
      put(inline_value);
    } else {
      put(u32(data + static_cast<uint32_t>(blobs.size())));
      blobs.insert(blobs.end(), e.value.begin(), e.value.end());
      if (blobs.size() % 2) blobs.push_back(0);
    }
  }
  put(u32(0));
  put(blobs);
  const std::vector<uint8_t> strip = u32(static_cast<uint32_t>(out.size()));
  std::copy(strip.begin(), strip.end(), out.begin() + strip_at);
  out.resize(out.size() + kSide * kSide, 0x40);
  return out;
}

std::string Refusal(const std::vector<uint8_t>& bytes) { return zuv::LibRawRefusal(bytes.data(), bytes.size()); }

// The names LibRaw would overflow on are refused; those it fits pass, and
// LibRaw then opens the file without aborting.
TEST(LibRawOpen, HasselbladNamesLongerThanLibRawTakesAreRefused) {
  const std::string a58(58, 'A'), a59(59, 'A');
  const Entry hasselblad = Ascii(kMake, "Hasselblad");
  struct Case {
    const char* what;
    std::vector<Entry> names;
    bool refused;
  };
  const Case cases[] = {
      {"a model of 58 characters", {hasselblad, Ascii(kModel, a58)}, false},
      {"a model of 59 characters", {hasselblad, Ascii(kModel, a59)}, true},
      {"a model of 58 characters and trailing spaces", {hasselblad, Ascii(kModel, a58 + "     ")}, false},
      {"the maker's name before a model of 52", {hasselblad, Ascii(kModel, "Hasselblad " + std::string(52, 'A'))}, false},
      {"a make of count 8 running on into the 'ad'", {{kMake, 2, 8, {'H', 'a', 's', 's', 'e', 'l', 'b', 'l', 'a', 'd', 0}},
                                                       Ascii(kModel, a59)}, true},
      {"a make of count 8 ending there", {{kMake, 2, 8, {'H', 'a', 's', 's', 'e', 'l', 'b', 0}}, Ascii(kModel, a59)}, false},
      {"the maker's name within the make, any case", {Ascii(kMake, "made by HASSELBLAD"), Ascii(kModel, a59)}, true},
      {"a model of no ASCII type", {hasselblad, {kModel, 0xfffe, 60, std::vector<uint8_t>(60, 'A')}}, true},
      {"another maker's long model", {Ascii(kMake, "Korvani"), Ascii(kModel, std::string(63, 'A'))}, false},
      {"a unique model of 59", {hasselblad, Ascii(kModel, "X1D"), Ascii(kUnique, a59)}, true},
      {"a unique model of 58 after the maker's name", {hasselblad, Ascii(kModel, "X1D"), Ascii(kUnique, "Hasselblad " + a58.substr(0, 52))}, false},
      {"a unique model cut at its last '/'", {hasselblad, Ascii(kModel, "X1D"), Ascii(kUnique, a58.substr(0, 30) + "/" + a58.substr(0, 30))}, false},
      {"no make, a unique model naming the maker", {Ascii(kUnique, "Hasselblad" + std::string(52, 'A'))}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = SmallDng(c.names);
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
  // also reads), and the names in a CIFF file.
  const std::vector<uint8_t> little = SmallDng({hasselblad, Ascii(kModel, a59)});
  EXPECT_FALSE(Refusal(SmallDng({hasselblad, Ascii(kModel, a59)}, true)).empty());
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
}

// A file of a Hasselblad camera with sane names is read through LibRaw,
// which names its maker.
TEST(LibRawOpen, SaneHasselbladFileStillReachesLibRaw) {
  const std::vector<uint8_t> bytes = SmallDng(
      {Ascii(kMake, "Hasselblad"), Ascii(kModel, "X1D II 50C"), Ascii(kUnique, "Hasselblad X1D II 50C")});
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
