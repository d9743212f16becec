#pragma once
// What the settings-panel tests share: generated footage of every kind the
// docks tell apart (made once per program), a footage previewed as a
// registered source group with its project, and probes of the dock signals.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QRegularExpression>
#include <QComboBox>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "generator/generator.h"
#include "kor_test/shell.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/application_state.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace settings_test {

enum class Kind {
  kKestraV,          // capture kind 1, 30 fps with sound
  kKestraVWide,      // lens type 34: capture kind 2
  kKestraVFast,      // 120 fps, capture kind 1
  kKestraVWideFast,  // lens type 34 at 120 fps, capture kind 2
  kZippa,            // capture kind 2
  kZippaWide,        // lens type 34: the dewarp choice
  kKelo3D,           // 180-degree 3-D video, capture kind 0
  kKelo3DPhoto,
  kKelo3DDng,        // raw photo in the 180-degree 3-D mode
  kPhoto,            // camera photo, capture kind 1
  kDng,              // camera raw photo
  kBulletTime,       // Kestra at 120 fps
  kEquirect,         // plain 360 video, capture kind 3
  kFlat,             // 16:9 clip without camera trailer, capture kind 4
  kKestra,           // the Kestra's 360 video, capture kind 1
};

inline QTemporaryDir& FootageDir() {
  static QTemporaryDir dir;
  return dir;
}

// The generated file of a kind (made on first use).
inline QString Footage(Kind kind) {
  static std::map<Kind, QString> made;
  const auto found = made.find(kind);
  if (found != made.end()) return found->second;
  const QString folder = FootageDir().path();
  korv::GeneratorOptions o;
  o.height = 64;
  o.frames = 8;
  o.thumbnail = false;
  o.truth = false;
  std::string name;
  switch (kind) {
    case Kind::kKestraV: name = "VID_kestrav.korv"; o.camera_model = "Korvani KestraV"; break;
    case Kind::kKestraVWide: name = "VID_kestrav34.korv"; o.camera_model = "Korvani KestraV"; o.lens_type = 34; break;
    case Kind::kKestraVFast: name = "VID_kestrav120.korv"; o.camera_model = "Korvani KestraV"; o.fps_num = 120; break;
    case Kind::kKestraVWideFast:
      name = "VID_kestrav34_120.korv";
      o.camera_model = "Korvani KestraV";
      o.lens_type = 34;
      o.fps_num = 120;
      break;
    case Kind::kZippa: name = "VID_zippa.korv"; o.camera_model = "Korvani Zippa"; break;
    case Kind::kZippaWide: name = "VID_zippa34.korv"; o.camera_model = "Korvani Zippa"; o.lens_type = 34; break;
    case Kind::kKelo3D: name = "VID_kelo.korv"; o.camera_model = "Korvani KELO"; o.meta["kelo_status_mode"] = 1; break;
    case Kind::kKelo3DPhoto:
      name = "IMG_kelo.korp";
      o.kind = korv::FileKind::kPhoto;
      o.camera_model = "Korvani KELO";
      o.meta["kelo_status_mode"] = 1;
      break;
    case Kind::kKelo3DDng:
      name = "IMG_kelo.dng";
      o.kind = korv::FileKind::kRawDng;
      o.dng_trailer = true;
      o.camera_model = "Korvani KELO";
      o.meta["kelo_status_mode"] = 1;
      break;
    case Kind::kPhoto: name = "IMG_photo.korp"; o.kind = korv::FileKind::kPhoto; break;
    case Kind::kDng: name = "IMG_raw.dng"; o.kind = korv::FileKind::kRawDng; o.dng_trailer = true; break;
    case Kind::kBulletTime: name = "VID_bullet.korv"; o.fps_num = 120; break;
    case Kind::kKestra: name = "VID_kestra.korv"; o.camera_model = "Korvani KESTRA"; break;
    case Kind::kEquirect: name = "VID_equirect.mp4"; o.kind = korv::FileKind::kEquirectVideo; break;
    case Kind::kFlat: {
      const QString out = folder + "/flat.mp4";
      int status = -1;
      kor_test::Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30 -t 0.3 -pix_fmt yuv420p '" +
                          out.toStdString() + "' 2>&1",
                      &status);
      EXPECT_EQ(status, 0) << "ffmpeg could not make the flat clip";
      return made[kind] = out;
    }
  }
  o.out = (folder + "/" + QString::fromStdString(name)).toStdString();
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << name << ": " << result.error;
  if (!result.raw_files.empty()) o.out = result.raw_files.front();
  return made[kind] = QString::fromStdString(o.out);
}

// A footage file previewed as the one file of a registered source group
// with a project made from it (as the import makes it).
class Previewed {
 public:
  explicit Previewed(const QString& file, int groupType = SourceGroup::kUnclassified) : path(file) {
    SourceGroupManager::SetApplicationManager(groups);
    group->AddFile(file);
    group->SetDisplayName(file);
    group->SetType(groupType);
    group->Initialize();
    groups->Register(file, group);
    ApplicationState::Instance().Reset();
    ApplicationState::Instance().SetPreviewPath(Record());
  }
  ~Previewed() {
    ApplicationState::Instance().Reset();
    SourceGroupManager::SetApplicationManager({});
  }

  PreviewFilePath Record(int kind = PreviewFilePath::kFile) const {
    PreviewFilePath record({path}, kind, 0, 0);
    record.path = path.toLocal8Bit();
    return record;
  }
  ProjectSettings& project() { return *group->GetProjectSettings(); }
  StitchingPrefs& prefs() { return *project().getStitchingPrefs(); }
  std::shared_ptr<KorvaMetadata> metadata() const { return MetadataCache::Instance().TryGet(path); }

  // The project as its file would hold it, but for the second it is
  // written in (its "creation_time"), so that two of them taken a second
  // apart compare equal.
  QByteArray Serialized() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    project().serialize(&buffer);
    return QString::fromUtf8(buffer.data())
        .replace(QRegularExpression(QStringLiteral("creation_time=\"[0-9]*\"")), QStringLiteral("creation_time=\"\""))
        .toUtf8();
  }

  const QString path;
  std::shared_ptr<SourceGroupManager> groups = std::make_shared<SourceGroupManager>();
  std::shared_ptr<SourceGroup> group = std::make_shared<SourceGroup>();
};

// Spies on every signal an object declares itself (not QObject's).
class SignalProbe {
 public:
  explicit SignalProbe(QObject* object) {
    const QMetaObject* meta = object->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Signal) continue;
      spies_.push_back(std::make_unique<QSignalSpy>(object, ("2" + method.methodSignature()).constData()));
      names_.push_back(QString::fromLatin1(method.name()));
    }
  }
  // "name" per emission, in signal order (not time order).
  QStringList Emitted() const {
    QStringList out;
    for (size_t i = 0; i < spies_.size(); ++i)
      for (int n = 0; n < spies_[i]->count(); ++n) out << names_[i];
    return out;
  }
  void Clear() {
    for (auto& spy : spies_) spy->clear();
  }

 private:
  std::vector<std::unique_ptr<QSignalSpy>> spies_;
  QStringList names_;
};

inline QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens the list's pop-up with a click and clicks the entry.
inline void ChooseEntry(QComboBox* list, int index) {
  ASSERT_TRUE(testing::ChooseEntry(list, index)) << "entry " << index << " of the list was never chosen";
}

inline void Click(QAbstractButton* button) {
  ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

}  // namespace settings_test
}  // namespace atelier
