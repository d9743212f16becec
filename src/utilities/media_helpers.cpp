// The small media helpers of atelier::util::Helpers.
#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QUrl>

#include "Source/Asset.h"
#include "Source/ExtraInfoAsset.h"
#include "Source/ImageAsset.h"
#include "Source/VideoAsset.h"
#include "av_toolbox/media_asset.h"
#include "extra_info/io_tool.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "utilities/helpers.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"

namespace atelier {
namespace util {
namespace {

// Returned for a null asset, an empty path, and a photo whose trailer gives no type. Videos
// without a type get 0 instead, so callers can tell the two cases apart.
constexpr int kNotClassified = 1001;

// Up to the first 4 bytes of "sub_media_type", little-endian.
bool SubMediaTypeOf(zetrender::Asset& asset, int* out) {
  // A file without the key (a plain MP4) is simply not classified by it.
  if (!asset.HasMetadata("sub_media_type", zetrender::kAssetTrailer | zetrender::kAssetMedia)) return false;
  const extra_info::MetadataValue& value = asset.GetExtraMetadata("sub_media_type");
  if (value.empty()) return false;
  *out = value.As<int32_t>();
  return true;
}

// Seconds of one video file, or 0: the cached metadata's video asset when
// there is one, else the file's streams.
double DurationOf(const QString& path) {
  // The cache spares a second parse of the file. Cached metadata whose asset is no video makes the
  // cast null, and the file is then parsed directly.
  if (const auto metadata = MetadataCache::Instance().TryGet(path, true)) {
    if (const auto video = std::dynamic_pointer_cast<zetrender::VideoAsset>(metadata->GetAsset())) {
      return video->GetDuration();
    }
  }
  zetrender::VideoAsset asset(path.toStdString());
  if (!asset.Parse(zetrender::kAssetMedia)) return 0;
  return asset.GetDuration();
}

}  // namespace

// The length of a two-file video is that of its shorter file, so both lenses have pictures up to
// the end. Files of 10.5 s and 10.25 s give min(10500, 10250) = 10250. A second file that can't be
// parsed counts as 0 and makes the result 0.
int64_t Helpers::GetVideoDurationMs(const QString& path) {
  if (path.isEmpty() || !PathResolver::IsVideoFile(path)) return 0;
  const QStringList files = PathResolver::GetVideoSourceFiles(path);
  if (files.isEmpty()) return 0;
  int64_t ms = static_cast<int64_t>(DurationOf(files[0]) * 1000);
  if (files.size() > 1) ms = std::min(ms, static_cast<int64_t>(DurationOf(files[1]) * 1000));
  return ms;
}

// A non-zero result of Load() means failure. For a multi-file video the rate of the one file
// loaded is doubled, which takes the other file to have the same rate: 60 Mbit/s in one gives 120
// Mbit/s in total.
int64_t Helpers::GetVideoBitrate(const QString& path) {
  if (path.isEmpty()) return 0;
  kor::MediaAsset media(path.toStdString());
  if (media.Load()) return 0;
  const int64_t rate = media.GetBitRate();
  return PathResolver::IsMultiFileVideo(path) ? rate * 2 : rate;
}

float Helpers::GetFileSizeMB(const QString& path) {
  if (path.isEmpty()) return 0;
  const QFileInfo info(path);
  // Folders must be handled before the size is read: their size is the sum of the images directly
  // listed for them, not the size of the directory entry.
  if (info.isDir()) return GetFolderImagesSizeMB(path);
  if (!info.exists()) return 0;
  return static_cast<float>(info.size()) / 1024 / 1024;
}

float Helpers::GetFolderImagesSizeMB(const QString& folder) {
  if (folder.isEmpty()) return 0;
  float bytes = 0;
  for (const QFileInfo& file : PathResolver::ListImageFiles(folder)) bytes += static_cast<float>(file.size());
  return bytes / 1024 / 1024;
}

// Scales a base rate by pixels per second and rounds up to whole Mbit/s. 1920x1080 at 30 fps makes
// the first quotient exactly 1, so H.265 gets 25 and H.264 37.5, rounded up to 38. 3840x1920 at 30
// fps makes the last quotient 1, giving 60 or 90. With high_bitrate that same frame gives 3.56 *
// 50, so 178 for H.265.
int Helpers::EstimateBitrate(int width, int height, float frame_rate, bool h265, bool high_bitrate) {
  const float pixels = static_cast<float>(width * height);
  float mbps;
  if (high_bitrate) {
    mbps = pixels * frame_rate / 62208000.0f * (h265 ? 50.0f : 75.0f);
  } else if (width < 3840 || height < 1920) {
    mbps = pixels * frame_rate / 62208000.0f * (h265 ? 25.0f : 37.5f);
  } else {
    mbps = pixels * frame_rate / 221184000.0f * (h265 ? 60.0f : 90.0f);
  }
  return static_cast<int>(std::ceil(mbps));
}

float Helpers::HorizontalToVerticalFov(float fov, int width, int height) {
  return static_cast<float>(2 * std::atan(std::tan(fov / 2.0) * height / width));
}

// The inverse of HorizontalToVerticalFov() for the same width and height.
float Helpers::VerticalToHorizontalFov(float fov, int width, int height) {
  return static_cast<float>(2 * std::atan(std::tan(fov / 2.0) * width / height));
}

// Each key is a separate bit, and the map keeps the names in ascending key order.
std::map<unsigned, QString> Helpers::GetStereoModeNames(bool allow_all) {
  std::map<unsigned, QString> names = {
      {1u, QCoreApplication::translate("general", "Horizontal VR180 3D(LR)")},
      {2u, QCoreApplication::translate("general", "Horizontal VR180 3D(RL)")}};
  if (allow_all) {
    names[4u] = QCoreApplication::translate("general", "Vertical VR180 3D(LR)");
    names[8u] = QCoreApplication::translate("general", "Vertical VR180 3D(RL)");
    names[16u] = QCoreApplication::translate("general", "VR360 3D(LR)");
    names[32u] = QCoreApplication::translate("general", "VR360 3D(RL)");
  }
  return names;
}

// The codec number is stored as item data, so callers can read it without relying on the
// translated label. Clearing first keeps a repeated call from adding the items twice.
void Helpers::FillCodecComboBox(QComboBox* box) {
  if (!box) return;
  box->clear();
  box->addItem(QIcon(), QCoreApplication::translate("general", "H.264"), 0);
  box->addItem(QIcon(), QCoreApplication::translate("general", "H.265"), 1);
  box->addItem(QIcon(), QCoreApplication::translate("general", "ProRes 422"), 2);
}

std::pair<float, float> Helpers::GetAudioDenoiseParams(int type) {
  if (type == 1) return {0.9f, 2.0f};
  if (type == 2) return {0.1f, 5.0f};
  return {0.0f, 0.0f};
}

// Packs the first three parts into one comparable number: "3.4.0" gives 3 << 24 | 4 << 16 | 0 =
// 0x03040000. The order holds while the second part stays below 256 and the third below 65536.
// Further parts are ignored, and a part that is no number counts as 0.
int Helpers::ParseVersion(const QString& version) {
  const QStringList parts = version.split('.');
  if (version.isEmpty() || parts.size() < 3) return 0;
  return parts[0].toInt() << 24 | parts[1].toInt() << 16 | parts[2].toInt();
}

// A stored version that is empty or has fewer than three parts parses as 0 and so counts as older.
bool Helpers::IsOlderThanVersion() {
  return ParseVersion(atelier::WorkspaceSettings::Instance().GetVersion()) < ParseVersion("3.4.0");
}

int Helpers::GetFileSubMediaType(const QString& path) {
  if (path.isEmpty()) return kNotClassified;
  const bool video = PathResolver::IsVideoFile(path);
  std::unique_ptr<zetrender::Asset> asset;
  if (video) {
    asset = std::make_unique<zetrender::VideoAsset>(path.toStdString());
  } else {
    asset = std::make_unique<zetrender::ImageAsset>(path.toStdString());
  }
  int type = 0;
  // Parsing the trailer comes first, since the key is looked up in what was parsed. A failed parse
  // ends in the same default as a missing key.
  if (asset->Parse(zetrender::kAssetTrailer) && SubMediaTypeOf(*asset, &type)) return type;
  return video ? 0 : kNotClassified;
}

// Works on an asset the caller has already parsed, as nothing is parsed here. Photos give 3
// whatever their metadata says.
int Helpers::GetAssetSubMediaType(const std::shared_ptr<zetrender::Asset>& asset) {
  if (!asset) return kNotClassified;
  if (!asset->IsVideo()) return 3;
  int type = 0;
  return SubMediaTypeOf(*asset, &type) ? type : 0;
}

std::shared_ptr<const extra_info::IOTool> Helpers::GetTrailerByteSource(
    const std::shared_ptr<zetrender::Asset>& asset) {
  if (!asset) return nullptr;
  zetrender::ExtraInfoAsset* trailer = asset->GetExtraInfoAsset();
  const extra_info::IOTool* tool = trailer ? trailer->GetIOTool() : nullptr;
  // A reader without trailer information or with no data end is treated as no trailer, so callers
  // can use a non-null result without further checks.
  if (!tool || !tool->trailer_info() || tool->GetDataEnd() <= 0) return nullptr;
  // Shares the asset's ownership: the reader lives as long as its asset.
  return std::shared_ptr<const extra_info::IOTool>(asset, tool);
}

std::shared_ptr<const extra_info::IOTool> Helpers::GetTrailerByteSource(
    const std::shared_ptr<KorvaMetadata>& metadata) {
  return metadata ? GetTrailerByteSource(metadata->GetAsset()) : nullptr;
}

// 0 can only mean "no trailer", because GetTrailerByteSource() accepts positive ends alone.
int64_t Helpers::GetMetadataTrailerOffset(const std::shared_ptr<zetrender::Asset>& asset) {
  const auto trailer = GetTrailerByteSource(asset);
  return trailer ? trailer->GetDataEnd() : 0;
}

int64_t Helpers::GetMetadataTrailerOffset(const std::shared_ptr<KorvaMetadata>& metadata) {
  return metadata ? GetMetadataTrailerOffset(metadata->GetAsset()) : 0;
}

void Helpers::RevealInExplorer(const QString& path, QWidget*) {
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  // A file opens its containing folder. A path that doesn't exist is no directory either, so its
  // parent is opened.
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  // The desktop's file browser, through its handler of local folders.
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void Helpers::LoadStyleSheet(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  // The cast is null in a program without widgets, which has no style sheet to set. A file that
  // can't be opened leaves the current style as it is.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    app->setStyleSheet(QString::fromUtf8(file.readAll()));
  }
}

QString Helpers::ElideText(const QString& text, const QFont& font, int max_width) {
  if (text.isEmpty()) return text;
  const QFontMetrics metrics(font);
  if (metrics.horizontalAdvance(text) < max_width) return text;
  // Cutting in the middle keeps both the start of a name and its extension readable.
  return metrics.elidedText(text, Qt::ElideMiddle, max_width);
}

}  // namespace util
}  // namespace atelier
