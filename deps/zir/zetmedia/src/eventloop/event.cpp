/*
 * Builds events and hands them to a dispatcher for delivery. Create and the two setters attach the
 * handler and dispatcher, and the setters return the event so calls can be chained. Post and
 * Cancel first lock the weak dispatcher pointer and, if it has expired, only log.
 */
#include "eventloop/event.h"

#include <chrono>

#include "eventloop/event_dispatcher.h"

namespace kor {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<Event> Event::Create(int type, const std::shared_ptr<EventHandler>& handler,
                                     const std::shared_ptr<EventDispatcher>& dispatcher) {
  auto event = std::make_shared<Event>(Token{}, type);
  event->handler_ = handler;
  event->dispatcher_ = dispatcher;
  return event;
}

std::shared_ptr<Event> Event::SetHandler(const std::shared_ptr<EventHandler>& handler) {
  handler_ = handler;
  return shared_from_this();
}

std::shared_ptr<Event> Event::SetDispatcher(const std::shared_ptr<EventDispatcher>& dispatcher) {
  dispatcher_ = dispatcher;
  return shared_from_this();
}

void Event::Post() { PostWithDelay(0); }

void Event::PostWithDelay(int delayMs) {
  std::shared_ptr<EventDispatcher> dispatcher = dispatcher_.lock();
  if (!dispatcher) {
    LOG(INFO) << "weak dispatcher is invalid now";
    return;
  }
  delay_ = delayMs;
  // The due time is fixed here, so time spent in the dispatcher's queue counts towards the delay.
  // The cast comes before the product because 3000 ms gives 3,000,000,000 ns, too much for a
  // 32-bit int.
  due_ = SteadyNowNs() + static_cast<int64_t>(delayMs) * 1000000;
  dispatcher->Register(shared_from_this());
}

void Event::Cancel() {
  std::shared_ptr<EventDispatcher> dispatcher = dispatcher_.lock();
  if (!dispatcher) {
    LOG(INFO) << "weak dispatcher is invalid now";
    return;
  }
  dispatcher->UnRegister(shared_from_this());
}

std::shared_ptr<Event> Event::Clone(int type) const {
  auto copy = std::make_shared<Event>(Token{}, type);
  copy->handler_ = handler_;
  copy->dispatcher_ = dispatcher_;
  copy->data_ = data_;
  return copy;
}

}  // namespace kor
