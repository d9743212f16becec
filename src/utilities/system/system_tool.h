#pragma once

// The machine survey written into each start's log: the graphics adapter
// (the renderer of an OpenGL context) with its monitors, the operating
// system, the processor and the memory.
//
//   atelier::SystemTool().logAll();

namespace atelier {

class SystemTool {
 public:
  // logAdapters (with logMonitors), logOSVersion, logProcessors, logMemory.
  void logAll();
  // "Available Video Adapters:" and the renderer of an offscreen OpenGL
  // context with its video memory (0 when not reported) and the screens;
  // one warning when no context can be made. Needs a QGuiApplication.
  void logAdapters();
  void logMonitors();
  // "Linux Version: <kernel release> (<distribution>; 64bit)".
  void logOSVersion();
  // "CPU Name: " and "CPU Speed: <n>MHz"; a line is left out when unknown.
  void logProcessors();
  // "Physical Memory: <total>MB Total <free>MB Free ".
  void logMemory();
};

}  // namespace atelier
