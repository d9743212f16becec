#pragma once

// The plug-in's stateless helpers: its log file, camera file names and the
// partner file of a two-file recording, Zippa aspect ratios and their
// output sizes and views, accessory offsets, the media part of a file.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor {
class MediaAssetTrack;
}

namespace zetrender {
class VideoAsset;
}

namespace kormedia {
namespace Helper {

// "<home>/korvani/korplugin.log" (the folder made when missing); empty when
// the system names no place for application data.
std::string getLogFilePath();

// Whether the path ends in ".korv" (lower case).
bool isKorvFile(const std::string& path);

// The path and, when it names one lens file ("…_00_<n>…" or "…_10_<n>…",
// at least five "_" parts) whose twin exists, the twin: lens 00 first.
std::vector<std::string> getPairedFiles(const std::string& path);

// Aspect-ratio code a Zippa file's folder name selects ("/" or "\\"):
// "…_916" 1 (9:16), "…_11" 2 (1:1), anything else 0 (16:9).
int32_t getZippaAspectRatio(const std::string& path);

// The parts between separators; empty inner parts kept, an empty last part
// dropped.
std::vector<std::string> split(const std::string& text, const std::string& separator);

void getOutputSize(int32_t aspectRatio, bool video, int32_t* width, int32_t* height);
void getAspectRatio(int32_t aspectRatio, int32_t* widthShare, int32_t* heightShare);
// Horizontal, largest and smallest field of view (radians), camera
// distance, largest and smallest distance.
std::array<float, 6> getViewParameters(int32_t aspectRatio);

// Bytes of media in front of the asset's metadata trailer; 0 without one.
uint64_t getMediaPartSize(const std::shared_ptr<zetrender::VideoAsset>& asset);

// The lens offset for an accessory mode (1 waterproof, 2 diving above
// water, 3 under water) of a Kestra (3) or Kestra7 (5).
std::string convertAccessoryOffset(const std::string& offset, int32_t accessoryMode, int32_t cameraType);

// The audio samples a host can play: the track's duration (what the edit
// list keeps, the encoder's priming and padding left out) in samples; -1
// when the track gives no duration.
int64_t playableAudioSamples(const kor::MediaAssetTrack& track);

}  // namespace Helper
}  // namespace kormedia
