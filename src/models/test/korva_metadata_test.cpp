// The metadata of generated camera files against the generator's truth and
// ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "generator/generator.h"
#include "models/anchor_samples.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/source_group.h"

namespace atelier {
namespace {

std::string TempPath(const std::string& name) { return std::filesystem::path(testing::TempDir()) / name; }

// Three frames 64 high without audio or thumbnail keep generation quick. The truth option is left
// alone, because several tests read the truth file written beside the video.
korv::GeneratorOptions SmallVideo(const std::string& name) {
  korv::GeneratorOptions o;
  o.out = TempPath(name);
  o.height = 64;
  o.frames = 3;
  o.audio = false;
  o.thumbnail = false;
  return o;
}

// Starts from the small video settings and changes the kind alone, so the size limits hold for
// photos as well.
korv::GeneratorOptions SmallPhoto(const std::string& name, korv::FileKind kind = korv::FileKind::kPhoto) {
  korv::GeneratorOptions o = SmallVideo(name);
  o.kind = kind;
  return o;
}

// Generates the file, then parses it with CreateMetadata, so a test can write the same name again
// in a loop and read the new content. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value; after a failure the path is still parsed.
std::shared_ptr<KorvaMetadata> Make(const korv::GeneratorOptions& o) {
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return MetadataCache::CreateMetadata(o.out);
}

// Exceptions are switched off in the parser, so a missing or malformed truth file gives a
// discarded value here instead of a throw.
nlohmann::json Truth(const std::string& path) {
  std::ifstream in(path + ".truth.json");
  return nlohmann::json::parse(in, nullptr, false);
}

// Takes the low byte of the first lens's type, as higher bits may hold more than the type number:
// 0x111 would give 0x11 = 17. An offset that yields no lens types gives -1.
int LensTypeOf(const std::string& offset) {
  kor::OffsetParams params;
  params.setOffset(offset);
  std::vector<int> types;
  params.getLensTypes(types);
  return types.empty() ? -1 : types[0] & 0xFF;
}

// ffprobe's duration of the video stream in ms, truncated.
int64_t FfprobeDurationMs(const std::string& path) {
  // The csv=p=0 form leaves out the section name, so the output line is a bare number that
  // std::stod can read. The quotes keep a path with spaces in one piece.
  const std::string command =
      "ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[64] = {};
  // The line has to be read before pclose, which ends the stream. If ffprobe cannot be started by
  // the shell, nothing arrives on stdout and read is false.
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  // ffprobe prints seconds: 0.400000 becomes 400. The -1 for no output makes a comparison with a
  // real duration fail.
  return read ? static_cast<int64_t>(std::stod(line) * 1000.0) : -1;
}

TEST(KorvaMetadataTest, CameraVideoMatchesTheTruthAndFfprobe) {
  korv::GeneratorOptions o = SmallVideo("kestra.korv");
  // At 30 fps, 12 frames last 400 ms, the length that is compared with ffprobe further down.
  o.frames = 12;
  const auto meta = Make(o);
  ASSERT_TRUE(meta);
  const auto truth = Truth(o.out);
  const auto video = meta->AsVideoMetaData();
  ASSERT_TRUE(video);
  // A file is viewed either as video or as image; the cast to the other kind gives null.
  EXPECT_FALSE(meta->AsImageMetaData());
  EXPECT_EQ(meta->camera_model_, zetrender::kCameraModelKestra);
  EXPECT_EQ(meta->GetCameraType(), "Korvani KESTRA");
  EXPECT_EQ(meta->GetSerialNumber(), truth["serial_number"].get<std::string>());
  EXPECT_EQ(meta->capture_kind_, 1);
  EXPECT_EQ(meta->GetResolution()->width, truth["width"].get<int>());
  EXPECT_EQ(meta->GetResolution()->height, truth["height"].get<int>());
  EXPECT_EQ(meta->GetRotationDegrees(), 0);
  EXPECT_EQ(meta->GetLensType(), truth["lens_type"].get<int>());
  EXPECT_FALSE(meta->GetOffset().empty());
  // Nothing has called SetOffset yet, so the offset in use is still the one read at creation.
  EXPECT_EQ(meta->initial_offset_, meta->GetOffset());
  EXPECT_TRUE(meta->reset_offset_.empty());
  EXPECT_EQ(meta->GetAccessoryKind(), 0);
  // An ASSERT, because the next line indexes the second option and must not run on a shorter list.
  ASSERT_EQ(meta->GetAccessoryOptions().size(), 2u);
  EXPECT_EQ(meta->GetAccessoryOptions()[1]->value(), 1);
  EXPECT_DOUBLE_EQ(video->GetFrameRate(), 30.0);
  EXPECT_EQ(video->GetDurationMs(), FfprobeDurationMs(o.out));
  EXPECT_DOUBLE_EQ(video->GetPreviewPlayRate(), 1.0);
  EXPECT_DOUBLE_EQ(meta->GetDenoiseLevel(), 3.0);
  EXPECT_TRUE(meta->SupportsCameraAccessory());
  EXPECT_TRUE(meta->SupportsScreenCapture());
  // No project choices: the spherical defaults.
  const ViewDefaults view = meta->GetViewDefaults(nullptr);
  // This is 75 degrees in radians: 75 * pi / 180.
  EXPECT_DOUBLE_EQ(view.fov, 1.3089969389957472);
  EXPECT_DOUBLE_EQ(view.min_distance, 0.01);
}

TEST(KorvaMetadataTest, CaptureKindAndSizeByCameraAndLayout) {
  struct Case {
    const char* name;
    // Changes the small video options for one row; the generic lambdas let a row touch just the
    // fields it is about.
    std::function<void(korv::GeneratorOptions&)> set;
    int kind;
    zetrender::CameraModel model;
    int width, height;  // 0: the truth's
  };
  // The Kelo rows differ by kelo_status_mode alone: 1 gives kind 0 and 2 gives kind 1. A video
  // without a trailer is treated like the equirect video, kind 3 with no camera model, and stereo
  // makes it kind 4. The lens_files row states its own size, 128 x 64, in place of the truth's.
  const Case cases[] = {
      {"zippa.korv", [](auto& o) { o.camera_model = "Korvani Zippa"; }, 2, zetrender::kCameraModelZippa, 0, 0},
      {"kelo180.korv", [](auto& o) { o.camera_model = "Korvani KELO"; o.meta["kelo_status_mode"] = 1; }, 0,
       zetrender::kCameraModelKelo, 0, 0},
      {"kelo360.korv", [](auto& o) { o.camera_model = "Korvani KELO"; o.meta["kelo_status_mode"] = 2; }, 1,
       zetrender::kCameraModelKelo, 0, 0},
      {"kestrav.korv", [](auto& o) { o.camera_model = "Korvani KestraV"; }, 1, zetrender::kCameraModelKestraV, 0, 0},
      {"equirect.mp4", [](auto& o) { o.kind = korv::FileKind::kEquirectVideo; }, 3, nullptr, 0, 0},
            // No trailer: the camera named by the Exif model.
      {"equirect.jpg", [](auto& o) { o.kind = korv::FileKind::kEquirectPhoto; }, 3, zetrender::kCameraModelKestra,
       0, 0},
      {"stereo.mp4", [](auto& o) { o.kind = korv::FileKind::kEquirectVideo; o.stereo = 1; }, 4, nullptr, 0, 0},
      {"notrailer.mp4", [](auto& o) { o.damage = korv::Damage::kNoTrailer; }, 3, nullptr, 0, 0},
      {"photo.korp", [](auto& o) { o.kind = korv::FileKind::kPhoto; }, 1, zetrender::kCameraModelKestra, 0, 0},
      {"rec_00_1.korv", [](auto& o) { o.lens_files = true; }, 1, zetrender::kCameraModelKestra, 128, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Options are built afresh for each row, so a camera model or meta value set by one row does
    // not leak into the next.
    korv::GeneratorOptions o = SmallVideo(c.name);
    c.set(o);
    const auto meta = Make(o);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->capture_kind_, c.kind);
    EXPECT_EQ(meta->camera_model_, c.model);
    const auto truth = Truth(o.out);
    EXPECT_EQ(meta->GetResolution()->width, c.width ? c.width : truth["width"].get<int>());
    EXPECT_EQ(meta->GetResolution()->height, c.height ? c.height : truth["height"].get<int>());
    // The Kelo keeps its file offset as the reset offset too, for both status modes. For the
    // Kestra video in the test above, the reset offset is empty.
    if (c.model == zetrender::kCameraModelKelo) {
      EXPECT_EQ(meta->reset_offset_, meta->GetOffset());
    }
  }
}

// Camera raw photos with the camera's trailer behind the DNG: the lens 0
// above lens 1 picture (h x 2h) is taken landscape, the offsets go to the
// raw layout, a Kelo 180-degree raw offset is a Kelo 180 capture, and a
// Kestra7 DNG offers stabilization only beside its companion photo.
TEST(KorvaMetadataTest, CameraDngsByTheirTrailer) {
  // Calls the generator itself rather than Make, because the caller needs the generated offset
  // from the result. No truth file is written, as that result takes its place.
  auto dng = [](const std::string& name, const std::string& model, korv::GenerateResult* result) {
    korv::GeneratorOptions o = SmallPhoto(name, korv::FileKind::kRawDng);
    o.camera_model = model;
    o.truth = false;
    o.dng_trailer = true;
    EXPECT_TRUE(korv::Generate(o, result)) << result->error;
    return MetadataCache::CreateMetadata(o.out);
  };
  korv::GenerateResult kestra_result;
  const auto kestra = dng("IMG_kestra.dng", "Korvani KESTRA", &kestra_result);
  ASSERT_TRUE(kestra);
  EXPECT_TRUE(kestra->IsDng());
  EXPECT_EQ(kestra->camera_model_, zetrender::kCameraModelKestra);
  EXPECT_EQ(kestra->GetOffset(), kestra_result.offset);
  EXPECT_EQ(kestra->capture_kind_, 1);
  EXPECT_EQ(kestra->GetResolution()->width, 128);  // the file is 64 x 128
  EXPECT_EQ(kestra->GetResolution()->height, 64);
  EXPECT_TRUE(kestra->view_param_);  // every DNG has view parameters

  // Export offsets are the developed side-by-side picture's. An offset of
  // the stacked raw lenses (taller than wide) is turned side by side (code 3
  // for the Kestra); one already side by side, as this DNG's trailer holds,
  // is kept: turned again, its lens circles would miss the lenses.
  auto convert = [](const std::string& offset, uint32_t code) {
    // The conversion writes to a separate string and leaves the input offset as it was. In this
    // test code 2 stacks the lenses and code 3 puts them side by side.
    std::string out;
    kor::convertOffsetByType(offset, out, code);
    return out;
  };
  auto size_of = [](const std::string& offset) {
    kor::OffsetParams params;
    params.setOffset(offset);
    // Width and height come back as one pair, so a whole layout can be compared in a single
    // expectation.
    int width = 0, height = 0;
    params.getImageSize(width, height, 0);
    return std::pair{width, height};
  };
  const auto own_size = size_of(kestra->GetOffset());
  // Confirms the premise of the next check: the trailer's offset is already wider than tall, so
  // export has nothing to turn.
  ASSERT_GT(own_size.first, own_size.second);
  EXPECT_EQ(kestra->GetOffsetForExport(0), kestra->GetOffset());
  korv::GenerateResult other;
  korv::GeneratorOptions moved = SmallPhoto("moved.korp");
  // Another seed gives lens values that differ from the DNG's. The ASSERT_NE below makes sure of
  // it, as otherwise a result taken from the file's own offset could pass for the project's.
  moved.seed = 9;
  ASSERT_TRUE(korv::Generate(moved, &other)) << other.error;
  ASSERT_NE(other.offset, kestra->GetOffset());
  const std::string stacked = convert(other.offset, 2);
  // Confirms that code 2 really gave a layout taller than wide, the condition under which export
  // turns it.
  ASSERT_LT(size_of(stacked).first, size_of(stacked).second);
  // A non-empty project offset is used for export before the file's own, so this assignment
  // changes what GetOffsetForExport starts from.
  kestra->project_offset_ = stacked;
  const std::string from_stacked = kestra->GetOffsetForExport(0);
  EXPECT_EQ(size_of(from_stacked), size_of(other.offset));
  // Comparing the whole text shows that the turn is the code 3 conversion and nothing else; the
  // size alone would not show changed lens values.
  EXPECT_EQ(from_stacked, convert(stacked, 3));
  kestra->project_offset_ = other.offset;
  EXPECT_EQ(kestra->GetOffsetForExport(0), other.offset) << "the project's offset before the file's";
  // The waterproof case on top of the layout: lens type 17 of the picture's offset.
  kestra->project_offset_ = stacked;
  EXPECT_EQ(LensTypeOf(kestra->GetOffsetForExport(1)), 17);
  // Adding the case must not undo the turn, so both the lens type and the side-by-side size are
  // checked for accessory 1.
  EXPECT_EQ(size_of(kestra->GetOffsetForExport(1)), size_of(other.offset));
  kestra->project_offset_.clear();

  korv::GenerateResult kelo_result;
  const auto kelo = dng("IMG_kelo.dng", "Korvani KELO", &kelo_result);
  ASSERT_TRUE(kelo);
  EXPECT_EQ(kelo->capture_kind_, 0);  // lens 32, offset version 11

  korv::GenerateResult k7_result;
  std::filesystem::remove(TempPath("IMG_k7_00_001.korp"));  // from an earlier run
  const auto lone = dng("IMG_k7_00_001.dng", "Korvani Kestra7", &k7_result);
  ASSERT_TRUE(lone);
  // Checked while the companion does not exist. A .korp file left on disk under this name would
  // turn the answer to true.
  EXPECT_FALSE(lone->SupportsStabilization());
  // The companion has the same stem as the DNG and the .korp extension; that pairing is what the
  // next check depends on.
  korv::GeneratorOptions companion = SmallPhoto("IMG_k7_00_001.korp");
  companion.camera_model = "Korvani Kestra7";
  ASSERT_TRUE(korv::Generate(companion, &k7_result)) << k7_result.error;
  // The same metadata object now answers differently, so the companion is looked for at call time
  // and not remembered from creation. The line after it rules out that both sides are false.
  EXPECT_EQ(lone->SupportsStabilization(), lone->HasStabilizer());
  EXPECT_TRUE(lone->HasStabilizer());
}

TEST(KorvaMetadataTest, PostureTurnsThePicture) {
  // The turn is (360 - 90 * posture) % 360: posture 1 gives 270 and 3 gives 90. Naming std::pair
  // in the first entry fixes the element type for the braced entries after it.
  for (const auto& [posture, degrees] : {std::pair{0, 0}, {1, 270}, {2, 180}, {3, 90}}) {
    korv::GeneratorOptions o = SmallVideo("posture.korv");
    o.meta["cam_posture"] = posture;
    EXPECT_EQ(Make(o)->GetRotationDegrees(), degrees) << posture;
  }
}

TEST(KorvaMetadataTest, TypedTrailerValues) {
  // A selfie turns the other way.
  korv::GeneratorOptions o = SmallVideo("selfie.korv");
  o.meta["cam_posture"] = 1;
  o.meta_values["is_selfie"] = "1";
  // Posture 1 gives 270 degrees in an ordinary video; with is_selfie set it becomes 360 - 270 =
  // 90.
  EXPECT_EQ(Make(o)->GetRotationDegrees(), 90);

  // The sweep time decides the denoise level of the other cameras.
  for (const auto& [sweep, level] : {std::pair{"20", 6.0}, {"19.9", 3.0}, {"20.7", 6.0}}) {
    // Starting again from SmallVideo drops the selfie flag and posture set above. The level steps
    // up at 20 itself: 19.9 gives 3, while 20 and 20.7 give 6.
    o = SmallVideo("sweep.korv");
    o.meta_values["sweep_time"] = sweep;
    EXPECT_DOUBLE_EQ(Make(o)->GetDenoiseLevel(), level) << sweep;
  }

  // A wide-lens recording takes the trailer's resolution, turned by the
  // posture; the next unturned file of that size is not turned.
  o = SmallVideo("wide_size.korv");
  o.camera_model = "Korvani KestraV";
  o.lens_type = 35;
  // The text holds width, then height. Posture 1 is a quarter turn, so 2720 x 1530 is reported as
  // 1530 x 2720.
  o.meta_values["resolution_size"] = "2720,1530";
  o.meta["cam_posture"] = 1;
  auto meta = Make(o);
  EXPECT_EQ(meta->GetResolution()->width, 1530);
  EXPECT_EQ(meta->GetResolution()->height, 2720);
  // Only the posture is taken out; the file is written again under the same name with the
  // resolution text still in place.
  o.meta.erase("cam_posture");
  meta = Make(o);
  EXPECT_EQ(meta->GetResolution()->width, 2720);
  EXPECT_EQ(meta->GetResolution()->height, 1530);
  // The factory makes a dewarp type for this wide-lens file. An ordinary Kestra video and null
  // metadata both give null, so callers have to check the result.
  EXPECT_TRUE(std::dynamic_pointer_cast<NewDewarpType>(DewarpTypeFactory::Instance()->Create(meta)));
  EXPECT_EQ(DewarpTypeFactory::Instance()->Create(Make(SmallVideo("plain.korv"))), nullptr);
  EXPECT_EQ(DewarpTypeFactory::Instance()->Create(nullptr), nullptr);
}

TEST(KorvaMetadataTest, WideLensOfKestraV) {
  korv::GeneratorOptions o = SmallVideo("wide.korv");
  o.camera_model = "Korvani KestraV";
  // Lens type 34 alters several answers for the KestraV: kind 2 instead of 1, view parameters
  // although the file is no DNG, and no screen capture or camera accessory.
  o.lens_type = 34;
  const auto video = Make(o);
  EXPECT_EQ(video->capture_kind_, 2);
  EXPECT_TRUE(video->IsLensType34());
  EXPECT_TRUE(video->view_param_);
  EXPECT_FALSE(video->SupportsScreenCapture());
  EXPECT_FALSE(video->SupportsCameraAccessory());
  ASSERT_EQ(video->GetAccessoryOptions().size(), 2u);
  EXPECT_EQ(video->GetAccessoryOptions()[1]->label(), "Lens Guards");
  // Wide-angle defaults need a dewarp type; without one the spherical ones.
  ViewChoices choices;
  EXPECT_DOUBLE_EQ(video->GetViewDefaults(&choices).fov, 1.3089969389957472);
  // Type 0 is a choice of its own and not the same as unset: with the default ViewChoices the
  // check above still got the spherical field of view.
  choices.dewarp_type = 0;
  const ViewDefaults wide = video->GetViewDefaults(&choices);
  EXPECT_NE(wide.fov, 1.3089969389957472);
  // GetMaxFov is in degrees and the factor is pi / 180, so a value of 180 would become about
  // 3.1416.
  EXPECT_DOUBLE_EQ(wide.max_fov, video->view_param_->GetMaxFov() * 0.017453292519943295);

  // The same through the file's group: its stitching preferences' choice.
  EXPECT_DOUBLE_EQ(video->GetViewDefaults().fov, 1.3089969389957472);  // no group
  auto group = std::make_shared<SourceGroup>();
  auto settings = std::make_shared<ProjectSettings>();
  // The preferences now hold a dewarp type made for this video. Its type is set to 0 to match the
  // explicit choices above, so both routes must end in the same field of view.
  settings->getStitchingPrefs()->dewarp = DewarpTypeFactory::Instance()->Create(video);
  settings->getStitchingPrefs()->dewarp->SetType(0);
  group->SetProjectSettings(settings);
  video->SetSourceGroup(group);
  EXPECT_DOUBLE_EQ(video->GetViewDefaults().fov, wide.fov);
  // Detaches the video from the group again before the photo part begins.
  video->SetSourceGroup(nullptr);

  o = SmallPhoto("wide.korp");
  o.camera_model = "Korvani KestraV";
  o.lens_type = 35;
  const auto photo = Make(o);
  // A KestraV photo with lens type 35 is kind 4, while the video with lens type 34 above is kind
  // 2. It has neither view parameters nor stabilization.
  EXPECT_EQ(photo->capture_kind_, 4);
  EXPECT_FALSE(photo->view_param_);  // not a DNG
  EXPECT_FALSE(photo->SupportsStabilization());
}

TEST(KorvaMetadataTest, OffsetForExportPerAccessory) {
  struct Case {
    const char* camera;
    int lens_type;  // -1: the camera's own
    int accessory;
    int want_lens_type;  // -1: unchanged
  };
  // The lens type written for an accessory depends on the camera: accessory 1 gives 17 on the
  // Kestra, 27 on the Kestra7 and 39 on the KestraV. An offset that already has the wanted type is
  // left alone, as is one whose camera has no type for that accessory, such as the Kestra with
  // accessory 2.
  const Case cases[] = {
      {"Korvani KESTRA", -1, 0, -1},  {"Korvani KESTRA", -1, 1, 17},  {"Korvani KESTRA", 17, 1, -1},
      {"Korvani KESTRA", -1, 2, -1},  {"Korvani Kestra7", -1, 1, 27}, {"Korvani Kestra7", 27, 1, -1},
      {"Korvani Kestra7", -1, 2, 29}, {"Korvani Kestra7", 29, 2, -1}, {"Korvani Kestra7", -1, 3, 24},
      {"Korvani Kestra7", 24, 3, -1}, {"Korvani KestraV", -1, 1, 39}, {"Korvani KestraV", 34, 1, -1},
      {"Korvani KestraV", -1, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + " lens " + std::to_string(c.lens_type) + " accessory " +
                 std::to_string(c.accessory));
    korv::GeneratorOptions o = SmallVideo("accessory.korv");
    o.camera_model = c.camera;
    o.lens_type = c.lens_type;
    const auto meta = Make(o);
    const std::string out = meta->GetOffsetForExport(c.accessory);
    if (c.want_lens_type < 0) {
      // Unchanged means the whole text, so even a rewrite with equal values but another format
      // would fail here.
      EXPECT_EQ(out, meta->GetOffset());
    } else {
      EXPECT_NE(out, meta->GetOffset());
      EXPECT_EQ(LensTypeOf(out), c.want_lens_type);
    }
  }
}

TEST(KorvaMetadataTest, ProtectionKindOfTheOffset) {
  // These kinds are numbered apart from the accessories passed to GetOffsetForExport: there
  // accessory 1 gives a Kestra7 lens type 27, which reads back here as kind 2. A lens type outside
  // the protected ones, such as 19, gives 0.
  for (const auto& [lens, kind] : {std::pair{27, 2}, {24, 3}, {29, 4}, {19, 0}}) {
    korv::GeneratorOptions o = SmallVideo("protect.korv");
    o.camera_model = "Korvani Kestra7";
    o.lens_type = lens;
    const auto meta = Make(o);
    EXPECT_EQ(meta->GetAccessoryKind(), kind) << lens;
    // The waterproof flag goes with kind 2 alone; the other protections, 3 and 4, must leave it
    // false.
    EXPECT_EQ(meta->HasWaterproofCaseOffset(), kind == 2);
  }
}

TEST(KorvaMetadataTest, MeanThreeAGainAndDenoiseLevel) {
  struct Case {
    int samples, gain_bits;
    int32_t want;
    double denoise;  // Kestra V
  };
  // Gain figure = bits * 100 / 64: 512 -> 800, 513 -> 801.
  const Case cases[] = {{0, 513, 0, 3.0}, {40, 513, 801, 5.0}, {41, 512, 800, 3.0}, {45, 513, 801, 5.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    korv::GeneratorOptions o = SmallVideo("threea.korv");
    o.camera_model = "Korvani KestraV";
    o.three_a = true;
    o.three_a_samples = c.samples;
    o.three_a_gain = c.gain_bits;
    const auto meta = Make(o);
    EXPECT_EQ(meta->GetMeanThreeAGain(), c.want);
    EXPECT_DOUBLE_EQ(meta->GetDenoiseLevel(), c.denoise);
  }
}

TEST(KorvaMetadataTest, FrameRatesAndPlayRates) {
  struct Case {
    int fps;
    bool tempoflux;
    double play_rate, playback_fps;
  };
  // For normal videos the preview rate is 1 / scale: 200 fps has scale 8, so 0.125, and plays at
  // 200 / 8 = 25. Tempoflux videos preview at 1 and have their scale in the playback rate: 120 /
  // 0.5 = 240.
  const Case cases[] = {{200, false, 0.125, 25.0}, {100, false, 0.25, 25.0}, {90, false, 1.0, 90.0},
                        {30, true, 1.0, 120.0},    {120, true, 1.0, 240.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    korv::GeneratorOptions o = SmallVideo("rate.korv");
    o.fps_num = c.fps;
    // A sub_media_type of 9 makes the video tempoflux, which selects the other scale table for the
    // same fps.
    if (c.tempoflux) o.meta["sub_media_type"] = 9;
    const auto video = Make(o)->AsVideoMetaData();
    EXPECT_EQ(video->IsTempofluxVideo(), c.tempoflux);
    EXPECT_DOUBLE_EQ(video->GetPreviewPlayRate(), c.play_rate);
    EXPECT_DOUBLE_EQ(video->GetPlaybackFrameRate(), c.playback_fps);
  }
}

TEST(KorvaMetadataTest, TimeShiftSectionsFromTheAnchorMarks) {
  korv::GeneratorOptions o = SmallVideo("timeshift.korv");
  o.meta["sub_media_type"] = 9;
  // The first frame is at 1000 on the trailer's clock.
  o.anchors = {{6000, 8000}, {9000, 9500}};
  const auto video = Make(o)->AsVideoMetaData();
  // The expected times below are trailer times minus this value, so the test stops here if it is
  // not 1000.
  ASSERT_DOUBLE_EQ(video->GetFirstFrameTimestamp(), 1000.0);
  using Want = std::vector<std::tuple<double, double, double>>;
  const auto sections = [&](uint64_t a, uint64_t b) {
    Want out;
    // Sections are flattened to tuples because vectors of tuples compare whole, which checks
    // count, order and values at once.
    for (const auto& s : video->BuildPreviewTimeScales(a, b)) out.emplace_back(s.start, s.end, s.scale);
    return out;
  };
  // The mark 6000 to 8000 becomes 5000 to 7000 on the clip's clock and plays at scale 1; the gaps
  // take the 0.25 of a 30 fps tempoflux video. The result fills the requested range, even though
  // the file has three frames.
  EXPECT_EQ(sections(0, 10000),
            (Want{{0, 5000, 0.25}, {5000, 7000, 1.0}, {7000, 8000, 0.25}, {8000, 8500, 1.0}, {8500, 10000, 0.25}}));
  // The marked section would run to 7000 and is cut at the requested end.
  EXPECT_EQ(sections(0, 6000), (Want{{0, 5000, 0.25}, {5000, 6000, 1.0}}));
  EXPECT_EQ(sections(0, 4000), (Want{{0, 4000, 0.25}}));
  // The start is not cut: the section containing 6000 is returned from its own start at 5000. The
  // end still is, at 7500.
  EXPECT_EQ(sections(6000, 7500), (Want{{5000, 7000, 1.0}, {7000, 7500, 0.25}}));

  // Export uses the same split as the preview for this range: 0 to 5000, then the marked part up
  // to the requested 6000.
  const auto ranges = video->BuildExportSpeedRanges(0, 6000);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1].start, 5000);
  EXPECT_EQ(ranges[1].end, 6000);
  EXPECT_DOUBLE_EQ(ranges[1].scale, 1.0);

  // Without marks: the whole clip at the playback scale.
  o.anchors.clear();
  // The file is generated again without anchors, still tempoflux, so a single section at the
  // playback scale of 30 fps remains.
  const auto plain = Make(o)->AsVideoMetaData();
  const auto one = plain->BuildPreviewTimeScales(0, 4000);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_DOUBLE_EQ(one[0].scale, 0.25);
}

TEST(KorvaMetadataTest, PhotoCameraFromTheExifModel) {
  struct Case {
    const char* exif;
    zetrender::CameraModel want;
  };
  // The case of the letters does not matter, as KESTRAV still finds the KestraV. The longer names
  // also begin like the plain Kestra and must not be taken for it. An unknown name gives no camera
  // model.
  const Case cases[] = {{"Korvani KESTRAV", zetrender::kCameraModelKestraV},
                        {"Korvani Kestra Q", zetrender::kCameraModelKestra7},
                        {"Korvani Kestra", zetrender::kCameraModelKestra},
                        {"Other Cam", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exif);
    korv::GeneratorOptions o = SmallPhoto("exif.jpg", korv::FileKind::kEquirectPhoto);
    o.exif_model = c.exif;
    const auto meta = Make(o);
    EXPECT_EQ(meta->camera_model_, c.want);
    // The Exif model names the camera but does not change the capture kind: the picture stays a
    // plain panorama.
    EXPECT_EQ(meta->capture_kind_, 3);
  }
}

TEST(KorvaMetadataTest, StabilizerKindByFile) {
  const auto video = Make(SmallVideo("stab.korv"));
  EXPECT_TRUE(video->SupportsStabilization());
  // Videos have a stabilizer for a sequence of frames. A camera photo has a stabilizer too, yet
  // must answer false to this question.
  EXPECT_TRUE(video->HasSequenceStabilizer());
  const auto photo = Make(SmallPhoto("stab.korp"));
  EXPECT_TRUE(photo->SupportsStabilization());
  EXPECT_TRUE(photo->HasStabilizer());
  EXPECT_FALSE(photo->HasSequenceStabilizer());
  EXPECT_TRUE(photo->IsSupportedFootage());
  EXPECT_FALSE(photo->SupportsScreenCapture());
  // A plain panorama photo is no camera file.
  const auto plain = Make(SmallPhoto("stab.jpg", korv::FileKind::kEquirectPhoto));
  EXPECT_FALSE(plain->IsSupportedFootage());
  EXPECT_FALSE(plain->HasStabilizer());
}

TEST(KorvaMetadataTest, LongVideoFeatureAfterTenSeconds) {
  // At 30 fps, 300 frames are exactly 10000 ms, which is not enough; 301 frames are 10033 ms and
  // are. The limit itself is excluded.
  for (const auto& [frames, want] : {std::pair{300, false}, {301, true}}) {
    korv::GeneratorOptions o = SmallVideo("long.korv");
    o.camera_model = "Korvani KestraV";
    o.frames = frames;
    const auto video = Make(o)->AsVideoMetaData();
    EXPECT_EQ(video->GetDurationMs(), FfprobeDurationMs(o.out)) << frames;
    EXPECT_EQ(video->SupportsLongVideoFeature(), want) << frames << " frames, " << video->GetDurationMs() << " ms";
  }
}

TEST(KorvaMetadataTest, ListenersByToken) {
  korv::GeneratorOptions o = SmallVideo("listen.korv");
  const auto meta = Make(o);
  std::string calls;
  const int a = meta->AddListener([&](int code) { calls += "a" + std::to_string(code); });
  // The token is dropped here, so this listener can be taken off only by ClearListeners.
  meta->AddListener([&](int code) { calls += "b" + std::to_string(code); });
  meta->SetOffset("x");
  // SetOffset reports code 0, and listeners are called in the order they were added.
  EXPECT_EQ(calls, "a0b0");
  meta->RemoveListener(a);
  meta->SetOffset("y");
  EXPECT_EQ(calls, "a0b0b0");
  EXPECT_EQ(meta->GetOffset(), "y");
  meta->ClearListeners();
  // The offset may still be set with no listeners left; the recorded text has to stay as it was.
  meta->SetOffset("z");
  EXPECT_EQ(calls, "a0b0b0");
}

}  // namespace
}  // namespace atelier
