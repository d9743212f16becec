/*
 * Writes synthetic raw shots as little-endian DNG files, or as purposely damaged variants, with
 * sidecar pictures and a JSON truth beside them. ParseRawArgument fills the options from the
 * command line; WriteRawFiles checks them, renders each exposure with MakeRawShot, has EncodeTiff
 * build the whole file in memory and then writes it out. EncodeTiff collects tags in two Ifd
 * objects and settles all offsets from their sizes before the directories are written. Damage is
 * made either by Layout flags inside EncodeTiff or by replacing or cutting the finished bytes.
 */
#include "generator/raw_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "generator/generator.h"

namespace korv {

namespace {

// --- A little-endian TIFF writer -------------------------------------------

enum TiffType : uint16_t {
  kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kSRational = 10,
};

// One directory entry. `count` is in values of `type`, not in bytes: three shorts have count 3 and
// 6 bytes of data.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> data;  // count values, little-endian
};

// Keeps the low 16 bits, low byte first: 32803 (0x8023) becomes 0x23, 0x80.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A directory under construction, with at most one entry per tag. Tags may be added in any order
// because Write sorts them. Size and Write must agree to the byte, since EncodeTiff places the
// Exif directory by Size before anything is written.
class Ifd {
 public:
  void Shorts(uint16_t tag, std::initializer_list<uint32_t> values) { Shorts(tag, std::vector<uint32_t>(values)); }
  void Shorts(uint16_t tag, const std::vector<uint32_t>& values) {
    Entry e{tag, kShort, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t v : values) Put16(&e.data, v);
    Add(std::move(e));
  }
  void Longs(uint16_t tag, std::initializer_list<uint32_t> values) {
    Entry e{tag, kLong, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t v : values) Put32(&e.data, v);
    Add(std::move(e));
  }
  void Bytes(uint16_t tag, uint16_t type, const std::vector<uint8_t>& bytes) {
    Add(Entry{tag, type, static_cast<uint32_t>(bytes.size()), bytes});
  }
  void Ascii(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // TIFF counts the closing NUL as part of the text, so "Korvani" has count 8.
    bytes.push_back(0);
    Bytes(tag, kAscii, bytes);
  }
  // Rationals of (numerator, denominator) pairs; signed when `type` is kSRational.
  void Rationals(uint16_t tag, uint16_t type, const std::vector<std::pair<int64_t, uint32_t>>& values) {
    Entry e{tag, type, static_cast<uint32_t>(values.size()), {}};
    for (const auto& v : values) {
      // A negative numerator goes out in two's complement, which kSRational readers turn back:
      // -5000 is stored as 0xFFFFEC78.
      Put32(&e.data, static_cast<uint32_t>(v.first));
      Put32(&e.data, v.second);
    }
    Add(std::move(e));
  }
  void Add(Entry e) {
    // A second value for a tag replaces the first, which is how the Exif pointer placeholder gets
    // its real offset.
    Remove(e.tag);
    entries_.push_back(std::move(e));
  }
  void Remove(uint16_t tag) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.tag == tag; }),
                   entries_.end());
  }
  // Bytes of the directory with its out-of-line values.
  size_t Size() const {
    // A 2-byte entry count, 12 bytes per entry and the 4-byte offset of the next directory. Values
    // over 4 bytes come on top, rounded up to even: two entries, one of them with 5 bytes of data,
    // take 2 + 24 + 4 + 6 = 36.
    size_t n = 2 + 12 * entries_.size() + 4;
    for (const auto& e : entries_) {
      if (e.data.size() > 4) n += (e.data.size() + 1) & ~size_t{1};
    }
    return n;
  }
  // Appends the directory, which starts at `offset` (== out->size()).
  void Write(std::vector<uint8_t>* out) const {
    // Offsets are written as positions in `out`, so `out` has to hold the file from its very first
    // byte.
    const size_t start = out->size();
    std::vector<Entry> sorted = entries_;
    // TIFF wants the entries in ascending tag order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Where the out-of-line values begin: right behind the entries and the next-directory offset.
    // They gather in `tail` meanwhile, so a value's offset is this plus the tail's length so far.
    size_t extra = start + 2 + 12 * sorted.size() + 4;
    Put16(out, static_cast<uint32_t>(sorted.size()));
    std::vector<uint8_t> tail;
    for (const auto& e : sorted) {
      Put16(out, e.tag);
      Put16(out, e.type);
      Put32(out, e.count);
      // Values of up to 4 bytes sit in the entry itself, in the place of the offset, from its
      // first byte on and filled up with zeros.
      if (e.data.size() <= 4) {
        std::vector<uint8_t> inline_value = e.data;
        inline_value.resize(4, 0);
        out->insert(out->end(), inline_value.begin(), inline_value.end());
      } else {
        Put32(out, static_cast<uint32_t>(extra + tail.size()));
        tail.insert(tail.end(), e.data.begin(), e.data.end());
        // Keeps the next value on an even offset, as TIFF asks, and matches the rounding in Size.
        if (tail.size() & 1) tail.push_back(0);
      }
    }
    // A next-directory offset of 0 ends the chain.
    Put32(out, 0);
    out->insert(out->end(), tail.begin(), tail.end());
  }

 private:
  std::vector<Entry> entries_;
};

// Rounds to the nearest step of 1 / den: 0.41237 with den 10000 becomes 4124 / 10000.
std::pair<int64_t, uint32_t> Fraction(double v, uint32_t den) {
  return {static_cast<int64_t>(std::llround(v * den)), den};
}

// The last word of the model name, or all of it when it has no space: "Maker Z9" gives "Z9".
std::string ShortModel(const std::string& model) {
  const size_t space = model.find_last_of(' ');
  return space == std::string::npos ? model : model.substr(space + 1);
}

// The separate flag lets a comment explicitly set to empty text stay empty instead of falling back
// to the default.
std::string UserComment(const RawFileOptions& o) {
  return o.user_comment_set ? o.user_comment : ShortModel(o.shot.camera_model) + " raw";
}

std::vector<uint8_t> SampleBytes(const cv::Mat& stored) {
  const size_t n = stored.total() * stored.elemSize();
  std::vector<uint8_t> bytes(n);
  if (stored.isContinuous()) std::copy(stored.data, stored.data + n, bytes.begin());
  return bytes;  // little-endian host: the samples as they are
}

// The metadata blocks a camera writes beside the picture.
std::string XmpPacket(const RawShot& shot) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"korv_generate\""
         " xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// IPTC is big-endian even inside this little-endian file. A dataset is 0x1c, record, dataset
// number, a 2-byte length, then the data. The total here is 7 + 5 + 8 = 20 bytes, which is already
// whole longs; another caption length may need the padding.
std::vector<uint8_t> IptcRecord() {
  // Record 2: version, then the caption "korv raw"; padded to whole longs.
  std::vector<uint8_t> iptc = {0x1c, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04};
  const std::string caption = "korv raw";
  // The length's high byte is fixed at 0, so the caption can have at most 255 characters.
  iptc.insert(iptc.end(), {0x1c, 0x02, 0x78, 0x00, static_cast<uint8_t>(caption.size())});
  iptc.insert(iptc.end(), caption.begin(), caption.end());
  while (iptc.size() % 4) iptc.push_back(0);
  return iptc;
}

std::vector<uint8_t> PrivateData(const RawShot& shot) {
  const std::string text = "Korvani", tail = "rig-raw-v1 seed=" + std::to_string(shot.options.seed);
  std::vector<uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  out.insert(out.end(), tail.begin(), tail.end());
  // A fixed byte pattern that wraps at 256: i = 7 gives 259, stored as 3.
  for (int i = 0; i < 16; ++i) out.push_back(static_cast<uint8_t>(i * 37));
  return out;
}

// What EncodeTiff varies for the damaged files. The defaults give the ordinary DNG, and
// WriteRawFiles flips at most one flag per file because it takes a single Damage.
struct Layout {
  bool dng = true;              // false: a plain TIFF of the same samples
  bool neutral = true;
  bool cfa_3x3 = false;
  bool absurd_size = false;
};

// Builds the file as header, samples, IFD0 with its values, then the Exif directory with its
// values. The samples come first so that their offset is known from the start; the directory
// offsets are worked out once all tags are in.
std::vector<uint8_t> EncodeTiff(const RawShot& shot, const RawFileOptions& options, const Layout& layout) {
  const RawShotOptions& o = shot.options;
  const int spp = shot.stored.channels();
  // The width of the stored type, not `o.bits`: 12-bit levels held in CV_16S give 16.
  const int bits = static_cast<int>(shot.stored.elemSize1() * 8);
  const std::vector<uint8_t> samples = SampleBytes(shot.stored);
  uint32_t width = static_cast<uint32_t>(shot.stored.cols), rows = static_cast<uint32_t>(shot.stored.rows);
  // Just the size tags and the rows per strip claim 200000; the samples and their byte count below
  // stay those of the real picture.
  if (layout.absurd_size) width = rows = 200000;

  Ifd ifd0;
  ifd0.Longs(254, {0});
  ifd0.Longs(256, {width});
  ifd0.Longs(257, {rows});
  ifd0.Shorts(258, std::vector<uint32_t>(spp, static_cast<uint32_t>(bits)));
  ifd0.Shorts(259, {1});
  // Photometric interpretation: 34892 is linear raw and 32803 a colour filter array; the plain
  // TIFF uses 2 for RGB or 1 for grey with black at zero.
  ifd0.Shorts(262, {layout.dng ? (o.linear_raw ? 34892u : 32803u) : (spp == 3 ? 2u : 1u)});
  ifd0.Ascii(271, "Korvani");
  ifd0.Ascii(272, o.camera_model);
  // The samples are a single strip straight behind the 8-byte header, so this must change if
  // anything is put between the two. The rows per strip below are accordingly the full height.
  ifd0.Longs(273, {8});
  ifd0.Shorts(274, {static_cast<uint32_t>(o.orientation)});
  ifd0.Shorts(277, {static_cast<uint32_t>(spp)});
  ifd0.Longs(278, {rows});
  ifd0.Longs(279, {static_cast<uint32_t>(samples.size())});
  ifd0.Shorts(284, {1});
  ifd0.Ascii(305, "korv_generate");
  const bool is_signed = shot.stored.depth() == CV_16S;
  ifd0.Shorts(339, std::vector<uint32_t>(spp, is_signed ? 2u : 1u));
  ifd0.Longs(34665, {0});  // patched below
  if (options.metadata) {
    const std::string xmp = XmpPacket(shot);
    ifd0.Bytes(700, kByte, std::vector<uint8_t>(xmp.begin(), xmp.end()));
    const std::vector<uint8_t> iptc = IptcRecord();  // whole longs, as readers expect the tag
    // Added directly because Bytes would count bytes: the 20-byte record has to be announced as 5
    // longs.
    ifd0.Add(Entry{33723, kLong, static_cast<uint32_t>(iptc.size() / 4), iptc});
  }
  if (layout.dng) {
    ifd0.Bytes(50706, kByte, {1, 4, 0, 0});
    ifd0.Bytes(50707, kByte, {1, 4, 0, 0});
    ifd0.Ascii(50708, o.camera_model);
    if (!o.linear_raw) {
      if (layout.cfa_3x3) {
        ifd0.Shorts(33421, {3, 3});
        // A 3 x 3 pattern of red, green and blue (0, 1, 2) in which every row and column has each
        // colour once, in place of the usual 2 x 2 one.
        ifd0.Bytes(33422, kByte, {0, 1, 2, 1, 2, 0, 2, 0, 1});
      } else {
        uint8_t c[4];
        RawPatternColours(shot.cfa_tag, c);
        ifd0.Shorts(33421, {2, 2});
        ifd0.Bytes(33422, kByte, std::vector<uint8_t>(c, c + 4));
      }
      ifd0.Bytes(50710, kByte, {0, 1, 2});
      ifd0.Shorts(50711, {1});
    }
    if (!shot.linearization_table.empty()) {
      ifd0.Shorts(50712, std::vector<uint32_t>(shot.linearization_table.begin(), shot.linearization_table.end()));
    }
    // The black level repeats over 1 x 1 pixels, so tag 50714 needs one value per channel: three
    // for a three-channel picture, one for a mosaic.
    ifd0.Shorts(50713, {1, 1});
    const uint32_t black = static_cast<uint32_t>(shot.black), white = static_cast<uint32_t>(shot.white);
    if (spp == 3) {
      ifd0.Longs(50714, {black, black, black});
      ifd0.Longs(50717, {white, white, white});
    } else {
      ifd0.Longs(50714, {black});
      ifd0.Longs(50717, {white});
    }
    ifd0.Rationals(50718, kRational, {{1, 1}, {1, 1}});
    const uint32_t active_w = static_cast<uint32_t>(shot.active_right - shot.active_left);
    const uint32_t active_h = static_cast<uint32_t>(shot.active_bottom - shot.active_top);
    // The default crop counts from the active area's corner, not the stored frame's, hence 0, 0
    // and the full active size. With active columns 8 to 520 the width is 512.
    ifd0.Longs(50719, {0, 0});
    ifd0.Longs(50720, {active_w, active_h});
    std::vector<std::pair<int64_t, uint32_t>> matrix;
    // Ten-thousandths as signed rationals, since a colour matrix can have negative terms.
    for (int i = 0; i < 9; ++i) matrix.push_back(Fraction(shot.camera_model_matrix.color_matrix1.val[i], 10000));
    ifd0.Rationals(50721, kSRational, matrix);
    if (layout.neutral) {
      std::vector<std::pair<int64_t, uint32_t>> neutral;
      for (int i = 0; i < 3; ++i) neutral.push_back(Fraction(shot.camera_model_matrix.neutral[i], 1000000));
      ifd0.Rationals(50728, kRational, neutral);
    }
    if (options.metadata) {
      ifd0.Bytes(50740, kByte, PrivateData(shot));
      ifd0.Bytes(51022, kUndefined, {0, 0, 0, 0});  // OpcodeList3 of no opcodes
      // The rows over the active area are masked (black) pixels.
      if (shot.active_top > 0) {
        // Top, left, bottom, right, over the full stored width: an active top of 4 in a frame 520
        // wide gives 0, 0, 4, 520. With the active area starting at row 0 there is no such strip
        // and the tag is left out.
        ifd0.Longs(50830, {0, 0, static_cast<uint32_t>(shot.active_top), static_cast<uint32_t>(shot.stored.cols)});
      }
    }
    ifd0.Shorts(50778, {21});  // D65
    // Top, left, bottom, right, whereas the default crop above goes horizontal first.
    ifd0.Longs(50829, {static_cast<uint32_t>(shot.active_top), static_cast<uint32_t>(shot.active_left),
                       static_cast<uint32_t>(shot.active_bottom), static_cast<uint32_t>(shot.active_right)});
  }

  Ifd exif;
  exif.Rationals(33434, kRational, {{shot.exposure_num, shot.exposure_den}});
  exif.Shorts(34855, {static_cast<uint32_t>(shot.iso)});
  // The version is four bare digits without a closing NUL, so it cannot go through Ascii.
  exif.Bytes(36864, kUndefined, {'0', '2', '3', '0'});
  const std::string comment = UserComment(options);
  // Exif starts a user comment with an 8-byte name of its character code; the text follows,
  // without a NUL.
  std::vector<uint8_t> user = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
  user.insert(user.end(), comment.begin(), comment.end());
  exif.Bytes(37510, kUndefined, user);

  // Header, samples, IFD0, Exif IFD.
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
  out.insert(out.end(), samples.begin(), samples.end());
  // A directory has to begin on an even offset, and an odd number of 8-bit samples would break
  // that.
  if (out.size() & 1) out.push_back(0);
  const size_t ifd0_at = out.size();
  const size_t exif_at = ifd0_at + ifd0.Size();
  // The placeholder is replaced by another single long, so IFD0 keeps the size that `exif_at` was
  // computed from. Leaving out the placeholder would make that offset 12 bytes too small.
  ifd0.Longs(34665, {static_cast<uint32_t>(exif_at)});
  // Bytes 4 to 7 of the header hold the offset of the first directory.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(ifd0_at >> (8 * i));
  // IFD0 must go out before the Exif directory, because `exif_at` counts on it lying between.
  ifd0.Write(&out);
  exif.Write(&out);
  return out;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Writes the pictures and the JSON that tests compare a raw file with. `options` must be those of
// this very exposure, as the EV, noise seed and object position are copied from them.
bool WriteSidecars(const std::string& path, const RawShot& shot, const RawFileOptions& options, Damage damage,
                   int bracket_index, std::string* error) {
  const RawShotOptions& o = shot.options;
  if (!cv::imwrite(path + ".linear.tiff", shot.radiance) || !cv::imwrite(path + ".camera.tiff", shot.camera) ||
      !cv::imwrite(path + ".developed.png", shot.developed)) {
    *error = "cannot write the sidecars of " + path;
    return false;
  }
  const RawCamera& cam = shot.camera_model_matrix;
  nlohmann::json t;
  t["file"] = BaseName(path);
  t["kind"] = o.rig ? "raw-dng" : "raw-scene";
  t["damage"] = DamageName(damage);
  t["seed"] = o.seed;
  // The size of `mosaic`, which is separate from the `stored` frame that EncodeTiff writes.
  t["width"] = shot.mosaic.cols;
  t["height"] = shot.mosaic.rows;
  t["channels"] = shot.mosaic.channels();
  t["bits"] = o.bits;
  t["signed"] = o.signed_samples;
  t["linear_raw"] = o.linear_raw;
  t["raw_type"] = shot.raw_type;
  t["cfa_pattern_tag"] = RawPatternName(shot.cfa_tag);
  t["orientation_tiff"] = o.orientation;
  t["active_area"] = {shot.active_top, shot.active_left, shot.active_bottom, shot.active_right};
  t["black_level"] = shot.black;
  t["white_level"] = shot.white;
  t["linearization_table"] = !shot.linearization_table.empty();
  t["as_shot_neutral"] = {cam.neutral[0], cam.neutral[1], cam.neutral[2]};
  std::vector<double> m(cam.color_matrix1.val, cam.color_matrix1.val + 9);
  t["color_matrix1"] = m;
  t["calibration_illuminant1"] = 21;
  t["make"] = "Korvani";
  t["model"] = o.camera_model;
  t["user_comment"] = UserComment(options);
  const std::string comment = UserComment(options);
  // The comment up to its first space, or all of it without one: "Z9 raw" gives "Z9".
  t["camera_model_word"] = comment.substr(0, comment.find(' '));
  t["ev"] = o.ev;
  t["k"] = shot.k;
  t["exposure_time"] = {shot.exposure_num, shot.exposure_den};
  t["iso"] = shot.iso;
  t["noise_sigma"] = o.noise_sigma;
  t["noise_seed"] = o.noise_seed;
  t["shift"] = {o.shift_x, o.shift_y};
  t["object_x"] = o.object_x;
  // Counts from 0 within a bracket; a single shot has -1.
  t["bracket_index"] = bracket_index;
  t["camera_scale"] = shot.camera_scale;
  t["low_clip_fraction"] = shot.low_clip;
  t["high_clip_fraction"] = shot.high_clip;
  t["sidecars"] = {{"linear", BaseName(path) + ".linear.tiff"},
                   {"camera", BaseName(path) + ".camera.tiff"},
                   {"developed", BaseName(path) + ".developed.png"}};
  t["conventions"] =
      "images in the reader's geometry (turned for orientation 3); linear: radiance L, B G R float; "
      "sample = black + (white - black) clip(k ColorMatrix1 sRGB2XYZ L); camera: min(white - black, "
      "(sample - black) / neutral) / camera_scale, B G R; developed: sRGB(clip(k L))";
  std::ofstream f(path + ".truth.json", std::ios::trunc);
  f << t.dump(2) << "\n";
  if (!f) {
    *error = "cannot write " + path + ".truth.json";
    return false;
  }
  return true;
}

// Reads comma-separated finite numbers of magnitude up to 16, such as "-2,0,2". On failure `out`
// keeps the items read before the bad one.
bool ToList(const std::string& text, std::vector<double>* out) {
  out->clear();
  size_t at = 0;
  // With <= a trailing comma still leads to one more, empty item and is refused: for "1," the
  // second round starts at 2, the text's length. Empty text fails in the same way.
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    if (item.empty() || *end != '\0' || !std::isfinite(v) || std::abs(v) > 16) return false;
    out->push_back(v);
    at = comma + 1;
  }
  return !out->empty();
}

// Takes a whole decimal number within [lo, hi]; `out` is left alone on failure.
bool ToInt(const std::string& text, long lo, long hi, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

// Puts the index before the extension: "a/b.dng" with 2 gives "a/b_2.dng". A dot in a directory
// name does not count, so "a.b/c" becomes "a.b/c_2".
std::string BracketPath(const std::string& out, int index) {
  const size_t name = out.find_last_of('/') + 1;
  size_t dot = out.find_last_of('.');
  if (dot == std::string::npos || dot < name) dot = out.size();
  return out.substr(0, dot) + "_" + std::to_string(index) + out.substr(dot);
}

std::vector<uint8_t> EncodeRawDng(const RawShot& shot, const RawFileOptions& options) {
  return EncodeTiff(shot, options, Layout());
}

const char* RawUsage() {
  return "  raw (--kind raw-dng|raw-scene; --height is the lens or scene height, even):\n"
         "  [--pattern rggb|grbg|bggr|gbrg] [--bits 8|12|14|16|32] [--signed] [--linear-raw] [--linearization]\n"
         "  [--ev EV] [--bracket EV,EV,... (<stem>_<i>.dng)] [--bracket-motion COLUMNS]\n"
         "  [--raw-orientation 1|3|6] [--active-origin LEFT,TOP] [--user-comment TEXT] [--noise SIGMA]\n"
         "  [--noise-seed N] [--shift DX,DY] [--no-raw-metadata]\n"
         "  [--damage cut-short|tiff|jpeg|no-neutral|cfa-3x3|absurd-size]\n";
}

// Returns whether `arg` is a raw option at all; `ok` then says whether its value was acceptable.
// Some fields are assigned even from a refused value, so the options are fit for use only if no
// call has set `ok` to false.
bool ParseRawArgument(const std::string& arg, const std::function<bool(std::string*)>& value,
                      RawFileOptions* raw, bool* ok) {
  RawShotOptions& s = raw->shot;
  std::string v;
  int n = 0;
  if (arg == "--pattern") {
    *ok = value(&v) && ParseRawPattern(v, &s.pattern);
  } else if (arg == "--bits") {
    *ok = value(&v) && ToInt(v, 8, 32, &n) && (n == 8 || n == 12 || n == 14 || n == 16 || n == 32);
    // Runs for a refused value too: after "--bits 10" the field holds 10 while `ok` is false.
    s.bits = n;
  } else if (arg == "--signed") {
    s.signed_samples = *ok = true;
  } else if (arg == "--linear-raw") {
    s.linear_raw = *ok = true;
  } else if (arg == "--linearization") {
    s.linearization = *ok = true;
  } else if (arg == "--ev") {
    std::vector<double> list;
    *ok = value(&v) && ToList(v, &list) && list.size() == 1;
    if (*ok) s.ev = list[0];
  } else if (arg == "--bracket") {
    *ok = value(&v) && ToList(v, &raw->bracket);
  } else if (arg == "--bracket-motion") {
    *ok = value(&v) && ToInt(v, 0, 4096, &raw->bracket_motion);
  } else if (arg == "--raw-orientation") {
    *ok = value(&v) && ToInt(v, 1, 8, &n) && (n == 1 || n == 3 || n == 6);
    s.orientation = n;
  } else if (arg == "--active-origin") {
    // Kept apart from the checks below because the comma has to be found first. "8,4" sets left to
    // 8 and top to 4.
    const bool got = value(&v);
    const size_t comma = v.find(',');
    *ok = got && comma != std::string::npos && ToInt(v.substr(0, comma), 0, 64, &s.active_left) &&
          ToInt(v.substr(comma + 1), 0, 64, &s.active_top);
  } else if (arg == "--user-comment") {
    *ok = value(&raw->user_comment);
    raw->user_comment_set = true;
  } else if (arg == "--noise") {
    std::vector<double> list;
    *ok = value(&v) && ToList(v, &list) && list.size() == 1 && list[0] >= 0;
    if (*ok) s.noise_sigma = list[0];
  } else if (arg == "--noise-seed") {
    *ok = value(&v) && ToInt(v, 0, 2147483647, &n);
    s.noise_seed = static_cast<uint64_t>(n);
  } else if (arg == "--shift") {
    std::vector<double> list;
    *ok = value(&v) && ToList(v, &list) && list.size() == 2;
    if (*ok) s.shift_x = list[0], s.shift_y = list[1];
  } else if (arg == "--no-raw-metadata") {
    raw->metadata = false;
    *ok = true;
  } else {
    // Not a raw option: `ok` stays as it was, and the caller can try the argument elsewhere.
    return false;
  }
  return true;
}

// Refuses option combinations before anything is written, then makes the exposures one by one. A
// failure part way leaves the earlier files on disk and listed in `result`.
bool WriteRawFiles(const std::string& out, const RawFileOptions& options, Damage damage, bool truth,
                   RawFileResult* result, std::string* error) {
  const RawShotOptions& s = options.shot;
  if (s.height < 16 || s.height % 2) {
    *error = "raw frames need an even height";
    return false;
  }
  if (s.signed_samples && s.bits != 12) {
    *error = "signed samples are 16-bit samples of 12-bit levels (--bits 12)";
    return false;
  }
  if (s.linear_raw && (s.bits == 32 || s.signed_samples)) {
    *error = "linear raw files here hold 8- or 16-bit samples";
    return false;
  }
  const bool bracket = !options.bracket.empty();
  if (bracket && damage != Damage::kNone) {
    *error = "a bracket is not damaged";
    return false;
  }
  // A bracket takes the place of the single EV; otherwise the loop runs once with `s.ev`.
  const std::vector<double> evs = bracket ? options.bracket : std::vector<double>{s.ev};
  for (size_t i = 0; i < evs.size(); ++i) {
    RawFileOptions member = options;
    member.shot.ev = evs[i];
    // Each exposure of a bracket draws its own noise (member 0 that of a single shot).
    member.shot.noise_seed = s.noise_seed + i;
    if (bracket && options.bracket_motion > 0) {
      // The object starts a quarter of the height in and moves on by a fixed step: height 512 and
      // motion 20 give columns 128, 148 and 168.
      member.shot.object_x = static_cast<int>(s.height / 4 + i * options.bracket_motion);
    }
    const std::string path = bracket ? BracketPath(out, static_cast<int>(i)) : out;
    const RawShot shot = MakeRawShot(member.shot);
    Layout layout;
    layout.dng = damage != Damage::kRawTiff;
    layout.neutral = damage != Damage::kRawNoNeutral;
    layout.cfa_3x3 = damage == Damage::kRawCfa3x3;
    layout.absurd_size = damage == Damage::kRawAbsurdSize;
    std::vector<uint8_t> bytes;
    if (damage == Damage::kRawJpeg) {
      // The developed picture as an ordinary JPEG, still under the raw file's path.
      if (!cv::imencode(".jpg", shot.developed, bytes)) {
        *error = "cannot encode the JPEG";
        return false;
      }
    } else {
      bytes = EncodeTiff(shot, member, layout);
      // Keeps the header and half of the samples: 1000 sample bytes leave a file of 508. Both
      // directories lie behind the samples, so they are lost and the header's offset points past
      // the end.
      if (damage == Damage::kRawCutShort) bytes.resize(8 + SampleBytes(shot.stored).size() / 2);
    }
    if (!WriteBytes(path, bytes, error)) return false;
    // Listed before the sidecars are tried, so a raw file whose sidecars fail is still reported.
    result->files.push_back(path);
    if (truth && !WriteSidecars(path, shot, member, damage, bracket ? static_cast<int>(i) : -1, error)) return false;
  }
  return true;
}

}  // namespace korv
