/*
 * Turns footage paths, group identities and platform locations into the folders, file names and
 * media types the application works with. Folder getters start from a standard location or the
 * program's folder; the project, log, crash and cache ones also create the folder. Most naming
 * methods only rework text, while GetUniqueFileName and FolderWriteProblem ask the file system.
 * Type tests share one pattern table, and GetVideoSourceFiles combines it with the lens token of
 * the name and the parsed asset to pair lens files.
 */
#include "utilities/path_resolver.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <regex>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Source/Asset.h"
#include "Source/VideoAsset.h"
#include "llog/llog.h"
#include "models/source_group.h"

namespace atelier {
namespace util {
namespace {

// Atomic, so concurrent callers of GetSequenceGroupName draw different numbers, starting with
// IMG_GROUP_1.
std::atomic<unsigned> g_group_number{1};

QString Now(const char* pattern) { return QDateTime::currentDateTime().toString(QString::fromLatin1(pattern)); }

QString FirstLocation(QStandardPaths::StandardLocation location) {
  // Qt lists the writable location first. Empty means that the platform has none, which
  // GetAppDataFile uses to fall back to the program's folder.
  const QStringList list = QStandardPaths::standardLocations(location);
  return list.isEmpty() ? QString() : list.first();
}

// The path, after making its folder (and parents) when missing.
QString WithFolder(const QString& folder, const QString& path) {
  // mkpath also succeeds for an existing folder, so the getters can run it on each call. The path
  // comes back whatever its result.
  QDir().mkpath(folder);
  return path;
}

// The folder of a path: everything before its last "/" (empty when none).
QString FolderOf(const QString& path) {
  // Both "x.jpg" and "/x.jpg" give an empty folder; GetBracketGroupName looks at the path itself
  // to tell them apart.
  const int slash = path.lastIndexOf('/');
  return slash < 0 ? QString() : path.left(slash);
}

QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The path with its lens token (the second-to-last "_" part) replaced.
QString WithLensToken(QStringList parts, const QString& token) {
  // Needs at least two parts, which GetVideoSourceFiles checks before calling. `parts` is a copy,
  // so the caller's list keeps its own token.
  parts[parts.size() - 2] = token;
  return parts.join('_');
}

}  // namespace

QString PathResolver::ApplicationFolder() { return QCoreApplication::applicationDirPath(); }

QString PathResolver::GetAppDataFolder() { return FirstLocation(QStandardPaths::AppLocalDataLocation); }

QString PathResolver::GetSettingsFolder() { return FirstLocation(QStandardPaths::AppConfigLocation); }

QString PathResolver::GetAppDataFile(const QString& folder, const QString& file) {
  QString base = GetSettingsFolder();
  if (base.isEmpty()) base = ApplicationFolder() + "/data";
  return QDir::toNativeSeparators(base + "/" + folder + "/" + file);
}

QString PathResolver::getProjectFolder() {
  const QString folder = FirstLocation(QStandardPaths::DocumentsLocation) + "/Korvani/Atelier/Project";
  if (!QFileInfo::exists(folder)) {
    const bool made = QDir().mkpath(folder);
    LOG(INFO) << "make path: " << folder.toLocal8Bit().constData() << ", result: " << (made ? 1 : 0);
  }
  return folder;
}

QString PathResolver::GetProjectFilePath(const QString& footage) {
  if (footage.isEmpty()) return QString();
  const QStringList parts = QDir::toNativeSeparators(footage).split(QDir::separator());
  // The footage's extension stays: "/a/x.korv" gives "x.korv.korprj", so "x.mp4" and "x.korv" have
  // separate projects.
  return getProjectFolder() + "/" + parts.last() + ".korprj";
}

QString PathResolver::GetTempProjectFilePath(const QString& project_file) {
  if (project_file.isEmpty()) return QString();
  return project_file + ".temp";
}

QString PathResolver::GetPreviewingProjectFile(const QString& footage) {
  const auto groups = SourceGroupManager::ApplicationManager();
  const auto group = groups ? groups->Find(footage) : nullptr;
  if (!group) return QString();
  // Named after the group, not after `footage`, so the members of one group lead to the same
  // temporary project.
  return GetTempProjectFilePath(GetProjectFilePath(group->GetDisplayName()));
}

QString PathResolver::GetLogFilePath() {
  const QString folder = GetAppDataFolder() + "/log";
  return WithFolder(folder, folder + "/" + Now("yyyy_MM_dd") + ".log");
}

QString PathResolver::GetCrashFolder() {
  const QString folder = GetAppDataFolder() + "/crashes";
  return WithFolder(folder, folder);
}

QString PathResolver::GetCrashFilePath() { return GetCrashFolder() + "/" + Now("yyyy-MM-dd_HH-mm-ss") + ".crash"; }

QByteArray PathResolver::GetPreviewerCacheFolder() {
  const QString folder = GetAppDataFolder() + "/previewer_cache";
  return WithFolder(folder, folder).toLocal8Bit();
}

QString PathResolver::GetDefaultLogoPath(const QString& language) {
  const QString name = language == QLatin1String("zh") ? "zh_logo.png" : "en_logo.png";
  return ApplicationFolder() + "/resources/" + name;
}

QString PathResolver::GetDetectorModelFile() {
  return ApplicationFolder() + "/data/vortra_model/yolov3_mnasnet05_pcd_32bit.onnx";
}

QString PathResolver::GetDetectorNamesFile() { return ApplicationFolder() + "/data/vortra_model/vortra.names"; }

QString PathResolver::GetSaliencyModelFile() {
  return ApplicationFolder() + "/data/vortra_model/fcn_mobilenetv2_saliency_32bit.onnx";
}

QStringList PathResolver::GetClipExportNames(const QString& base, int count) {
  QStringList names;
  if (base.isEmpty() || count <= 0) return names;
  // Taken once, before the loop, so that a change of second cannot split the clips of one export
  // over two stamps.
  const QString stamp = Now("_yyyyMMddHHmmss");
  for (int i = 1; i <= count; ++i) names << base + stamp + "_clip" + QString::number(i);
  return names;
}

QString PathResolver::GetScreenshotPath(const QString& path, const QString& extension) {
  if (path.isEmpty()) return QString();
  // The word is translated, so the name depends on the interface language.
  return RemoveSuffix(path) + Now("_yyyy-MM-dd_HH-mm-ss") + tr("_screenshot") + extension;
}

QString PathResolver::FolderWriteProblem(const QString& folder) {
  if (folder.isEmpty()) return tr("No folder given");
  // Made absolute first, so that a relative folder has parents to climb to. With just "/x"
  // existing, "/x/a/b" is judged by "/x". The root is its own path, which ends the climb.
  QString existing = QFileInfo(folder).absoluteFilePath();
  while (!QFileInfo::exists(existing) && QFileInfo(existing).path() != existing) {
    existing = QFileInfo(existing).path();
  }
  const QByteArray local = QFile::encodeName(existing);
  // An unnamed file first (it vanishes with its descriptor); file systems
  // without them get a named one, deleted at once.
  int error = 0;
  int fd = ::open(local.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    // These errors are taken to mean that O_TMPFILE is not supported, not that writing is
    // forbidden. Others, such as EACCES, go straight to the message.
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
      QByteArray probe = local + "/.kor-write-probe-XXXXXX";
      // mkostemp writes the chosen name over the X's, so the buffer must be writable, and unlink
      // below gets the real name.
      fd = ::mkostemp(probe.data(), O_CLOEXEC);
      error = fd < 0 ? errno : 0;
      if (fd >= 0) ::unlink(probe.constData());
    }
  }
  if (fd >= 0) {
    ::close(fd);
    return QString();
  }
  return tr("%1: cannot write in %2").arg(QString::fromLocal8Bit(std::strerror(error)), QDir::toNativeSeparators(folder));
}

QString PathResolver::GetUniqueFileName(const QString& folder, const QString& name) {
  if (folder.isEmpty() || name.isEmpty()) return name;
  const QFileInfo candidate(folder + "/" + name);
  if (!candidate.exists()) return name;
  const QString dir = candidate.absolutePath();
  // With "a.jpg" and "a(1).jpg" taken, the result is "a(2).jpg". Nothing is reserved: the name is
  // free at the moment of the check.
  for (unsigned long long n = 1;; ++n) {
    const QString next = candidate.completeBaseName() + QString("(%1).").arg(n) + candidate.suffix();
    if (!QFileInfo::exists(dir + "/" + next)) return next;
  }
}

QString PathResolver::GetNonConflictingPath(const QString& path, bool keep_suffix) {
  if (path.isEmpty()) return QString();
  // A backslash is an ordinary name character here, kept as it is.
  const QFileInfo info(path);
  // completeBaseName cuts at the last dot: "/v/a.b.mp4" gives "/v/a.b(1).mp4", or "/v/a.b(1)"
  // without keep_suffix.
  QString result = info.absolutePath() + "/" + info.completeBaseName() + "(1)";
  if (keep_suffix && !info.suffix().isEmpty()) result += "." + info.suffix();
  return result;
}

QString PathResolver::EnsureSuffix(const QString& name, const QString& suffix) {
  if (name.isEmpty() || name.endsWith(suffix)) return name;
  // Only a dot of the file name starts a suffix; otherwise one is appended.
  const int dot = name.lastIndexOf('.');
  // In "/my.trip/clip" the last dot lies before the last slash. Cutting there would lose the file
  // name, so "mp4" gives "/my.trip/clip.mp4".
  if (dot < 0 || dot < name.lastIndexOf('/')) return name + "." + suffix;
  return name.left(dot + 1) + suffix;
}

QString PathResolver::RemoveSuffix(const QString& path) {
  const int dot = path.lastIndexOf('.');
  return dot < 0 ? path : path.left(dot);
}

QString PathResolver::GetMergedOutputName(const QString& path, const QString& suffix) {
  if (path.isEmpty()) return QString();
  const QString name = FileNameOf(path);
  QStringList parts = name.split('_');
  // Names of four or more parts lose the last one, extension included: "VID_a_00_001.mp4" with
  // ".mp4" gives "VID_a_00_merged.mp4". Shorter ones are cut at the first dot. `suffix` brings its
  // own dot, unlike in EnsureSuffix.
  if (parts.size() > 3) {
    parts.removeLast();
    return parts.join('_') + "_merged" + suffix;
  }
  return name.section('.', 0, 0) + "_merged" + suffix;
}

QStringList PathResolver::GetTrackSidecarFiles(const QString& footage) {
  if (footage.isEmpty()) return {};
  const QString base = getProjectFolder() + "/" + QFileInfo(footage).fileName();
  return {base + ".multi.json", base + ".hero.json", base + ".lead.json", base + ".saliency.json"};
}

bool PathResolver::HasTrackSidecarFile(const QString& footage) {
  for (const QString& file : GetTrackSidecarFiles(footage)) {
    if (QFileInfo::exists(file)) return true;
  }
  return false;
}

QString PathResolver::GetSequenceGroupName(const QString& key_path, const QString& identity, const QString& type) {
  if (!key_path.isEmpty() && !identity.isEmpty()) {
    // For "/p/a.jpg", "/q/b.c.jpg" and "burst" this gives "/p/b_burst": the folder of one path,
    // the name of the other.
    return FolderOf(key_path) + "/" + FileNameOf(identity).section('.', 0, 0) + "_" + type;
  }
  return QCoreApplication::translate("QObject", "IMG_GROUP_%1").arg(g_group_number.fetch_add(1));
}

QString PathResolver::GetBracketGroupName(const QString& key_path, const QString& identity, const QString& type) {
  if (key_path.isEmpty() || identity.isEmpty()) return QString();
  QStringList parts = FileNameOf(identity).split('_');
  // Five or more parts lose the last one, so shots that differ just there share a group:
  // "IMG_a_b_00_001.jpg" and "_002.jpg" both give "IMG_a_b_00_" + type.
  if (parts.size() > 4) {
    parts.removeLast();
    return FolderOf(key_path) + "/" + parts.join('_') + "_" + type;
  }
  // Cut at the first dot of the file name: a dot in a folder name must not
  // give unrelated brackets one name.
  const QString folder = FolderOf(key_path);
  const QString stem = FileNameOf(key_path).section('.', 0, 0);
  // No underscore is put before `type` here. A bare file name gets no slash, while "/shot.jpg"
  // keeps that of the root.
  return (folder.isEmpty() && !key_path.startsWith('/') ? stem : folder + "/" + stem) + type;
}

int PathResolver::getFileMediaTypeWithRegex(const std::string& path) {
  if (path.empty()) return kOther;
  // A pattern's index is returned as its MediaType value, so the order must follow the enum and
  // the loop bound must match.
  static const char* const kPatterns[] = {R"(.*\.(jpe?g|korp|dng)$)", R"(.*\.(mp4|korv|mov)$)", R"(.*\.korprj$)"};
  try {
    for (int type = 0; type < 3; ++type) {
      // regex_match has to cover the whole path, so an extension counts at its end alone; icase
      // accepts "A.JPG".
      if (std::regex_match(path, std::regex(kPatterns[type], std::regex::ECMAScript | std::regex::icase))) {
        return type;
      }
    }
  } catch (const std::regex_error& error) {
    LOG(ERROR) << error.what() << ", file path: " << path << " was not preceded by a valid regular expression.";
  }
  return kOther;
}

int PathResolver::GetFileMediaType(const QString& path) {
  return getFileMediaTypeWithRegex(path.toLocal8Bit().toStdString());
}

bool PathResolver::IsVideoFile(const QString& path) { return GetFileMediaType(path) == kVideo; }

bool PathResolver::IsImageFile(const QString& path) { return GetFileMediaType(path) == kImage; }

bool PathResolver::IsNotJpeg(const QString& path) {
  // A file that does not exist gives false, so false does not prove that the path names a JPEG.
  return !path.isEmpty() && QFileInfo::exists(path) && !path.toLower().endsWith(".jpg");
}

QStringList PathResolver::GetVideoSourceFiles(const QUrl& url) {
  if (url.isEmpty()) return {};
  return GetVideoSourceFiles(url.toLocalFile());
}

QStringList PathResolver::GetVideoSourceFiles(const QString& path) {
  // Photos and ".mp4" files stand alone and return before an asset is parsed.
  if (GetFileMediaType(path) == kImage || path.endsWith(".mp4")) return {path};
  const QStringList parts = path.split('_');
  if (parts.size() < 5) return {path};

  zetrender::VideoAsset asset(path.toLocal8Bit().toStdString());
  asset.Parse(zetrender::kAssetTrailer);
  bool number = false;
  // Read as hexadecimal, so that the cases below look like the tokens in the names: "10" is 0x10.
  // Text that is no number counts as 00.
  int token = parts[parts.size() - 2].toInt(&number, 16);
  if (!number) token = 0;
  const bool square = asset.GetWidth() == asset.GetHeight();
  const zetrender::CameraModel model = asset.GetCameraModel();
  const bool has_offset = !asset.GetOffset().empty();

  switch (token) {
    case 0x00:
      // For these models a square picture means that a second file holds the other lens:
      // "VID_a_b_00_001.korv" brings "VID_a_b_10_001.korv". Whether the partner exists is not
      // checked here.
      if (square && (model == zetrender::kCameraModelKestra7 || model == zetrender::kCameraModelKelo ||
                     model == zetrender::kCameraModelKestraV)) {
        return {path, WithLensToken(parts, "10")};
      }
      return {path};
    case 0x10:
      // An offset of its own makes the file complete. Without one the 00 partner goes first, the
      // same order as when the 00 file is passed.
      return has_offset ? QStringList{path} : QStringList{WithLensToken(parts, "00"), path};
    case 0x01:
      // 01 and 11 pair like 00 and 10, but from the 01 side for this one model.
      if (square && model == zetrender::kCameraModelKestraV) return {path, WithLensToken(parts, "11")};
      return {path};
    case 0x11:
      return has_offset ? QStringList{path} : QStringList{WithLensToken(parts, "01"), path};
    default:
      return {path};
  }
}

// Runs the full lookup, which may parse the asset. True does not mean that the partner is on disk;
// AllFilesExist tells that.
bool PathResolver::IsMultiFileVideo(const QString& path) { return GetVideoSourceFiles(path).size() > 1; }

bool PathResolver::AllFilesExist(const QStringList& paths) {
  // An empty list must not pass for a complete set.
  if (paths.isEmpty()) return false;
  bool all = true;
  for (const QString& path : paths) all = QFileInfo::exists(path) && all;
  return all;
}

QStringList PathResolver::ListMatchingFileNames(const QString& folder, const QStringList& patterns) {
  // QDir takes an empty folder for the current one and an empty pattern list for no filter, so
  // both are stopped here.
  if (folder.isEmpty() || patterns.isEmpty()) return {};
  return QDir(folder).entryList(patterns, QDir::Files, QDir::Name);
}

QFileInfoList PathResolver::ListImageFiles(const QString& folder) {
  // QDir ignores case in name filters by default, so "A.JPG" is listed too.
  return QDir(folder).entryInfoList({"*.jpg", "*.dng"}, QDir::Files, QDir::Name);
}

bool PathResolver::IsSecondaryLrvFile(const QString& path) {
  if (path.isEmpty()) return false;
  const QString name = QFileInfo(path).fileName();
  if (!name.startsWith("LRV")) return false;
  const QStringList parts = name.split('_');
  // "LRV_a_b_11_001.x" has five parts and passes; with "00" in that place it does not.
  return parts.size() > 4 && (parts[parts.size() - 2] == "11" || parts[parts.size() - 2] == "01");
}

QString PathResolver::GetDngCompanionPhoto(const QString& dng_path) {
  if (dng_path.isEmpty()) return QString();
  const QFileInfo info(dng_path);
  const QString base = info.path() + "/" + info.fileName().section('.', 0, 0);
  // The .korp file wins when both exist. The .jpg name is returned unchecked.
  return QFileInfo::exists(base + ".korp") ? base + ".korp" : base + ".jpg";
}

}  // namespace util
}  // namespace atelier
