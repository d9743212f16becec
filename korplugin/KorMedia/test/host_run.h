#pragma once

// Runs kormedia_host (KORMEDIA_HOST) over files with the plug-in
// (KORMEDIA_PLUGIN) for the plug-in's tests and reads its report.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kor_test/shell.h"

namespace kormedia_test {

struct HostRun {
  int status = -1;
  std::string output;                // standard output and error
  std::vector<nlohmann::json> files;  // the report's entries in order
};

// `prefix` goes in front of the command (e.g. "env -u DISPLAY"); the report
// is written into `dir` under the running test's name.
inline HostRun RunHost(const std::filesystem::path& dir, const std::vector<std::string>& files,
                       const std::string& extra = "", const std::string& prefix = "") {
  HostRun run;
  const char* host = std::getenv("KORMEDIA_HOST");
  const char* plugin = std::getenv("KORMEDIA_PLUGIN");
  EXPECT_TRUE(host && plugin);
  if (!host || !plugin) return run;
  const std::string report =
      (dir / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".report.json")).string();
  std::remove(report.c_str());
  std::string command = prefix + " " + host + " --plugin '" + plugin + "' --report '" + report + "' " + extra;
  for (const auto& f : files) command += " '" + f + "'";
  run.output = kor_test::Shell(command + " 2>&1", &run.status);
  std::ifstream in(report);
  if (!in) return run;
  const auto doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_object() && doc.contains("files")) run.files.assign(doc["files"].begin(), doc["files"].end());
  return run;
}

}  // namespace kormedia_test
