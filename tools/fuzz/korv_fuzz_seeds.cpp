// Seed corpora for the fuzz targets, made from the generator's camera files.
//
//   korv_fuzz_seeds <out dir>
//
// Generates every video and photo form the generator knows (small frames,
// two frames), every damaged file, and writes one folder per input kind:
//   media/     whole video files (the demuxer facade)
//   trailer/   the trailer with a little media in front of it
//   metadata/  a selector byte (0 protobuf, 1 JSON, 2 first-generation photo,
//              3 first-generation video) and a metadata payload
//   gyro/      a selector byte (0 raw samples, 1 protobuf) and a gyro payload
//   offset/    offset texts, plain and Base64
//   mjpeg/     raw MJPEG streams, with and without a trailer
//   dng/       small raw DNG files of every sample form, and damaged ones
//   project/   project files (.korprj) naming each generated file, with its
//              offset text, a camera path and tracked clips

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "extra_info/types.h"
#include "generator/generator.h"
#include "knifebase/Base64.h"
#include "llog/llog.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as zero bytes with no error reported, so callers see a
// missing file as an empty one.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Replaces an existing file. If the path cannot be opened, the stream is already in a failed
// state, the write does nothing and the result is false.
bool WriteAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Fills a buffer one byte longer than the payload with the tag, then copies the payload over
// everything but the first byte: tag 1 with payload 0A 05 gives 01 0A 05. An empty payload still
// gives one byte, so the result is not empty and put() writes it.
Bytes Tagged(uint8_t tag, const Bytes& payload) {
  Bytes out(payload.size() + 1, tag);
  std::copy(payload.begin(), payload.end(), out.begin() + 1);
  return out;
}

// Works one input character at a time, so the ampersands that the replacements bring in are not
// escaped again. The apostrophe passes through unchanged, which is enough here because
// ProjectDocument puts the text into double-quoted attributes.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A project document as the program writes it, for one generated file.
Bytes ProjectDocument(const fs::path& file, bool video, const std::string& offset, int variant) {
  // The two low bits of variant choose the form: bit 0 turns stabilization on, bit 1 adds the
  // camera path and the tracked clip. Variant 3 has both, variant 0 neither.
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project version=\"1.0.1\">\n";
  doc += "    <meta creation_time=\"1767225600\" version=\"3.4.3\" app=\"Korvani Atelier 3.4.3\"/>\n";
  doc += "    <stitching>\n        <stabilization enable=\"" + std::to_string(variant & 1) + "\" directional_lock=\"0\"/>\n";
  doc += "        <stitching_optimization dynamic_stitching=\"1\" image_fusion=\"0\" drone_suite=\"0\"/>\n";
  doc += "        <calibration calibrate_offset=\"" + XmlEscaped(offset) + "\"/>\n";
  doc += "        <shell type=\"100\"/>\n        <projection_layout layout=\"64\"/>\n";
  doc += "        <play_rate play_rate=\"1\"/>\n        <dewarp_type dewarp_type=\"1\"/>\n";
  doc += "        <audio_denoise type=\"0\"/>\n    </stitching>\n";
  // The path is split into the folder attribute and the bare file name. Both are escaped, since
  // the output folder comes from the command line and may hold characters that XML reserves.
  doc += "    <file_group count=\"1\" type=\"" + std::string(video ? "video_normal" : "photo_normal") + "\" folder=\"" +
         XmlEscaped(file.parent_path().string()) + "\">\n        <file name=\"" + XmlEscaped(file.filename().string()) +
         "\"/>\n    </file_group>\n";
  doc += "    <timeline scale_factor=\"1\">\n        <trim start=\"0\" end=\"2000\"/>\n";
  doc += "        <aspect_ratio width=\"16\" height=\"9\" mode=\"0\"/>\n        <recording>\n            <keyframes>\n";
  // The transition further down refers to these keyframes by id as point0-point1, so the ids and
  // the condition on bit 1 must stay the same in both places.
  if (variant & 2) {
    doc += "                <keyframe id=\"point0\" time=\"0\" tilt=\"0\" pan=\"0\" roll=\"0\" fov=\"1.2\" distance=\"0.8\"/>\n";
    doc += "                <keyframe id=\"point1\" time=\"900\" tilt=\"0.5\" pan=\"1\" roll=\"0\" fov=\"1\" distance=\"0.6\"/>\n";
  }
  doc += "            </keyframes>\n            <transitions>\n";
  if (variant & 2) doc += "                <transition easing_func=\"2\" connection=\"point0-point1\"/>\n";
  doc += "            </transitions>\n        </recording>\n    </timeline>\n";
  doc += "    <vortra>\n        <config>\n            <aspect_ratio width=\"9\" height=\"16\"/>\n        </config>\n        <clips>\n";
  if (variant & 2) doc += "            <clip id=\"1\" trim_start=\"0\" trim_end=\"500\" clip_duration=\"500\"/>\n";
  doc += "        </clips>\n    </vortra>\n</project>\n";
  return Bytes(doc.begin(), doc.end());
}

// The payload of the first subtitle packet, without its two length bytes.
Bytes FirstSubtitlePacket(const std::string& path) {
  Bytes out;
  AVFormatContext* ctx = nullptr;
  // On failure avformat_open_input leaves no context behind, so this early return has nothing to
  // close. The other paths run through avformat_close_input.
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return out;
  if (avformat_find_stream_info(ctx, nullptr) >= 0) {
    // The index is negative when the file has no subtitle stream. The loop below then reads
    // nothing and the result stays empty.
    const int index = av_find_best_stream(ctx, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    // Stops at the first packet that yields bytes. out.empty() is tested before av_read_frame, so
    // no further packet is read once the payload is there.
    while (index >= 0 && out.empty() && av_read_frame(ctx, packet) >= 0) {
      // A packet of two bytes or fewer has nothing after its length and is passed over, and the
      // search goes on. A 12-byte packet gives the 10 bytes from offset 2.
      if (packet->stream_index == index && packet->size > 2) out.assign(packet->data + 2, packet->data + packet->size);
      // The packet is reused for the next read, so its reference to the data is dropped in each
      // round, also for packets of other streams.
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&ctx);
  return out;
}

// Returns the note's bytes as stored in the Exif data. A file without the tag gives an empty
// result silently; an Exiv2 exception is printed and does not stop the run.
Bytes ExifMakerNote(const std::string& path) {
  Bytes out;
  try {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    auto& exif = image->exifData();
    auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
    if (it != exif.end()) {
      // copy() writes size() bytes to the pointer it is given, so the buffer must have its full
      // length first. The byte order matters only for values wider than one byte.
      out.resize(it->size());
      it->copy(out.data(), Exiv2::littleEndian);
    }
  } catch (const Exiv2::AnyError& e) {
    std::cerr << "korv_fuzz_seeds: " << path << ": " << e.what() << "\n";
  }
  return out;
}

// The name serves twice: as the generated file's name and as the base of the seed names in the
// kind folders. Two forms with the same name would overwrite each other's seeds.
struct Form {
  std::string name;
  korv::GeneratorOptions options;
};

// The order of the list matters: main() picks the project variant by position, so a form inserted
// in the middle shifts the variant of those after it. The first five get 0, 1, 2, 3 and 0, which
// gives v2.korv and photo.korp a camera path.
std::vector<Form> Forms(const fs::path& dir) {
  auto base = [&](const std::string& name, korv::FileKind kind) {
    Form f;
    f.name = name;
    f.options.out = (dir / name).string();
    f.options.kind = kind;
    f.options.height = 64;
    f.options.frames = 2;
    f.options.truth = false;
    return f;
  };
  std::vector<Form> forms;
  forms.push_back(base("v3.korv", korv::FileKind::kVideo));
  Form three_a = base("v3_3a.korv", korv::FileKind::kVideo);
  // push_back stores a copy, so the options have to be changed before the form is added.
  three_a.options.three_a = true;
  three_a.options.thumbnail = false;
  forms.push_back(three_a);
  Form v2 = base("v2.korv", korv::FileKind::kVideo);
  // main() reads this version back to choose the selector byte of the metadata and gyro seeds.
  v2.options.trailer_version = 2;
  forms.push_back(v2);
  forms.push_back(base("photo.korp", korv::FileKind::kPhoto));
  Form photo_v2 = base("photo_v2.korp", korv::FileKind::kPhoto);
  photo_v2.options.trailer_version = 2;
  forms.push_back(photo_v2);
  forms.push_back(base("equirect.mp4", korv::FileKind::kEquirectVideo));
  forms.push_back(base("equirect.jpg", korv::FileKind::kEquirectPhoto));
  const std::pair<const char*, korv::Variant> video_variants[] = {
      {"gen1_description.mp4", korv::Variant::kGen1Description},
      {"gen1_base64.mp4", korv::Variant::kGen1Base64},
      {"gen1_subtitle.mp4", korv::Variant::kGen1Subtitle}};
  for (const auto& [name, variant] : video_variants) {
    Form f = base(name, korv::FileKind::kVideo);
    f.options.variant = variant;
    forms.push_back(f);
  }
  const std::pair<const char*, korv::Variant> photo_variants[] = {
      {"model_offset.jpg", korv::Variant::kModelOffset},
      {"model_base64.jpg", korv::Variant::kModelBase64},
      {"makernote.jpg", korv::Variant::kMakerNote},
      {"tag927c.jpg", korv::Variant::kTag927c}};
  for (const auto& [name, variant] : photo_variants) {
    Form f = base(name, korv::FileKind::kPhoto);
    f.options.variant = variant;
    forms.push_back(f);
  }
  const std::pair<const char*, korv::Damage> damages[] = {
      {"no_trailer.korv", korv::Damage::kNoTrailer},       {"tail_size_0.korv", korv::Damage::kTailSizeZero},
      {"bad_footer.korv", korv::Damage::kBadFooter},       {"two_metadata.korv", korv::Damage::kTwoMetadata},
      {"truncated_media.korv", korv::Damage::kTruncatedMedia}, {"cut_trailer.korv", korv::Damage::kCutTrailer}};
  // A damaged form still passes through the whole loop in main(), so it also gets a project seed
  // and whatever records the generator reports for it.
  for (const auto& [name, damage] : damages) {
    Form f = base(name, korv::FileKind::kVideo);
    f.options.damage = damage;
    forms.push_back(f);
  }
  return forms;
}

}  // namespace

// Exits with 2 on wrong usage and with 1 as soon as a form cannot be generated or a seed cannot be
// written. In the latter cases the files folder stays behind with what was generated so far.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: korv_fuzz_seeds <out dir>\n";
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path files = out / "files";
  for (const char* kind : {"media", "trailer", "metadata", "gyro", "offset", "mjpeg", "dng", "project"}) {
    // Emptying the kind folders first keeps seeds of forms that have since been renamed or dropped
    // out of the new corpus. Anything else in the output folder is left alone.
    fs::remove_all(out / kind);
    fs::create_directories(out / kind);
  }
  fs::create_directories(files);
  Exiv2::XmpParser::initialize();
  av_log_set_level(AV_LOG_QUIET);
  LogSettings::Get().minLevel = WARNING;

  int written = 0;
  // Empty input is skipped without a message and not counted, so callers need not check whether a
  // form has the part in question. A second write to the same kind and name replaces the first.
  auto put = [&](const std::string& kind, const std::string& name, const Bytes& bytes) {
    if (bytes.empty()) return;
    if (!WriteAll(out / kind / name, bytes)) {
      std::cerr << "korv_fuzz_seeds: cannot write " << (out / kind / name) << "\n";
      std::exit(1);
    }
    ++written;
  };

  Bytes photo_jpeg, photo_trailer;
  int project_variant = 0;
  for (const Form& form : Forms(files)) {
    korv::GenerateResult result;
    if (!korv::Generate(form.options, &result)) {
      std::cerr << "korv_fuzz_seeds: " << form.name << ": " << result.error << "\n";
      return 1;
    }
    const Bytes file = ReadAll(form.options.out);
    const int64_t size = static_cast<int64_t>(file.size());
    const bool video = form.options.kind == korv::FileKind::kVideo || form.options.kind == korv::FileKind::kEquirectVideo;
    if (video) put("media", form.name, file);

    // The trailer with 256 media bytes before it; the last 4 KiB of files
    // that have none (or whose trailer is damaged past finding).
    int64_t start = result.records.empty() ? size - 4096 : result.media_size - 256;
    // Keeps the start inside the file. Without records, a 3000-byte file gives 3000 - 4096 =
    // -1096, raised to 0, so the whole file is taken; a 10000-byte one starts at 5904. A start
    // past the end becomes the size, and put() skips the empty range.
    start = std::max<int64_t>(0, std::min(start, size));
    put("trailer", form.name, Bytes(file.begin() + start, file.end()));

    // Selector 1 stands for JSON in metadata/ but for protobuf in gyro/. Version 2 forms use it
    // for both kinds, the others use 0.
    const bool v2 = form.options.trailer_version == 2;
    for (const auto& record : result.records) {
      if (record.type == extra_info::EXTRA_TYPE_METADATA) put("metadata", form.name, Tagged(v2 ? 1 : 0, record.payload));
      if (record.type == extra_info::EXTRA_TYPE_GYRO) put("gyro", form.name, Tagged(v2 ? 1 : 0, record.payload));
    }
    if (!result.offset.empty()) {
      put("offset", form.name + ".txt", Bytes(result.offset.begin(), result.offset.end()));
      const std::string b64 = knife::Base64Encode(result.offset);
      put("offset", form.name + ".b64", Bytes(b64.begin(), b64.end()));
    }
    // Written for each form, even one without an offset text, whose attribute is then empty. The
    // counter runs on across forms and cycles through the four variants.
    put("project", form.name + ".korprj", ProjectDocument(form.options.out, video, result.offset, project_variant++ % 4));
    if (form.options.variant == korv::Variant::kGen1Subtitle)
      put("metadata", form.name, Tagged(3, FirstSubtitlePacket(form.options.out)));
    if (form.options.variant == korv::Variant::kMakerNote)
      put("metadata", form.name, Tagged(2, ExifMakerNote(form.options.out)));
    // Splits this one photo at the end of its media, for the MJPEG streams built after the loop.
    // The match is by name: if the form were renamed in Forms(), both parts would stay empty and
    // put() would skip the MJPEG seeds.
    if (form.name == "photo.korp") {
      photo_jpeg.assign(file.begin(), file.begin() + result.media_size);
      photo_trailer.assign(file.begin() + result.media_size, file.end());
    }
  }

  // Raw MJPEG: the photo's JPEG three times, then with the photo's trailer.
  Bytes mjpeg;
  for (int i = 0; i < 3; ++i) mjpeg.insert(mjpeg.end(), photo_jpeg.begin(), photo_jpeg.end());
  put("mjpeg", "three_frames.mjpeg", mjpeg);
  // The trailer goes on after the plain stream has been written, so the first seed ends with the
  // third JPEG and the next two carry the trailer.
  mjpeg.insert(mjpeg.end(), photo_trailer.begin(), photo_trailer.end());
  put("mjpeg", "three_frames_trailer.mjpeg", mjpeg);
  put("media", "three_frames_trailer.mjpeg", mjpeg);

  // Raw DNG files: small scenes in every sample form, and the damaged ones
  // that still hold a TIFF header.
  const std::pair<const char*, std::function<void(korv::GeneratorOptions*)>> raw_forms[] = {
      {"rggb12.dng", [](korv::GeneratorOptions*) {}},
      {"bggr8.dng", [](korv::GeneratorOptions* o) { o->raw.shot.bits = 8, o->raw.shot.pattern = korv::RawPattern::kBGGR; }},
      {"long32.dng", [](korv::GeneratorOptions* o) { o->raw.shot.bits = 32; }},
      {"signed16.dng", [](korv::GeneratorOptions* o) { o->raw.shot.signed_samples = true; }},
      {"linear_raw.dng", [](korv::GeneratorOptions* o) { o->raw.shot.linear_raw = true; }},
      {"table_turned_origin.dng",
       [](korv::GeneratorOptions* o) {
         o->raw.shot.linearization = true, o->raw.shot.orientation = 3, o->raw.shot.active_left = 1;
       }},
      {"cfa3x3.dng", [](korv::GeneratorOptions* o) { o->damage = korv::Damage::kRawCfa3x3; }},
      {"no_neutral.dng", [](korv::GeneratorOptions* o) { o->damage = korv::Damage::kRawNoNeutral; }},
      {"absurd_size.dng", [](korv::GeneratorOptions* o) { o->damage = korv::Damage::kRawAbsurdSize; }},
      {"plain.tiff", [](korv::GeneratorOptions* o) { o->damage = korv::Damage::kRawTiff; }},
  };
  for (const auto& form : raw_forms) {
    // Fresh options in each round keep one form's changes from reaching the next.
    korv::GeneratorOptions o;
    o.kind = korv::FileKind::kRawScene;
    o.height = 32;
    o.truth = false;
    o.out = (files / form.first).string();
    // Runs after the common settings, so a form can override them. The first form changes nothing
    // and shows the generator's defaults.
    form.second(&o);
    korv::GenerateResult result;
    if (!korv::Generate(o, &result)) {
      std::cerr << "korv_fuzz_seeds: " << form.first << ": " << result.error << "\n";
      return 1;
    }
    put("dng", form.first, ReadAll(o.out));
  }

  // The generated files are needed up to here, because the subtitle and maker note readers open
  // them by path. The project seeds go on naming paths in this folder after it is gone.
  fs::remove_all(files);
  std::cout << "korv_fuzz_seeds: " << written << " seeds in " << out << "\n";
  return 0;
}
