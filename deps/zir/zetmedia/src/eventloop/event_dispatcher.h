#pragma once

// kor::EventDispatcher runs one libevent loop on a thread of its own and
// delivers kor::Event objects there, one at a time.
//
//   auto d = std::make_shared<kor::EventDispatcher>();
//   d->name_ = "Previewer2";
//   d->Run();
//   ... events posted from any thread ...
//   d->Stop();     // any thread, also from inside HandleEvent
//   d->Release();  // not on the loop thread; drops what is still queued

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "eventloop/event.h"

struct event;
struct event_base;

namespace kor {

// One armed timer: keeps its event alive until it fires or is cancelled.
// Freed by libevent's finaliser of the timer, once no callback can use it.
struct TimerRecord {
  EventDispatcher* dispatcher = nullptr;
  std::shared_ptr<Event> event;
  bool cancelled = false;  // guarded by the dispatcher's mutex
};

class EventDispatcher {
 public:
  EventDispatcher();
  virtual ~EventDispatcher();

  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  // Creates the loop and starts its thread; once.
  void Run();
  // Breaks the loop; later posts are refused. A second call does nothing.
  void Stop();
  // Joins the loop thread and drops queued events and armed timers.
  void Release();

  void Register(std::shared_ptr<Event> event);
  void UnRegister(std::shared_ptr<Event> event);
  // Delivers on the calling (loop) thread.
  void DispatchEvent(std::shared_ptr<Event> event);

  bool IsRunning() const { return running_; }

  // libevent callbacks; `arg` is the dispatcher, a TimerRecord or a quit record.
  static void OnWakeup(int fd, short kinds, void* arg);
  static void OnTimerEvent(int fd, short kinds, void* arg);
  static void OnQuitEvent(int fd, short kinds, void* arg);

  std::string name_;

 private:
  // With mutex_ held: drops the record's event and frees the timer without
  // waiting for its callback, which may be blocked on mutex_ right now.
  static void ReleaseTimerLocked(TimerRecord* record, struct event* timer);

  std::mutex mutex_;
  std::list<std::shared_ptr<Event>> pending_events_;
  std::unordered_map<TimerRecord*, struct event*> timer_events_;
  struct event_base* event_base_ = nullptr;
  struct event* wakeup_event_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace kor
