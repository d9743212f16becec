#include "models/source_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include "generator/generator.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "utilities/path_resolver.h"

namespace atelier {
namespace {

using util::PathResolver;

// GoogleTest builds a new fixture for each test, so each has its own temporary directory, deleted
// when the fixture goes.
class SourceGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    // HOME has to be set before a test asks for a project path, so that whatever is resolved from
    // it lands in the temporary directory. The variable belongs to the process and is not put back
    // afterwards.
    qputenv("HOME", home_.path().toLocal8Bit());
    folder_ = home_.path() + "/DCIM";
    QDir().mkpath(folder_);
  }
  // The file holds a single byte, enough to exist but not a readable photo. QFile closes it when
  // the function returns, so callers see it complete on disk.
  QString Touch(const QString& name) {
    const QString path = folder_ + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return path;
  }
  QTemporaryDir home_;
  QString folder_;
};

TEST_F(SourceGroupTest, ValidityAndMembers) {
  // Type, number of files, and whether the group is valid. Type 4 turns valid at three files and
  // type 10 at nine, so both sides of each limit are listed.
  const struct {
    int type, files;
    bool valid;
  } cases[] = {{4, 2, false}, {4, 3, true}, {10, 8, false}, {10, 9, true}, {0, 1, true},
               {3, 0, false}, {1000, 1, true}, {1001, 0, false}};
  for (const auto& c : cases) {
    SourceGroup group;
    group.SetType(c.type);
    // The number in the name keeps the paths distinct; a repeated path would be dropped and the
    // count would fall short.
    for (int i = 0; i < c.files; ++i) group.AddFile(QString("/f/%1.korp").arg(i));
    EXPECT_EQ(group.IsValid(), c.valid) << c.type << " with " << c.files;
  }
  SourceGroup group;
  // An empty path and a repeated one add nothing, whether they come singly or in a list. The rest
  // keep the order in which they were first added, and /f/B is a different file from /f/b because
  // case counts here.
  group.AddFile("");
  group.AddFile("/f/b");
  group.AddFile("/f/b");
  group.AddFiles({"/f/c", "/f/b", "/f/B", "/f/a"});
  EXPECT_EQ(group.GetFiles(), (QStringList{"/f/b", "/f/c", "/f/B", "/f/a"}));
  // Adding files leaves the type alone: 1001 is what a group has before SetType is called.
  EXPECT_EQ(group.GetType(), 1001);
  for (int type : {0, 1, 2, 6, 8}) {
    group.SetType(type);
    EXPECT_TRUE(group.IsVideo() && !group.IsMultiPhoto()) << type;
  }
  for (int type : {4, 5, 7, 10}) {
    group.SetType(type);
    EXPECT_TRUE(!group.IsVideo() && group.IsMultiPhoto()) << type;
  }
}

TEST_F(SourceGroupTest, InitializeSortsLinksAndWritesTheProject) {
  SourceGroupManager registry;
  auto hdr = std::make_shared<SourceGroup>();
  // The capital B tells the two possible sort orders apart. By character code "B_hdr" would come
  // before "a_hdr"; the order a, B, c expected below needs a comparison that ignores case.
  const QString b = Touch("B_hdr.korp"), a = Touch("a_hdr.korp"), c = Touch("c_hdr.korp");
  hdr->AddFiles({b, c, a});
  hdr->SetType(4);
  hdr->SetDisplayName(folder_ + "/HDR_a_hdr");
  registry.Register(hdr->GetDisplayName(), hdr);
  registry.Register(hdr->GetDisplayName(), std::make_shared<SourceGroup>());  // the first one stays
  // An empty name and a null group must leave no entry; the count of two names further down
  // confirms it.
  registry.Register("", hdr);
  registry.Register("x", nullptr);
  hdr->Initialize();

  EXPECT_EQ(hdr->GetFiles(), (QStringList{a, b, c}));
  EXPECT_TRUE(hdr->IsValid());
  // The settings keep the folder once and the bare file names beside it, in the sorted order, not
  // full paths.
  const auto& files = *hdr->GetProjectSettings()->getSourceFileGroup();
  EXPECT_EQ(files.files, (QStringList{"a_hdr.korp", "B_hdr.korp", "c_hdr.korp"}));
  EXPECT_EQ(files.folder, folder_);
  EXPECT_EQ(files.type, 4);
  const QString project = PathResolver::GetProjectFilePath(hdr->GetDisplayName());
  EXPECT_EQ(QFileInfo(project).fileName(), "HDR_a_hdr.korprj");
  ASSERT_TRUE(QFileInfo::exists(project));
  // A separate settings object reads the file, so the values compared must have come from disk.
  // LoadFromFile returns 0 on success.
  ProjectSettings back;
  ASSERT_EQ(back.LoadFromFile(project), 0);
  EXPECT_EQ(back.getSourceFileGroup()->files, files.files);
  EXPECT_EQ(back.getSourceFileGroup()->type, 4);

  // Any member photo finds its group; a video only by its first file.
  EXPECT_EQ(registry.Find(hdr->GetDisplayName()), hdr);
  // The path b was never registered as a name, so this hit comes through the link that Initialize
  // made.
  EXPECT_EQ(registry.Find(b), hdr);
  EXPECT_EQ(registry.Find(""), nullptr);
  EXPECT_EQ(registry.Find(folder_ + "/none.korp"), nullptr);
  // The link lives in each member's camera metadata.
  EXPECT_EQ(MetadataCache::Instance().Get(b)->GetSourceGroup(), hdr);
  auto pair = std::make_shared<SourceGroup>();
  korv::GeneratorOptions o;
  o.out = (folder_ + "/VID_pair_00_000.korv").toStdString();
  o.camera_model = "Korvani Kestra7";
  o.lens_files = true;
  o.height = 64;
  o.frames = 2;
  o.audio = o.truth = o.thumbnail = false;
  korv::GenerateResult generated;
  ASSERT_TRUE(korv::Generate(o, &generated)) << generated.error;
  const QString lens0 = QString::fromStdString(o.out), lens1 = folder_ + "/VID_pair_10_000.korv";
  // The files go in reversed, so finding lens0 first afterwards shows that Initialize sorted them.
  pair->AddFiles({lens1, lens0});
  pair->SetType(0);
  pair->SetDisplayName(lens0);
  registry.Register(lens0, pair);
  pair->Initialize();
  EXPECT_EQ(pair->GetFiles().first(), lens0);
  EXPECT_EQ(registry.Find(lens0), pair);
  // The second file of a video gets no link: neither the registry nor its own metadata leads back
  // to the pair.
  EXPECT_EQ(registry.Find(lens1), nullptr);
  EXPECT_EQ(MetadataCache::Instance().Get(lens1)->GetSourceGroup(), nullptr);
  EXPECT_EQ(registry.Names().size(), 2);

  // An existing project is not overwritten by Initialize; Load reads it.
  hdr->GetProjectSettings()->getTimelineModel()->trim_end = 1234;
  ASSERT_TRUE(registry.SaveProjectSettings(hdr->GetDisplayName()));
  // Clearing the value in memory after the save means that 1234 can only return from the file. The
  // load is asked for by a member's path, which must lead to the same group.
  hdr->GetProjectSettings()->getTimelineModel()->trim_end = 0;
  EXPECT_TRUE(registry.LoadProjectSettings(b));
  EXPECT_EQ(hdr->GetProjectSettings()->getTimelineModel()->trim_end, 1234);

  registry.Remove(hdr->GetDisplayName());
  EXPECT_EQ(registry.Find(hdr->GetDisplayName()), nullptr);
  registry.Clear();
  EXPECT_TRUE(registry.Names().isEmpty());
}

TEST_F(SourceGroupTest, ImportKeepsAnEditedProjectAndLoadsIt) {
  const QString a = Touch("a_hdr.korp"), b = Touch("b_hdr.korp"), c = Touch("c_hdr.korp");
  const QString name = folder_ + "/HDR_a_hdr";
  // Each call builds a new group over the same files and name, so two calls act like two imports
  // that share nothing but the project file and the process-wide state.
  const auto import = [&] {
    auto group = std::make_shared<SourceGroup>();
    group->AddFiles({a, b, c});
    group->SetType(4);
    group->SetDisplayName(name);
    group->Initialize();
    return group;
  };
  // The first import writes the project; the user's edits are saved into it.
  auto first = import();
  const QString project = PathResolver::GetProjectFilePath(name);
  ASSERT_TRUE(QFileInfo::exists(project));
  // This reference points into the settings owned by the first group, which must stay alive while
  // it is used.
  auto& timeline = *first->GetProjectSettings()->getTimelineModel();
  timeline.trim_start = 250;
  timeline.trim_end = 1234;
  first->GetProjectSettings()->getStitchingPrefs()->shell_type = 3;
  ASSERT_TRUE(first->saveProjectSettings());
  QFile file(project);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string edited = file.readAll().toStdString();
  file.close();
  // The time is compared as well as the bytes, since a rewrite with identical content would pass a
  // comparison of content alone.
  const QDateTime modified = QFileInfo(project).lastModified();

  // Importing the same footage again leaves the file as it is and loads it.
  auto again = import();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), edited);
  file.close();
  EXPECT_EQ(QFileInfo(project).lastModified(), modified);
  // The edits are read into the second group's own settings, which started without them.
  ASSERT_TRUE(again->LoadProjectSettings());
  const auto& loaded = *again->GetProjectSettings()->getTimelineModel();
  EXPECT_EQ(loaded.trim_start, 250);
  EXPECT_EQ(loaded.trim_end, 1234);
  EXPECT_EQ(again->GetProjectSettings()->getStitchingPrefs()->shell_type, 3);
}

TEST_F(SourceGroupTest, SavesAndLoadsReportTheirFailures) {
  SourceGroupManager registry;
  // Saving under an unknown name counts as success, as there is nothing to save, while an empty
  // name or an empty target path is a failure. Loading is stricter: an unknown name fails too.
  EXPECT_TRUE(registry.SaveProjectSettings("/not/registered"));
  EXPECT_FALSE(registry.SaveProjectSettings(""));
  EXPECT_FALSE(registry.SaveTempProjectSettings("/not/registered", ""));
  EXPECT_TRUE(registry.SaveTempProjectSettings("/not/registered", "/x.temp"));
  EXPECT_FALSE(registry.LoadProjectSettings(""));
  EXPECT_FALSE(registry.LoadProjectSettings("/not/registered"));

  auto group = std::make_shared<SourceGroup>();
  group->AddFile(Touch("IMG_1.korp"));
  group->SetType(3);
  group->SetDisplayName(group->GetFiles().first());
  registry.Register(group->GetDisplayName(), group);
  // The 9 is a marker: a load that fails must leave the settings in memory as they were, which is
  // checked after each of the two failures.
  group->GetProjectSettings()->getTimelineModel()->scale_factor = 9;
  EXPECT_FALSE(group->LoadProjectSettings());  // no project file yet
  EXPECT_EQ(group->GetProjectSettings()->getTimelineModel()->scale_factor, 9);

  QFile project(group->GetProjectFilePath());
  // QFile creates the file but not its folder, so this open also relies on the project folder
  // being there already.
  ASSERT_TRUE(project.open(QIODevice::WriteOnly));
  project.write("<project/>");
  project.close();
  EXPECT_FALSE(group->LoadProjectSettings());  // no version: not a project
  EXPECT_EQ(group->GetProjectSettings()->getTimelineModel()->scale_factor, 9);

  // A plain file where the folder of the temporary copy should be.
  const QString plain = Touch("plain");
  EXPECT_FALSE(registry.SaveTempProjectSettings(group->GetDisplayName(), plain + "/p.korprj.temp"));
  EXPECT_TRUE(registry.SaveTempProjectSettings(group->GetDisplayName(), folder_ + "/p.korprj.temp"));

  auto replacement = std::make_shared<ProjectSettings>();
  registry.SetProjectSettings(group->GetDisplayName(), replacement);
  EXPECT_EQ(group->GetProjectSettings(), replacement);
  // A null replacement is ignored, so the group keeps the settings it was given before.
  registry.SetProjectSettings(group->GetDisplayName(), nullptr);
  EXPECT_EQ(group->GetProjectSettings(), replacement);
}

TEST_F(SourceGroupTest, MergedPictureIsMadeOnceForAllThreads) {
  std::atomic<int> merges{0};
  // The merge function is static and serves every group. It captures local variables by reference,
  // so it must be replaced or cleared before this test returns.
  SourceGroup::SetMerger([&](int type, const QStringList& files) {
    ++merges;
    // The pause keeps the first merge running while the other threads arrive, so a group that did
    // not make them wait would merge more than once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The picture records its arguments: the first channel holds the type and the second the
    // number of files, so one pixel shows what the merge function was given.
    return std::make_shared<cv::Mat>(4, 4, CV_8UC3, cv::Scalar(type, files.size(), 0));
  });
  SourceGroup hdr;
  hdr.SetType(4);
  hdr.AddFiles({"/a", "/b", "/c"});
  std::vector<SourceGroup::Frame> seen(4);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector that is already full size, so no lock is
  // needed, and the joins come before the slots are read.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = hdr.GetProcessedFrame(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(merges.load(), 1);
  ASSERT_TRUE(seen[0]);
  // The pointers are compared, not the pixels: all threads must share one picture.
  for (const auto& frame : seen) EXPECT_EQ(frame, seen[0]);
  EXPECT_EQ(seen[0]->at<cv::Vec3b>(0, 0), cv::Vec3b(4, 3, 0));

  SourceGroup raw;
  raw.SetType(1000);
  raw.AddFiles({"/r.dng", "/r.jpg"});
  EXPECT_EQ(raw.GetProcessedFrame()->at<cv::Vec3b>(0, 0), cv::Vec3b(255, 1, 0));  // the type saturates; one file
  for (int type : {0, 3}) {
    SourceGroup other;
    other.SetType(type);
    other.AddFile("/v");
    EXPECT_EQ(other.GetProcessedFrame(), nullptr);
  }
  // One merge for hdr and one for raw; types 0 and 3 returned null without calling the merge
  // function.
  EXPECT_EQ(merges.load(), 2);

  int failures = 0;
  SourceGroup::SetMerger([&](int, const QStringList&) {
    ++failures;
    return SourceGroup::Frame();
  });
  // This group has no files, yet the merge function is still called: the picture does not depend
  // on the group being valid.
  SourceGroup night;
  night.SetType(10);
  EXPECT_EQ(night.GetProcessedFrame(), nullptr);
  EXPECT_EQ(night.GetProcessedFrame(), nullptr);
  EXPECT_EQ(failures, 2);  // a failed merge is tried again
  // Clears the function that refers to the local counter before that counter goes out of scope.
  SourceGroup::SetMerger(nullptr);
}

TEST(PreviewFilePath, DefaultsAndEquality) {
  PreviewFilePath empty;
  EXPECT_TRUE(empty.files.isEmpty());
  EXPECT_TRUE(empty.path.isEmpty());
  EXPECT_EQ(empty.GetFirstFile(), "");
  EXPECT_EQ(empty.start_ms + empty.end_ms + empty.clip_id, 0u);
  EXPECT_EQ(empty.kind, 0);

  PreviewFilePath a({"/x.korv", "/y.korv"}, PreviewFilePath::kFile, 0, 0);
  PreviewFilePath b = a;
  // The lists now differ in length but share their first file, and the two still compare equal:
  // later files do not count, while the clip number and the kind do.
  b.files = QStringList{"/x.korv"};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.GetPath(), "/x.korv");
  b.clip_id = 3;
  EXPECT_NE(a, b);
  b = a;
  b.kind = PreviewFilePath::kMergedGroup;
  EXPECT_NE(a, b);
  // Qt looks a type up by this name when it carries values through queued signals; an unregistered
  // name would give UnknownType.
  EXPECT_TRUE(QMetaType::type("atelier::PreviewFilePath") != QMetaType::UnknownType);
}

}  // namespace
}  // namespace atelier
