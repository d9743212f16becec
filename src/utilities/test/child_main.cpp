// The child process of the application-core tests:
//   settings-read FILE KEY...   prints each value as Qt's INI reader sees it
//   settings-hammer FOLDER      sets and saves values until killed
//   crash segv|abort|throw|none installs the crash handler, then crashes so
//                               (none: carries on and ends normally)
//   crash-upload                installs it and waits for the upload
//   sysinfo                     writes the system block without a GUI
//   cuda DRIVER RUNTIME         makes a CUDA holder on those libraries
//                               ("default": the system's names) and reports
#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>

#include <cstdio>
#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>

#include "utilities/cuda_context.h"
#include "utilities/helpers.h"
#include "utilities/workspace_settings.h"

// The crashing functions, named in the reports the tests read.
extern "C" {
__attribute__((noinline)) void AtelierCrashBySegv(volatile int* where) {
  *where = 42;
  std::printf("not reached\n");
}
__attribute__((noinline)) void AtelierCrashByAbort() {
  std::fflush(stdout);
  abort();
}
__attribute__((noinline)) void AtelierCrashByThrow() { throw std::runtime_error("boom from the child"); }
}

namespace {

int ReadSettings(int argc, char** argv) {
  QSettings settings(QString::fromLocal8Bit(argv[2]), QSettings::IniFormat);
  for (int i = 3; i < argc; ++i) {
    const QVariant value = settings.value(QString::fromLocal8Bit(argv[i]));
    if (value.type() == QVariant::Double || static_cast<QMetaType::Type>(value.type()) == QMetaType::Float) {
      std::printf("%s %s\n", value.typeName(), QString::number(value.toFloat()).toUtf8().constData());
    } else {
      std::printf("%s\n", value.toString().toUtf8().constData());
    }
  }
  return 0;
}

int HammerSettings(const char* folder) {
  atelier::WorkspaceSettings settings(QString::fromLocal8Bit(folder));
  QStringList files;
  for (int i = 0; i < 50; ++i) files << QString("/footage/VID_%1_00_001.korv").arg(i);
  for (int i = 0;; ++i) {
    settings.SetVersion(QString::number(i));
    settings.SetRecentFiles(files);
    settings.Sync();
  }
}

int Crash(const std::string& how) {
  atelier::util::Helpers::installCrashHandler();
  std::fflush(stdout);
  if (how == "segv") AtelierCrashBySegv(reinterpret_cast<volatile int*>(16));
  if (how == "abort") AtelierCrashByAbort();
  if (how == "throw") AtelierCrashByThrow();
  std::printf("running on\n");
  return 0;
}

int CrashUpload() {
  atelier::util::Helpers::installCrashHandler();
  atelier::util::Helpers::waitForCrashUploads();
  return 0;
}

int Cuda(const std::string& driver, const std::string& runtime) {
  auto* holder = new atelier::CudaContext(driver == "default" ? kor::kCudaDriverLibrary : driver.c_str(),
                                          runtime == "default" ? zetrender::kCudaRuntimeLibrary : runtime.c_str());
  std::fflush(stderr);
  std::printf("context: %d\n", holder->GetContext() ? 1 : 0);
  void* stub = dlopen("libcuda.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (stub && holder->GetContext()) {
    auto get_current = reinterpret_cast<int (*)(void**)>(dlsym(stub, "cuCtxGetCurrent"));
    void* current = reinterpret_cast<void*>(1);
    get_current(&current);
    std::printf("current: %d\n", current ? 1 : 0);
  }
  delete holder;
  if (stub) {
    const int* destroyed = static_cast<const int*>(dlsym(stub, "stub_destroyed"));
    if (destroyed) std::printf("destroyed: %d\n", *destroyed);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Korvani");
  QCoreApplication::setApplicationName("Atelier");
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "settings-read" && argc > 3) return ReadSettings(argc, argv);
  if (command == "settings-hammer" && argc > 2) return HammerSettings(argv[2]);
  if (command == "crash" && argc > 2) return Crash(argv[2]);
  if (command == "crash-upload") return CrashUpload();
  if (command == "sysinfo") {
    atelier::util::Helpers::logSystemInfo();
    return 0;
  }
  if (command == "cuda" && argc > 3) return Cuda(argv[2], argv[3]);
  std::fprintf(stderr, "unknown command\n");
  return 2;
}
