#pragma once
// What the player tests share: generated footage made once per program,
// registered as the previewed item of a source group with its project.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "generator/generator.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/application_state.h"

namespace atelier {
namespace player_test {

// The file `name` of the program's scratch folder, generated on first use
// with the small defaults edited by `edit`.
inline QString Footage(const std::string& name, const std::function<void(korv::GeneratorOptions&)>& edit = {}) {
  static QTemporaryDir dir;
  static std::map<std::string, QString> made;
  auto found = made.find(name);
  if (found != made.end()) return found->second;
  korv::GeneratorOptions o;
  o.out = QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
  o.height = 64;
  o.frames = 10;
  o.audio = false;
  o.truth = false;
  o.thumbnail = false;
  if (edit) edit(o);
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return made[name] = QString::fromStdString(o.out);
}

inline QString BulletTimeVideo() {
  return Footage("VID_bullet.korv", [](korv::GeneratorOptions& o) { o.meta["sub_media_type"] = 1; });
}
inline QString WideAngleVideo() {
  return Footage("VID_wide.korv", [](korv::GeneratorOptions& o) {
    o.camera_model = "Korvani KestraV";
    o.lens_type = 34;
  });
}
inline QString Photo() { return Footage("IMG_photo.jpg", [](korv::GeneratorOptions& o) { o.kind = korv::FileKind::kPhoto; }); }
inline QString PanoramicVideo() { return Footage("VID_pano.korv"); }

// `path` previewed as the footage of a registered group (with its project
// when `withProject`), on the footage page.
class Previewed {
 public:
  explicit Previewed(const QString& path, bool withProject = true, int kind = PreviewFilePath::kFile)
      : record({path}, kind, 0, 0) {
    SourceGroupManager::SetApplicationManager(groups);
    ApplicationState::Instance().Reset();
    if (withProject) {
      group->AddFile(path);
      group->SetDisplayName(path);
      groups->Register(path, group);
    }
    ApplicationState::Instance().SetPreviewPath(record);
  }
  ~Previewed() {
    ApplicationState::Instance().Reset();
    SourceGroupManager::SetApplicationManager({});
  }
  Previewed(const Previewed&) = delete;
  Previewed& operator=(const Previewed&) = delete;

  ProjectSettings& project() { return *group->GetProjectSettings(); }
  TimelineModel& timeline() { return *project().getTimelineModel(); }

  PreviewFilePath record;
  std::shared_ptr<SourceGroupManager> groups = std::make_shared<SourceGroupManager>();
  std::shared_ptr<SourceGroup> group = std::make_shared<SourceGroup>();
};

}  // namespace player_test
}  // namespace atelier
