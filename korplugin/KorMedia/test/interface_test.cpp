// The exported interface as a host meets it: record layouts, the exported
// names, the hub's lifecycle and neutral answers, and repeated loading.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "source_hub.h"
#include "plugin_loader.h"
#include "kor_test/shell.h"

namespace {

// The host is built against these layouts.
static_assert(sizeof(MediaInfo) == 64, "MediaInfo layout");
// A changed offset stops the build here rather than letting a host read the wrong field at run
// time. Fields may be added or reordered only if these numbers still hold.
static_assert(offsetof(MediaInfo, hasAudio) == 1 && offsetof(MediaInfo, width) == 4 &&
                  offsetof(MediaInfo, height) == 8 && offsetof(MediaInfo, framerate) == 12 &&
                  offsetof(MediaInfo, durationS) == 24 && offsetof(MediaInfo, numAudioSamples) == 32 &&
                  offsetof(MediaInfo, totalVideoFrames) == 40 && offsetof(MediaInfo, sampleRate) == 48 &&
                  offsetof(MediaInfo, channels) == 56 && offsetof(MediaInfo, frameSize) == 60,
              "MediaInfo fields");
static_assert(sizeof(MediaAttributes) == 24 && offsetof(MediaAttributes, isVideo) == 1 &&
                  offsetof(MediaAttributes, layoutMode) == 4 && offsetof(MediaAttributes, subMediaType) == 8 &&
                  offsetof(MediaAttributes, isBulletTime) == 12 && offsetof(MediaAttributes, cameraType) == 16 &&
                  offsetof(MediaAttributes, aspectRatio) == 20,
              "MediaAttributes fields");
static_assert(sizeof(MediaSettings) == 24 && offsetof(MediaSettings, zDirectional) == 1 &&
                  offsetof(MediaSettings, accessoryMode) == 4 && offsetof(MediaSettings, viewType) == 8 &&
                  offsetof(MediaSettings, reserved) == 16,
              "MediaSettings fields");
// With num at offset 4 of 8, den fills the first four bytes, so a positional initializer would set
// den first.
static_assert(sizeof(SourceHub::Rational) == 8 && offsetof(SourceHub::Rational, num) == 4, "Rational");

using kormedia_test::Entries;
using kormedia_test::Plug;
using kor_test::Shell;
const char* Plugin() { return kormedia_test::PluginPath(); }

// Only the hub, its interface and the three functions and the flag leave
// the library: nothing of the libraries linked into it.
TEST(KorMediaInterface, ExportsOnlyTheInterface) {
  const std::string symbols = Shell(std::string("nm -DC --defined-only '") + Plugin() + "'");
  // Without this check, an nm run that printed nothing would skip the loop below and leave its
  // export test with nothing to reject.
  ASSERT_FALSE(symbols.empty());
  std::istringstream lines(symbols);
  std::set<std::string> functions;
  for (std::string line; std::getline(lines, line);) {
    // A line reads "address type name", so the name starts after the second space: with spaces at
    // 16 and 18 it starts at 19. When there are fewer than two spaces, npos + 1 wraps to 0 and the
    // whole line is taken as the name.
    const std::string name = line.substr(std::min(line.size(), line.find(' ', line.find(' ') + 1) + 1));
    // The "for ..." patterns accept demangled entries such as "vtable for MediaSourceHub". Names
    // with std:: anywhere in them or with a leading underscore also pass.
    const bool ours = name.rfind("MediaSourceHub::", 0) == 0 || name.find("for MediaSourceHub") != std::string::npos ||
                      name.find("for SourceHub") != std::string::npos || name == "mediaSourceAllocator" ||
                      name == "mediaSourceDeleter" || name.rfind("setGuiLibraryPath", 0) == 0 ||
                      name == "NvOptimusEnablementCuda" || name.find("std::") != std::string::npos ||
                      name.rfind("_", 0) == 0;
    EXPECT_TRUE(ours) << line;
    // Demangled C++ functions carry a parameter list, so names without a parenthesis are C
    // functions and data, which is how the flag gets into this set too.
    if (name.find('(') == std::string::npos) functions.insert(name);
  }
  for (const char* name : {"mediaSourceAllocator", "mediaSourceDeleter", "NvOptimusEnablementCuda"}) {
    EXPECT_TRUE(functions.count(name)) << name;
  }
  // NODELETE keeps the library mapped after dlclose, so its static state survives from one load to
  // the next.
  EXPECT_NE(std::string::npos, Shell(std::string("readelf -d '") + Plugin() + "'").find("NODELETE"));
}

TEST(KorMediaInterface, NeutralAnswersAndLifecycle) {
  Plug plug;
  ASSERT_TRUE(plug.Load()) << dlerror();
  // dlsym gives the address of the variable, hence the cast to a pointer and the read through it.
  EXPECT_EQ(1, *static_cast<int32_t*>(dlsym(plug.library, "NvOptimusEnablementCuda")));
  plug.release(nullptr);  // nothing happens

  SourceHub* hub = plug.allocate();
  hub->finalize();  // before initialize: returns at once
  // Neither path can be prepared, so every query below has to answer without a file. The hub is
  // never initialized in this test.
  for (const std::string path : {"", "/no/such/file.korv"}) {
    EXPECT_FALSE(hub->prepare(path)) << path;
    EXPECT_EQ(0, hub->width(path));
    EXPECT_EQ(0, hub->height(path));
    // The neutral rate is 1/1, not zero, so dividing by it stays defined.
    EXPECT_EQ(1, hub->framerate(path).num);
    EXPECT_EQ(1, hub->framerate(path).den);
    EXPECT_EQ(1.0, hub->framerateVal(path));
    EXPECT_EQ(0.0, hub->durationS(path));
    EXPECT_EQ(0, hub->totalVideoFrames(path));
    EXPECT_FALSE(hub->hasVideo(path));
    EXPECT_FALSE(hub->hasAudio(path));
    EXPECT_EQ(0.0, hub->sampleRate(path));
    EXPECT_EQ(0, hub->channels(path));
    EXPECT_EQ(0, hub->numAudioSamples(path));
    EXPECT_EQ(nullptr, hub->getMediaAttributes(path));
    EXPECT_FALSE(hub->shouldShowSettingsDialog(path));
    // The sevens are a marker: a failed request must leave the host's buffer as it was.
    uint8_t pixel[4] = {7, 7, 7, 7};
    EXPECT_EQ(-1, hub->getVideoFrameRGBA(0, pixel, path));
    EXPECT_EQ(7, pixel[0]);
    EXPECT_EQ(-1, hub->getVideoFrameRGBA(0, nullptr, path));
    uint8_t* planes[3] = {pixel, pixel, pixel};
    int32_t strides[3] = {1, 1, 1};
    EXPECT_EQ(-1, hub->getVideoFrameYUV(0, planes, strides, path));
    float sample = 0;
    float* channels[2] = {&sample, &sample};
    EXPECT_EQ(-1, hub->getAudioFrame(0, 1, channels, path));
    hub->updateSettings(nullptr, path);
    hub->quiet(path);
    hub->remove(path);
  }
  // A copy shares the implementation and outlives the original.
  // (The exported copy constructor, called as a host linked to it would.)
  using CopyConstructor = void (*)(void* self, const void* other);
  // On this ABI a constructor takes the object's address as a hidden first argument, so it can be
  // called through a plain function pointer.
  auto construct = reinterpret_cast<CopyConstructor>(dlsym(plug.library, "_ZN14MediaSourceHubC1ERKS_"));
  ASSERT_NE(nullptr, construct);
  // The memory comes from operator new so that the delete below can free it.
  void* memory = ::operator new(sizeof(MediaSourceHub));
  // A void pointer gets no base adjustment, so the SourceHub address must also be the
  // MediaSourceHub address.
  construct(memory, hub);
  auto* copy = static_cast<SourceHub*>(static_cast<MediaSourceHub*>(memory));
  plug.release(hub);
  EXPECT_EQ(0, copy->width("x"));
  copy->finalize();
  copy->finalize();
  // The copy goes before Unload, while the plug-in that holds its code is still loaded.
  delete copy;
  plug.Unload();
}

// A host that loads and drops the plug-in again and again leaks no thread
// and no descriptor.
TEST(KorMediaInterface, RepeatedLoadsStaySteady) {
  size_t threads = 0, fds = 0;
  for (int cycle = 0; cycle < 100; ++cycle) {
    Plug plug;
    ASSERT_TRUE(plug.Load());
    SourceHub* hub = plug.allocate();
    hub->initialize();
    hub->prepare("/no/such/file.korv");
    float sample = 0;
    float* channels[1] = {&sample};
    hub->getAudioFrame(0, 1, channels, "/no/such/file.korv");
    hub->finalize();
    plug.release(hub);
    plug.Unload();
    // The baseline is taken after the first full cycle, so one-time set-up does not count as
    // growth; the 99 cycles that follow must add nothing.
    if (cycle == 0) {
      threads = Entries("/proc/self/task");
      fds = Entries("/proc/self/fd");
    }
  }
  EXPECT_EQ(threads, Entries("/proc/self/task"));
  EXPECT_EQ(fds, Entries("/proc/self/fd"));
  // Every initialize wrote its start-up lines to the plug-in's log.
  const std::string log = Shell("cat \"$HOME/korvani/korplugin.log\"");
  EXPECT_NE(std::string::npos, log.find("Host plugin version: 3.0.0")) << log.substr(0, 400);
}

}  // namespace
