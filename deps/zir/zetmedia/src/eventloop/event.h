#pragma once

// Events delivered by a kor::EventDispatcher to a kor::EventHandler on the
// dispatcher's loop thread, at once or after a delay in milliseconds.
//
//   auto e = kor::Event::Create(kPlay, shared_from_this(), dispatcher_);
//   e->SetData("rate", 1.5)->Post();
//   ...
//   void HandleEvent(std::shared_ptr<kor::Event> e) override {
//     double rate = 1.0;
//     e->GetDataCopy("rate", rate);
//   }
//
// An event holds its handler and dispatcher weakly: it keeps neither alive,
// and an event whose handler has gone is dropped when it comes due.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "av_toolbox/any/any.h"
#include "llog/llog.h"

namespace kor {

class Event;
class EventDispatcher;
struct TimerRecord;

class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void HandleEvent(std::shared_ptr<Event> event) = 0;
};

class Event : public std::enable_shared_from_this<Event> {
  struct Token {};

 public:
  using DataMap = std::unordered_map<std::string, kor::any>;

  static std::shared_ptr<Event> Create(int type, const std::shared_ptr<EventHandler>& handler,
                                       const std::shared_ptr<EventDispatcher>& dispatcher);
  Event(Token, int type) : type_(type) {}

  std::shared_ptr<Event> SetHandler(const std::shared_ptr<EventHandler>& handler);
  std::shared_ptr<Event> SetDispatcher(const std::shared_ptr<EventDispatcher>& dispatcher);

  // Stores a copy of `value` under `key`, replacing what was there.
  template <typename T>
  std::shared_ptr<Event> SetData(const std::string& key, const T& value) {
    data_[key] = kor::any(value);
    return shared_from_this();
  }

  // Copies the value out; false (and an INFO line) when the key is absent.
  // A value of another type logs and throws std::bad_cast.
  template <typename T>
  bool GetDataCopy(const std::string& key, T& out) const {
    const auto it = data_.find(key);
    if (it == data_.end()) {
      LOG(INFO) << "unable to find key: " << key;
      return false;
    }
    out = kor::any_cast<T>(it->second);
    return true;
  }

  void Post();
  // A delay of 0 or less posts for delivery as soon as possible.
  void PostWithDelay(int delayMs);
  void Cancel();
  // Same handler, dispatcher and a copy of the data; a new type.
  std::shared_ptr<Event> Clone(int type) const;

  int type() const { return type_; }
  int delay() const { return delay_; }
  int64_t due() const { return due_; }
  const DataMap& data() const { return data_; }

 private:
  friend class EventDispatcher;

  TimerRecord* extra_data_ = nullptr;  // guarded by the dispatcher's mutex
  int type_ = 0;
  int delay_ = 0;
  int64_t due_ = 0;  // steady clock, ns
  std::weak_ptr<EventHandler> handler_;
  std::weak_ptr<EventDispatcher> dispatcher_;
  DataMap data_;
};

// Steady-clock time in nanoseconds.
int64_t SteadyNowNs();

}  // namespace kor
