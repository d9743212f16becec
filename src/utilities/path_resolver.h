#pragma once

// Where the application keeps its files and how it names what it writes.
// Static rules without state (but for one group-number counter); an empty
// path gives an empty result. Folders:
//   A  the application data folder (log, crashes, previewer cache)
//   C  the settings folder (startup.ini, "app")
//   J  the project folder, Documents + "/Korvani/Atelier/Project"
//   P  the program's folder (resources/, data/, translations/)
//
//   const QString project = PathResolver::GetProjectFilePath(footage);
//   if (PathResolver::IsVideoFile(path)) files = PathResolver::GetVideoSourceFiles(path);

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfoList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>

namespace atelier {
namespace util {

class PathResolver {
  Q_DECLARE_TR_FUNCTIONS(atelier::util::PathResolver)

 public:
  // Media type codes of a path, by its extension alone.
  enum MediaType { kImage = 0, kVideo = 1, kProject = 2, kOther = 3 };

  // --- Folders and fixed files ---
  static QString GetAppDataFolder();
  // C: the folder of the settings file.
  static QString GetSettingsFolder();
  // C + "/" + folder + "/" + file (P + "/data" when the platform has no
  // settings location).
  static QString GetAppDataFile(const QString& folder, const QString& file);
  // J, created with its parents when missing (logged).
  static QString getProjectFolder();
  // J + "/" + the footage's file name + ".korprj".
  static QString GetProjectFilePath(const QString& footage);
  static QString GetTempProjectFilePath(const QString& project_file);
  // The temporary project file of the application's source group holding
  // `footage` (a member file or a group name); empty without such a group.
  static QString GetPreviewingProjectFile(const QString& footage);
  // A + "/log/yyyy_MM_dd.log" (the log folder made when missing).
  static QString GetLogFilePath();
  static QString GetCrashFolder();
  // GetCrashFolder() + "/yyyy-MM-dd_HH-mm-ss.crash".
  static QString GetCrashFilePath();
  static QByteArray GetPreviewerCacheFolder();
  // The built-in logo: "zh" (exactly) the Chinese one, any other the English.
  static QString GetDefaultLogoPath(const QString& language);
  static QString GetDetectorModelFile();
  static QString GetDetectorNamesFile();
  static QString GetSaliencyModelFile();

  // --- Names of files the application writes ---
  // base + "_yyyyMMddHHmmss" (one stamp) + "_clip" + i, i = 1..count.
  static QStringList GetClipExportNames(const QString& base, int count);
  static QString GetScreenshotPath(const QString& path, const QString& extension);
  // A file name (not a path) not yet taken in `folder`: name, else
  // "base(n).suffix" for the first free n.
  static QString GetUniqueFileName(const QString& folder, const QString& name);
  // folder + "/" + base + "(1)" [+ "." + suffix]; no existence check.
  static QString GetNonConflictingPath(const QString& path, bool keep_suffix);
  // `name` ending in `suffix` (given without its dot).
  static QString EnsureSuffix(const QString& name, const QString& suffix);
  static QString RemoveSuffix(const QString& path);
  static QString GetMergedOutputName(const QString& path, const QString& suffix);
  // Why no new file can be written in `folder`, the system's reason first
  // ("Permission denied: cannot write in /x"); empty when one can. A
  // folder that does not exist yet is judged by its nearest existing
  // parent, where it would be made. Tried by writing, so it holds for
  // root and for read-only mounts alike; nothing is left behind.
  static QString FolderWriteProblem(const QString& folder);
  // J + "/" + footage file name + ".multi.json", ".hero.json", ".lead.json",
  // ".saliency.json".
  static QStringList GetTrackSidecarFiles(const QString& footage);
  static bool HasTrackSidecarFile(const QString& footage);

  // --- Group names ---
  // Interval and burst series: folder of the key path + "/" + identity's
  // name up to its first dot + "_" + type; without both, "IMG_GROUP_<n>"
  // from a process-wide counter.
  static QString GetSequenceGroupName(const QString& key_path, const QString& identity, const QString& type);
  // HDR and night-shot brackets.
  static QString GetBracketGroupName(const QString& key_path, const QString& identity, const QString& type);

  // --- Media types and camera files ---
  static int getFileMediaTypeWithRegex(const std::string& path);
  static int GetFileMediaType(const QString& path);
  static bool IsVideoFile(const QString& path);
  static bool IsImageFile(const QString& path);
  static bool IsNotJpeg(const QString& path);
  // The files of one video, the one carrying the camera metadata first: a
  // lens file without an offset of its own brings its partner.
  static QStringList GetVideoSourceFiles(const QString& path);
  static QStringList GetVideoSourceFiles(const QUrl& url);
  static bool IsMultiFileVideo(const QString& path);
  static bool AllFilesExist(const QStringList& paths);
  static QStringList ListMatchingFileNames(const QString& folder, const QStringList& patterns);
  static QFileInfoList ListImageFiles(const QString& folder);
  static bool IsSecondaryLrvFile(const QString& path);
  static QString GetDngCompanionPhoto(const QString& dng_path);

 private:
  static QString ApplicationFolder();
};

}  // namespace util
}  // namespace atelier
