/*
 * Holds an editing project in memory and moves it to and from an XML document. ProjectSettings
 * owns separate parts for stitching, timeline, vortra clips and source files; each writes its own
 * element under the root and reads it back. Loading checks the bytes, parses them, then hands each
 * child element to the part its tag names. SaveToFile builds the document from the parts and
 * replaces the target only once everything is written. Defaults can also come from the first
 * source file, whose metadata is condensed into FootageFacts and applied to stitching and
 * timeline, so the file group must be filled before InitFromFootage.
 */
#include "models/project_settings.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>

#include "llog/llog.h"
#include "models/capture_options.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "utilities/build_info.h"
#include "utilities/helpers.h"
#include "utilities/workspace_settings.h"

namespace atelier {
namespace {

const char kApplicationName[] = "Korvani Atelier";
const char kDocumentVersion[] = "1.0.1";

// Attribute text as the reader takes it: `fallback` when missing, 0 when it
// does not parse.
qlonglong IntAttr(const QDomElement& e, const char* name, const char* fallback) {
  bool ok = false;
  const qlonglong v = e.attribute(QLatin1String(name), QLatin1String(fallback)).toLongLong(&ok, 10);
  return ok ? v : 0;
}
// A number that does not fit 32 bits also counts as unparsable: "4294967296" gives 0.
uint32_t UIntAttr(const QDomElement& e, const char* name, const char* fallback) {
  bool ok = false;
  const uint v = e.attribute(QLatin1String(name), QLatin1String(fallback)).toUInt(&ok, 10);
  return ok ? v : 0;
}
double DoubleAttr(const QDomElement& e, const char* name, const char* fallback) {
  bool ok = false;
  const double v = e.attribute(QLatin1String(name), QLatin1String(fallback)).toDouble(&ok);
  return ok ? v : 0.0;
}
// Flags are stored as numbers, so any non-zero integer is true, while the word "true" does not
// parse and reads as false.
bool FlagAttr(const QDomElement& e, const char* name, const char* fallback) {
  return IntAttr(e, name, fallback) != 0;
}

// The shortest text that reads back as the same double, in the C form.
QString DecimalText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// Appends before returning, so elements appear in the document in call order. QDomElement is a
// handle to the shared node, so attributes set on the returned copy land in the document.
QDomElement Child(QDomDocument& doc, QDomNode& parent, const char* tag) {
  QDomElement e = doc.createElement(QLatin1String(tag));
  parent.appendChild(e);
  return e;
}

// The ratio pair a project file keeps for an aspect type, and back.
struct Ratio {
  int type, width, height;
};
// Both directions search this one table, so a type survives a save only if its pair is unique
// here. 16:9 is left out on purpose of the lookups: it is what RatioOfType returns for an unlisted
// type, and TypeOfRatio answers 6 for it.
constexpr Ratio kRatios[] = {{0, 1, 1}, {1, 1, 2}, {2, 9, 16}, {3, 2, 1}, {4, 235, 100}, {5, 4, 3}};

std::pair<int, int> RatioOfType(int64_t type) {
  for (const Ratio& r : kRatios) {
    if (r.type == type) return {r.width, r.height};
  }
  return {16, 9};
}
// Compares the numbers as they stand, without reducing them: 235:100 gives 4, but 47:20, the same
// shape, matches no row and gives 6.
int TypeOfRatio(qlonglong width, qlonglong height) {
  for (const Ratio& r : kRatios) {
    if (r.width == width && r.height == height) return r.type;
  }
  return 6;
}
void WriteRatio(QDomElement& e, int64_t type) {
  const auto [w, h] = RatioOfType(type);
  e.setAttribute(QStringLiteral("width"), w);
  e.setAttribute(QStringLiteral("height"), h);
}
// Missing attributes default to 16:9 and so to type 6. An unparsable width becomes 0, which
// matches no row and ends at 6 as well.
int ReadRatio(const QDomElement& e) { return TypeOfRatio(IntAttr(e, "width", "16"), IntAttr(e, "height", "9")); }

struct TypeName {
  int type;
  const char* name;
};
// The names are what project files store, so renaming one makes older files fall back to type 0 in
// TypeFromName. The numbers have gaps, so rows are found by search and not by index.
constexpr TypeName kTypeNames[] = {
    {0, "video_normal"},    {1, "video_bullet_time"},       {2, "video_timelapse"}, {3, "photo_normal"},
    {4, "photo_hdr"},       {5, "photo_interval"},          {6, "video_hdr"},       {7, "photo_burst"},
    {8, "video_static_timelapse"}, {10, "photo_super_night"}, {1000, "photo_raw"},
};

// A name the file group may list: a file directly inside its folder.
bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// Project files never carry a document type; one that does could expand
// entities without bound or name outside files, so it is not read.
bool HasDocumentType(const QByteArray& bytes) {
  QXmlStreamReader reader(bytes);
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        return true;
      case QXmlStreamReader::StartElement:
        return false;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- stitching

StitchingPrefs::StitchingPrefs() : dewarp(std::make_shared<NormalDewarpType>()) {}

StitchingPrefs::StitchingPrefs(std::shared_ptr<DewarpType> dewarp_choice) : dewarp(std::move(dewarp_choice)) {}

// Calls the listeners in order, on the caller's thread, while walking the list itself. A listener
// must therefore not add or remove listeners from inside the call.
void StitchingPrefs::Notify(int change) {
  for (const Listener& listener : listeners) listener(change);
}

// The dewarp is restricted exactly when stabilization is off. It is updated before Notify so that
// a listener asking the dewarp already sees the new state.
void StitchingPrefs::SetStabilizationEnabled(bool enabled) {
  stabilization_enabled = enabled;
  if (!dewarp) return;
  dewarp->SetRestricted(!enabled);
  Notify(kStabilization);
}

void StitchingPrefs::SetDewarpType(int type) {
  if (!dewarp) return;
  dewarp->SetType(type);
  Notify(kDewarpType);
}

void StitchingPrefs::SetPlayRate(double rate) {
  play_rate = rate;
  Notify(kPlayRate);
}

void StitchingPrefs::SetBlendAngle(double angle) {
  blend_angle = angle;
  Notify(kBlendAngle);
}

// std::function objects cannot be compared, so listeners are matched by the type of the callable
// they hold. Every listener of that type goes: two plain functions with the same signature share a
// type and are removed together, while two separate lambda expressions have different types.
void StitchingPrefs::RemoveListener(const Listener& like) {
  const std::type_info& target = like.target_type();
  for (auto it = listeners.begin(); it != listeners.end();) {
    // erase returns the element after the removed one, so the iterator moves on exactly once in
    // either case.
    it = it->target_type() == target ? listeners.erase(it) : it + 1;
  }
}

// An empty path or footage without readable metadata leaves the current values as they are.
void StitchingPrefs::InitFromFootage(const QString& path) {
  if (path.isEmpty()) return;
  if (const auto facts = FootageFacts::Read(path)) ApplyFootage(*facts);
}

void StitchingPrefs::ApplyFootage(const FootageFacts& facts) {
  // Footage can turn stabilization on but never off. The next test reads the flag after this step,
  // so the lock also applies when stabilization was already enabled before the footage was seen.
  if (facts.has_stabilizer) stabilization_enabled = true;
  if (stabilization_enabled && facts.is_kelo && facts.is_video) directional_lock = true;
  // The accessory numbers and the shell numbers are separate scales: accessory 4 becomes shell 2,
  // 3 stays 3 and 2 becomes 1. Everything else becomes 100, which is also what deserialize assumes
  // when the shell type is missing.
  switch (facts.accessory_kind) {
    case 4: shell_type = 2; break;
    case 3: shell_type = 3; break;
    case 2: shell_type = 1; break;
    default: shell_type = 100; break;
  }
  if (facts.capture_kind == 0) projection_layout = 1;
  play_rate = 1.0;
}

void StitchingPrefs::serialize(QDomDocument& doc, QDomNode& parent) {
  QDomElement root = Child(doc, parent, "stitching");
  QDomElement stab = Child(doc, root, "stabilization");
  stab.setAttribute(QStringLiteral("enable"), int(stabilization_enabled));
  stab.setAttribute(QStringLiteral("directional_lock"), int(directional_lock));
  QDomElement opt = Child(doc, root, "stitching_optimization");
  opt.setAttribute(QStringLiteral("dynamic_stitching"), int(dynamic_stitching));
  opt.setAttribute(QStringLiteral("image_fusion"), int(image_fusion));
  opt.setAttribute(QStringLiteral("drone_suite"), int(drone_suite));
  Child(doc, root, "calibration").setAttribute(QStringLiteral("calibrate_offset"), calibrate_offset);
  Child(doc, root, "shell").setAttribute(QStringLiteral("type"), shell_type);
  Child(doc, root, "projection_layout").setAttribute(QStringLiteral("layout"), projection_layout);
  Child(doc, root, "play_rate").setAttribute(QStringLiteral("play_rate"), DecimalText(play_rate));
  // A null dewarp writes no element, and loading such a file leaves the dewarp as it was.
  if (dewarp) Child(doc, root, "dewarp_type").setAttribute(QStringLiteral("dewarp_type"), dewarp->type());
  Child(doc, root, "audio_denoise").setAttribute(QStringLiteral("type"), audio_denoise_type);
}

// Overwrites only what the element mentions: an absent child keeps the current value, while a
// child lacking an attribute takes that attribute's fallback. Unknown children are skipped.
// Returning false makes the whole project load stop.
bool StitchingPrefs::deserialize(QDomElement element) {
  if (!element.hasChildNodes()) {
    LOG(ERROR) << "empty node in stitching prefs";
    return false;
  }
  for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QString tag = e.tagName();
    if (tag == QLatin1String("stabilization")) {
      stabilization_enabled = FlagAttr(e, "enable", "0");
      directional_lock = FlagAttr(e, "directional_lock", "0");
    } else if (tag == QLatin1String("stitching_optimization")) {
      dynamic_stitching = FlagAttr(e, "dynamic_stitching", "1");
      image_fusion = FlagAttr(e, "image_fusion", "0");
      drone_suite = FlagAttr(e, "drone_suite", "0");
    } else if (tag == QLatin1String("calibration")) {
      calibrate_offset = e.attribute(QStringLiteral("calibrate_offset"));
    } else if (tag == QLatin1String("shell")) {
      shell_type = int32_t(IntAttr(e, "type", "100"));
    } else if (tag == QLatin1String("projection_layout")) {
      projection_layout = UIntAttr(e, "layout", "64");
    } else if (tag == QLatin1String("play_rate")) {
      play_rate = DoubleAttr(e, "play_rate", "1.0");
    } else if (tag == QLatin1String("dewarp_type")) {
      // Goes through the setter because the type lives in the dewarp object, so loading also
      // notifies listeners. At that moment children later in the document, such as audio_denoise
      // in files written here, are not read yet.
      SetDewarpType(int(IntAttr(e, "dewarp_type", "1")));
    } else if (tag == QLatin1String("audio_denoise")) {
      audio_denoise_type = int32_t(IntAttr(e, "type", ""));
    }
  }
  return true;
}

// ----------------------------------------------------------------- timeline

void TimelineModel::InitFromFootage(const QString& path) {
  if (path.isEmpty()) return;
  if (const auto facts = FootageFacts::Read(path)) ApplyFootage(*facts);
}

void TimelineModel::ApplyFootage(const FootageFacts& facts) {
  // The starting keyframe is added only to an empty recording, so keyframes that are already there
  // are not replaced.
  if (facts.is_bullet_time && recording.GetKeyframes().empty()) {
    SphericalRenderInfo camera;
    camera.distance = 0.8125;
    // 59.71 degrees is about 1.0421 radians. The value is rounded to float and widened again, so
    // the stored double is exactly a float value.
    camera.fov = double(float(59.71 * M_PI / 180.0));
    // glm takes the w component first, so this is the identity rotation.
    camera.orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    camera.tilt = camera.pan = camera.roll = 0.0;
    recording.SetKeyframes({}, {std::make_shared<KeyFrame>(QStringLiteral("point0"), 0, camera)});
  }
  trim_start = 0;
  trim_end = facts.is_video ? facts.duration_ms : 0;
  auto& settings = WorkspaceSettings::Instance();
  aspect_mode = settings.GetAspectRatioMode();
  // The frame rate limit is exclusive: 90 fps footage is not wide, 120 fps is. Bullet time counts
  // as wide whatever its camera or rate.
  const bool wide = (facts.is_zippa && facts.is_video && facts.frame_rate > 90.0) || facts.is_bullet_time;
  // The order of the branches decides. Wide footage overrides both the user's type and the mode
  // taken from the workspace above; the next two cases fix only the type, to 6 (16:9) or 3 (2:1),
  // and keep the user's mode. Only the last case uses the user's type.
  if (wide) {
    aspect_type = 6;
    aspect_mode = 1;
  } else if (facts.is_kestra_v) {
    aspect_type = 6;
  } else if (facts.capture_kind == 4) {
    aspect_type = 3;
  } else {
    aspect_type = uint32_t(settings.GetAspectRatioType());
  }
}

void TimelineModel::serialize(QDomDocument& doc, QDomNode& parent) {
  QDomElement root = Child(doc, parent, "timeline");
  root.setAttribute(QStringLiteral("scale_factor"), scale_factor);
  QDomElement trim = Child(doc, root, "trim");
  trim.setAttribute(QStringLiteral("start"), qlonglong(trim_start));
  trim.setAttribute(QStringLiteral("end"), qlonglong(trim_end));
  QDomElement ratio = Child(doc, root, "aspect_ratio");
  WriteRatio(ratio, aspect_type);
  ratio.setAttribute(QStringLiteral("mode"), aspect_mode);
  recording.serialize(doc, root);
}

bool TimelineModel::deserialize(QDomElement element) {
  // Read before the check for children, because it sits on the element itself; it is applied even
  // when this method then returns false.
  if (element.hasAttribute(QStringLiteral("scale_factor"))) {
    scale_factor = int32_t(IntAttr(element, "scale_factor", "1"));
  }
  if (!element.hasChildNodes()) {
    LOG(ERROR) << "empty node in timeline model";
    return false;
  }
  for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QString tag = e.tagName();
    if (tag == QLatin1String("trim")) {
      trim_start = IntAttr(e, "start", "0");
      trim_end = IntAttr(e, "end", "0");
    } else if (tag == QLatin1String("recording")) {
      recording.deserialize(e);
    } else if (tag == QLatin1String("aspect_ratio")) {
      aspect_mode = int32_t(IntAttr(e, "mode", ""));
      aspect_type = uint32_t(ReadRatio(e));
    }
  }
  return true;
}

// ---------------------------------------------------------------- vortra

void VortraSettings::AddClipConfig(const std::vector<TrackedClip>& tracked) {
  for (const TrackedClip& clip : tracked) {
    auto record = std::make_shared<VortraClipConfig>();
    record->id = clip.id;
    record->clip_duration = clip.end_ms - clip.start_ms;
    record->trim_start = 0;
    record->trim_end = record->clip_duration;
    clips.push_back(std::move(record));
  }
}

// Hands out the stored record itself, so changes made through the pointer are changes to the
// settings. With repeated ids the first record wins, and an unknown id gives null, which the
// caller must check.
VortraSettings::ClipPtr VortraSettings::getClipConfig(int64_t id) const {
  for (const ClipPtr& clip : clips) {
    if (clip->id == id) return clip;
  }
  LOG(ERROR) << "get clip config failed, clip id " << id << " doesn't even exist!!!";
  return nullptr;
}

// Copies the trim only, so the duration set when the clip was added stays. Every record with the
// id is updated; a null config or an unknown id changes nothing.
void VortraSettings::UpdateClipConfig(const ClipPtr& config) {
  if (!config) return;
  for (const ClipPtr& clip : clips) {
    if (clip->id == config->id) {
      clip->trim_start = config->trim_start;
      clip->trim_end = config->trim_end;
    }
  }
}

void VortraSettings::serialize(QDomDocument& doc, QDomNode& parent) {
  QDomElement root = Child(doc, parent, "vortra");
  QDomElement config = Child(doc, root, "config");
  QDomElement ratio = Child(doc, config, "aspect_ratio");
  WriteRatio(ratio, aspect_type);
  QDomElement list = Child(doc, root, "clips");
  for (const ClipPtr& clip : clips) {
    QDomElement e = Child(doc, list, "clip");
    e.setAttribute(QStringLiteral("id"), qlonglong(clip->id));
    e.setAttribute(QStringLiteral("trim_start"), qlonglong(clip->trim_start));
    e.setAttribute(QStringLiteral("trim_end"), qlonglong(clip->trim_end));
    e.setAttribute(QStringLiteral("clip_duration"), qlonglong(clip->clip_duration));
  }
}

bool VortraSettings::deserialize(QDomElement element) {
  // Looks for child elements rather than any nodes, so an element holding just text or a comment
  // counts as empty. Files written here always pass, as config and clips are written even when
  // there are no clips.
  if (element.firstChildElement().isNull()) {
    LOG(ERROR) << "empty node in vortra settings";
    return false;
  }
  for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    if (e.tagName() == QLatin1String("config")) {
      const QDomElement ratio = e.firstChildElement(QStringLiteral("aspect_ratio"));
      if (!ratio.isNull()) aspect_type = ReadRatio(ratio);
    } else if (e.tagName() == QLatin1String("clips")) {
      for (QDomElement c = e.firstChildElement(QStringLiteral("clip")); !c.isNull();
           c = c.nextSiblingElement(QStringLiteral("clip"))) {
        auto record = std::make_shared<VortraClipConfig>();
        record->id = IntAttr(c, "id", "");
        record->trim_start = IntAttr(c, "trim_start", "");
        record->trim_end = IntAttr(c, "trim_end", "");
        record->clip_duration = IntAttr(c, "clip_duration", "");
        // Loading merges by id: a record in the file replaces the one already held, so the later
        // of two equal ids in a file wins, and clips the file does not mention stay. The pointer
        // is swapped, so anyone holding the old record keeps the old values.
        auto same = std::find_if(clips.begin(), clips.end(), [&](const ClipPtr& p) { return p->id == record->id; });
        if (same != clips.end()) {
          *same = std::move(record);
        } else {
          clips.push_back(std::move(record));
        }
      }
    }
  }
  return true;
}

// -------------------------------------------------------------- file group

bool SourceFileGroup::IsVideo() const { return type == 0 || type == 1 || type == 2 || type == 6 || type == 8; }

QString SourceFileGroup::FirstFilePath() const {
  if (files.isEmpty()) return {};
  QString path = folder;
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path + files.first();
}

QString SourceFileGroup::TypeName(int group_type) {
  for (const auto& t : kTypeNames) {
    if (t.type == group_type) return QLatin1String(t.name);
  }
  return {};
}

// An unknown name is read as type 0, video_normal. TypeName gives a null string for an unlisted
// number, so a type such as 9 does not survive a save and comes back as 0.
int SourceFileGroup::TypeFromName(const QString& name) {
  for (const auto& t : kTypeNames) {
    if (name == QLatin1String(t.name)) return t.type;
  }
  return 0;
}

void SourceFileGroup::serialize(QDomDocument& doc, QDomNode& parent) {
  QDomElement root = Child(doc, parent, "file_group");
  // Informational: deserialize does not read the count but goes by the file elements, some of
  // which it may drop.
  root.setAttribute(QStringLiteral("count"), files.size());
  root.setAttribute(QStringLiteral("type"), TypeName(type));
  root.setAttribute(QStringLiteral("folder"), folder);
  for (const QString& name : files) Child(doc, root, "file").setAttribute(QStringLiteral("name"), name);
}

bool SourceFileGroup::deserialize(QDomElement element) {
  if (element.isNull()) return true;
  if (element.hasAttribute(QStringLiteral("type"))) type = TypeFromName(element.attribute(QStringLiteral("type")));
  // The folder has to be known before the loop, which looks for each file on disk under it.
  if (element.hasAttribute(QStringLiteral("folder"))) folder = element.attribute(QStringLiteral("folder"));
  for (QDomElement e = element.firstChildElement(QStringLiteral("file")); !e.isNull();
       e = e.nextSiblingElement(QStringLiteral("file"))) {
    const QString name = e.attribute(QStringLiteral("name"));
    // Only files directly inside the folder: a name with a separator or a
    // parent step would list files elsewhere on the disk.
    if (!IsPlainFileName(name) || files.contains(name, Qt::CaseSensitive)) continue;
    // Files that no longer exist are dropped silently, so the list can be shorter than the one
    // saved, or empty, and loading still succeeds.
    if (QFileInfo::exists(folder + QLatin1Char('/') + name)) files.append(name);
  }
  return true;
}

// ---------------------------------------------------------- the settings

ProjectSettings::ProjectSettings()
    : stitching_(std::make_shared<StitchingPrefs>()),
      timeline_(std::make_shared<TimelineModel>()),
      vortra_(std::make_shared<VortraSettings>()),
      file_group_(std::make_shared<SourceFileGroup>()) {}

// Delegates first so that all the parts exist, then replaces the stitching part with one whose
// dewarp is chosen from the metadata.
ProjectSettings::ProjectSettings(const std::shared_ptr<KorvaMetadata>& metadata) : ProjectSettings() {
  stitching_ = std::make_shared<StitchingPrefs>(DewarpTypeFactory::Instance()->Create(metadata));
}

// Never returns null. Whether the file was read shows only in loaded_, and after a failure part
// way the settings keep whatever was read before it.
std::shared_ptr<ProjectSettings> ProjectSettings::FromFile(const QByteArray& local_path) {
  auto settings = std::make_shared<ProjectSettings>();
  const QString path = QString::fromLocal8Bit(local_path);
  if (!path.isEmpty() && QFileInfo::exists(path)) settings->loaded_ = settings->LoadFromFile(path) == kOk;
  return settings;
}

std::shared_ptr<ProjectSettings> ProjectSettings::CopyOf(const ProjectSettings& other) {
  auto settings = std::make_shared<ProjectSettings>();
  settings->CopyFrom(other);
  return settings;
}

// Copies field by field into the existing parts, so pointers to this object's parts stay valid.
// Nothing is copied automatically: a new field in a part needs a line here.
ProjectSettings& ProjectSettings::CopyFrom(const ProjectSettings& other) {
  if (&other == this) return *this;
  StitchingPrefs& s = *stitching_;
  const StitchingPrefs& os = *other.stitching_;
  s.stabilization_enabled = os.stabilization_enabled;
  s.directional_lock = os.directional_lock;
  s.dynamic_stitching = os.dynamic_stitching;
  s.image_fusion = os.image_fusion;
  s.drone_suite = os.drone_suite;
  s.calibrate_offset = os.calibrate_offset;
  s.projection_layout = os.projection_layout;
  s.shell_type = os.shell_type;
  s.audio_denoise_type = os.audio_denoise_type;
  s.play_rate = os.play_rate;
  s.blend_angle = os.blend_angle;
  // Only the pointer is copied, so both settings then use one dewarp object. The next line
  // replaces this object's listeners with the other's rather than adding to them.
  s.dewarp = os.dewarp;
  s.listeners = os.listeners;

  TimelineModel& t = *timeline_;
  const TimelineModel& ot = *other.timeline_;
  t.trim_start = ot.trim_start;
  t.trim_end = ot.trim_end;
  t.scale_factor = ot.scale_factor;
  t.aspect_type = ot.aspect_type;
  t.aspect_mode = ot.aspect_mode;
  t.recording = ot.recording;

  vortra_->aspect_type = other.vortra_->aspect_type;
  // The list is copied but its records are shared, so UpdateClipConfig on one of the two settings
  // is visible in the other.
  vortra_->clips = other.vortra_->clips;

  file_group_->files = other.file_group_->files;
  file_group_->folder = other.file_group_->folder;
  file_group_->type = other.file_group_->type;

  project_version_ = other.project_version_;
  app_version_ = other.app_version_;
  app_name_ = other.app_name_;
  creation_time_ = other.creation_time_;
  loaded_ = other.loaded_;
  return *this;
}

void ProjectSettings::InitFromFootage() {
  const QString path = file_group_->FirstFilePath();
  if (path.isEmpty()) return;
  stitching_->InitFromFootage(path);
  timeline_->InitFromFootage(path);
}

bool ProjectSettings::WriteTo(QIODevice* device) {
  if (!device) {
    LOG(ERROR) << "Invalid file handle: " << static_cast<const void*>(device);
    return false;
  }
  QDomDocument doc;
  doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                  QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
  QDomElement root = doc.createElement(QStringLiteral("project"));
  // deserialize refuses a root without this attribute, though it does not check the value.
  root.setAttribute(QStringLiteral("version"), QLatin1String(kDocumentVersion));
  QDomElement meta = doc.createElement(QStringLiteral("meta"));
  // The meta values describe this save: they come from the clock and the running build, not from
  // what an earlier load put in creation_time_ and app_version_.
  meta.setAttribute(QStringLiteral("creation_time"), QDateTime::currentSecsSinceEpoch());
  meta.setAttribute(QStringLiteral("version"), QLatin1String(build_info::kVersion));
  meta.setAttribute(QStringLiteral("app"),
                    QLatin1String(kApplicationName) + QLatin1Char(' ') + QLatin1String(build_info::kVersion));
  root.appendChild(meta);
  doc.appendChild(root);
  // Loading finds the parts by tag, so their order here does not affect whether a file can be
  // read.
  stitching_->serialize(doc, root);
  file_group_->serialize(doc, root);
  timeline_->serialize(doc, root);
  vortra_->serialize(doc, root);

  // Written in a loop: a device may take part of a block and fail later.
  const QByteArray bytes = doc.toByteArray(4);
  for (qint64 done = 0; done < bytes.size();) {
    const qint64 n = device->write(bytes.constData() + done, bytes.size() - done);
    // Zero counts as failure too, as a device that accepts nothing would otherwise keep the loop
    // running forever.
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Closes the device when done and drops the result of the write. SaveToFile calls WriteTo directly
// because it needs that result and because a QSaveFile must end with commit(), not close().
void ProjectSettings::serialize(QIODevice* device) {
  if (!device) {
    WriteTo(device);
    return;
  }
  WriteTo(device);
  device->close();
}

bool ProjectSettings::SaveToFile(const QString& path, QString* error) {
  if (path.isEmpty()) {
    if (error) *error = QStringLiteral("no project file name");
    return false;
  }
  // QSaveFile writes to a temporary file and puts it in place of the target on commit, so a failed
  // save leaves the previous project file intact.
  QSaveFile file(path);
  const auto failed = [&](bool opened) {
    LOG(ERROR) << (opened ? "writing the project file " : "cannot write the project file ") << path.toStdString()
               << (opened ? " failed: " : ": ") << file.errorString().toStdString();
    if (error) *error = file.errorString();
    return false;
  };
  // Unbuffered: QSaveFile only remembers errors of its own writes, not those
  // of flushing a buffer when it commits, so every write goes through now.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failed(false);
  if (!WriteTo(&file) || !file.flush()) {
    // Reported before cancelling, so the error text is still that of the failed write.
    failed(true);
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) return failed(true);
  return true;
}

// Opens the device if needed, while one already open is read from its current position.
// kNotAProject comes back before any member is changed; kElementFailed can leave the parts read so
// far with their new values.
int ProjectSettings::deserialize(QIODevice* device) {
  if (!device) return kNotAProject;
  if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) return kNotAProject;
  // Read once into memory because the bytes are scanned twice, and a sequential device could not
  // be rewound. The document type check must come before setContent, which would already process
  // the declaration.
  const QByteArray bytes = device->readAll();
  if (HasDocumentType(bytes)) {
    LOG(ERROR) << "a project file with a document type is not read";
    return kNotAProject;
  }
  QDomDocument doc;
  if (!doc.setContent(bytes, false)) return kNotAProject;
  const QDomElement root = doc.documentElement();
  if (root.isNull()) {
    LOG(ERROR) << "Invalid project file! Please check your project file syntax!";
    return kNotAProject;
  }
  if (!root.hasAttribute(QStringLiteral("version"))) return kNotAProject;
  project_version_ = root.attribute(QStringLiteral("version"));

  for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QString tag = e.tagName();
    if (tag == QLatin1String("meta")) {
      if (e.hasAttribute(QStringLiteral("app"))) app_name_ = e.attribute(QStringLiteral("app"));
      if (e.hasAttribute(QStringLiteral("version"))) app_version_ = e.attribute(QStringLiteral("version"));
      if (e.hasAttribute(QStringLiteral("creation_time"))) {
        creation_time_ = e.attribute(QStringLiteral("creation_time"));
      }
      continue;
    }
    Serializable* element = nullptr;
    if (tag == QLatin1String("file_group")) {
      element = file_group_.get();
    } else if (tag == QLatin1String("stitching")) {
      element = stitching_.get();
    } else if (tag == QLatin1String("timeline")) {
      element = timeline_.get();
    } else if (tag == QLatin1String("vortra")) {
      element = vortra_.get();
    }
    if (!element) {
      // An unknown section is only logged, so the known ones after it still load.
      LOG(WARNING) << "Unknown tag found: " << tag.toStdString();
      continue;
    }
    // The first failing part ends the load: an empty stitching element, for instance, leaves every
    // section after it unread. An empty file_group does not fail.
    if (!element->deserialize(e)) return kElementFailed;
  }
  return kOk;
}

int ProjectSettings::LoadFromFile(const QString& path) {
  if (path.isEmpty()) return kNotAProject;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return kNotAProject;
  return deserialize(&file);
}

// ------------------------------------------------------------- the footage

std::optional<FootageFacts> FootageFacts::Read(const QString& path) {
  std::shared_ptr<KorvaMetadata> metadata;
  try {
    metadata = MetadataCache::Instance().Get(path, true);
  } catch (const std::exception& e) {
    LOG(WARNING) << "no camera metadata for " << path.toStdString() << ": " << e.what();
    return std::nullopt;
  }
  if (!metadata) return std::nullopt;
  FootageFacts facts;
  facts.has_stabilizer = metadata->HasStabilizer();
  facts.is_video = metadata->IsVideo();
  facts.is_bullet_time = metadata->IsBulletTime();
  facts.accessory_kind = metadata->GetAccessoryKind();
  facts.capture_kind = metadata->capture_kind_;
  if (const auto asset = metadata->GetAsset()) {
    const zetrender::CameraModel model = asset->GetCameraModel();
    facts.is_kelo = model == zetrender::kCameraModelKelo;
    facts.is_zippa = model == zetrender::kCameraModelZippa;
    facts.is_kestra_v = model == zetrender::kCameraModelKestraV;
  }
  if (const auto video = metadata->AsVideoMetaData()) {
    facts.frame_rate = video->GetFrameRate();
    // A two-file video ends with the shorter of its two files.
    facts.duration_ms = util::Helpers::GetVideoDurationMs(path);
  }
  return facts;
}

}  // namespace atelier
