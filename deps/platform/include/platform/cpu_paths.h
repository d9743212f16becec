#pragma once

// The run-time choice between a processor's vector path and its plain twin.
// Every such choice in the program asks here, so that one setting takes the
// plain paths everywhere: the environment variable KOR_CPU_PLAIN set to
// anything but "" or "0" (read once per process, at the first question).

namespace kor {
namespace platform {

// Whether KOR_CPU_PLAIN forces the plain paths.
bool CpuPlainPaths();

// Whether a path using AVX2 may run: the processor and the system have it
// and the plain paths are not forced.
bool CpuAvx2Path();

}  // namespace platform
}  // namespace kor
