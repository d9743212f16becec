#pragma once

// The program's start-up, in the order it must run, shared by main() and
// by the tools that run the real program in their own process:
//
//   atelier::PrepareProcess();                 // before the application object
//   atelier::AtelierApplication app(argc, argv);
//   atelier::SetUpApplication(app);            // names, settings, log, style...
//   atelier::KorvaniAtelier window;
//
// Main thread only, once per process.

namespace atelier {

class AtelierApplication;

// Resources, the Qt attributes that must precede the application object,
// the CUDA context, the engine's log bridge and its first set-up stage.
void PrepareProcess();

// What a process that runs the program under test leaves out.
struct StartupOptions {
  bool crashHandler = true;  // a test's crash should reach its own runner
  bool systemProxy = true;   // a test's loopback services are reached directly
};

// Everything between the application object and the main window: the
// auto-tracking export, the engine's second stage, the style, the
// application's names (which fix every per-user folder), the workspace
// settings record, the log file, the system lines, the crash handler, the
// translations, the style sheet and the system proxy.
void SetUpApplication(AtelierApplication& app, const StartupOptions& options = {});

}  // namespace atelier
