#include "utilities/workspace_settings.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "utilities/path_resolver.h"

namespace atelier {
namespace {

const char kSettingsFile[] = "/startup.ini";
const char kRecentFiles[] = "preference/recent_files";

QString Desktop() {
  const QStringList list = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
  return list.isEmpty() ? QString() : list.first();
}

// Typed reads: a stored value that does not read as the key's type (a cut
// line, "abc" for a number) gives the key's default.
int AsInt(const QVariant& value, int fallback) {
  bool ok = false;
  const int result = value.toInt(&ok);
  return ok ? result : fallback;
}

float AsFloat(const QVariant& value, float fallback) {
  bool ok = false;
  const float result = value.toFloat(&ok);
  return ok ? result : fallback;
}

bool AsBool(const QVariant& value, bool fallback) {
  if (value.type() == QVariant::Bool) return value.toBool();
  const QString text = value.toString().trimmed().toLower();
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return fallback;
}

QString AsString(const QVariant& value, const QString&) { return value.toString(); }
QByteArray AsByteArray(const QVariant& value, const QByteArray&) { return value.toByteArray(); }

}  // namespace

std::unique_ptr<WorkspaceSettings> WorkspaceSettings::Open(const QString& folder) {
  auto store = std::make_unique<WorkspaceSettings>(folder);
  const QString app = store->GetWorkspaceLocationKey();
  if (!app.isEmpty() && QFileInfo(app + kSettingsFile).isFile()) return std::make_unique<WorkspaceSettings>(app);
  return store;
}

WorkspaceSettings& WorkspaceSettings::Instance() {
  // Made once, whatever thread asks first; deleted by static destruction,
  // which saves pending values.
  static const std::unique_ptr<WorkspaceSettings> instance = Open(util::PathResolver::GetSettingsFolder());
  return *instance;
}

WorkspaceSettings::WorkspaceSettings(const QString& folder)
    : settings_(folder + kSettingsFile, QSettings::IniFormat), workspace_folder_(folder) {}

WorkspaceSettings::~WorkspaceSettings() = default;

QVariant WorkspaceSettings::Read(const char* key, const QVariant& fallback) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const QString name = QLatin1String(key);
  // Qt stores the group "general" as the section [%General], which a new
  // QSettings reads back as the group "General".
  if (name.startsWith(QLatin1String("general/")) && !settings_.contains(name)) {
    return settings_.value("General" + name.mid(7), fallback);
  }
  return settings_.value(name, fallback);
}

void WorkspaceSettings::Write(const char* key, const QVariant& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  settings_.setValue(QLatin1String(key), value);
}

QString WorkspaceSettings::GetWorkspaceLocationKey() const { return Read("app", QVariant()).toString(); }

void WorkspaceSettings::SetWorkspaceFolder(const QString& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  workspace_folder_ = path;
  settings_.setValue(QStringLiteral("app"), path);
}

QString WorkspaceSettings::GetWorkspaceFolder() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!workspace_folder_.isEmpty()) return workspace_folder_;
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString WorkspaceSettings::FileName() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return settings_.fileName();
}

void WorkspaceSettings::Sync() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  settings_.sync();
}

QString WorkspaceSettings::LogoPath(const char* key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const QString path = Read(key, QString()).toString();
  if (QFileInfo::exists(path)) return path;
  const QString logo = util::PathResolver::GetDefaultLogoPath(GetLanguage());
  Write(key, logo);
  return logo;
}

QString WorkspaceSettings::GetLastVisitDir() const {
  const QString desktop = Desktop();
  const QString folder = Read("preference/last_visit_dir", desktop).toString();
  return QDir(folder).exists() ? folder : desktop;
}
void WorkspaceSettings::SetLastVisitDir(const QString& value) { Write("preference/last_visit_dir", value); }

int WorkspaceSettings::GetMaxExporterThread() const {
  // Below 1 no export would ever start.
  return std::max(1, AsInt(Read("preference/max_exporter_thread", 1), 1));
}
void WorkspaceSettings::SetMaxExporterThread(int value) { Write("preference/max_exporter_thread", value); }

QStringList WorkspaceSettings::GetRecentFiles() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The stored size is not trusted: read no further than the entries held.
  QSettings& settings = settings_;
  settings.beginGroup(kRecentFiles);
  int held = 0;
  for (const QString& group : settings.childGroups()) {
    bool number = false;
    const int index = group.toInt(&number);
    if (number && index > held) held = index;
  }
  settings.endGroup();
  QStringList files;
  const int size = std::min(settings.beginReadArray(kRecentFiles), held);
  for (int i = 0; i < size; ++i) {
    settings.setArrayIndex(i);
    files << settings.value(QStringLiteral("filepath"), QString()).toString();
  }
  settings.endArray();
  return files;
}

void WorkspaceSettings::SetRecentFiles(const QStringList& files) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  settings_.beginWriteArray(kRecentFiles);
  for (int i = 0; i < files.size(); ++i) {
    settings_.setArrayIndex(i);
    settings_.setValue(QStringLiteral("filepath"), files[i]);
  }
  settings_.endArray();
}

QStringList WorkspaceSettings::GetExportFolders() const {
  return Read("export/destination_folders", QStringList()).toStringList();
}

void WorkspaceSettings::AddExportFolder(const QString& folder) {
  if (folder.isEmpty()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  QStringList folders = GetExportFolders();
  const QString clean = QDir::cleanPath(folder);
  if (!folders.isEmpty() && folders.first() == clean) return;
  folders.removeAll(clean);
  folders.prepend(clean);
  while (folders.size() > kMaxExportFolders) folders.removeLast();
  Write("export/destination_folders", folders);
  Sync();  // on disk at once: the record matters most after a kill
}

// The plain keys: one getter and one setter each, with the default.
#define ATELIER_SETTING(Name, Type, Convert, key, fallback)                                            \
  Type WorkspaceSettings::Get##Name() const { return Convert(Read(key, QVariant(fallback)), fallback); } \
  void WorkspaceSettings::Set##Name(Type value) { Write(key, QVariant::fromValue(value)); }
#define ATELIER_TEXT_SETTING(Name, Type, Convert, key, fallback)                                       \
  Type WorkspaceSettings::Get##Name() const { return Convert(Read(key, QVariant(fallback)), fallback); } \
  void WorkspaceSettings::Set##Name(const Type& value) { Write(key, QVariant::fromValue(value)); }
#define ATELIER_LOGO_PATH(Name, key)                                    \
  QString WorkspaceSettings::Get##Name() { return LogoPath(key); }     \
  void WorkspaceSettings::Set##Name(const QString& value) { Write(key, value); }

ATELIER_TEXT_SETTING(Language, QString, AsString, "preference/lang", QStringLiteral("en"))
ATELIER_TEXT_SETTING(WebsiteHost, QString, AsString, "help/website_host", QString())
ATELIER_SETTING(NoUpgrade, bool, AsBool, "preference/noupgrade", false)
ATELIER_SETTING(LoopPlayback, bool, AsBool, "menu/loop_playback", true)
ATELIER_SETTING(IntroduceVortra, bool, AsBool, "preference/introduce_vortra", true)
ATELIER_SETTING(LastPreviewPanoMode, int, AsInt, "preference/last_preview_pano_mode", 4)
ATELIER_SETTING(HardwareDecodingPreview, bool, AsBool, "codec/hardware_decoding_preview", true)
ATELIER_SETTING(HardwareDecodingExport, bool, AsBool, "codec/hardware_decoding_export", true)
ATELIER_SETTING(HardwareEncodingExport, bool, AsBool, "codec/hardware_encoding_export", true)
ATELIER_SETTING(OpticalFlowEnabled, bool, AsBool, "stitching/opticalflow_enabled", false)
ATELIER_SETTING(FootageViewMode, int, AsInt, "preference/footage_view_mode", 1)
ATELIER_LOGO_PATH(DefaultLogoPath, "logo/default_logo_path")
ATELIER_LOGO_PATH(BatchVideoLogoPath, "logo/batch_video_logo_path")
ATELIER_LOGO_PATH(BatchImageLogoPath, "logo/batch_image_logo_path")
ATELIER_SETTING(DefaultLogoEnabled, bool, AsBool, "logo/default_logo_enabled", false)
ATELIER_SETTING(DefaultLogoSize, float, AsFloat, "logo/default_logo_size", 0.3f)
ATELIER_SETTING(BatchVideoLogoSize, float, AsFloat, "logo/batch_video_logo_size", 0.3f)
ATELIER_SETTING(BatchImageLogoSize, float, AsFloat, "logo/batch_image_logo_size", 0.3f)
ATELIER_SETTING(BatchVideoLogoEnabled, bool, AsBool, "logo/batch_video_logo_enabled", false)
ATELIER_SETTING(BatchImageLogoEnabled, bool, AsBool, "logo/batch_image_logo_enabled", false)
ATELIER_SETTING(OpenGL, int, AsInt, "preference/opengl", 1)
ATELIER_SETTING(BatchVideoStabEnabled, bool, AsBool, "stitching/batch_video_stab_enabled", true)
ATELIER_SETTING(BatchVideoOpticalFlowEnabled, bool, AsBool, "stitching/batch_video_opticalflow_enabled", false)
ATELIER_SETTING(BatchImageStabEnabled, bool, AsBool, "stitching/batch_image_stab_enabled", true)
ATELIER_SETTING(BatchVideoLockDirectionEnabled, bool, AsBool, "stitching/batch_video_lock_direction_enabled", false)
ATELIER_SETTING(BatchImageLockDirectionEnabled, bool, AsBool, "stitching/batch_image_lock_direction_enabled", false)
ATELIER_SETTING(BatchImageOpticalFlowEnabled, bool, AsBool, "stitching/batch_image_opticalflow_enabled", false)
ATELIER_SETTING(CheckUpdatesOnStartup, bool, AsBool, "preference/check_updates_on_startup", true)
ATELIER_TEXT_SETTING(UpdateServer, QString, AsString, "update/server", QString())
ATELIER_SETTING(CudaAccel, bool, AsBool, "codec/cuda_accel", true)
ATELIER_TEXT_SETTING(Version, QString, AsString, "general/version", QStringLiteral("3.0.0"))
ATELIER_SETTING(AspectRatioMode, int, AsInt, "preference/aspect_ratio_mode", 1)
ATELIER_SETTING(AspectRatioType, int, AsInt, "preference/aspect_ratio_type", 6)
ATELIER_TEXT_SETTING(Geometry, QByteArray, AsByteArray, "ui/geometry", QByteArray())
ATELIER_TEXT_SETTING(DefaultGeometry, QByteArray, AsByteArray, "ui/default_geometry", QByteArray())
ATELIER_TEXT_SETTING(WindowState, QByteArray, AsByteArray, "ui/window_state", QByteArray())
ATELIER_TEXT_SETTING(DefaultWindowState, QByteArray, AsByteArray, "ui/default_window_state", QByteArray())
ATELIER_TEXT_SETTING(CrashEndpoint, QString, AsString, "crash/endpoint", QString())
ATELIER_TEXT_SETTING(CrashToken, QString, AsString, "crash/token", QString())
ATELIER_TEXT_SETTING(CrashCaFile, QString, AsString, "crash/ca_file", QString())

#undef ATELIER_SETTING
#undef ATELIER_TEXT_SETTING
#undef ATELIER_LOGO_PATH

}  // namespace atelier
