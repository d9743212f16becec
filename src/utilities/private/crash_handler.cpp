/*
 * Writes a text report when the process dies from a fatal signal or an uncaught exception, then
 * lets the process end as it would have. Install prepares in advance what the handler needs: path,
 * header, module table, a loaded unwinder and a separate stack. OnTerminate stores a reason and
 * aborts, so its SIGABRT takes the same way through OnSignal as the other signals. The handler
 * reads that state from fixed buffers and writes with plain system calls, since the heap may be
 * broken by then.
 */
#include "utilities/private/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace atelier {
namespace util {
namespace crash {
namespace {

// --- State fixed at installation ---

char g_report_path[4096];
// Written as it stands right before "signal: ", so the text has to end with its own newline.
char g_header[2048];
// Set by the terminate handler before it aborts.
char g_reason[1024];

// The loaded modules, so that each address is written relative to its
// module as `addr2line -e <module>` takes it.
struct Module {
  uintptr_t base;   // load bias
  uintptr_t start;  // lowest and highest mapped address
  // One past the last byte, as PutLocation's test expects.
  uintptr_t end;
  char path[512];
};
// A fixed table, filled once by Install, so the handler needs neither the heap nor the loader's
// lists. Modules loaded later are not in it, and their addresses are written without a module.
Module g_modules[512];
int g_module_count = 0;

// SIGABRT must stay in the list: OnTerminate reaches the report through it.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Keeps a second signal, such as a fault inside the handler, from truncating the report already
// begun.
volatile sig_atomic_t g_handling = 0;

void CopyText(char* out, size_t capacity, const char* text) {
  size_t n = std::strlen(text);
  if (n >= capacity) n = capacity - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

int AddModule(struct dl_phdr_info* info, size_t, void*) {
  // A nonzero result stops dl_iterate_phdr once the table is full.
  if (g_module_count >= static_cast<int>(sizeof g_modules / sizeof g_modules[0])) return 1;
  Module& m = g_modules[g_module_count];
  m.base = info->dlpi_addr;
  m.start = UINTPTR_MAX;
  m.end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
    if (lo < m.start) m.start = lo;
    if (lo + ph.p_memsz > m.end) m.end = lo + ph.p_memsz;
  }
  // True when no PT_LOAD segment was found; the count stays, so the next module reuses this entry.
  if (m.start >= m.end) return 0;
  const char* name = info->dlpi_name;
  if (!name || !*name) {
    // The program itself.
    const ssize_t n = readlink("/proc/self/exe", m.path, sizeof m.path - 1);
    m.path[n > 0 ? n : 0] = 0;
  } else {
    CopyText(m.path, sizeof m.path, name);
  }
  ++g_module_count;
  return 0;
}

// --- Async-signal-safe writing ---

void Put(int fd, const char* text) {
  // write may take just part of the text, so the rest is sent again; an error ends the attempt.
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// Digits come out lowest first and are reversed: 26 in base 16 gives 'a', '1', then "0x1a". The do
// loop makes zero print as "0".
void PutNumber(int fd, uint64_t value, unsigned base) {
  char digits[32];
  int n = 0;
  do {
    const unsigned d = static_cast<unsigned>(value % base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= base;
  } while (value != 0);
  char text[34];
  int i = 0;
  if (base == 16) {
    text[i++] = '0';
    text[i++] = 'x';
  }
  while (n > 0) text[i++] = digits[--n];
  text[i] = 0;
  Put(fd, text);
}

void PutSigned(int fd, int64_t value) {
  if (value < 0) {
    Put(fd, "-");
    // Adding 1 before negating avoids overflow for the smallest int64_t: -5 becomes 4, then 5.
    PutNumber(fd, static_cast<uint64_t>(-(value + 1)) + 1, 10);
  } else {
    PutNumber(fd, static_cast<uint64_t>(value), 10);
  }
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// "<address> <module> <offset in module>"; for return addresses the
// address of the call itself (one byte back), so a call that ends its
// function still names it.
void PutLocation(int fd, uintptr_t address, bool return_address) {
  const uintptr_t at = return_address && address > 0 ? address - 1 : address;
  PutNumber(fd, at, 16);
  for (int i = 0; i < g_module_count; ++i) {
    const Module& m = g_modules[i];
    if (at >= m.start && at < m.end) {
      Put(fd, " ");
      Put(fd, m.path);
      Put(fd, " ");
      // With base 0x5000, address 0x5123 is written as 0x123.
      PutNumber(fd, at - m.base, 16);
      break;
    }
  }
  Put(fd, "\n");
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  if (!g_handling) {
    g_handling = 1;
    // Created at the crash, so a normal run leaves no report, and readable by its owner alone.
    const int fd = open(g_report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Put(fd, g_header);
      Put(fd, "signal: ");
      PutSigned(fd, signal);
      Put(fd, " ");
      Put(fd, SignalName(signal));
      Put(fd, "\ncode: ");
      PutSigned(fd, info ? info->si_code : 0);
      Put(fd, "\naddress: ");
      PutNumber(fd, info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, 16);
      Put(fd, "\nthread: ");
      PutSigned(fd, static_cast<int64_t>(syscall(SYS_gettid)));
      Put(fd, "\n");
      // Filled when OnTerminate led here; otherwise still empty.
      if (g_reason[0]) {
        Put(fd, "reason: ");
        Put(fd, g_reason);
        Put(fd, "\n");
      }
#if defined(__x86_64__)
      if (context) {
        Put(fd, "pc: ");
        // The interrupted instruction itself, not a return address, so it is not moved back.
        PutLocation(fd, static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]),
                    false);
      }
#endif
      void* frames[64];
      const int count = backtrace(frames, 64);
      for (int i = 0; i < count; ++i) {
        Put(fd, "frame ");
        PutSigned(fd, i);
        Put(fd, ": ");
        PutLocation(fd, reinterpret_cast<uintptr_t>(frames[i]), true);
      }
      Put(fd, "backtrace:\n");
      // Unlike backtrace_symbols, this writes straight to the descriptor without malloc.
      backtrace_symbols_fd(frames, count, fd);
      close(fd);
    }
  }
  // The handler was reset on entry (SA_RESETHAND): the signal, raised again
  // and delivered when this returns, ends the process as it would have.
  raise(signal);
}

void OnTerminate() {
  const char* reason = "std::terminate called";
  char text[sizeof g_reason];
  if (std::exception_ptr error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::strcpy(text, "uncaught exception: ");
      // strncat adds its terminator beyond the count, hence the - 1: after the 20-character
      // prefix, 1003 characters fit.
      std::strncat(text, e.what(), sizeof text - std::strlen(text) - 1);
      reason = text;
    } catch (...) {
      reason = "uncaught exception";
    }
  }
  CopyText(g_reason, sizeof g_reason, reason);
  std::abort();
}

}  // namespace

bool Install(const std::string& report_path, const std::string& header) {
  CopyText(g_report_path, sizeof g_report_path, report_path.c_str());
  CopyText(g_header, sizeof g_header, header.c_str());
  // A repeated Install rebuilds the table instead of appending to it.
  g_module_count = 0;
  dl_iterate_phdr(AddModule, nullptr);
  // backtrace() loads the unwinder on its first call: do it now, not in
  // the handler.
  void* warm[2];
  backtrace(warm, 2);

  // Kept for the life of the process and reused by later calls. After a stack overflow the handler
  // can run just on a stack of its own; sigaltstack sets it for the calling thread alone.
  static void* stack = nullptr;
  const size_t stack_size = 256 * 1024;
  if (!stack) stack = std::malloc(stack_size);
  if (!stack) return false;
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = stack_size;
  if (sigaltstack(&alternate, nullptr) != 0) return false;

  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) {
    if (sigaction(signal, &action, nullptr) != 0) return false;
  }
  // Set last, so that the abort in OnTerminate finds OnSignal in place.
  std::set_terminate(OnTerminate);
  return true;
}

}  // namespace crash
}  // namespace util
}  // namespace atelier
