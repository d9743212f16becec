/*
 * Runs a libevent loop on its own thread and moves events from a locked queue to their handlers.
 * Register queues an event and activates the wakeup event; OnWakeup then drains the queue on the
 * loop thread, delivering undelayed events at once and arming a timer for the others. OnTimerEvent
 * delivers those when due, while UnRegister removes an event from whichever place holds it. The
 * queue, the timer map and the record fields are shared under mutex_, which is let go before a
 * handler runs. Calls go Run, Stop, Release, then destruction.
 */
#include "eventloop/event_dispatcher.h"

#include <event2/event.h>
#include <event2/thread.h>

#include <algorithm>
#include <exception>

#include "llog/llog.h"

namespace kor {
namespace {

std::once_flag g_threadingOnce;

// Holds what the quit event needs; deleted by its callback.
struct QuitRecord {
  EventDispatcher* dispatcher = nullptr;
  struct event* event = nullptr;
  struct event_base* base = nullptr;
};

void DeleteTimerRecord(struct event* /*timer*/, void* arg) { delete static_cast<TimerRecord*>(arg); }

}  // namespace

void EventDispatcher::ReleaseTimerLocked(TimerRecord* record, struct event* timer) {
  // The record outlives this call: a callback already waiting for mutex_ still reads this flag,
  // and the finaliser deletes the record later.
  record->cancelled = true;
  record->event.reset();
  // A plain event_free from another thread would wait for a running
  // callback of this timer, and that callback waits for mutex_.
  event_free_finalize(0, timer, &DeleteTimerRecord);
}

EventDispatcher::EventDispatcher() {
  // libevent's locking setup is process-wide and must come before the first event base is created,
  // so the first dispatcher constructed does it for all.
  std::call_once(g_threadingOnce, [] {
    const int result = evthread_use_pthreads();
    LOG(VERBOSE) << "libevent use phreads:" << result;
  });
}

EventDispatcher::~EventDispatcher() {
  CHECK(!thread_.joinable()) << "[" << name_ << "] dispatcher destroyed before Release";
}

void EventDispatcher::Run() {
  CHECK(!thread_.joinable()) << "[" << name_ << "] Run called twice";
  event_config* config = event_config_new();
  event_config_set_flag(config, EVENT_BASE_FLAG_PRECISE_TIMER);
  event_base_ = event_base_new_with_config(config);
  event_config_free(config);
  CHECK(event_base_ != nullptr) << "event base new failure";

  // With fd -1 and no timeout this event fires only through event_active. EV_PERSIST keeps it
  // added after each callback, and its being added keeps event_base_dispatch from returning when
  // no timers are armed.
  wakeup_event_ = event_new(event_base_, -1, EV_READ | EV_PERSIST, &EventDispatcher::OnWakeup, this);
  event_add(wakeup_event_, nullptr);
  // Set before the thread starts, since OnWakeup delivers nothing while this is false.
  running_ = true;

  struct event_base* base = event_base_;
  thread_ = std::thread([this, base] {
    event_base_dispatch(base);
    LOG(VERBOSE) << "[" + name_ + "]" + " thread exit ...";
  });
}

void EventDispatcher::Register(std::shared_ptr<Event> event) {
  if (!running_) {
    LOG(ERROR) << "try to regsiter when not runnig:" << name_ << " what:" << event->type();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!wakeup_event_) {  // released meanwhile
    LOG(ERROR) << "try to regsiter when not runnig:" << name_ << " what:" << event->type();
    return;
  }
  pending_events_.push_back(std::move(event));
  // Activated with mutex_ held, so Release cannot free the wakeup event in between. Several posts
  // may merge into one activation, which is why OnWakeup drains the whole queue.
  event_active(wakeup_event_, EV_READ, 0);
}

void EventDispatcher::OnWakeup(int /*fd*/, short /*kinds*/, void* arg) {
  auto* dispatcher = static_cast<EventDispatcher*>(arg);
  for (;;) {
    if (!dispatcher->running_) return;  // what is still queued goes at Release
    std::unique_lock<std::mutex> lock(dispatcher->mutex_);
    if (dispatcher->pending_events_.empty()) return;
    std::shared_ptr<Event> event = std::move(dispatcher->pending_events_.front());
    dispatcher->pending_events_.pop_front();

    if (event->delay_ > 0) {
      // Measured from the due time, not from delay_: a 20 ms event that waited 5 ms in the queue
      // gets about 15000 us. An overdue one gets 0 and fires on a following loop pass.
      int64_t remainingUs = (event->due_ - SteadyNowNs()) / 1000;
      if (remainingUs < 1) remainingUs = 0;
      auto* record = new TimerRecord{dispatcher, event};
      struct event* timer =
          event_new(dispatcher->event_base_, -1, EV_FINALIZE, &EventDispatcher::OnTimerEvent, record);
      timeval timeout{};
      timeout.tv_sec = static_cast<time_t>(remainingUs / 1000000);
      timeout.tv_usec = static_cast<suseconds_t>(remainingUs % 1000000);
      // The timer's callback runs on this same loop thread, so it cannot start before the record
      // is entered in the map below.
      event_add(timer, &timeout);
      event->extra_data_ = record;
      dispatcher->timer_events_[record] = timer;
      continue;
    }
    // mutex_ is not recursive, and a handler may itself post or cancel events.
    lock.unlock();
    dispatcher->DispatchEvent(std::move(event));
  }
}

void EventDispatcher::OnTimerEvent(int /*fd*/, short /*kinds*/, void* arg) {
  auto* record = static_cast<TimerRecord*>(arg);
  EventDispatcher* dispatcher = record->dispatcher;  // fixed when the timer was made
  std::shared_ptr<Event> event;
  {
    std::lock_guard<std::mutex> lock(dispatcher->mutex_);
    // Cancelled while this callback waited for the lock: not delivered; the
    // record goes with the timer's finaliser.
    if (record->cancelled) return;
    // This copy keeps the event alive after ReleaseTimerLocked resets the record's pointer.
    event = record->event;
    // A newer post of the same event may own extra_data_ by now.
    if (event->extra_data_ == record) event->extra_data_ = nullptr;
    auto itr = dispatcher->timer_events_.find(record);
    CHECK(itr != dispatcher->timer_events_.end());
    ReleaseTimerLocked(record, itr->second);
    dispatcher->timer_events_.erase(itr);
  }
  dispatcher->DispatchEvent(std::move(event));
}

void EventDispatcher::DispatchEvent(std::shared_ptr<Event> event) {
  std::shared_ptr<EventHandler> handler = event->handler_.lock();
  if (!handler) {
    LOG(VERBOSE) << "invalid handler session ";
    return;
  }
  try {
    handler->HandleEvent(std::move(event));
  } catch (const std::exception& e) {
    // An exception must not unwind through libevent's C frames, so it ends in a CHECK here.
    CHECK(false) << "[" << name_ << "] HandleEvent threw: " << e.what();
  } catch (...) {
    CHECK(false) << "[" << name_ << "] HandleEvent threw";
  }
}

void EventDispatcher::UnRegister(std::shared_ptr<Event> event) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A delayed event also sits in this queue until OnWakeup arms its timer, so a Cancel soon after
  // the post can succeed here.
  auto pending = std::find(pending_events_.begin(), pending_events_.end(), event);
  if (pending != pending_events_.end()) {
    pending_events_.erase(pending);
    LOG(VERBOSE) << "cancel event success.";
    return;
  }
  if (event->delay_ <= 0) {
    LOG(VERBOSE) << "cancel no delay event failed. type:" << event->type_ << "not found in queue";
    return;
  }
  if (!event->extra_data_) {
    LOG(VERBOSE) << "cancel timer event failed. extra data not set";
    return;
  }
  auto itr = timer_events_.find(event->extra_data_);
  if (itr == timer_events_.end()) {
    LOG(VERBOSE) << "cancel timer event failed. extra data set but timer not found. please check logic";
    return;
  }
  event->extra_data_ = nullptr;
  ReleaseTimerLocked(itr->first, itr->second);
  timer_events_.erase(itr);
  LOG(VERBOSE) << "cancel timer event success.";
}

void EventDispatcher::Stop() {
  // The exchange lets one caller through. Before Run the flag is false too, so the null
  // event_base_ is not touched.
  if (!running_.exchange(false)) return;
  if (std::this_thread::get_id() == thread_.get_id()) {
    // The break takes effect once the current callback returns; OnWakeup sees running_ false and
    // returns before taking another event.
    const int result = event_base_loopbreak(event_base_);
    LOG(VERBOSE) << "[" + name_ + "]" + " event break event:" << result;
    return;
  }
  // From another thread: a zero-timeout event wakes the loop and breaks it.
  auto* quit = new QuitRecord{this, nullptr, event_base_};
  quit->event = event_new(event_base_, -1, 0, &EventDispatcher::OnQuitEvent, quit);
  timeval zero{0, 0};
  event_add(quit->event, &zero);
}

void EventDispatcher::OnQuitEvent(int /*fd*/, short /*kinds*/, void* arg) {
  auto* quit = static_cast<QuitRecord*>(arg);
  event_free(quit->event);
  const int result = event_base_loopbreak(quit->base);
  LOG(VERBOSE) << "[" + quit->dispatcher->name_ + "]" + "event_base_loopbreak: " << result;
  delete quit;
}

void EventDispatcher::Release() {
  // Stop must come first, because the persistent wakeup event would otherwise keep the loop, and
  // so this join, going. After the join no callback can run. A second Release finds no thread and
  // null pointers, and frees nothing.
  if (thread_.joinable()) {
    CHECK(std::this_thread::get_id() != thread_.get_id()) << "[" << name_ << "] Release on the loop thread";
    thread_.join();
  }
  struct event* wakeup = nullptr;
  struct event_base* base = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_events_.clear();
    for (auto& entry : timer_events_) {
      TimerRecord* record = entry.first;
      if (record->event->extra_data_ == record) record->event->extra_data_ = nullptr;
      ReleaseTimerLocked(record, entry.second);  // the finalisers run in event_base_free
    }
    timer_events_.clear();
    // Nulling the members under the lock makes a late Register refuse its event instead of
    // activating a freed one.
    std::swap(wakeup, wakeup_event_);
    std::swap(base, event_base_);
  }
  if (base) {
    if (wakeup) event_free(wakeup);
    event_base_free(base);
  }
  LOG(VERBOSE) << "[" + name_ + "]" + " dispatcher release";
}

}  // namespace kor
