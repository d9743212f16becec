/*
 * Rewrites an offset text for a conversion code, either by arithmetic on its lens circles or by
 * asking a child process. The built-in way resolves the text to a model, scales and shifts a copy
 * of its lenses by a table row, and prints a new model as text. The other way hands offset and
 * code to a program and returns what it printed, less trailing blanks. Neither keeps state between
 * calls.
 */
#include "Source/OffsetConverter.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <stdexcept>
#include <vector>

#include "Source/ZidaDuzuvuvaVivInterface.h"

extern char** environ;

namespace zetrender {
namespace {

// Crop offsets x0 and x1, scaled lens height x2, x3 (= x2, unused), the
// width of one lens x4 and the height x5 of the result.
using Row = std::array<int, 6>;
const std::map<int, Row>& Table() {
  static const std::map<int, Row> table = {
      {0, {0, 1579, 3456, 3456, 1728, 3456}},  {9, {-8, -8, 1504, 1504, 1520, 1520}},
      {10, {80, 80, 3040, 3040, 2880, 2880}},  {11, {-80, -80, 2880, 2880, 3040, 3040}},
      {16, {8, 8, 1520, 1520, 1504, 1504}},    {17, {-8, -8, 1504, 1504, 1520, 1520}},
      {18, {80, 80, 3040, 3040, 2880, 2880}},  {19, {-80, -80, 2880, 2880, 3040, 3040}},
      {22, {160, 160, 3040, 3040, 2720, 2720}},
  };
  return table;
}

// Has no row in the table: its frame stays 3008 by 1504 whatever the number of lenses, while a
// row's width grows with it.
constexpr int kCodeFixedPair = 8;

// Scales a lens by s, moves it by (dx, dy) and sets its frame size.
void Rescale(FisheyeImageModel& lens, float s, float dx, float dy, int width, int height) {
  // The centre is scaled before it is shifted, so dx and dy count pixels of the scaled frame.
  lens.centerX = s * lens.centerX - dx;
  lens.centerY = s * lens.centerY - dy;
  lens.radius = s * lens.radius;
  lens.width = width;
  lens.height = height;
}

}  // namespace

std::string BasicOffsetConverter::Convert(const std::string& offset, int code) {
  const auto row = Table().find(code);
  if (row == Table().end() && code != kCodeFixedPair) return offset;
  const std::shared_ptr<FisheyeModel> m = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset);
  if (!m) return "";
  std::vector<FisheyeImageModel> lenses = m->imageModels;
  const size_t n = lenses.size();
  if (row != Table().end()) {
    const Row& x = row->second;
    // Both lenses share this scale, so it must be taken before Rescale overwrites the first lens's
    // height.
    const float s = static_cast<float>(x[2]) / static_cast<float>(lenses[0].height);
    const int width = static_cast<int>(n) * x[4];
    Rescale(lenses[0], s, static_cast<float>(x[0]), static_cast<float>(x[1]), width, x[5]);
    // The second lens also loses what the crop took from the first. With code 22 and a scale of 1
    // its shift is 160 + 3040 - 2720 = 480, so a centre at x 4560 lands on 4080, the middle of the
    // second 2720-wide half.
    if (n > 1) Rescale(lenses[1], s, static_cast<float>(x[0] + x[2] - x[4]), static_cast<float>(x[1]), width, x[5]);
  } else {
    const float s = 1520.0f / static_cast<float>(lenses[0].height);
    Rescale(lenses[0], s, 8, 8, 3008, 1504);
    if (n > 1) Rescale(lenses[1], s, 24, 8, 3008, 1504);
  }
  FisheyeModel converted(std::move(lenses), m->lensValue, (m->version << 8) | m->lensType);
  return converted.ToOffsetString();
}

std::string CmdOffsetConverter::Convert(const std::string& offset, int code) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("popen() failed!");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  const std::string codeText = std::to_string(code);
  std::vector<char*> argv = {const_cast<char*>(program_.c_str()), const_cast<char*>(offset.c_str()),
                             const_cast<char*>(codeText.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("popen() failed!");
  }
  std::string out;
  char buffer[128];
  // The parent's write end is closed by now; otherwise read would never report the end of the
  // output and this loop would hang.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, 127);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  // Waiting comes after the output is drained, since a child blocked on a full pipe would never
  // exit. The call also reaps the child, which would otherwise stay a zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const size_t end = out.find_last_not_of(" \t\r\n");
  out.erase(end == std::string::npos ? 0 : end + 1);
  return out;
}

BasicOffsetConverter& GetDefaultOffsetConverter() {
  static BasicOffsetConverter converter;
  return converter;
}

}  // namespace zetrender
