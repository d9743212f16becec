/*
 * Tests the platform helpers against the real system: its clock, random generator, loader,
 * temporary directory and processor information. Scratch names carry the process id, so test
 * processes running at once do not share files. The processor path settings are cached per
 * process, so that test checks each value in a child process and reads the result from its exit
 * code.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "platform/cpu_paths.h"
#include "platform/file.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/system_info.h"

namespace fs = std::filesystem;
using namespace kor::platform;

TEST(Platform, RandomBytesFillsTheBuffer) {
  unsigned char a[64] = {}, b[64] = {};
  ASSERT_TRUE(RandomBytes(a, sizeof a));
  ASSERT_TRUE(RandomBytes(b, sizeof b));
  // Two independent 64-byte draws agree by chance once in 2^512, so equality means the buffer was
  // not filled.
  EXPECT_NE(0, memcmp(a, b, sizeof a));
  // A size of zero succeeds without touching the null buffer.
  EXPECT_TRUE(RandomBytes(nullptr, 0));
}

TEST(Platform, IdsDifferPerThread) {
  EXPECT_EQ(static_cast<uint32_t>(getpid()), ProcessId());
  uint32_t main_id = ThreadId(), other_id = 0;
  // The join makes other_id ready to read before the comparison.
  std::thread([&] { other_id = ThreadId(); }).join();
  EXPECT_NE(main_id, other_id);
  EXPECT_EQ(main_id, ProcessId());  // the main thread's id is the process id
}

TEST(Platform, TicksToNanosDoesNotOverflow) {
  EXPECT_EQ(PerformanceFrequency(), 1000000000ull);
  // Ten days at 10 MHz: multiplying first would overflow 64 bits.
  const uint64_t freq = 10000000ull, ticks = freq * 864000ull + 5;
  // The 5 leftover ticks last 100 ns each at 10 MHz, which gives the 500.
  EXPECT_EQ(TicksToNanos(ticks, freq), 864000ull * 1000000000ull + 500);
  // Two years at 1 GHz fits as well.
  EXPECT_EQ(TicksToNanos(63072000ull * 1000000000ull, 1000000000ull), 63072000ull * 1000000000ull);
  EXPECT_EQ(TicksToNanos(5, 0), 0u);
  const uint64_t t0 = PerformanceCounter();
  // Equality is allowed because two readings may fall on the same tick.
  EXPECT_LE(t0, PerformanceCounter());
}

TEST(Platform, TruncateFile) {
  const fs::path p = fs::temp_directory_path() / ("kor_trunc_" + std::to_string(getpid()));
  { std::ofstream(p) << "0123456789"; }
  // The stream above has been closed by its block, so all ten bytes are in the file before the
  // cut.
  EXPECT_EQ(0, TruncateFile(p.string(), 4));
  EXPECT_EQ(4u, fs::file_size(p));
  // Truncating does not create a missing file.
  EXPECT_NE(0, TruncateFile((p.string() + "_missing"), 0));
  fs::remove(p);
}

TEST(Platform, RemoveTreeRefusesDangerousPaths) {
  std::string why;
  for (const char* bad : {"", ".", "..", "./", "/", "//"}) {
    EXPECT_FALSE(RemoveTree(bad, &why)) << bad;
    EXPECT_FALSE(why.empty());
  }
  // The working directory under another spelling, and its parent.
  EXPECT_FALSE(RemoveTree(fs::current_path().string(), &why));
  // Removing the parent would take the working directory with it, so it is refused too.
  EXPECT_FALSE(RemoveTree(fs::current_path().parent_path().string(), &why));

  const fs::path dir = fs::temp_directory_path() / ("kor_tree_" + std::to_string(getpid()));
  fs::create_directories(dir / "a" / "b");
  { std::ofstream(dir / "a" / "b" / "f") << "x"; }
  EXPECT_TRUE(RemoveTree(dir.string(), &why)) << why;
  EXPECT_FALSE(fs::exists(dir));
}

TEST(Platform, SharedLibrary) {
  std::string error;
  auto libm = SharedLibrary::Open("libm.so.6", &error);
  ASSERT_TRUE(libm) << error;
  EXPECT_NE(nullptr, libm->Symbol("cos"));
  EXPECT_EQ(nullptr, libm->Symbol("no_such_symbol_here"));
  EXPECT_EQ(nullptr, SharedLibrary::Open("libdoes_not_exist.so.9", &error));
  // The loader's message names the library it could not find.
  EXPECT_NE(std::string::npos, error.find("libdoes_not_exist"));
}

TEST(Platform, ProcessorName) {
  // /proc/cpuinfo on x86 always has a model name.
  EXPECT_FALSE(ProcessorName().empty());
}

TEST(Platform, PlainProcessorPathsBySetting) {
  // Read once per process: each value in a process of its own.
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const struct {
    const char* value;  // nullptr: unset
    bool plain;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  // The threadsafe style runs the test binary again for each case, so the child repeats this loop
  // up to its own case and asks with nothing cached.
  for (const auto& c : cases) {
    if (c.value) {
      setenv("KOR_CPU_PLAIN", c.value, 1);
    } else {
      unsetenv("KOR_CPU_PLAIN");
    }
    // Exit code: 1 when plain, 2 when AVX2 would still run.
    EXPECT_EXIT(std::exit((CpuPlainPaths() ? 1 : 0) | (CpuAvx2Path() ? 2 : 0)),
                ::testing::ExitedWithCode(c.plain ? 1 : (__builtin_cpu_supports("avx2") ? 2 : 0)), "")
        << (c.value ? c.value : "(unset)");
  }
  // Leaves the environment without the setting for tests that run later in this process.
  unsetenv("KOR_CPU_PLAIN");
}
