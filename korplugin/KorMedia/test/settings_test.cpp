// The settings program: its command line, where it is found, which files
// it applies to, and a run that is bounded and leaves no process behind.

#include "settings_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "generator/generator.h"
#include "media_source_impl.h"

namespace kormedia {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(KorMediaSettings, CommandLine) {
  MediaAttributes attributes;
  MediaSettings settings;
  EXPECT_EQ((Args{"normal", "1", "1", "/v/a.korv", "kestraq", "0", "0", "64", "0"}),
            SettingsProgram::Arguments("/v/a.korv", attributes, settings));
  attributes.hasStabilizer = false;
  attributes.isVideo = true;
  attributes.layoutMode = 1;
  settings.stabilization = false;
  settings.viewType = 1;
  settings.zDirectional = true;
  const struct {
    int32_t accessory, camera;
    const char *accessoryName, *cameraName;
  } cases[] = {{0, 0, "normal", "kestraq"}, {1, 1, "water_proof", "tumi"}, {2, 2, "dive_air", "vell"},
               {3, 3, "dive_water", "kestra"}, {4, 4, "", "tumie"},        {-1, 5, "", "kestraq"},
               {0, 6, "normal", "kelo"},      {0, 7, "normal", "zippa"},  {0, 8, "normal", "kestraq"}};
  for (const auto& c : cases) {
    settings.accessoryMode = c.accessory;
    attributes.cameraType = c.camera;
    EXPECT_EQ((Args{c.accessoryName, "0", "0", "x", c.cameraName, "1", "1", "1", "1"}),
              SettingsProgram::Arguments("x", attributes, settings))
        << c.accessory << " " << c.camera;
  }
}

TEST(KorMediaSettings, ProgramBesideTheInstallLocation) {
  EXPECT_EQ("C:\\Apps\\Suite/Optmenu", SettingsProgram::PathFromInstallLocation("C:\\Apps\\Suite\\Suite.exe"));
  EXPECT_EQ("/opt/korvani/Optmenu", SettingsProgram::PathFromInstallLocation("/opt/korvani//KorvaniAtelier"));
  EXPECT_EQ("/opt/korvani//Optmenu", SettingsProgram::PathFromInstallLocation("/opt/korvani/"));
  EXPECT_EQ("", SettingsProgram::PathFromInstallLocation(""));
}

class KorMediaSettingsRun : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           (std::string("kormedia_settings_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    SettingsProgram::SetTimeoutMs(30000);
  }
  void TearDown() override {
    unsetenv(SettingsProgram::kInstallLocationVariable);
    SettingsProgram::SetTimeoutMs(30000);
  }
  // A stand-in settings program: a shell script.
  void FakeProgram(const std::string& body) {
    const fs::path program = dir_ / "Optmenu";
    std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(program, fs::perms::owner_all);
    setenv(SettingsProgram::kInstallLocationVariable, (dir_ / "KorvaniAtelier").c_str(), 1);
  }
  std::string Footage(const std::string& name, const std::string& model, int fps) {
    korv::GeneratorOptions o;
    o.out = (dir_ / name).string();
    o.height = 96;
    o.frames = 3;
    o.camera_model = model;
    o.fps_num = fps;
    o.audio = false;
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    return o.out;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_;
};

TEST_F(KorMediaSettingsRun, RunsWithTheFilesArguments) {
  FakeProgram("for a in \"$@\"; do echo \"[$a]\"; done > '" + (dir_ / "args.txt").string() + "'");
  const std::string file = Footage("kelo.korv", "Korvani KELO", 30);
  MediaSourceHubImpl hub;
  ASSERT_TRUE(hub.prepare(file));
  EXPECT_TRUE(hub.shouldShowSettingsDialog(file));
  hub.showSettingsDialog(file);
  EXPECT_EQ("[normal]\n[1]\n[1]\n[" + file + "]\n[kelo]\n[1]\n[0]\n[64]\n[0]\n", Read("args.txt"));

  // Unknown paths and a missing location start nothing and log nothing.
  std::remove((dir_ / "args.txt").c_str());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  hub.showSettingsDialog("/no/such.korv");
  unsetenv(SettingsProgram::kInstallLocationVariable);
  hub.showSettingsDialog(file);
  std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ("", log);
  EXPECT_FALSE(fs::exists(dir_ / "args.txt"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(hub.shouldShowSettingsDialog("/no/such.korv"));
  log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("Won't show settings dialog, because the file is not prepared properly!"));
}

TEST_F(KorMediaSettingsRun, ZippaAboveNinetyFpsGetsNone) {
  const std::string at90 = Footage("z90.korv", "Korvani Zippa", 90);
  const std::string at100 = Footage("z100.korv", "Korvani Zippa", 100);
  const std::string kestra = Footage("k100.korv", "Korvani KESTRA", 100);
  MediaSourceHubImpl hub;
  for (const auto& f : {at90, at100, kestra}) ASSERT_TRUE(hub.prepare(f));
  EXPECT_TRUE(hub.shouldShowSettingsDialog(at90));
  EXPECT_FALSE(hub.shouldShowSettingsDialog(at100));
  EXPECT_TRUE(hub.shouldShowSettingsDialog(kestra));
}

TEST_F(KorMediaSettingsRun, KilledAfterTheWaitAndReaped) {
  const std::string pid_file = (dir_ / "pid").string();
  FakeProgram("echo $$ > '" + pid_file + "'\nexec sleep 60");
  SettingsProgram::SetTimeoutMs(300);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(SettingsProgram::Run(SettingsProgram::Path(), {"a"}));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_LT(waited, std::chrono::seconds(10));
  const pid_t pid = static_cast<pid_t>(std::stol(Read("pid")));
  // Gone, not a zombie: a zombie still answers signal 0.
  EXPECT_EQ(-1, kill(pid, 0));
  EXPECT_EQ(ESRCH, errno);
  EXPECT_FALSE(SettingsProgram::Run((dir_ / "missing").string(), {}));
  EXPECT_FALSE(SettingsProgram::Run("", {}));
}

}  // namespace
}  // namespace kormedia
