#pragma once
// What the timeline tests share: a generated 10-second video registered as
// the previewed footage of a source group, with its project, and the
// recording main window behind the holder.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "generator/generator.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/application_state.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace timeline_test {

// A 10 s video (10 frames a second, small frames), made once per program.
inline QString TenSecondVideo() {
  static QTemporaryDir dir;
  static QString path;
  if (path.isEmpty()) {
    korv::GeneratorOptions o;
    o.out = (dir.path() + "/VID_timeline_00_001.korv").toStdString();
    o.height = 64;
    o.fps_num = 10;
    o.frames = 100;
    o.audio = false;
    o.truth = false;
    o.thumbnail = false;
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    path = QString::fromStdString(o.out);
  }
  return path;
}

// The video previewed as footage of a registered group whose project trims
// it to `trimStartMs`..`trimEndMs`.
class Previewed {
 public:
  explicit Previewed(int64_t trimStartMs = 0, int64_t trimEndMs = 10000) {
    SourceGroupManager::SetApplicationManager(groups);
    group->AddFile(video);
    group->SetDisplayName(video);
    groups->Register(video, group);
    timeline().trim_start = trimStartMs;
    timeline().trim_end = trimEndMs;
    ApplicationState::Instance().Reset();
    ApplicationState::Instance().SetPreviewPath(preview);
  }
  ~Previewed() {
    ApplicationState::Instance().Reset();
    SourceGroupManager::SetApplicationManager({});
  }

  ProjectSettings& project() { return *group->GetProjectSettings(); }
  TimelineModel& timeline() { return *project().getTimelineModel(); }

  const QString video = TenSecondVideo();
  const PreviewFilePath preview{{video}, PreviewFilePath::kFile, 0, 0};
  std::shared_ptr<SourceGroupManager> groups = std::make_shared<SourceGroupManager>();
  std::shared_ptr<SourceGroup> group = std::make_shared<SourceGroup>();
};

}  // namespace timeline_test
}  // namespace atelier
