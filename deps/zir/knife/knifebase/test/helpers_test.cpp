/*
 * Tests the string, URL, path, file, Base64 and UUID helpers. The parsers and path functions are
 * driven by tables of inputs and expected results, while the file tests work in a fresh temporary
 * directory for each test, made and removed by the KnifeFiles fixture. The fixture itself relies
 * on RemovePath for its cleanup, so a fault there can also leave directories behind.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "knifebase/Base64.h"
#include "knifebase/File.h"
#include "knifebase/Path.h"
#include "knifebase/StringUtil.h"
#include "knifebase/Url.h"
#include "knifebase/Uuid.h"

namespace {

TEST(KnifeStrings, CaseAndAffixes) {
  EXPECT_EQ(knife::ToLower("AbC-9"), "abc-9");
  // Characters without case, here "-" and "9", pass through unchanged.
  EXPECT_EQ(knife::ToUpper("AbC-9"), "ABC-9");
  EXPECT_TRUE(knife::StartsWith("video.korv", ""));
  EXPECT_TRUE(knife::StartsWith("video.korv", "vid"));
  EXPECT_FALSE(knife::StartsWith("v", "video"));
  EXPECT_TRUE(knife::EndsWith("video.korv", ".korv"));
  // The same pair matches in the ignore-case test below, which shows that the plain one compares
  // exact bytes.
  EXPECT_FALSE(knife::EndsWith("video.korv", ".KORV"));
  EXPECT_FALSE(knife::EndsWith("v", "video.korv"));
  EXPECT_TRUE(knife::EndsWithIgnoreCase("video.korv", ".KORV"));
  EXPECT_TRUE(knife::StartsWithIgnoreCase("HTTP://x", "http"));
}

// One input with the expected value of each parsed field. Invalid rows also list the parts that
// were found before or despite the failure; a row rejected for its scheme or slashes expects them
// all empty.
struct UrlCase {
  const char* text;
  bool valid;
  const char* scheme;
  const char* userInfo;
  const char* host;
  int port;
  const char* path;
  const char* query;
  const char* fragment;
  const char* target;
};

TEST(KnifeUrl, ParsesTable) {
  const UrlCase cases[] = {
      {"HTTPS://u@h:8080/p/q?x=1#f", true, "HTTPS", "u", "h", 8080, "/p/q", "x=1", "f", "/p/q?x=1#f"},
      {"http://h", true, "http", "", "h", 80, "/", "", "", "/"},
      {"HTTP://h", true, "HTTP", "", "h", 80, "/", "", "", "/"},
      {"https://h/", true, "https", "", "h", 443, "/", "", "", "/"},
      {"http://h/a#frag?not", true, "http", "", "h", 80, "/a", "", "frag?not", "/a#frag?not"},
      {"http://h?x=1", true, "http", "", "h", 80, "/", "x=1", "", "/?x=1"},
      {"http://h:/p", true, "http", "", "h", 80, "/p", "", "", "/p"},
      {"http://h:65535/", true, "http", "", "h", 65535, "/", "", "", "/"},
      {"http://h:1", true, "http", "", "h", 1, "/", "", "", "/"},
      {"http://[::1]:8080/x", true, "http", "", "::1", 8080, "/x", "", "", "/x"},
      {"https://[fe80::1%25eth0]/", true, "https", "", "fe80::1%25eth0", 443, "/", "", "", "/"},
      {"http://a:b@[2001:db8::2]", true, "http", "a:b", "2001:db8::2", 80, "/", "", "", "/"},
      // Invalid ones: port text, scheme, slashes, host.
      {"http://h:70000/", false, "http", "", "h", 0, "/", "", "", "/"},
      {"http://h:0/", false, "http", "", "h", 0, "/", "", "", "/"},
      {"http://h:80abc/", false, "http", "", "h", 0, "/", "", "", "/"},
      {"http://h:abc/", false, "http", "", "h", 0, "/", "", "", "/"},
      {"http://h:-1/", false, "http", "", "h", 0, "/", "", "", "/"},
      {"http://h:99999999999999999999/", false, "http", "", "h", 0, "/", "", "", "/"},
      {"http://[::1/", false, "http", "", "", 0, "/", "", "", "/"},
      {"http://[::1]x/", false, "http", "", "::1", 0, "/", "", "", "/"},
      {"http://:80/", false, "http", "", "", 80, "/", "", "", "/"},
      {"http://u@/", false, "http", "u", "", 80, "/", "", "", "/"},
      {"http://", false, "http", "", "", 80, "/", "", "", "/"},
      {"ftp://h/", false, "", "", "", 0, "", "", "", ""},
      {"http:/h", false, "", "", "", 0, "", "", "", ""},
      {"h/p", false, "", "", "", 0, "", "", "", ""},
      {"", false, "", "", "", 0, "", "", "", ""},
  };
  for (const UrlCase& c : cases) {
    // Adds the input text to a failure message, since all rows share the same assertions.
    SCOPED_TRACE(c.text);
    const knife::Url url = knife::ParseUrl(c.text);
    EXPECT_EQ(url.url, c.text);
    EXPECT_EQ(url.valid, c.valid);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.userInfo, c.userInfo);
    EXPECT_EQ(url.host, c.host);
    // The port of an invalid URL is not compared, so the numbers in those rows have no effect.
    if (c.valid) {
      EXPECT_EQ(url.port, c.port);
    }
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.query, c.query);
    EXPECT_EQ(url.fragment, c.fragment);
    EXPECT_EQ(url.target, c.target);
  }
}

// Runs four functions over each path, because they must agree on where the root ends. In
// "\\srv\share" the root is 2 + 3 + 1 + 5 = 11 characters long, which is also where DirName stops
// cutting.
TEST(KnifePath, LexicalTable) {
  struct Case {
    const char* path;
    size_t root;
    const char* normalized;
    const char* dir;
    const char* base;
  };
  const Case cases[] = {
      {"", 0, ".", "", ""},
      {"a/./b//c/../d", 0, "a/b/d", "a/./b//c/..", "d"},
      {"../x/../..", 0, "../..", "../x/..", ".."},
      {"/a/..", 1, "/", "/a", ".."},
      {"/", 1, "/", "/", ""},
      {"/f", 1, "/f", "/", "f"},
      {"/tmp/x/", 1, "/tmp/x", "/tmp/x", ""},
      {"/../a", 1, "/a", "/..", "a"},
      {"./", 0, ".", ".", ""},
      {"a/..", 0, ".", "a", ".."},
      {"f", 0, "f", "", "f"},
      {"C:/x/", 3, "C:/x", "C:/x", ""},
      {"C:\\f", 3, "C:/f", "C:\\", "f"},
      {"C:", 0, "C:", "", "C:"},
      {"\\a\\b", 1, "/a/b", "\\a", "b"},
      {"\\\\srv\\share\\d\\f", 11, "\\\\srv\\share/d/f", "\\\\srv\\share\\d", "f"},
      {"\\\\srv\\share", 11, "\\\\srv\\share", "\\\\srv\\share", "share"},
  };
  // DirName and BaseName get the path as written, not its normal form, so "a/./b//c/../d" has the
  // directory "a/./b//c/..".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(knife::RootLength(c.path), c.root);
    EXPECT_EQ(knife::NormalizePath(c.path), c.normalized);
    EXPECT_EQ(knife::DirName(c.path), c.dir);
    EXPECT_EQ(knife::BaseName(c.path), c.base);
  }
  // The directory's own style decides the separator, and one that already ends in a separator gets
  // no second one.
  EXPECT_EQ(knife::JoinPath("C:\\dir", "f.txt"), "C:\\dir\\f.txt");
  EXPECT_EQ(knife::JoinPath("/tmp", "f"), "/tmp/f");
  EXPECT_EQ(knife::JoinPath("/tmp/", "f"), "/tmp/f");
  EXPECT_EQ(knife::JoinPath("", "f"), "f");
  // The search starts at 2, past the backslash at 1, and finds the slash at 3.
  EXPECT_EQ(knife::FindSeparator("a\\b/c", 2), 3u);
  EXPECT_EQ(knife::FindLastSeparator("abc"), std::string::npos);
}

// Gives each test its own directory, so tests do not see each other's files and can run side by
// side.
class KnifeFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/knife_files_XXXXXX";
    // If this fails, the test body is skipped but TearDown still runs; `dir_` is then empty, and
    // RemovePath refuses an empty path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { knife::RemovePath(dir_, true); }
  std::string dir_;
};

TEST_F(KnifeFiles, WriteAppendReadAndSize) {
  const std::string file = knife::JoinPath(dir_, "data.bin");
  std::string bytes(100, '\0');
  // The values 0 to 99 include a zero byte and line breaks, so treating the data as a C string or
  // as text would change it.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  ASSERT_TRUE(knife::WriteFile(file, bytes.data(), 60));
  // Adds the remaining 40 bytes; had the file been truncated, the size below would be 40 instead
  // of 100.
  ASSERT_TRUE(knife::AppendFile(file, bytes.data() + 60, 40));
  uint64_t size = 0;
  EXPECT_TRUE(knife::GetFileSize(file, &size));
  EXPECT_EQ(size, 100u);
  EXPECT_TRUE(knife::IsRegularFile(file));
  EXPECT_FALSE(knife::IsDirectory(file));

  // The old content shows that a read replaces the output and does not append to it.
  std::string all = "stale";
  EXPECT_TRUE(knife::ReadFile(file, &all));
  EXPECT_EQ(all, bytes);
  std::vector<uint8_t> head;
  // A limit below the file size is a success with the first 10 bytes, not an error.
  EXPECT_TRUE(knife::ReadFile(file, 10, &head));
  EXPECT_EQ(head, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10));

  // A file bigger than one read block.
  const std::string big(200000, 'x');
  ASSERT_TRUE(knife::WriteFile(file, big.data(), big.size()));
  // 200000 bytes take four reads: three full blocks of 65536 and a short one of 3392, which ends
  // the loop.
  EXPECT_TRUE(knife::ReadFile(file, &all));
  EXPECT_EQ(all.size(), big.size());
  // The limit falls inside the second block, so that read must be cut to 4464 bytes.
  EXPECT_TRUE(knife::ReadFile(file, 70000, &all));
  EXPECT_EQ(all.size(), 70000u);

  // Starts with content again, because a failed read must leave the output empty.
  std::string missing = "stale";
  EXPECT_FALSE(knife::ReadFile(knife::JoinPath(dir_, "none"), &missing));
  EXPECT_TRUE(missing.empty());
  EXPECT_FALSE(knife::GetFileSize(knife::JoinPath(dir_, "none"), &size));
  // WriteFile creates the file but not the directories above it.
  EXPECT_FALSE(knife::WriteFile(knife::JoinPath(dir_, "no/such/dir/f"), "x", 1));
  // A directory opens but does not read.
  EXPECT_FALSE(knife::ReadFile(dir_, &missing));
  EXPECT_TRUE(missing.empty());
}

TEST_F(KnifeFiles, MakeAndRemoveDirectories) {
  const std::string deep = dir_ + "/a/b/c";
  EXPECT_TRUE(knife::MakeDirectories(deep));
  EXPECT_TRUE(knife::IsDirectory(deep));
  EXPECT_TRUE(knife::MakeDirectories(deep));  // already there
  const std::string file = deep + "/f";
  ASSERT_TRUE(knife::WriteFile(file, "x", 1));
  // mkdir fails on the existing file, and since that is no directory the whole call fails before
  // "sub" is tried.
  EXPECT_FALSE(knife::MakeDirectories(file + "/sub"));  // a file is in the way

  // Without `recursive` a directory goes through rmdir, which refuses one that still has entries.
  EXPECT_FALSE(knife::RemovePath(dir_ + "/a", false));  // not empty
  EXPECT_TRUE(knife::RemovePath(file, false));
  EXPECT_FALSE(knife::IsRegularFile(file));
  EXPECT_TRUE(knife::RemovePath(deep, false));  // empty now
  EXPECT_FALSE(knife::RemovePath(deep, false));  // gone
  ASSERT_TRUE(knife::WriteFile(dir_ + "/a/b/g", "y", 1));
  // The path normalises to the directory "a", so "a" goes together with "b" and the file "g" in
  // it.
  EXPECT_TRUE(knife::RemovePath(dir_ + "/a/./b/..", true));
  EXPECT_FALSE(knife::IsDirectory(dir_ + "/a"));
}

TEST_F(KnifeFiles, RemovePathRefusesWorkingDirectoryAndRoots) {
  // The working directory belongs to the whole process, so it is saved here and restored at the
  // end; otherwise TearDown would remove the directory the process is in, and later tests would
  // start there.
  const std::string previous = knife::CurrentDirectory();
  ASSERT_TRUE(knife::MakeDirectories(dir_ + "/work/keep"));
  ASSERT_EQ(chdir((dir_ + "/work").c_str()), 0);
  // Each of these normalises to ".", a root, or nothing but "..". "keep/.." names an existing
  // directory, so its refusal comes from the check and not from a missing path.
  for (const char* path : {"", ".", "./", "/", "//", "..", "../..", "keep/..", "C:/", "\\\\srv\\share"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(knife::RemovePath(path, true));
    EXPECT_FALSE(knife::RemovePath(path, false));
  }
  // Shows that the refusals left the tree untouched, which a false result alone would not prove.
  EXPECT_TRUE(knife::IsDirectory(dir_ + "/work/keep"));
  EXPECT_EQ(knife::AbsolutePath("keep/../keep"), knife::NormalizePath(dir_ + "/work/keep"));
  EXPECT_TRUE(knife::RemovePath("keep", true));  // relative paths still work
  EXPECT_FALSE(knife::IsDirectory(dir_ + "/work/keep"));
  ASSERT_EQ(chdir(previous.c_str()), 0);
}

TEST(KnifeBase64, EncodeAndDecode) {
  // The three lengths cover each remainder of a division by three: none, two and one byte left
  // over.
  EXPECT_EQ(knife::Base64Encode("abc"), "YWJj");
  EXPECT_EQ(knife::Base64Encode("ab"), "YWI=");
  EXPECT_EQ(knife::Base64Encode("a"), "YQ==");
  EXPECT_EQ(knife::Base64Encode(""), "");
  EXPECT_EQ(knife::Base64Decode("YWI="), "ab");
  EXPECT_EQ(knife::Base64Decode("YQ=="), "a");
  EXPECT_EQ(knife::Base64Decode("YWJj"), "abc");
  // The line break ends decoding after two digits, so "a" comes out and "Jj" is ignored.
  EXPECT_EQ(knife::Base64Decode("YW\nJj"), "a");
  EXPECT_EQ(knife::Base64Decode("Y"), "");
  // The full group gives "abc"; the fifth digit has only 6 bits and adds nothing.
  EXPECT_EQ(knife::Base64Decode("YWJjZ"), "abc");
  std::string all;
  // Covers each byte value, including those that are negative as a signed char. The 256 bytes form
  // 85 full groups and one leftover byte, so padding is tested too.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(knife::Base64Decode(knife::Base64Encode(all)), all);
}

TEST(KnifeUuid, RandomUuidsHaveVersionAndVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = knife::GenerateUuid();
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[14], '4');
    // Index 19 starts the fourth group; its top two bits are fixed to 10, which leaves the digits
    // 8, 9, a and b.
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
    EXPECT_TRUE(knife::IsValidUuid(uuid, true)) << uuid;
    seen.insert(uuid);
  }
  // A repeat among 200 random UUIDs is so unlikely that it would point to a broken generator.
  EXPECT_EQ(seen.size(), 200u);

  EXPECT_TRUE(knife::IsValidUuid("0123ABCD-89ab-4cde-8f01-23456789abcd", false));
  // The same text passes above: upper-case digits are refused only when lower case is demanded.
  EXPECT_FALSE(knife::IsValidUuid("0123ABCD-89ab-4cde-8f01-23456789abcd", true));
  // The next three each break one rule: 35 characters, "_" in place of a dash, and the
  // non-hexadecimal "g".
  EXPECT_FALSE(knife::IsValidUuid("0123abcd-89ab-4cde-8f01-23456789abc", false));
  EXPECT_FALSE(knife::IsValidUuid("0123abcd_89ab-4cde-8f01-23456789abcd", false));
  EXPECT_FALSE(knife::IsValidUuid("0123abcg-89ab-4cde-8f01-23456789abcd", false));

  uint8_t block[64] = {};
  EXPECT_TRUE(knife::RandBytes(block, sizeof block));
  // A count of 0 succeeds without asking the generator for anything.
  EXPECT_TRUE(knife::RandBytes(block, 0));
  EXPECT_DEATH(knife::RandBytes(nullptr, 4), "CHECK_NE\\(output, nullptr\\)");
}

}  // namespace
