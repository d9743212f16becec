/*
 * Exercises the project document from both ends: settings are written to a buffer, a failing
 * device or a file, then read back as raw XML or loaded into fresh settings and compared field by
 * field. Hand-written documents go the other way and pin the reader's result codes, where 0 is
 * success, and the values left behind after a partial read. Later tests leave the document aside
 * and check listeners, defaults taken from footage facts, and what a copy shares with its source.
 * Saving is also run in forked children, so that a size limit or a kill hits the child and not the
 * test process.
 */
#include "models/project_settings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

#include "kor_test/shell.h"
#include "models/capture_options.h"
#include "utilities/workspace_settings.h"

namespace atelier {
namespace {

// A failed write is recorded without ending the test, because gtest's ASSERT macros work only in
// functions returning void. The caller then gets whatever bytes had arrived.
QByteArray Saved(ProjectSettings& settings) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(settings.WriteTo(&buffer));
  return buffer.data();
}

// The buffer is handed over unopened, so every case expecting 0 also relies on deserialize getting
// it opened.
int Load(ProjectSettings& settings, const QByteArray& text) {
  QBuffer buffer;
  buffer.setData(text);
  return settings.deserialize(&buffer);
}

// The path starts below the root element, as in "timeline/trim". A missing step yields a null
// element, and looking up a child of a null element gives null again, so callers need only test
// the end result.
QDomElement Find(const QDomDocument& doc, const QString& path) {
  QDomElement e = doc.documentElement();
  for (const QString& tag : path.split('/')) e = e.firstChildElement(tag);
  return e;
}

// A failed ASSERT here returns from this helper alone; the calling test carries on. The QFile
// destructor closes the file, so the bytes are on disk once the call returns.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A missing file and an empty one both come back as an empty array, so a comparison is meaningful
// only against content known to be non-empty.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ProjectFile, DefaultsWriteTheDocumentXmllintAccepts) {
  ProjectSettings settings;
  const QByteArray text = Saved(settings);
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(text));
  // Compared as text, because a parsed document would no longer show the declaration, the line
  // breaks or the four-space indent.
  EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project version=\"1.0.1\">\n    <meta "));
  EXPECT_EQ(doc.documentElement().attribute("version"), "1.0.1");
  QStringList order;
  // Child elements are gathered in document order, so a section that moves, vanishes or is added
  // changes the joined string.
  for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    order << e.tagName();
  EXPECT_EQ(order.join(','), "meta,stitching,file_group,timeline,vortra");
  EXPECT_EQ(Find(doc, "meta").attribute("app"), "Korvani Atelier 3.4.3");
  EXPECT_EQ(Find(doc, "meta").attribute("version"), "3.4.3");

  // Each row is a path below the root, an attribute and its exact text for untouched settings.
  // Numbers are compared as written, so "1" and "1.0" would differ.
  const struct {
    const char* path;
    const char* attribute;
    const char* value;
  } expected[] = {
      {"stitching/stabilization", "enable", "0"},
      {"stitching/stabilization", "directional_lock", "0"},
      {"stitching/stitching_optimization", "dynamic_stitching", "1"},
      {"stitching/stitching_optimization", "image_fusion", "0"},
      {"stitching/stitching_optimization", "drone_suite", "0"},
      {"stitching/calibration", "calibrate_offset", ""},
      {"stitching/shell", "type", "100"},
      {"stitching/projection_layout", "layout", "64"},
      {"stitching/play_rate", "play_rate", "1"},
      {"stitching/dewarp_type", "dewarp_type", "0"},
      {"stitching/audio_denoise", "type", "0"},
      {"timeline", "scale_factor", "1"},
      {"timeline/trim", "start", "0"},
      {"timeline/trim", "end", "0"},
      {"timeline/aspect_ratio", "width", "2"},
      {"timeline/aspect_ratio", "height", "1"},
      {"timeline/aspect_ratio", "mode", "0"},
      {"vortra/config/aspect_ratio", "width", "16"},
      {"vortra/config/aspect_ratio", "height", "9"},
      {"file_group", "count", "0"},
      {"file_group", "type", "video_normal"},
  };
  for (const auto& e : expected) {
    const QDomElement element = Find(doc, e.path);
    ASSERT_FALSE(element.isNull()) << e.path;
    // The fallback text separates an absent attribute from an empty one. calibrate_offset has to
    // be present with an empty value, and a plain lookup would return an empty string in both
    // cases.
    EXPECT_EQ(element.attribute(e.attribute, "<missing>"), e.value) << e.path << " " << e.attribute;
  }
  EXPECT_FALSE(Find(doc, "timeline/recording").isNull());

  QTemporaryDir dir;
  const QString path = dir.filePath("a.korprj");
  ASSERT_TRUE(settings.SaveToFile(path));
  // Starting at -1 makes the check below fail if the shell helper never sets a status.
  int status = -1;
  const std::string out = kor_test::Shell("xmllint --noout '" + path.toStdString() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;

  // Without a dewarp choice there is no dewarp element.
  StitchingPrefs none(nullptr);
  QDomDocument d2;
  // serialize appends its own "stitching" element to the parent it is given, so any element will
  // do as the root here.
  QDomElement root = d2.createElement("p");
  d2.appendChild(root);
  none.serialize(d2, root);
  EXPECT_TRUE(root.firstChildElement("stitching").firstChildElement("dewarp_type").isNull());
}

// Every field with random values, texts that need escaping and 64-bit and
// negative times survives a save to disk and a load into fresh settings.
TEST(ProjectFile, RandomSettingsRoundTrip) {
  QTemporaryDir dir;
  // The fixed seed repeats the same values on every run, so a failing round can be reproduced.
  std::mt19937_64 rng(7);
  // The tab and newline matter as much as the markup characters: an XML parser turns them into
  // spaces when they stand literally in an attribute, so the writer has to emit them as character
  // references.
  const QStringList texts = {QString::fromUtf8("é & < > \" ' ✓"), "", "  spaced  ", QString::fromUtf8("日本語\t\n")};
  for (int round = 0; round < 20; ++round) {
    ProjectSettings a;
    auto& s = *a.getStitchingPrefs();
    s.stabilization_enabled = rng() & 1;
    s.directional_lock = rng() & 1;
    s.dynamic_stitching = rng() & 1;
    s.image_fusion = rng() & 1;
    s.drone_suite = rng() & 1;
    s.calibrate_offset = texts[rng() % texts.size()];
    s.projection_layout = uint32_t(rng());
    s.shell_type = int32_t(rng());
    s.audio_denoise_type = int32_t(rng() % 3);
    s.play_rate = std::uniform_real_distribution<double>(0.01, 16.0)(rng);
    // The restriction must be lifted before the type is set, or a draw of 0 or 3 might not be
    // stored.
    s.dewarp->SetRestricted(false);
    s.dewarp->SetType(int(rng() % 4));
    auto& t = *a.getTimelineModel();
    // The cast covers the whole signed range, so about half of the start times are negative.
    t.trim_start = int64_t(rng());
    // Shifting right by one bit first keeps the value within the int64_t maximum, so the negation
    // cannot overflow.
    t.trim_end = -int64_t(rng() >> 1);
    t.scale_factor = int32_t(rng());
    t.aspect_type = uint32_t(rng() % 7);
    t.aspect_mode = int32_t(rng() % 4);
    SphericalRenderInfo camera;
    camera.fov = 1.25;
    t.recording.SetKeyframes({}, {std::make_shared<KeyFrame>("k1", 500, camera)});
    auto& v = *a.getVortraSettings();
    v.aspect_type = int32_t(rng() % 7);
    for (int i = 0; i < 3; ++i) {
      auto clip = std::make_shared<VortraSettings::VortraClipConfig>();
      // The ids must differ between clips, since the reader folds clips of one id together and the
      // count of 3 below would not hold. Random 64-bit values make a clash practically impossible.
      clip->id = int64_t(rng());
      clip->trim_start = -int64_t(rng() % 1000);
      clip->trim_end = int64_t(rng());
      clip->clip_duration = int64_t(rng());
      v.clips.push_back(clip);
    }
    auto& g = *a.getSourceFileGroup();
    g.folder = dir.path();
    // Code 9 is left out on purpose: it is written with an empty type name and would come back as
    // 0, as the file group test shows.
    g.type = std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 1000}[rng() % 11];
    for (const char* name : {"b.korv", "a & b \"'.korv"}) {
      // The files have to exist before loading, because the reader drops listed names it cannot
      // find in the folder.
      WriteFile(dir.filePath(QString::fromUtf8(name)), "x");
      g.files << QString::fromUtf8(name);
    }

    const QString path = dir.filePath(QString("p%1.korprj").arg(round));
    ASSERT_TRUE(a.SaveToFile(path));
    // A fresh object per round, so a value the reader skips shows up as a default and not as a
    // leftover from the previous round.
    ProjectSettings b;
    ASSERT_EQ(b.LoadFromFile(path), 0);
    const auto& bs = *b.getStitchingPrefs();
    EXPECT_EQ(bs.stabilization_enabled, s.stabilization_enabled);
    EXPECT_EQ(bs.directional_lock, s.directional_lock);
    EXPECT_EQ(bs.dynamic_stitching, s.dynamic_stitching);
    EXPECT_EQ(bs.image_fusion, s.image_fusion);
    EXPECT_EQ(bs.drone_suite, s.drone_suite);
    EXPECT_EQ(bs.calibrate_offset, s.calibrate_offset);
    EXPECT_EQ(bs.projection_layout, s.projection_layout);
    EXPECT_EQ(bs.shell_type, s.shell_type);
    EXPECT_EQ(bs.audio_denoise_type, s.audio_denoise_type);
    // Exact equality on a double requires the text to carry enough digits to restore every bit; up
    // to 17 significant digits can be needed.
    EXPECT_EQ(bs.play_rate, s.play_rate);
    // Read back while restricted: a type outside {1, 2} becomes 1.
    const int want_dewarp = s.dewarp->type() == 2 ? 2 : 1;
    // The file holds the original type, and the change happens on reading: 0 and 3 come back as 1,
    // while 1 and 2 come back unchanged.
    EXPECT_EQ(bs.dewarp->type(), want_dewarp);
    const auto& bt = *b.getTimelineModel();
    EXPECT_EQ(bt.trim_start, t.trim_start);
    EXPECT_EQ(bt.trim_end, t.trim_end);
    EXPECT_EQ(bt.scale_factor, t.scale_factor);
    EXPECT_EQ(bt.aspect_type, t.aspect_type);
    EXPECT_EQ(bt.aspect_mode, t.aspect_mode);
    ASSERT_EQ(bt.recording.GetKeyframes().size(), t.recording.GetKeyframes().size());
    EXPECT_EQ(bt.recording.GetKeyframe("k1").GetTime(), 500u);
    EXPECT_EQ(b.getVortraSettings()->aspect_type, v.aspect_type);
    // Fatal, because the loop below indexes three clips and would run past the end of a shorter
    // list.
    ASSERT_EQ(b.getVortraSettings()->clips.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const auto& x = *b.getVortraSettings()->clips[i];
      const auto& y = *v.clips[i];
      // Tying the members compares all four numbers of a clip in one check, without needing an
      // equality operator on the clip type.
      EXPECT_EQ(std::tie(x.id, x.trim_start, x.trim_end, x.clip_duration),
                std::tie(y.id, y.trim_start, y.trim_end, y.clip_duration));
    }
    EXPECT_EQ(b.getSourceFileGroup()->files, g.files);
    EXPECT_EQ(b.getSourceFileGroup()->folder, g.folder);
    EXPECT_EQ(b.getSourceFileGroup()->type, g.type);
    EXPECT_EQ(b.projectVersion(), "1.0.1");
    EXPECT_EQ(b.appName(), "Korvani Atelier 3.4.3");
    EXPECT_FALSE(b.creationTime().isEmpty());
  }
}

TEST(ProjectFile, ReaderResults) {
  const QByteArray head = "<?xml version=\"1.0\"?>\n";
  // The results fall into three groups. 4 means no usable document: empty, malformed, without a
  // root version, or using these entities. 3 means a known section lacks elements it needs. 0
  // covers the rest, including an unfamiliar root name or an extra tag, which are passed over.
  const struct {
    const char* name;
    QByteArray text;
    int result;
  } cases[] = {
      {"empty", "", 4},
      {"declaration only", head, 4},
      {"not well-formed", "<project version='1'><meta></project>", 4},
      {"no version", "<project><meta/></project>", 4},
      {"renamed root", "<whatever version='0.9'/>", 0},
      {"unknown tag", "<project version='1'><extra/><meta app='x'/></project>", 0},
      {"empty stitching", "<project version='1'><stitching/></project>", 3},
      {"empty timeline", "<project version='1'><timeline scale_factor='5'/></project>", 3},
      {"vortra without elements", "<project version='1'><vortra> text </vortra></project>", 3},
      {"billion laughs",
       head + "<!DOCTYPE project [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
              "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
              "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
              "<project version='1'><stitching><calibration calibrate_offset='&h;'/></stitching></project>",
       4},
      {"external entity",
       head + "<!DOCTYPE project [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
              "<project version='1'><stitching><calibration calibrate_offset='&x;'/></stitching></project>",
       4},
  };
  for (const auto& c : cases) {
    ProjectSettings settings;
    EXPECT_EQ(Load(settings, c.text), c.result) << c.name;
    // No case sets this field legitimately, so it has to stay empty. In the nested entity case
    // each level repeats the one before ten times: a is 10 characters, b is 100, and h would reach
    // 100,000,000 if it were expanded into the attribute.
    EXPECT_TRUE(settings.getStitchingPrefs()->calibrate_offset.isEmpty()) << c.name;
  }
  ProjectSettings settings;
  EXPECT_EQ(settings.deserialize(nullptr), 4);
  EXPECT_EQ(settings.LoadFromFile(""), 4);
  EXPECT_EQ(settings.LoadFromFile("/nonexistent/x.korprj"), 4);
  // FromFile hands back an object even when reading fails, so callers must look at loaded() and
  // not only at the pointer.
  EXPECT_FALSE(ProjectSettings::FromFile("/nonexistent/x.korprj")->loaded());
}

// Missing attributes take the reader's defaults; a failing element keeps
// what came before it and reads nothing after it.
TEST(ProjectFile, ReaderDefaultsAndPartialReads) {
  ProjectSettings settings;
  auto& s = *settings.getStitchingPrefs();
  // These values are moved off their defaults first; otherwise a reader that ignored the elements
  // would pass the checks below.
  s.dynamic_stitching = false;
  s.shell_type = 2;
  s.play_rate = 3.0;
  s.calibrate_offset = "keep";
  ASSERT_EQ(Load(settings,
                 "<project version='2'><stitching><stabilization/><stitching_optimization/><shell/>"
                 "<projection_layout layout='junk'/><play_rate/><dewarp_type/><audio_denoise/></stitching>"
                 "<timeline><aspect_ratio width='3' height='2'/></timeline></project>"),
            0);
  // An element that is present but lacks its attribute resets the field: true, 100 and 1.0 replace
  // the values set above.
  EXPECT_TRUE(s.dynamic_stitching);
  EXPECT_EQ(s.shell_type, 100);
  // Unparsable text becomes 0, not the layout of 64 that fresh settings start with.
  EXPECT_EQ(s.projection_layout, 0u);
  EXPECT_EQ(s.play_rate, 1.0);
  EXPECT_EQ(s.dewarp->type(), 1);
  // There is no calibration element in this document, so the field is not touched at all, unlike a
  // present element with a missing attribute.
  EXPECT_EQ(s.calibrate_offset, "keep");
  // The file stores width and height, and the reader maps the pair back to a type code: 3 by 2 is
  // type 6.
  EXPECT_EQ(settings.getTimelineModel()->aspect_type, 6u);
  EXPECT_EQ(settings.projectVersion(), "2");

  ProjectSettings partial;
  // The sections are read in the order they stand in the document. The timeline is stored, the
  // empty vortra element ends the read with 3, and the shell type of 3 after it is never reached,
  // leaving 100.
  EXPECT_EQ(Load(partial,
                 "<project version='1'><timeline><trim start='7' end='9'/></timeline><vortra/>"
                 "<stitching><shell type='3'/></stitching></project>"),
            3);
  EXPECT_EQ(partial.getTimelineModel()->trim_end, 9);
  EXPECT_EQ(partial.getStitchingPrefs()->shell_type, 100);

  // Every aspect type survives; two clips of one id leave the later one.
  for (uint32_t type = 0; type <= 6; ++type) {
    ProjectSettings a;
    a.getTimelineModel()->aspect_type = type;
    ProjectSettings b;
    ASSERT_EQ(Load(b, Saved(a)), 0);
    EXPECT_EQ(b.getTimelineModel()->aspect_type, type);
  }
  ProjectSettings clips;
  ASSERT_EQ(Load(clips,
                 "<project version='1'><vortra><clips><clip id='4' trim_end='1'/><clip id='5'/>"
                 "<clip id='4' trim_end='2'/></clips></vortra></project>"),
            0);
  // Ids 4, 5, 4 leave two clips, and the surviving clip 4 carries trim_end 2 from its second
  // entry.
  ASSERT_EQ(clips.getVortraSettings()->clips.size(), 2u);
  EXPECT_EQ(clips.getVortraSettings()->clips[0]->trim_end, 2);
}

TEST(ProjectFile, FileGroupListsOnlyPlainNamesInItsFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("J/sub"));
  const QString j = dir.filePath("J");
  WriteFile(j + "/a.korv", "x");
  WriteFile(j + "/sub/c.korv", "x");
  WriteFile(dir.filePath("outside.korv"), "x");
  // On a POSIX file system the backslash is an ordinary character, so this creates a real file
  // inside J with that odd name. The reader must refuse it for its name, as it cannot be dropped
  // for being absent.
  WriteFile(j + "/..\\outside.korv", "x");
  // Only a.korv qualifies, and only once. The others are a missing file, a repeat, paths leading
  // up or down, the parent folder itself and an entry without a name. The count of 99 matches
  // nothing and must not matter.
  const QByteArray text = "<project version='1'><file_group count='99' type='photo_hdr' folder='" + j.toUtf8() +
                          "'><file name='a.korv'/><file name='gone.korv'/><file name='a.korv'/>"
                          "<file name='../outside.korv'/><file name='sub/c.korv'/><file name='..'/>"
                          "<file name='..\\outside.korv'/><file/></file_group></project>";
  ProjectSettings settings;
  ASSERT_EQ(Load(settings, text), 0);
  EXPECT_EQ(settings.getSourceFileGroup()->files, QStringList{"a.korv"});
  EXPECT_EQ(settings.getSourceFileGroup()->type, 4);
  EXPECT_EQ(settings.getSourceFileGroup()->folder, j);

  // These two codes have no type name, so the attribute is written but empty.
  for (int type : {9, 1001}) {
    ProjectSettings a;
    a.getSourceFileGroup()->type = type;
    QDomDocument doc;
    doc.setContent(Saved(a));
    EXPECT_EQ(Find(doc, "file_group").attribute("type", "<missing>"), "");
    ProjectSettings b;
    // Starting from 5 shows that the empty name sets the type to 0 and does not merely leave the
    // old value alone.
    b.getSourceFileGroup()->type = 5;
    ASSERT_EQ(Load(b, Saved(a)), 0);
    EXPECT_EQ(b.getSourceFileGroup()->type, 0);
  }
}

// A device that takes `limit` bytes and then fails.
class FailingDevice : public QIODevice {
 public:
  // Opens itself, so a test can pass the device to WriteTo straight away.
  explicit FailingDevice(qint64 limit) : limit_(limit) { open(QIODevice::WriteOnly); }
  qint64 written = 0;

 protected:
  // QIODevice declares this pure virtual, so it must exist even in a device used only for writing.
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 n) override {
    // A write may be accepted in part before the failure. With a limit of 10 and 8 bytes written,
    // a request for 5 takes 2 and reports 2; the next call returns -1. The writer therefore has to
    // notice short writes as well as errors.
    if (written >= limit_) return -1;
    const qint64 take = std::min(n, limit_ - written);
    written += take;
    return take;
  }

 private:
  qint64 limit_;
};

TEST(ProjectFile, SavesFailLoudlyAndKeepTheOldFile) {
  ProjectSettings settings;
  settings.getStitchingPrefs()->calibrate_offset = "new";
  const QByteArray full = Saved(settings);
  // Every cut point is tried, from no bytes at all to all but the last, so even a single lost byte
  // at the end must be reported.
  for (qint64 k = 0; k < full.size(); ++k) {
    FailingDevice device(k);
    EXPECT_FALSE(settings.WriteTo(&device)) << k;
  }
  FailingDevice roomy(full.size() + 100);
  EXPECT_TRUE(settings.WriteTo(&roomy));
  EXPECT_FALSE(settings.WriteTo(nullptr));

  QTemporaryDir dir;
  const QString path = dir.filePath("p.korprj");
  ProjectSettings old;
  // The old and new offsets differ, so a file that was replaced cannot compare equal to the old
  // bytes.
  old.getStitchingPrefs()->calibrate_offset = "old";
  ASSERT_TRUE(old.SaveToFile(path));
  const QByteArray before = ReadFile(path);

  // A file size limit in a child: every cut-off save fails, the old file stays.
  for (rlim_t limit : {rlim_t(0), rlim_t(10), rlim_t(full.size() / 2), rlim_t(full.size() - 1)}) {
    // The size limit applies to the whole process, and an unprivileged one cannot raise a lowered
    // hard limit again, so it is set in a child that ends after one save.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The default action of this signal would kill the child at the limit. Ignored, it lets the
      // write fail with an error that SaveToFile can report.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
      // _exit skips exit handlers and leaves alone the stdio buffers inherited from the parent,
      // which would otherwise be flushed twice. A refused save is the good outcome and maps to
      // exit code 0.
      _exit(settings.SaveToFile(path) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Both conditions are needed: a child that died from a signal has no meaningful exit status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "limit " << limit;
    EXPECT_EQ(ReadFile(path), before) << "limit " << limit;
  }

  // A folder where the file's folder should be: no save, nothing changed.
  WriteFile(dir.filePath("plain"), "x");
  // "plain" is a regular file, so nothing can be created beneath it; the last check makes sure it
  // was not removed or overwritten to make room.
  EXPECT_FALSE(settings.SaveToFile(dir.filePath("plain/p.korprj")));
  EXPECT_FALSE(settings.SaveToFile(""));
  EXPECT_EQ(ReadFile(dir.filePath("plain")), "x");

  // Killed mid-save, over and over: the file is always one whole document.
  ProjectSettings big;
  // The long list makes each save take longer, which raises the chance that the kill lands in the
  // middle of one.
  for (int i = 0; i < 20000; ++i) big.getSourceFileGroup()->files << QString("file_%1.korv").arg(i);
  for (int run = 0; run < 5; ++run) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipe_fds[0]);
      // The child never leaves this loop by itself; the parent ends it with SIGKILL.
      for (int i = 0;; ++i) {
        big.getStitchingPrefs()->calibrate_offset = QString::number(i);
        big.SaveToFile(path);
        // The byte is sent once, after save number i equals run. In run 2 the saves holding "0",
        // "1" and "2" are done before the parent is told, so a complete file exists and the kill
        // falls at a varying point afterwards.
        if (i == run) (void)!write(pipe_fds[1], "s", 1);
      }
    }
    // The parent must drop its own write end, or the read below would block forever if the child
    // died before sending its byte.
    close(pipe_fds[1]);
    char c;
    ASSERT_EQ(read(pipe_fds[0], &c, 1), 1);
    close(pipe_fds[0]);
    kill(pid, SIGKILL);
    // Reaps the child and makes sure it is gone before the file is read, so no save can still be
    // running.
    waitpid(pid, nullptr, 0);
    ProjectSettings back;
    EXPECT_EQ(back.LoadFromFile(path), 0) << "run " << run;
    // Every save in the loop stores a number here, so an empty text would mean the content did not
    // come from a whole save.
    EXPECT_FALSE(back.getStitchingPrefs()->calibrate_offset.isEmpty());
  }
}

TEST(StitchingPrefs, NotifiesAfterStoringInOrder) {
  StitchingPrefs prefs;
  std::vector<std::pair<char, int>> calls;
  prefs.listeners.push_back([&](const int& kind) { calls.emplace_back('a', kind); });
  prefs.listeners.push_back([&, p = &prefs](const int& kind) {
    calls.emplace_back('b', kind);
    // This runs inside every notification of the test, not just the first. It proves that the
    // value is stored before listeners are called, and it means no later step may change the play
    // rate.
    EXPECT_EQ(p->play_rate, 2.0);
  });
  prefs.SetPlayRate(2.0);
  EXPECT_EQ(calls, (std::vector<std::pair<char, int>>{{'a', 0}, {'b', 0}}));
  calls.clear();
  prefs.SetDewarpType(3);  // restricted: not on offer, the smallest is
  EXPECT_EQ(prefs.dewarp->type(), 1);
  // Turning stabilization on lifts the restriction, so the same request for 3 is now accepted.
  prefs.SetStabilizationEnabled(true);
  prefs.SetDewarpType(3);
  EXPECT_EQ(prefs.dewarp->type(), 3);
  prefs.SetShellType(2);
  calls.clear();
  // Turning it off restricts the choice again and 3 has to give way. With shell type 2 the
  // replacement is 2, whereas under the default shell it was 1 above. Each of the two listeners
  // hears a single call, of kind 2.
  prefs.SetStabilizationEnabled(false);
  EXPECT_EQ(prefs.dewarp->type(), 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].second, 2);

  // A callable with a named type, so that RemoveListener can be asked for it; each lambda has a
  // type of its own.
  struct Counter {
    int* n;
    void operator()(const int&) const { ++*n; }
  };
  int counted = 0;
  prefs.listeners.insert(prefs.listeners.begin(), Counter{&counted});
  prefs.listeners.push_back(Counter{&counted});
  // Matching goes by the type of the callable and not its content: the argument holds a null
  // pointer, yet both counters go, from the front and the back. The two lambdas stay and keep
  // their order.
  prefs.RemoveListener(Counter{nullptr});
  calls.clear();
  prefs.SetBlendAngle(5.0);
  EXPECT_EQ(counted, 0);
  EXPECT_EQ(calls, (std::vector<std::pair<char, int>>{{'a', 3}, {'b', 3}}));

  StitchingPrefs none(nullptr);
  int heard = 0;
  none.listeners.push_back([&](const int&) { ++heard; });
  // Without a dewarp object both setters must still work: the flag is stored, but no listener is
  // called.
  none.SetDewarpType(2);
  none.SetStabilizationEnabled(true);
  EXPECT_TRUE(none.stabilization_enabled);
  EXPECT_EQ(heard, 0);
}

TEST(ProjectSettings, FootageDefaults) {
  const struct {
    int accessory;
    int shell;
  } shells[] = {{4, 2}, {3, 3}, {2, 1}, {1, 100}, {0, 100}};
  for (const auto& c : shells) {
    StitchingPrefs prefs;
    // Set to a value no row expects, so the 100 in the last two rows must come from ApplyFootage
    // and not from the default.
    prefs.shell_type = 0;
    FootageFacts facts;
    facts.accessory_kind = c.accessory;
    prefs.ApplyFootage(facts);
    EXPECT_EQ(prefs.shell_type, c.shell) << c.accessory;
  }
  {
    StitchingPrefs prefs;
    // Assigned directly, without the setter. ApplyFootage must bring it back to 1.0, and it does
    // so without calling any listener.
    prefs.play_rate = 2.0;
    int heard = 0;
    prefs.listeners.push_back([&](const int&) { ++heard; });
    FootageFacts kelo;
    kelo.has_stabilizer = kelo.is_kelo = kelo.is_video = true;
    kelo.capture_kind = 0;
    prefs.ApplyFootage(kelo);
    EXPECT_TRUE(prefs.stabilization_enabled && prefs.directional_lock);
    EXPECT_EQ(prefs.projection_layout, 1u);
    EXPECT_EQ(prefs.play_rate, 1.0);
    EXPECT_EQ(heard, 0);
    StitchingPrefs photo;
    // The same footage as a photo loses the directional lock and gets the ordinary layout of 64 in
    // place of 1.
    kelo.is_video = false;
    kelo.capture_kind = 1;
    photo.ApplyFootage(kelo);
    EXPECT_FALSE(photo.directional_lock);
    EXPECT_EQ(photo.projection_layout, 64u);
  }

  // Some rows fall back to the workspace settings, whose values depend on the machine, so they are
  // read here and not written as constants.
  const int stored_type = WorkspaceSettings::Instance().GetAspectRatioType();
  // The first two rows differ only in frame rate: 100 selects type 6 with mode 1, while 90 falls
  // back to the stored type and mode. The bound between them is not pinned.
  const struct {
    const char* name;
    bool zippa, kestra_v, bullet;
    double fps;
    int kind;
    uint32_t type;
    int mode;  // -1: the stored mode
  } aspects[] = {
      {"zippa 100", true, false, false, 100, 1, 6, 1},
      {"zippa 90", true, false, false, 90, 1, uint32_t(stored_type), -1},
      {"bullet time", false, false, true, 30, 1, 6, 1},
      {"kestra v", false, true, false, 30, 1, 6, -1},
      {"kind 4", false, false, false, 30, 4, 3, -1},
  };
  for (const auto& c : aspects) {
    TimelineModel timeline;
    FootageFacts facts;
    facts.is_video = true;
    facts.duration_ms = 4321;
    facts.is_zippa = c.zippa;
    facts.is_kestra_v = c.kestra_v;
    facts.is_bullet_time = c.bullet;
    facts.frame_rate = c.fps;
    facts.capture_kind = c.kind;
    // A non-zero start shows that new footage resets the trim to the full length, 0 to 4321.
    timeline.trim_start = 5;
    timeline.ApplyFootage(facts);
    EXPECT_EQ(timeline.aspect_type, c.type) << c.name;
    EXPECT_EQ(timeline.aspect_mode, c.mode < 0 ? WorkspaceSettings::Instance().GetAspectRatioMode() : c.mode)
        << c.name;
    EXPECT_EQ(timeline.trim_start, 0) << c.name;
    EXPECT_EQ(timeline.trim_end, 4321) << c.name;
  }

  // Bullet time starts with "point0" unless keyframes exist.
  FootageFacts bullet;
  bullet.is_bullet_time = bullet.is_video = true;
  bullet.duration_ms = 900;
  TimelineModel fresh;
  fresh.ApplyFootage(bullet);
  ASSERT_EQ(fresh.recording.GetKeyframes().size(), 1u);
  const KeyFrame k = fresh.recording.GetKeyframe("point0");
  EXPECT_EQ(k.GetTime(), 0u);
  EXPECT_EQ(k.GetCamera().distance, 0.8125);
  EXPECT_EQ(k.GetCamera().fov, 1.0421360731124878);
  TimelineModel edited;
  edited.recording.SetKeyframes({}, {std::make_shared<KeyFrame>("mine", 0, SphericalRenderInfo{})});
  edited.ApplyFootage(bullet);
  EXPECT_EQ(edited.recording.GetKeyframes().front()->GetId(), "mine");
  // Existing keyframes stop only the starting keyframe from being added; the trim end still
  // follows the footage.
  EXPECT_EQ(edited.trim_end, 900);

  // An empty file group changes nothing.
  ProjectSettings settings;
  settings.getTimelineModel()->trim_end = 77;
  settings.InitFromFootage();
  EXPECT_EQ(settings.getTimelineModel()->trim_end, 77);
  // The folder already ends in a slash, and the joined path must not contain two.
  settings.getSourceFileGroup()->folder = "/f/";
  settings.getSourceFileGroup()->files << "a.korv";
  EXPECT_EQ(settings.getSourceFileGroup()->FirstFilePath(), "/f/a.korv");
}

// The saved document without its creation time (the time of the save).
std::string SavedWithoutTime(ProjectSettings& settings) {
  // The attribute value changes with the clock, so it is cut out before two saves are compared.
  // The pattern expects digits only; another time format would stay in and make equal settings
  // look different.
  return QString::fromUtf8(Saved(settings)).replace(QRegularExpression("creation_time=\"[0-9]+\""), "").toStdString();
}

TEST(ProjectSettings, CopyFromCopiesEveryField) {
  // Every field away from its default, read from a file (the texts and the
  // loaded flag come from there).
  QTemporaryDir dir;
  ProjectSettings a;
  auto& s = *a.getStitchingPrefs();
  s.stabilization_enabled = true;
  s.directional_lock = true;
  s.dynamic_stitching = false;
  s.image_fusion = true;
  s.drone_suite = true;
  s.calibrate_offset = "2_1520_1504_1504_0_0_0";
  s.projection_layout = 7;
  s.shell_type = 3;
  s.audio_denoise_type = 2;
  s.play_rate = 0.25;
  // 2 is a choice that survives being read back while restricted; 0 or 3 would return as 1 and
  // break the comparison with the file.
  s.dewarp->SetType(2);
  auto& t = *a.getTimelineModel();
  t.trim_start = 1234;
  t.trim_end = 5678;
  t.scale_factor = 4;
  t.aspect_type = 5;
  t.aspect_mode = 2;
  SphericalRenderInfo camera;
  camera.fov = 1.25;
  t.recording.SetKeyframes({}, {std::make_shared<KeyFrame>("k1", 500, camera), std::make_shared<KeyFrame>("k2", 900, camera)});
  auto& v = *a.getVortraSettings();
  v.aspect_type = 2;
  v.clips.push_back(std::make_shared<VortraSettings::VortraClipConfig>(VortraSettings::VortraClipConfig{9, 10, 20, 30}));
  auto& g = *a.getSourceFileGroup();
  g.folder = dir.path();
  g.type = 3;
  WriteFile(dir.filePath("a.korv"), "x");
  g.files << "a.korv";
  const QString path = dir.filePath("a.korprj");
  ASSERT_TRUE(a.SaveToFile(path));
  const auto file = ProjectSettings::FromFile(path.toLocal8Bit());
  ASSERT_TRUE(file && file->loaded());
  ProjectSettings& loaded = *file;
  // The blend angle is not part of the document, so comparing saved text cannot notice its loss;
  // it is checked by itself after the copy.
  loaded.getStitchingPrefs()->SetBlendAngle(25.0);  // not in the file
  const std::string want = SavedWithoutTime(loaded);
  ASSERT_EQ(want, SavedWithoutTime(a)) << "the file holds every field";

  ProjectSettings copy;
  // Guards the next check: if fresh settings already produced the wanted text, a copy that did
  // nothing would pass.
  ASSERT_NE(SavedWithoutTime(copy), want);
  copy.CopyFrom(loaded);
  EXPECT_EQ(SavedWithoutTime(copy), want);
  const auto& ct = *copy.getTimelineModel();
  EXPECT_EQ(ct.trim_start, 1234);
  EXPECT_EQ(ct.trim_end, 5678);
  EXPECT_EQ(ct.scale_factor, 4);
  EXPECT_EQ(ct.aspect_type, 5u);
  EXPECT_EQ(ct.aspect_mode, 2);
  EXPECT_EQ(ct.recording.GetKeyframes().size(), loaded.getTimelineModel()->recording.GetKeyframes().size());
  EXPECT_EQ(ct.recording.GetKeyframe("k2").GetTime(), 900u);
  EXPECT_EQ(copy.getStitchingPrefs()->blend_angle, 25.0);
  EXPECT_EQ(copy.getStitchingPrefs()->play_rate, 0.25);
  // Shared pointers compare by address, so this holds only if the copy points to the very same
  // clip objects.
  EXPECT_EQ(copy.getVortraSettings()->clips, loaded.getVortraSettings()->clips);
  EXPECT_EQ(copy.projectVersion(), loaded.projectVersion());
  EXPECT_EQ(copy.appVersion(), loaded.appVersion());
  EXPECT_EQ(copy.appName(), loaded.appName());
  EXPECT_EQ(copy.creationTime(), loaded.creationTime());
  EXPECT_FALSE(copy.creationTime().isEmpty());
  EXPECT_TRUE(copy.loaded());
  // A copy of itself changes nothing.
  copy.CopyFrom(copy);
  EXPECT_EQ(SavedWithoutTime(copy), want);
}

TEST(ProjectSettings, CopiesShareDewarpListenersAndClips) {
  ProjectSettings a;
  a.getStitchingPrefs()->shell_type = 3;
  // Stabilization has to be on before the type is set to 0 further down, because the restricted
  // choice would not keep 0.
  a.getStitchingPrefs()->SetStabilizationEnabled(true);
  a.getVortraSettings()->AddClipConfig({{1, 100, 600}, {2, 0, 50}});
  // Adding an id that is already there appends another clip, unlike reading from a file, so the
  // list holds three.
  a.getVortraSettings()->AddClipConfig({{1, 100, 600}});
  a.getTimelineModel()->recording.SetKeyframes({}, {std::make_shared<KeyFrame>("k", 0, SphericalRenderInfo{})});
  const auto b = ProjectSettings::CopyOf(a);
  EXPECT_EQ(b->getStitchingPrefs()->shell_type, 3);
  EXPECT_EQ(b->getTimelineModel()->recording.GetKeyframes().size(), 1u);

  // The copy sees the change because both settings hold the same dewarp object; the clip edit
  // below travels the opposite way for the same reason.
  a.getStitchingPrefs()->SetDewarpType(0);
  EXPECT_EQ(b->getStitchingPrefs()->dewarp->type(), 0);
  b->getVortraSettings()->getClipConfig(2)->trim_end = 20;
  EXPECT_EQ(a.getVortraSettings()->getClipConfig(2)->trim_end, 20);

  auto& clips = a.getVortraSettings()->clips;
  ASSERT_EQ(clips.size(), 3u);
  // The clip was added as 1, 100, 600. Its duration is 600 - 100 = 500, and the trim end counts
  // from the start of the clip, not from the source, so it is 500 as well.
  EXPECT_EQ(clips[0]->clip_duration, 500);
  EXPECT_EQ(clips[0]->trim_end, 500);
  // With two clips of id 1 the lookup returns the first; an unknown id gives null.
  EXPECT_EQ(a.getVortraSettings()->getClipConfig(1), clips[0]);
  EXPECT_EQ(a.getVortraSettings()->getClipConfig(99), nullptr);

  auto update = std::make_shared<VortraSettings::VortraClipConfig>();
  update->id = 1;
  update->trim_start = 10;
  update->trim_end = 30;
  // The update reaches every clip with its id, here those at index 0 and index 2.
  a.getVortraSettings()->UpdateClipConfig(update);
  EXPECT_EQ(clips[0]->trim_start, 10);
  EXPECT_EQ(clips[2]->trim_end, 30);
  // Has no check after it: the call only has to return without crashing on null.
  a.getVortraSettings()->UpdateClipConfig(nullptr);
}

}  // namespace
}  // namespace atelier
