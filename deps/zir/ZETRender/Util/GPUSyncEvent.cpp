/*
 * Hands a texture frame between threads in two stages: a mutex-guarded flag for the CPU and a GL
 * fence for the GPU. Signal raises the flag and, given a current context, replaces the fence;
 * ConsumeSignal takes both, while Wait takes the flag alone and leaves the fence in place. One
 * successful wait uses up the flag, so signals raised before it merge into one.
 */
#include "Util/GPUSyncEvent.h"

#include <chrono>

// the core GL entry points first, before Qt pulls in the GL headers
#include "Media/private/gl.h"

#if ORYOL_GLFW
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#else
#include <QOpenGLContext>
#endif

#include "llog/llog.h"

namespace zetrender {

namespace {

#if ORYOL_GLFW
bool HasCurrentContext() { return glfwGetCurrentContext() != nullptr; }
#else
bool HasCurrentContext() { return QOpenGLContext::currentContext() != nullptr; }
#endif

}  // namespace

GPUSyncEvent::GPUSyncEvent(bool initiallySignalled) : signalled_(initiallySignalled) {}

GPUSyncEvent::~GPUSyncEvent() {
  // sync objects are shared by the contexts that share the frame's textures
  if (fence_ && HasCurrentContext()) {
    glDeleteSync(fence_);
  }
}

void GPUSyncEvent::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A default-constructed id names no thread, so the first Signal records its caller and later
  // ones keep that id.
  if (signalThreadId_ == std::thread::id()) {
    signalThreadId_ = std::this_thread::get_id();
  }
  if (HasCurrentContext()) {
    if (fence_) {
      glDeleteSync(fence_);
    }
    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // the waiting context can only see a fence that reached the GPU
    glFlush();
  }
  signalled_ = true;
  cond_.notify_all();
}

void GPUSyncEvent::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = true;
  cond_.notify_all();
}

void GPUSyncEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

bool GPUSyncEvent::WaitSignalled(std::unique_lock<std::mutex>& lock, int timeoutMs,
                                 std::chrono::steady_clock::time_point deadline) {
  if (timeoutMs < 0) {
    // The predicate returns at once if the flag is already up and absorbs spurious wake-ups.
    cond_.wait(lock, [this] { return signalled_; });
    return true;
  }
  return cond_.wait_until(lock, deadline, [this] { return signalled_; });
}

bool GPUSyncEvent::ConsumeSignal(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  GLsync fence = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitSignalled(lock, timeoutMs, deadline)) {
      return false;
    }
    signalled_ = false;
    // Flag and fence leave under one lock, so a later Signal cannot delete the fence this call
    // waits on, and the GPU wait below runs without holding up the signaller.
    fence = fence_;
    fence_ = nullptr;
  }
  if (nullptr == fence) {
    return true;
  }
  if (!HasCurrentContext()) {
    // nothing can wait on the GPU from here; the signal alone has to do
    return true;
  }
  GLuint64 remainingNs = GL_TIMEOUT_IGNORED;
  // The fence gets what the flag wait left over: of 10 ms with 4 spent, about 6; with nothing
  // left, 0 makes the GL call a poll.
  if (timeoutMs >= 0) {
    const auto left = deadline - std::chrono::steady_clock::now();
    remainingNs = left.count() > 0 ? GLuint64(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count()) : 0;
  }
  const GLenum result = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, remainingNs);
  glDeleteSync(fence);
  return GL_ALREADY_SIGNALED == result || GL_CONDITION_SATISFIED == result;
}

bool GPUSyncEvent::IsSignalThread() const { return std::this_thread::get_id() == signalThreadId_; }

bool GPUSyncEvent::Wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  if (WaitSignalled(lock, timeoutMs, deadline)) {
    signalled_ = false;
    return true;
  }
  lock.unlock();
  LOG(VERBOSE) << "wait finish false";
  return false;
}

}  // namespace zetrender
