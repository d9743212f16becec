#pragma once

// The program's preference store: one per-user INI file, "startup.ini",
// behind one typed getter and setter per key. Safe to use from any thread
// (import workers and pool threads read it too).
//
//   auto& settings = atelier::WorkspaceSettings::Instance();
//   if (settings.GetCudaAccel()) ...;
//   settings.SetLastVisitDir(folder);

#include <memory>
#include <mutex>

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace atelier {

class WorkspaceSettings : public QObject {
  Q_OBJECT

 public:
  // The process-wide store, made on first use: on the settings folder's
  // startup.ini, or on "<app>/startup.ini" when the key "app" of that file
  // names a folder holding one.
  static WorkspaceSettings& Instance();
  // A store on `folder`, redirected as Instance does.
  static std::unique_ptr<WorkspaceSettings> Open(const QString& folder);

  // A store on "<folder>/startup.ini".
  explicit WorkspaceSettings(const QString& folder);
  ~WorkspaceSettings() override;

  // The value of "app" (empty when unset).
  QString GetWorkspaceLocationKey() const;
  // The workspace location: stored under "app" (takes effect at the next
  // start) and kept as this store's folder.
  void SetWorkspaceFolder(const QString& path);
  // The folder given at construction or by SetWorkspaceFolder; the writable
  // application data folder when empty.
  QString GetWorkspaceFolder() const;
  // The file this store reads and writes.
  QString FileName() const;
  // Writes pending values to disk.
  void Sync();

  // The last visited folder; the desktop when it no longer exists (the key
  // keeps its value).
  QString GetLastVisitDir() const;
  void SetLastVisitDir(const QString& value);
  QString GetLanguage() const;
  void SetLanguage(const QString& value);
  // The host name of the maker's website and tutorial pages (empty: none).
  QString GetWebsiteHost() const;
  void SetWebsiteHost(const QString& value);
  bool GetNoUpgrade() const;
  void SetNoUpgrade(bool value);
  bool GetLoopPlayback() const;
  void SetLoopPlayback(bool value);
  bool GetIntroduceVortra() const;
  void SetIntroduceVortra(bool value);
  int GetLastPreviewPanoMode() const;
  void SetLastPreviewPanoMode(int value);
  bool GetHardwareDecodingPreview() const;
  void SetHardwareDecodingPreview(bool value);
  bool GetHardwareDecodingExport() const;
  void SetHardwareDecodingExport(bool value);
  bool GetHardwareEncodingExport() const;
  void SetHardwareEncodingExport(bool value);
  bool GetOpticalFlowEnabled() const;
  void SetOpticalFlowEnabled(bool value);
  int GetFootageViewMode() const;
  void SetFootageViewMode(int value);

  // Logo paths: when no file exists at the stored path, the built-in logo
  // of the current language, which is then stored under the key.
  QString GetDefaultLogoPath();
  void SetDefaultLogoPath(const QString& value);
  QString GetBatchVideoLogoPath();
  void SetBatchVideoLogoPath(const QString& value);
  QString GetBatchImageLogoPath();
  void SetBatchImageLogoPath(const QString& value);
  bool GetDefaultLogoEnabled() const;
  void SetDefaultLogoEnabled(bool value);
  float GetDefaultLogoSize() const;
  void SetDefaultLogoSize(float value);
  float GetBatchVideoLogoSize() const;
  void SetBatchVideoLogoSize(float value);
  float GetBatchImageLogoSize() const;
  void SetBatchImageLogoSize(float value);
  bool GetBatchVideoLogoEnabled() const;
  void SetBatchVideoLogoEnabled(bool value);
  bool GetBatchImageLogoEnabled() const;
  void SetBatchImageLogoEnabled(bool value);

  // Export tasks run at once; never below 1.
  int GetMaxExporterThread() const;
  void SetMaxExporterThread(int value);
  int GetOpenGL() const;
  void SetOpenGL(int value);
  bool GetBatchVideoStabEnabled() const;
  void SetBatchVideoStabEnabled(bool value);
  bool GetBatchVideoOpticalFlowEnabled() const;
  void SetBatchVideoOpticalFlowEnabled(bool value);
  bool GetBatchImageStabEnabled() const;
  void SetBatchImageStabEnabled(bool value);
  bool GetBatchVideoLockDirectionEnabled() const;
  void SetBatchVideoLockDirectionEnabled(bool value);
  bool GetBatchImageLockDirectionEnabled() const;
  void SetBatchImageLockDirectionEnabled(bool value);
  bool GetBatchImageOpticalFlowEnabled() const;
  void SetBatchImageOpticalFlowEnabled(bool value);
  bool GetCheckUpdatesOnStartup() const;
  void SetCheckUpdatesOnStartup(bool value);
  // The update service, "https://host[:port]" (empty: none).
  QString GetUpdateServer() const;
  void SetUpdateServer(const QString& value);
  bool GetCudaAccel() const;
  void SetCudaAccel(bool value);
  QString GetVersion() const;
  void SetVersion(const QString& value);
  int GetAspectRatioMode() const;
  void SetAspectRatioMode(int value);
  int GetAspectRatioType() const;
  void SetAspectRatioType(int value);
  QByteArray GetGeometry() const;
  void SetGeometry(const QByteArray& value);
  QByteArray GetDefaultGeometry() const;
  void SetDefaultGeometry(const QByteArray& value);
  QByteArray GetWindowState() const;
  void SetWindowState(const QByteArray& value);
  QByteArray GetDefaultWindowState() const;
  void SetDefaultWindowState(const QByteArray& value);
  QStringList GetRecentFiles() const;
  void SetRecentFiles(const QStringList& files);
  // The folders videos were last exported into, the latest first (at most
  // kMaxExportFolders), so that a later start can clear what an export
  // killed midway left there.
  static constexpr int kMaxExportFolders = 20;
  QStringList GetExportFolders() const;
  void AddExportFolder(const QString& folder);

  // Crash reports: the HTTPS collection endpoint and its access token (none
  // by default: reports stay on disk), and an extra certificate authority
  // file to trust for it (empty: the system's).
  QString GetCrashEndpoint() const;
  void SetCrashEndpoint(const QString& value);
  QString GetCrashToken() const;
  void SetCrashToken(const QString& value);
  QString GetCrashCaFile() const;
  void SetCrashCaFile(const QString& value);

 private:
  QVariant Read(const char* key, const QVariant& fallback) const;
  void Write(const char* key, const QVariant& value);
  QString LogoPath(const char* key);

  mutable std::recursive_mutex mutex_;
  mutable QSettings settings_;  // reading an array moves its group
  QString workspace_folder_;
};

}  // namespace atelier
