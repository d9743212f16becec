// The tracks sidecar files: the exact file text, what an empty result
// writes, the order and failure of writing, and the loader's tolerance of
// damaged files.

#include "vortra/model/object_tracks_serializer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QDir>
#include <QFile>

#include "kor_test/shell.h"
#include "test_home.h"

namespace {

using atelier::ObjectState;
using atelier::ObjectTracksSerializer;
using atelier::TracksObject;
using atelier::VortraCore;

// A missing file reads as an empty string, so comparing with known text also proves that the file
// exists.
std::string Slurp(const QString& path) {
  std::ifstream in(path.toLocal8Bit().constData(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream closes when the function returns, so the loader that runs next sees the full text.
void Write(const QString& path, const std::string& text) {
  std::ofstream out(path.toLocal8Bit().constData(), std::ios::binary | std::ios::trunc);
  out << text;
}

// The sequence has no samples; where only durations matter, st and et are enough.
atelier::TracksObjectPtr Track(int id, int64_t st, int64_t et, const std::string& name = "person") {
  auto track = std::make_shared<TracksObject>();
  track->ti = id;
  track->tn = name;
  track->st = st;
  track->et = et;
  return track;
}

// Gives each test its own footage name, and so its own four sidecar paths, inside a home folder
// shared by the suite. The footage itself is not created here, as only its path is used.
class SidecarTest : public testing::Test {
 protected:
  // Must run before SetUp asks for the sidecar paths, which have to resolve inside the new home.
  static void SetUpTestSuite() { vortra_test::UseOwnHome("vortra_sidecars"); }
  void SetUp() override {
    footage = QDir::tempPath() + "/clips/VID_" + QString::fromStdString(
        testing::UnitTest::GetInstance()->current_test_info()->name()) + ".mp4";
    paths = atelier::util::PathResolver::GetTrackSidecarFiles(footage);
    // The tests index paths[0] to paths[3] directly, so a shorter list has to stop them here.
    ASSERT_EQ(4, paths.size());
    for (const QString& p : paths) QFile::remove(p);
  }
  QString footage;
  QStringList paths;  // multi, hero, lead, saliency
};

// Compares the file byte for byte, so a change of key order, indent, number format or default
// field shows up here.
TEST_F(SidecarTest, WritesTheFileTextExactly) {
  auto core = std::make_shared<VortraCore>();
  core->video_duration = 60000;
  auto track = Track(3, 1000, 41000);
  track->tsc = 1;
  auto state = std::make_shared<ObjectState>();
  state->t = 1000;
  // 0.1f has no exact binary form and shows the widening to double in the file as
  // 0.10000000149011612; the other three components are exact.
  state->o = {{0.1f, 0.0f, -0.5f, 1.0f}};
  track->ss.push_back(state);
  core->sequences.push_back(track);
  ASSERT_TRUE(ObjectTracksSerializer().saveTracksModel(footage, core, nullptr, nullptr, nullptr));

  EXPECT_TRUE(paths[0].endsWith(".mp4.multi.json")) << paths[0].toStdString();
  // Frame size and version are never set above, so they show the defaults of VortraCore.
  const std::string expected =
      "{\n"
      "    \"frame_height\": 320,\n"
      "    \"frame_width\": 640,\n"
      "    \"sequences\": [\n"
      "        {\n"
      "            \"et\": 41000,\n"
      "            \"ss\": [\n"
      "                {\n"
      "                    \"o\": [\n"
      "                        0.10000000149011612,\n"
      "                        0.0,\n"
      "                        -0.5,\n"
      "                        1.0\n"
      "                    ],\n"
      "                    \"t\": 1000\n"
      "                }\n"
      "            ],\n"
      "            \"st\": 1000,\n"
      "            \"ti\": 3,\n"
      "            \"tn\": \"person\",\n"
      "            \"tsc\": 1\n"
      "        }\n"
      "    ],\n"
      "    \"version\": \"v0.0.1\",\n"
      "    \"video_duration\": 60000\n"
      "}\n";
  EXPECT_EQ(expected, Slurp(paths[0]));
  // Python's own reader takes it and reads the same float back.
  const std::string read =
      kor_test::Shell("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                      "print(d[\"sequences\"][0][\"ss\"][0][\"o\"][0])' '" + paths[0].toStdString() + "'");
  EXPECT_EQ("0.10000000149011612\n", read);
  // An empty result writes nothing; nothing is left beside the file.
  for (int kind = 1; kind < 4; ++kind) EXPECT_FALSE(QFile::exists(paths[kind])) << kind;
  // The pattern matches every file whose name starts with this footage's name, so a leftover
  // temporary file would lengthen the list.
  EXPECT_EQ(QStringList{QFileInfo(paths[0]).fileName()},
            QDir(vortra_test::ProjectFolder()).entryList(QStringList{"VID_WritesTheFileTextExactly*"}, QDir::Files));
}

// Tells a result without sequences, which is written, from a null result, which is skipped.
TEST_F(SidecarTest, AResultWithoutSequencesWritesAnEmptyListAndLoadsAsParsed) {
  ASSERT_TRUE(ObjectTracksSerializer().saveTracksModel(footage, nullptr, std::make_shared<VortraCore>(), nullptr,
                                                       nullptr));
  // An empty array stays on one line even with indenting, and the comma is there because "version"
  // follows it.
  EXPECT_NE(std::string::npos, Slurp(paths[1]).find("\"sequences\": [],")) << Slurp(paths[1]);
  bool parsed = false;
  EXPECT_TRUE(ObjectTracksSerializer().loadTracksModel(footage, &parsed).empty());
  EXPECT_TRUE(parsed);
}

TEST_F(SidecarTest, WritesInPathOrderAndStopsAtAFileItCannotPutInPlace) {
  // The lead file's path is taken by a folder: hero is written before it,
  // multi and saliency (after it in path order) are not, and an older multi
  // file stays whole.
  ASSERT_TRUE(QDir().mkpath(paths[2]));
  Write(paths[0], "old");
  auto core = std::make_shared<VortraCore>();
  testing::internal::CaptureStderr();
  // All four results are given, so the files that are missing afterwards are due to the stop at
  // lead and not to a null result.
  EXPECT_FALSE(ObjectTracksSerializer().saveTracksModel(footage, core, core, core, core));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find(QFileInfo(paths[2]).fileName().toStdString())) << log;
  EXPECT_TRUE(QFile::exists(paths[1]));
  EXPECT_EQ("old", Slurp(paths[0]));
  EXPECT_FALSE(QFile::exists(paths[3]));
  // SetUp removes files only, so the folder has to be cleared here.
  QDir(paths[2]).removeRecursively();
  // The results are all valid here, so the empty path alone causes the failure.
  EXPECT_FALSE(ObjectTracksSerializer().saveTracksModel(QString(), core, core, core, core));
}

TEST_F(SidecarTest, LoadsEveryFileLongestFirstAndToleratesDamage) {
  // multi: three sequences, the second without "ti" (the file ends there);
  // a sample whose "o" has three entries is dropped.
  Write(paths[0], R"({"sequences": [
      {"ti": 1, "tn": "car", "tsc": 2, "st": 0, "et": 3000,
       "ss": [{"t": 0, "o": [0, 0, 0, 1]}, {"t": 1500, "o": [0, 1, 0]}, {"t": 3000, "o": [0, 0.5, 0, 0.5]}]},
      {"tn": "dog", "tsc": 1, "st": 0, "et": 9000, "ss": []},
      {"ti": 3, "tn": "dog", "tsc": 1, "st": 0, "et": 8000, "ss": []}]})");
  // hero: equal durations to the car's, read after it.
  Write(paths[1], R"({"sequences": [{"ti": 9999, "tn": "", "tsc": 0, "st": 500, "et": 3500, "ss": []}]})");
  // lead: not JSON at all; saliency: fine.
  Write(paths[2], "{\"sequences\": [");
  // A null "ss" counts as no samples and is not a fault, unlike a missing "ti".
  Write(paths[3], R"({"sequences": [{"ti": 2001, "tn": "", "tsc": 0, "st": 0, "et": 100, "ss": null}]})");

  testing::internal::CaptureStderr();
  bool parsed = false;
  const atelier::TracksList tracks = ObjectTracksSerializer().loadTracksModel(footage, &parsed);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(parsed);
  size_t errors = 0;
  for (size_t at = log.find("parse object tracks model failed: "); at != std::string::npos;
       at = log.find("parse object tracks model failed: ", at + 1)) {
    ++errors;
  }
  // One error for the multi file's missing "ti" and one for the cut-off lead text; each file logs
  // at most once, as its first fault ends it.
  EXPECT_EQ(2u, errors) << log;

  // The car, hero and saliency sequences remain. The multi file's third sequence lasts 8000 ms and
  // would sort first, so its absence shows that reading stopped at the fault before it.
  ASSERT_EQ(3u, tracks.size());
  // Equal durations: the later read (hero) first.
  EXPECT_EQ(9999, tracks[0]->ti);
  // The car lasts 3000 - 0 and the hero 3500 - 500, both 3000 ms, so only reading order separates
  // them.
  EXPECT_EQ(1, tracks[1]->ti);
  EXPECT_EQ(2001, tracks[2]->ti);
  // The sample at 1500 is dropped without ending the file, so index 1 is now the one at 3000.
  ASSERT_EQ(2u, tracks[1]->ss.size());
  EXPECT_EQ(3000, tracks[1]->ss[1]->t);
  EXPECT_FLOAT_EQ(0.5f, tracks[1]->ss[1]->o[3]);
}

TEST_F(SidecarTest, NumbersOutOfTheirFieldsRangeAreFaults) {
  // A real far beyond any id, and a time beyond 64 bits: errors, not
  // undefined conversions; the sequences before them stay.
  Write(paths[0], R"({"sequences": [{"ti": 4, "tn": "", "tsc": 1, "st": 0, "et": 10, "ss": []},
                                    {"ti": 1e30, "tn": "", "tsc": 1, "st": 0, "et": 10, "ss": []}]})");
  // The time is 2^64 - 1, which parses as an unsigned number above the int64 limit. A sequence is
  // appended only after its samples are read, so the bad sample loses the whole of sequence 5.
  Write(paths[1], R"({"sequences": [{"ti": 5, "tn": "", "tsc": 1, "st": 0, "et": 20,
                                     "ss": [{"t": 18446744073709551615, "o": [0, 0, 0, 1]}]}]})");
  testing::internal::CaptureStderr();
  const atelier::TracksList tracks = ObjectTracksSerializer().loadTracksModel(footage);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(1u, tracks.size());
  EXPECT_EQ(4, tracks[0]->ti);
  // The message names the field, which tells the two range faults apart from each other and from a
  // syntax error.
  EXPECT_NE(std::string::npos, log.find("\"ti\" out of range")) << log;
  EXPECT_NE(std::string::npos, log.find("\"t\" out of range")) << log;
}

TEST_F(SidecarTest, OnlyBrokenOrMissingFilesAreNotParsed) {
  // Starts as true, so the check below proves that the loader itself clears it.
  bool parsed = true;
  // Missing files are skipped without an error line, so stderr is not captured for this call.
  EXPECT_TRUE(ObjectTracksSerializer().loadTracksModel(footage, &parsed).empty());
  EXPECT_FALSE(parsed);
  Write(paths[1], "[1, 2");
  // Captured only to keep the expected error line out of the test output.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ObjectTracksSerializer().loadTracksModel(footage, &parsed).empty());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(parsed);
  EXPECT_TRUE(ObjectTracksSerializer().loadTracksModel(QString(), &parsed).empty());
}

// The durations are 10, 30, 10 and 10. Reversing gives ids 4, 3, 2, 1, and the stable sort then
// moves only 2 to the front. Sequence 3 starts at 5, so sorting by end time would wrongly put it
// before 4.
TEST(SortTracksByDuration, LongestFirstAndEqualOnesReversed) {
  const atelier::TracksList sorted =
      ObjectTracksSerializer::sortTracksByDuration({Track(1, 0, 10), Track(2, 0, 30), Track(3, 5, 15), Track(4, 0, 10)});
  std::vector<int> ids;
  for (const auto& t : sorted) ids.push_back(t->ti);
  EXPECT_EQ((std::vector<int>{2, 4, 3, 1}), ids);
}

}  // namespace
