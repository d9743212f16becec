/*
 * Writes a survey of the machine to the log, gathering each part from its own source: an OpenGL
 * context, Qt's screen list, uname, /proc/cpuinfo and sysinfo. logAll runs the parts in turn, and
 * they share no state, so each can also be called alone. The monitors are listed from within the
 * adapter part, and only once a context could be made current. A value that cannot be read becomes
 * 0 or a missing line, or in the adapter's case a warning, and the survey goes on.
 */
#include "utilities/system/system_tool.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QSysInfo>

#include "llog/llog.h"
#include "platform/system_info.h"

namespace atelier {
namespace {

// GL_NVX_gpu_memory_info: dedicated video memory in KiB.
constexpr unsigned kDedicatedVideoMemoryNvx = 0x9047;

// The whole-number part of the first "cpu MHz" of /proc/cpuinfo; 0 when
// there is none.
long ProcessorMegahertz() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // With position 0, rfind tests only the start of the line, which makes this a prefix check.
    if (line.rfind("cpu MHz", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return 0;
    // from_chars does not skip white space, so the start has to be moved to the first digit.
    size_t start = line.find_first_not_of(" \t", colon + 1);
    if (start == std::string::npos) return 0;
    long value = 0;
    // Parsing stops at the decimal point: "cpu MHz : 2894.561" gives 2894. Text that is no number
    // leaves value at 0.
    std::from_chars(line.data() + start, line.data() + line.size(), value);
    return value;
  }
  return 0;
}

}  // namespace

void SystemTool::logAll() {
  logAdapters();
  logOSVersion();
  logProcessors();
  logMemory();
}

void SystemTool::logAdapters() {
  LOG(INFO) << "Available Video Adapters:";
  // The cast also yields null when there is no application object at all. The check comes before
  // the surface, which needs the GUI application.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    LOG(WARNING) << "Failed to create an OpenGL context: no GUI application";
    return;
  }
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) {
    LOG(WARNING) << "Failed to create an OpenGL context";
    return;
  }
  QOpenGLFunctions* gl = context.functions();
  const char* renderer = reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER));
  uint64_t dedicated = 0;
  if (context.hasExtension("GL_NVX_gpu_memory_info")) {
    GLint kib = 0;
    gl->glGetIntegerv(kDedicatedVideoMemoryNvx, &kib);
    // Widened before the multiplication, which a 32-bit GLint could not hold: 8388608 KiB become
    // 8589934592 bytes.
    if (kib > 0) dedicated = static_cast<uint64_t>(kib) * 1024;
  }
  LOG(INFO) << "\tAdapter 1 name: " << (renderer ? renderer : "");
  LOG(INFO) << "\t  Dedicated VRAM: " << dedicated;
  LOG(INFO) << "\t  Shared VRAM: " << 0;
  context.doneCurrent();
  logMonitors();
}

void SystemTool::logMonitors() {
  int index = 0;
  for (const QScreen* screen : QGuiApplication::screens()) {
    // Qt gives the geometry in device-independent pixels, so a 3840x2160 screen scaled by 2 is
    // logged as 1920x1080.
    const QRect g = screen->geometry();
    LOG(INFO) << "\t  output " << ++index << ": pos = { " << g.left() << "," << g.top() << " }, size = { "
              << g.width() << "," << g.height() << "}";
  }
}

void SystemTool::logOSVersion() {
  struct utsname name {};
  const std::string release = uname(&name) == 0 ? name.release : "0";
  LOG(INFO) << "Linux Version: " << release << " (" << QSysInfo::prettyProductName().toStdString() << "; "
            << sizeof(void*) * 8 << "bit)";
}

void SystemTool::logProcessors() {
  const std::string cpu = kor::platform::ProcessorName();
  if (!cpu.empty()) LOG(INFO) << "CPU Name: " << cpu;
  const long mhz = ProcessorMegahertz();
  if (mhz > 0) LOG(INFO) << "CPU Speed: " << mhz << "MHz";
}

void SystemTool::logMemory() {
  struct sysinfo info {};
  uint64_t total = 0, free = 0;
  if (sysinfo(&info) == 0) {
    // sysinfo counts in units of mem_unit bytes, and the shift by 20 turns bytes into MiB: 4194304
    // units of 4096 bytes give 16384.
    total = (static_cast<uint64_t>(info.totalram) * info.mem_unit) >> 20;
    free = (static_cast<uint64_t>(info.freeram) * info.mem_unit) >> 20;
  }
  LOG(INFO) << "Physical Memory: " << total << "MB Total " << free << "MB Free ";
}

}  // namespace atelier
