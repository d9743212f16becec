#pragma once

// Shared helpers of the application: the start-up services (system block,
// crash reporter), snapshots of footage files and the dynamic-stitching
// set-up, and the small media helpers of the dialogs, exporter and model.
//
//   LogFileSink::Get().Open(PathResolver::GetLogFilePath().toLocal8Bit().toStdString());
//   atelier::util::Helpers::logSystemInfo();
//   atelier::util::Helpers::installCrashHandler();
//
//   cv::Mat picture;                                   // BGR; a two-file video gives h x 2h
//   atelier::util::Helpers::getSnapshot(path, picture, 1500);

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QString>

class QComboBox;
class QFont;
class QWidget;

namespace cv {
class Mat;
}
namespace extra_info {
class IOTool;
}  // namespace extra_info
namespace zetrender {
class Asset;
class RenderModelType;
}  // namespace zetrender

namespace atelier {
class KorvaMetadata;
namespace util {

class Helpers {
 public:
  // Program, Qt, build and installation lines, then the machine survey.
  static void logSystemInfo();
  // Writes a report into the crash folder when the process crashes (then
  // lets it die by the same signal), and sends the reports of earlier runs
  // on a thread of their own when the settings name an endpoint and a token.
  // Logs "Wait for crash handler start: 1", or a verbose line when the
  // crash folder is unusable (no handler then).
  static void installCrashHandler();
  // Waits for the upload started by installCrashHandler, if any.
  static void waitForCrashUploads();

  // --- snapshots (BGR pictures; failures are verbose lines, `image` unchanged)

  // A photo (stacked lenses, height = 2 x width, put side by side), or the
  // key frame at or before `ms` of a video (two files: h x 2h, the first
  // file's frame on the left).
  static void getSnapshot(const QString& path, cv::Mat& image, int64_t ms);
  // One picture per time, in order. A frame the first file cannot give ends
  // the list there; one the second file cannot give empties it.
  static std::vector<cv::Mat> getSnapshotsForVideo(const QString& path, std::vector<int64_t> times);
  // Whether the footage stitches better with the protection-case offset
  // than with its own; false without an offset or without sample pictures.
  static bool DetectProtectionCase(const QString& path);
  // Dynamic stitching on a stitching render model type (others untouched).
  static void setupDynamicStitching(zetrender::RenderModelType& type, int shell_type, bool drone_suite,
                                    bool image_fusion, bool is_video, bool is_export);

  // --- small helpers

  // Milliseconds of a video (the shorter of a two-file video's); 0 for
  // empty paths, non-videos and files that cannot be read.
  static int64_t GetVideoDurationMs(const QString& path);
  // Bits per second of the file (doubled for two-file videos); 0 when it
  // cannot be opened.
  static int64_t GetVideoBitrate(const QString& path);
  // MiB of a file, or of a folder's .jpg and .dng files; 0 when missing.
  static float GetFileSizeMB(const QString& path);
  static float GetFolderImagesSizeMB(const QString& folder);
  // Suggested export bitrate in Mbit/s, rounded up.
  static int EstimateBitrate(int width, int height, float frame_rate, bool h265, bool high_bitrate);
  // Field-of-view conversions (radians) for a picture of width x height.
  static float HorizontalToVerticalFov(float fov, int width, int height);
  static float VerticalToHorizontalFov(float fov, int width, int height);
  // 3D layout codes and names: 1, 2 always; 4, 8, 16, 32 with `allow_all`.
  static std::map<unsigned, QString> GetStereoModeNames(bool allow_all);
  // "H.264", "H.265", "ProRes 422" with their codes as item data.
  static void FillCodecComboBox(QComboBox* box);
  // The audio-denoise pair of a denoise type: 1 (0.9, 2), 2 (0.1, 5), else 0.
  static std::pair<float, float> GetAudioDenoiseParams(int type);
  // "a.b.c" as a << 24 | b << 16 | c; 0 with fewer than three parts.
  static int ParseVersion(const QString& version);
  // Whether the version the settings last stored is older than 3.4.0.
  static bool IsOlderThanVersion();
  // The capture sub-type: the trailer's "sub_media_type", else 0 for a
  // video and 1001 for a photo (or an empty path).
  static int GetFileSubMediaType(const QString& path);
  static int GetAssetSubMediaType(const std::shared_ptr<zetrender::Asset>& asset);
  // The metadata trailer of the file's asset as its byte source: the asset's
  // trailer reader, whose trailer runs from GetDataEnd() (the number of media
  // bytes in front of it) to the end of the file. Null without an asset or a
  // parsed trailer. The pointer keeps the asset alive.
  static std::shared_ptr<const extra_info::IOTool> GetTrailerByteSource(
      const std::shared_ptr<zetrender::Asset>& asset);
  static std::shared_ptr<const extra_info::IOTool> GetTrailerByteSource(
      const std::shared_ptr<KorvaMetadata>& metadata);
  // The byte offset at which the file's metadata trailer begins; 0 without
  // an asset, a trailer or its reader.
  static int64_t GetMetadataTrailerOffset(const std::shared_ptr<zetrender::Asset>& asset);
  static int64_t GetMetadataTrailerOffset(const std::shared_ptr<KorvaMetadata>& metadata);
  // Opens the folder of a file (or the folder itself) in the desktop's file browser.
  static void RevealInExplorer(const QString& path, QWidget* parent = nullptr);
  // The whole file as the application's style sheet; nothing when unreadable.
  static void LoadStyleSheet(const QString& path);
  // The text elided in the middle when it is not narrower than `max_width`.
  static QString ElideText(const QString& text, const QFont& font, int max_width);
};

}  // namespace util
}  // namespace atelier
