/*
 * Tests the on-disk cache of cutscene runs: its JSON database, the clean-up at start-up, eviction
 * by size, lookup by time range, and the shared instance of a folder. Most tests plant a database
 * and small files in a scratch folder, then build a cacher on it and look at what is left on disk.
 * Those that need a fresh load call the constructor directly, since Instance returns the live
 * cacher of the folder. The helpers build the same kind of run twice over, as database text and as
 * a CacheItem with real files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "editor2/preview2/cutscenes/cutscenes_cacher.h"
#include "editor2/preview2/cutscenes/test/cutscenes_test_util.h"
#include "knifebase/File.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::CapturedLog;
using test::ScratchDir;

// Parent folders are made first, so a test can plant a database before any cacher has created the
// cache folder.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(knife::WriteFile(path, text.data(), text.size()));
}

std::string ReadText(const std::string& path) {
  std::string text;
  knife::ReadFile(path, &text);
  return text;
}

// A stored item in database text: `files` are names in "cscache".
std::string ItemJson(const std::string& uri, int64_t bytes, int64_t lastAccess, const std::vector<std::string>& files,
                     const std::string& rationals = R"("timebaseNum":1,"timebaseDen":1000,"framerateNum":30,"framerateDen":1)") {
  // The byte total goes in as given and is not measured, so a one-byte file can stand for half of
  // the cache limit. Group i starts at i * 100, with one file each.
  std::string groups;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i) groups += ",";
    groups += R"({"srcTime":)" + std::to_string(i * 100) + R"(,"isKeyframe":false,"pathList":[")" + files[i] + "\"]}";
  }
  return R"({"uriGroup":[")" + uri + R"("],"srcStartTime":0,"srcEndTime":1000,"cacheToKeyframe":false,)" + rationals +
         R"(,"rotate":0.0,"createTime":1,"lastAccessTime":)" + std::to_string(lastAccess) +
         R"(,"totalBytes":)" + std::to_string(bytes) + R"(,"sampleGroupList":[)" + groups + "]}";
}

// Version 13 is the one the cacher loads; the start-up test passes 12 to have the folder wiped.
std::string Database(const std::vector<std::string>& items, int version = 13) {
  std::string text = R"({"version":)" + std::to_string(version) + R"(,"items":[)";
  for (size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
  return text + "]}";
}

// Sample files named `names`, `bytes` long each, in `cacheDir`.
std::shared_ptr<CacheItem> ItemWithFiles(const std::string& cacheDir, const std::string& uri,
                                         const std::vector<std::string>& names, uint64_t bytes = 1) {
  // Times run 0, 100, 200 and so on, and only the group at 0 is a key frame. The end time and the
  // byte total are left at their defaults, which the round-trip test relies on.
  auto item = std::make_shared<CacheItem>();
  item->uriGroup = {uri};
  item->srcStartTime = 0;
  int64_t t = 0;
  for (const auto& name : names) {
    // The paths are absolute here; the cacher shortens them when it saves. The inner braces close
    // the new file before it is resized.
    const std::string path = cacheDir + "/" + name;
    { std::ofstream(path, std::ios::binary); }
    fs::resize_file(path, bytes);  // sparse: big sizes cost no disk
    item->sampleGroupList.push_back({t, t == 0, {path}});
    t += 100;
  }
  return item;
}


TEST(CutscenesCacherTest, DatabaseTextAndRoundTrip) {
  ScratchDir dir;
  auto cacher = CutscenesCacher::Instance(dir.str());
  const std::string cacheDir = dir.Join("cscache");
  EXPECT_EQ(cacher->GetCacheDirectory(), cacheDir);
  // The database exists from the start, so the folder keeps its cacher.
  EXPECT_EQ(ReadText(cacheDir + "/database.json"), "{\n \"items\": [],\n \"version\": 13\n}");
  EXPECT_EQ(CutscenesCacher::Instance(dir.str()), cacher);

  // Two files of 3 bytes: the total of 6 expected below is worked out by the cacher, not set here.
  auto item = ItemWithFiles(cacheDir, "file:///a.mp4", {"u1", "u2"}, 3);
  item->timebaseNum = 1;
  item->timebaseDen = 90000;
  item->framerateNum = 30000;
  item->framerateDen = 1001;
  item->rotate = 90.5;
  item->cacheToKeyframe = true;
  cacher->AddItem(item);
  cacher->SaveDatabase();
  EXPECT_EQ(item->totalBytes, 6);
  // The time comes from the clock, so the expected text is built around it. It appears twice,
  // because a newly added item has equal creation and access times.
  const std::string t = std::to_string(item->createTime);
  // Keys come out in alphabetical order, paths lose the cache folder, and the end time that was
  // never set is written as the lowest int64.
  const std::string expected =
      "{\n \"items\": [\n  {\n   \"cacheToKeyframe\": true,\n   \"createTime\": " + t +
      ",\n   \"framerateDen\": 1001,\n   \"framerateNum\": 30000,\n   \"lastAccessTime\": " + t +
      ",\n   \"rotate\": 90.5,\n   \"sampleGroupList\": [\n    {\n     \"isKeyframe\": true,\n     \"pathList\": [\n"
      "      \"u1\"\n     ],\n     \"srcTime\": 0\n    },\n    {\n     \"isKeyframe\": false,\n     \"pathList\": [\n"
      "      \"u2\"\n     ],\n     \"srcTime\": 100\n    }\n   ],\n   \"srcEndTime\": -9223372036854775808,\n"
      "   \"srcStartTime\": 0,\n   \"timebaseDen\": 90000,\n   \"timebaseNum\": 1,\n   \"totalBytes\": 6,\n"
      "   \"uriGroup\": [\n    \"file:///a.mp4\"\n   ]\n  }\n ],\n \"version\": 13\n}";
  EXPECT_EQ(ReadText(cacheDir + "/database.json"), expected);
  EXPECT_FALSE(fs::exists(cacheDir + "/database.json.temp"));

  // A second cacher of the folder (as in the next run) loads the same
  // items, keeps their files, and writes the same text again.
  CutscenesCacher reloaded(dir.str());
  // Compared before the lookup below, because a hit moves the item's access time.
  EXPECT_EQ(ReadText(cacheDir + "/database.json"), expected);
  EXPECT_TRUE(fs::exists(cacheDir + "/u1"));
  // With no end time the request runs to the last group, so both groups come back.
  auto request = std::make_shared<CacheItem>();
  request->uriGroup = {"file:///a.mp4"};
  request->srcStartTime = 0;
  request->timebaseDen = 90000;
  std::shared_ptr<CacheItem> hit;
  ASSERT_TRUE(reloaded.FindItem(request, &hit));
  ASSERT_EQ(hit->sampleGroupList.size(), 2u);
  // The database holds just "u2"; loading puts the folder in front again.
  EXPECT_EQ(hit->sampleGroupList[1].pathList, std::vector<std::string>{cacheDir + "/u2"});
  EXPECT_EQ(hit->framerateNum, 30000);
  EXPECT_EQ(hit->rotate, 90.5);
}

// Text that cannot be read as a version 13 database costs the whole folder. One bad item in a
// readable database costs only that item and its own files: "a" stays and "b" goes. Files outside
// the cache folder survive in both cases, even when an item names them.
TEST(CutscenesCacherTest, StartUpWipesBadDatabasesAndDropsBadItems) {
  ScratchDir outside;
  WriteText(outside.Join("precious"), "keep me");
  const std::string bad = R"("timebaseNum":1,"timebaseDen":0,"framerateNum":30,"framerateDen":1)";
  const std::string negativeRate = R"("timebaseNum":1,"timebaseDen":1000,"framerateNum":-30,"framerateDen":1)";
  const struct {
    const char* name;
    std::string database;
    bool wiped;  // the whole folder cleaned
  } cases[] = {
      {"version 12", Database({ItemJson("a", 1, 1, {"f1"})}, 12), true},
      {"not json", "{\"version\":13,\"items\":[", true},
      {"wrong type", R"({"version":13,"items":[{"uriGroup":5}]})", true},
      {"items not array", R"({"version":13,"items":7})", true},
      {"no version", R"({"items":[]})", true},
      {"parent path", Database({ItemJson("a", 1, 1, {"f1"}), ItemJson("b", 1, 1, {"f2", "../precious"})}), false},
      {"absolute path", Database({ItemJson("a", 1, 1, {"f1"}), ItemJson("b", 1, 1, {"f2", outside.Join("precious")})}),
       false},
      {"zero time base", Database({ItemJson("a", 1, 1, {"f1"}), ItemJson("b", 1, 1, {"f2"}, bad)}), false},
      {"negative rate", Database({ItemJson("a", 1, 1, {"f1"}), ItemJson("b", 1, 1, {"f2"}, negativeRate)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string cacheDir = dir.Join("cscache");
    WriteText(cacheDir + "/database.json", c.database);
    WriteText(cacheDir + "/f1", "1");
    WriteText(cacheDir + "/f2", "2");
    // "../precious" seen from the cache folder is this folder. The file inside shows whether a
    // recursive delete got here.
    fs::create_directories(dir.Join("precious"));
    WriteText(dir.Join("precious/x"), "x");
    // Loading and cleaning happen in the constructor, so the database and files must be in place
    // by now.
    CutscenesCacher cacher(dir.str());
    EXPECT_EQ(fs::exists(cacheDir + "/f1"), !c.wiped);
    // Gone in every case: either with the whole folder, or because its item "b" was dropped.
    EXPECT_FALSE(fs::exists(cacheDir + "/f2"));
    EXPECT_EQ(ReadText(outside.Join("precious")), "keep me");
    EXPECT_TRUE(fs::exists(dir.Join("precious/x")));
    const std::string saved = ReadText(cacheDir + "/database.json");
    // The saved database must agree with the files, so the next start does not bring "b" back.
    EXPECT_EQ(saved.find("\"b\""), std::string::npos);
    EXPECT_EQ(saved.find("\"a\"") != std::string::npos, !c.wiped);
  }
}

TEST(CutscenesCacherTest, StartUpRemovesUntrackedAndBrokenRuns) {
  ScratchDir dir;
  const std::string cacheDir = dir.Join("cscache");
  // "b" lost one of its files by hand: its other file goes with it.
  WriteText(cacheDir + "/database.json",
            Database({ItemJson("a", 1, 1, {"a1", "a2"}), ItemJson("b", 1, 1, {"b1", "b2"})}));
  // "b2" is left out on purpose, and "stray" is named by no item.
  for (const char* name : {"a1", "a2", "b1", "stray"}) WriteText(cacheDir + "/" + name, "x");
  fs::create_directories(cacheDir + "/sub");
  WriteText(cacheDir + "/sub/inner", "x");
  const std::string log = CapturedLog([&] { CutscenesCacher cacher(dir.str()); });
  EXPECT_NE(log.find("delete untracked cache file: " + cacheDir + "/stray"), std::string::npos) << log;
  EXPECT_NE(log.find("bad cache file: " + cacheDir + "/b2"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(cacheDir + "/stray"));
  EXPECT_FALSE(fs::exists(cacheDir + "/b1"));
  EXPECT_TRUE(fs::exists(cacheDir + "/a1"));
  EXPECT_TRUE(fs::exists(cacheDir + "/a2"));
  // The sweep takes loose files only; a subfolder and its contents stay, although no item names
  // them.
  EXPECT_TRUE(fs::exists(cacheDir + "/sub/inner"));
  EXPECT_TRUE(fs::exists(cacheDir + "/database.json"));
}

TEST(CutscenesCacherTest, EvictsLeastRecentlyUsedRunsNotInUse) {
  ScratchDir dir;
  const std::string cacheDir = dir.Join("cscache");
  // The limit is 524288000 bytes, so half is 262144000, and "new" and "old" together fill the
  // cache exactly. The totals in the database count here, not the one-byte files.
  const int64_t half = CutscenesCacher::kMaxCacheBytes / 2;
  // Loaded runs are not in use: "old" (accessed at 100) goes first, unless
  // a lookup in this run used it.
  WriteText(cacheDir + "/database.json", Database({ItemJson("new", half, 300, {"n1"}), ItemJson("old", half, 100, {"o1"}),
                                                   ItemJson("mid", 0, 200, {"m1"})}));
  for (const char* name : {"n1", "o1", "m1"}) WriteText(cacheDir + "/" + name, "x");
  // The pass without the lookup runs first. It evicts "o1", so the files are written again at the
  // top of each pass.
  for (bool useOld : {false, true}) {
    SCOPED_TRACE(useOld);
    for (const char* name : {"n1", "o1", "m1"}) WriteText(cacheDir + "/" + name, "x");
    CutscenesCacher cacher(dir.str());
    if (useOld) {
      // The hit marks the stored run as in use, which shields it from eviction although it was the
      // oldest in the database.
      auto request = std::make_shared<CacheItem>();
      request->uriGroup = {"old"};
      request->srcStartTime = 0;
      request->timebaseDen = 1000;
      std::shared_ptr<CacheItem> hit;
      ASSERT_TRUE(cacher.FindItem(request, &hit));
    }
    // Exactly at the limit: nothing goes.
    cacher.AddItem(ItemWithFiles(cacheDir, "zero", {"z1"}, 0));
    EXPECT_TRUE(fs::exists(cacheDir + "/o1"));
    EXPECT_TRUE(fs::exists(cacheDir + "/n1"));
    // One byte over: the oldest run not in use goes; when that is "mid",
    // which frees nothing, the walk goes on to "new".
    cacher.AddItem(ItemWithFiles(cacheDir, "one", {"b1"}, 1));
    // The total is now 524288001, one byte over. Without the lookup, "old" goes and frees half of
    // the cache, so the walk stops there. With it, "mid" goes first and frees 0, then "new" goes.
    // The items added in this run are in use and stay.
    EXPECT_EQ(fs::exists(cacheDir + "/o1"), useOld);
    EXPECT_EQ(fs::exists(cacheDir + "/m1"), !useOld);
    EXPECT_EQ(fs::exists(cacheDir + "/n1"), !useOld);
    EXPECT_TRUE(fs::exists(cacheDir + "/b1"));
    if (!useOld) {
      // Put the database back for the second pass.
      WriteText(cacheDir + "/database.json", Database({ItemJson("new", half, 300, {"n1"}),
                                                       ItemJson("old", half, 100, {"o1"}),
                                                       ItemJson("mid", 0, 200, {"m1"})}));
    }
  }
}

TEST(CutscenesCacherTest, AllInUseKeepsEverythingAndSaysSo) {
  ScratchDir dir;
  auto cacher = CutscenesCacher::Instance(dir.str());
  const std::string cacheDir = cacher->GetCacheDirectory();
  // 524287990 + 11 = 524288001, one byte over the limit. Both items were added in this run, so
  // both are in use and there is nothing to evict.
  auto big = ItemWithFiles(cacheDir, "big", {"g1"}, CutscenesCacher::kMaxCacheBytes - 10);
  auto more = ItemWithFiles(cacheDir, "more", {"g2"}, 11);
  cacher->AddItem(big);
  // The limit gives way here: the item is still added, and the overrun is only logged.
  const std::string log = CapturedLog([&] { cacher->AddItem(more); });
  EXPECT_NE(log.find("can't clean cache now, all item are in use, clean hint size: 524288000, current cache size: "
                     "524288001, delta: 1"),
            std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(cacheDir + "/g1"));
  EXPECT_TRUE(fs::exists(cacheDir + "/g2"));
}

TEST(CutscenesCacherTest, ItemsNamingFilesOutsideTheFolderAreNotAdded) {
  ScratchDir dir;
  ScratchDir outside;
  auto cacher = CutscenesCacher::Instance(dir.str());
  auto item = std::make_shared<CacheItem>();
  item->uriGroup = {"x"};
  WriteText(outside.Join("f"), "x");
  // The file exists, so it is its place outside the cache folder that gets the item refused.
  item->sampleGroupList.push_back({0, true, {outside.Join("f")}});
  cacher->AddItem(item);
  // Saved explicitly, so the missing uri means the item was refused, not that the database is
  // still waiting to be written.
  cacher->SaveDatabase();
  EXPECT_EQ(ReadText(cacher->GetDatabasePath()).find("\"x\""), std::string::npos);
  EXPECT_FALSE(item->inUse);
}

// Times in ms in the time base 1/1000; groups every 500 ms from 1 s to 4 s,
// key frames at 1 s and 3.5 s.
std::shared_ptr<CacheItem> StoredRun(bool toKeyframe) {
  auto item = std::make_shared<CacheItem>();
  item->uriGroup = {"u1", "u2"};
  item->srcStartTime = 1000;
  item->srcEndTime = 4000;
  item->cacheToKeyframe = toKeyframe;
  item->timebaseDen = 1000;
  // Seven groups from 1000 to 4000. They name no files, since lookup only needs times and key
  // flags.
  for (int64_t t = 1000; t <= 4000; t += 500) item->sampleGroupList.push_back({t, t == 1000 || t == 3500, {}});
  return item;
}

// A hit needs the same uris in the same order and a range inside the stored 1000 to 4000. A
// request that runs to a key frame is extended from its end to the next one: 3000 becomes 3500,
// while 3600 has no key frame after it and misses. When the stored run itself goes to a key frame,
// the hit keeps everything up to the stored end.
TEST(CutscenesCacherTest, FindItemCoversTheRequest) {
  const struct {
    const char* name;
    bool storedToKeyframe;
    bool requestToKeyframe;
    std::vector<std::string> uris;
    int64_t startMs;
    int64_t endMs;  // -1: no value
    bool hit;
    int64_t hitEnd;  // ms
    std::vector<int64_t> times;
  } cases[] = {
      {"to key frame", false, true, {"u1", "u2"}, 2000, 3000, true, 3500, {2000, 2500, 3000, 3500}},
      {"plain", false, false, {"u1", "u2"}, 2000, 3000, true, 3000, {2000, 2500, 3000}},
      {"stored to key frame", true, true, {"u1", "u2"}, 2000, 3000, true, 4000, {2000, 2500, 3000, 3500, 4000}},
      {"no end", false, false, {"u1", "u2"}, 3000, -1, true, -1, {3000, 3500, 4000}},
      {"uri order", false, false, {"u2", "u1"}, 2000, 3000, false, 0, {}},
      {"before start", false, false, {"u1", "u2"}, 900, 3000, false, 0, {}},
      {"past end", false, false, {"u1", "u2"}, 2000, 4001, false, 0, {}},
      {"no key after end", false, true, {"u1", "u2"}, 2000, 3600, false, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    CutscenesCacher cacher(dir.str());
    auto stored = StoredRun(c.storedToKeyframe);
    cacher.AddItem(stored);
    auto request = std::make_shared<CacheItem>();
    request->uriGroup = c.uris;
    request->cacheToKeyframe = c.requestToKeyframe;
    // The request counts in nanoseconds and the stored run in milliseconds, so 2000 ms is asked
    // for as 2000000000 and has to be converted before comparing.
    request->timebaseDen = 1000000000;
    request->srcStartTime = c.startMs * 1000000;
    request->srcEndTime = c.endMs < 0 ? kCacheNoTime : c.endMs * 1000000;
    // Reset after adding, so that any later value above 0 comes from the lookup. This works
    // because the cacher holds this same object.
    stored->lastAccessTime = 0;
    // Starts out non-null, so a miss has to clear it.
    std::shared_ptr<CacheItem> hit = std::make_shared<CacheItem>();
    ASSERT_EQ(cacher.FindItem(request, &hit), c.hit);
    if (!c.hit) {
      EXPECT_FALSE(hit);
      EXPECT_EQ(stored->lastAccessTime, 0);
      continue;
    }
    EXPECT_GT(stored->lastAccessTime, 0);
    EXPECT_EQ(hit->uriGroup, c.uris);
    // The answer is in the stored run's time base, not in the request's.
    EXPECT_EQ(hit->timebaseDen, 1000);
    EXPECT_EQ(hit->srcStartTime, c.startMs);
    EXPECT_EQ(hit->srcEndTime, c.hitEnd < 0 ? kCacheNoTime : c.hitEnd);
    std::vector<int64_t> times;
    for (const auto& group : hit->sampleGroupList) times.push_back(group.srcTime);
    EXPECT_EQ(times, c.times);
  }
}

// Works on the text of the paths alone, so Windows and POSIX forms are both checked on any host. A
// path inside the folder is cut to its name and restored on loading; one from elsewhere is kept
// whole in both directions.
TEST(CutscenesCacherTest, StoredPathsAreRelativeInsideTheFolder) {
  const struct {
    std::string cacheDir;
    std::string path;
    std::string stored;
  } cases[] = {
      {"C:\\Users\\me\\cache\\cscache", "C:\\Users\\me\\cache\\cscache\\0f1e", "0f1e"},
      {"/home/me/cache/cscache", "/home/me/cache/cscache/0f1e", "0f1e"},
      {"/home/me/cache/cscache/", "/home/me/cache/cscache/0f1e", "0f1e"},
      {"/home/me/cache/cscache", "/elsewhere/0f1e", "/elsewhere/0f1e"},
      {"C:\\cache\\cscache", "D:\\other\\0f1e", "D:\\other\\0f1e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CutscenesStoredPath(c.cacheDir, c.path), c.stored);
    EXPECT_EQ(CutscenesLoadedPath(c.cacheDir, c.stored), c.path);
  }
  // A drive letter alone does not bring in backslashes: the folder's own separator is used. An
  // empty folder adds nothing in front of the name.
  EXPECT_EQ(CutscenesLoadedPath("C:/cache/cscache", "x"), "C:/cache/cscache/x");
  EXPECT_EQ(CutscenesLoadedPath("", "x"), "x");
}

TEST(CutscenesCacherTest, InstanceStaysUntilTheFolderIsCleared) {
  ScratchDir dir;
  auto first = CutscenesCacher::Instance(dir.str());
  const std::string cacheDir = first->GetCacheDirectory();
  // Another user of the folder writes a file before any save: it survives
  // the next Instance call.
  WriteText(cacheDir + "/written", "x");
  auto second = CutscenesCacher::Instance(dir.str());
  EXPECT_EQ(second, first);
  EXPECT_TRUE(fs::exists(cacheDir + "/written"));

  // This takes the database away too, as when an app clears its cache. The old cacher is still
  // held by "first", so the new one cannot share its address and the comparison below is
  // meaningful.
  fs::remove_all(cacheDir);
  std::shared_ptr<CutscenesCacher> third;
  const std::string log = CapturedLog([&] { third = CutscenesCacher::Instance(dir.str()); });
  EXPECT_NE(log.find("cache may cleared by app, create new cacher"), std::string::npos) << log;
  EXPECT_NE(third, first);
  EXPECT_TRUE(fs::is_directory(cacheDir));
  EXPECT_TRUE(fs::exists(cacheDir + "/database.json"));
}

}  // namespace
}  // namespace kor
