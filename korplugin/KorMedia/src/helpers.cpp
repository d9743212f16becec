/*
 * Holds the rules that turn file names, folder names, lens offsets and audio tracks into decisions
 * for the rest of the plug-in. The name rules decide how a path is opened and which second file
 * belongs to it; the aspect code read from the folder then selects output size and view values.
 * Nothing is kept between calls except compiled patterns and constant tables. Input that fits no
 * rule gets a neutral answer such as an empty string, 0 or -1.
 */
#include "helpers.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <fstream>
#include <regex>

#include "Source/ExtraInfoAsset.h"
#include "Source/VideoAsset.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "av_toolbox/media_asset.h"
#include "extra_info/io_tool.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace kormedia {
namespace Helper {

namespace {

// Lens type of lens 0 of an offset text; 0 when it names no lens.
int LensTypeOf(const std::string& offset) {
  kor::OffsetParams params;
  params.setOffset(offset);
  std::vector<int> types;
  params.getLensTypes(types);
  return types.empty() ? 0 : types[0];
}

}  // namespace

// The application data location is only tested for existence; the log itself goes under the home
// folder, as in /home/user/korvani/korplugin.log. An empty result means there is no place for it.
std::string getLogFilePath() {
  if (QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).isEmpty()) return "";
  const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
  if (homes.isEmpty()) return "";
  const QString folder = homes.first() + QDir::separator() + "korvani";
  QDir().mkpath(folder);
  return QDir::toNativeSeparators(folder + QDir::separator() + "korplugin.log").toStdString();
}

// The match is case-sensitive and covers the whole path, so "a.KORV" and "a.korv.bak" are both
// refused and FileObject tries them as photos.
bool isKorvFile(const std::string& path) {
  if (path.empty()) return false;
  try {
    static const std::regex korv(".*\\.korv$");
    return std::regex_match(path, korv);
  } catch (const std::regex_error&) {
    return false;
  }
}

// Returns one path, or two with lens "00" first whichever was given. For "/d/VID_a_b_10_001.korv"
// the parts are VID, a, b, 10 and 001.korv, so the twin is "/d/VID_a_b_00_001.korv" and goes in
// front. A path without a folder separator is returned alone.
std::vector<std::string> getPairedFiles(const std::string& path) {
  if (path.empty()) return {};
  std::smatch match;
  try {
    static const std::regex last_name("[\\\\/]+([^\\\\/]+)$");
    if (!std::regex_search(path, match, last_name)) return {path};
  } catch (const std::regex_error&) {
    return {path};
  }
  const std::string name = match[1].str();
  const std::string folder = path.substr(0, path.size() - name.size());
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t at = name.find('_', from);
    parts.push_back(name.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  std::vector<std::string> paths = {path};
  // The lens number is the second part from the end, and it is trusted as such only in names of at
  // least five parts.
  if (parts.size() < 5) return paths;
  std::string& lens = parts[parts.size() - 2];
  const bool first = lens == "00";
  if (!first && lens != "10") return paths;
  lens = first ? "10" : "00";
  std::string twin = folder;
  for (size_t i = 0; i < parts.size(); ++i) twin += (i ? "_" : "") + parts[i];
  // A twin that cannot be opened is left out, so the recording is treated as a single file.
  if (!std::ifstream(twin).good()) return paths;
  if (first) paths.push_back(twin);
  else paths.insert(paths.begin(), twin);
  return paths;
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  if (separator.empty()) {
    if (!text.empty()) parts.push_back(text);
    return parts;
  }
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size()) {
    parts.push_back(text.substr(from, at - from));
  }
  // An empty piece at the end is dropped while those at the start or in the middle stay: "a,,b,"
  // split at commas gives "a", "" and "b".
  if (from < text.size()) parts.push_back(text.substr(from));
  return parts;
}

// Reads the digits after the last underscore of the parent folder: "x_916/clip.korv" gives 1 and
// "x_11/clip.korv" gives 2. Other numbers, unnumbered folders and bare file names give 0.
int32_t getZippaAspectRatio(const std::string& path) {
  if (path.empty()) return 0;
  // Folders are separated by "/" here as well as by "\\".
  std::string folders = path;
  std::replace(folders.begin(), folders.end(), '/', '\\');
  const std::vector<std::string> parts = split(folders, "\\");
  if (parts.size() < 2) return 0;
  const std::string& folder = parts[parts.size() - 2];
  try {
    static const std::regex numbered(".*_+[0-9]+$");
    if (!std::regex_match(folder, numbered)) return 0;
  } catch (const std::regex_error&) {
    LOG(WARNING) << "Failed to find aspect ratio in folder name: " << folder;
    return 0;
  }
  const std::string last = folder.substr(folder.find_last_of('_') + 1);
  if (last == "916") return 1;
  if (last == "11") return 2;
  return 0;
}

void getOutputSize(int32_t aspectRatio, bool video, int32_t* width, int32_t* height) {
  struct Size {
    int32_t w, h;
  };
  static const Size kVideo[] = {{1920, 1080}, {1080, 1920}, {1080, 1080}};
  static const Size kPhoto[] = {{2560, 1440}, {1440, 2560}, {2560, 2560}};
  // Stays in force for a code outside 0 to 2, for photos as well, although a photo with code 0 is
  // 2560 x 1440.
  Size size = {1920, 1080};
  if (aspectRatio >= 0 && aspectRatio <= 2) size = video ? kVideo[aspectRatio] : kPhoto[aspectRatio];
  *width = size.w;
  *height = size.h;
}

void getAspectRatio(int32_t aspectRatio, int32_t* widthShare, int32_t* heightShare) {
  *widthShare = aspectRatio == 0 ? 16 : aspectRatio == 1 ? 9 : 1;
  *heightShare = aspectRatio == 0 ? 9 : aspectRatio == 1 ? 16 : 1;
}

std::array<float, 6> getViewParameters(int32_t aspectRatio) {
  // Only this first value depends on the aspect code; unknown codes share the one for 0.
  const float fov = aspectRatio == 1 ? 0.7417649f : aspectRatio == 2 ? 0.9861110f : 1.2217305f;
  return {fov, 2.1118484f, 0.6562437f, 0.9875f, 0.9875f, 0.25f};
}

uint64_t getMediaPartSize(const std::shared_ptr<zetrender::VideoAsset>& asset) {
  if (!asset) return 0;
  zetrender::ExtraInfoAsset* trailer = asset->GetExtraInfoAsset();
  if (!trailer || !trailer->GetIOTool()) return 0;
  const int64_t end = trailer->GetDataEnd();
  // The sign is tested before the cast, because a negative end would turn into a huge unsigned
  // size. 0 stands for an unknown size.
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

std::string convertAccessoryOffset(const std::string& offset, int32_t accessoryMode, int32_t cameraType) {
  if (offset.empty()) return "";
  const int lensType = LensTypeOf(offset);
  std::string result = offset;
  // The result starts as a copy of the offset, so a camera and mode without a rule return it
  // unchanged. So does an offset whose lens type already fits: camera type 5 in mode 1 converts
  // from other types, but not from 27.
  auto convert = [&](uint32_t code) { kor::convertOffsetByType(offset, result, code); };
  switch (accessoryMode) {
    case 1:
      if (cameraType == 3 && lensType != 17) convert(4);
      else if (cameraType == 5 && lensType != 27) convert(5);
      LOG(INFO) << "use waterproof offset: " << result;
      break;
    case 3:
      if (cameraType == 5 && lensType != 24) convert(6);
      LOG(INFO) << "use diving water offset: " << result;
      break;
    case 2:
      if (cameraType == 5 && lensType != 29) convert(7);
      LOG(INFO) << "use diving air offset: " << result;
      break;
    default:
      break;
  }
  return result;
}

// Rescales the track's duration from its time base to samples: 5000 units of 1/1000 s at 48000 Hz
// give 240000. -1 tells the caller to count coded frames instead.
int64_t playableAudioSamples(const kor::MediaAssetTrack& track) {
  if (track.GetDuration() <= 0 || track.GetSampleRate() <= 0) return -1;
  return av_rescale_q(track.GetDuration(), track.GetTimeBase(), AVRational{1, track.GetSampleRate()});
}

}  // namespace Helper
}  // namespace kormedia
