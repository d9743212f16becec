#pragma once
//------------------------------------------------------------------------------
//  Core/Looper/Message.h
//  Messages, their target handlers and the closure type. A message carries
//  a type code, a weak reference to its handler and named parameters.
//------------------------------------------------------------------------------
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include "Core/Looper/Any.h"

namespace Oryol {

class Handler;
class Looper;

/// a function object taking and returning nothing
typedef std::function<void()> Closure;
/// steady-clock time point, units of 1e-9 s
typedef std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds> TimePoint;

class Message : public std::enable_shared_from_this<Message> {
public:
    /// message types of the core handler
    enum What : int32_t {
        ClosureMessage = 0,
        IntervalMessage = 1,
    };

    explicit Message(int32_t what) : what(what) {}

    Message& Set(const std::string& key, double value) { return this->setAny(key, Any(value)); }
    Message& Set(const std::string& key, const Closure& value) { return this->setAny(key, Any(value)); }
    Message& Set(const std::string& key, const TimePoint& value) { return this->setAny(key, Any(value)); }

    /// copies the parameter of that key into out; false when absent
    template<class T> bool Find(const std::string& key, T* out) const {
        auto it = this->params.find(key);
        if (it == this->params.end()) {
            return false;
        }
        *out = it->second.AnyCast<T>();
        return true;
    }

    /// sends this message to its handler's looper after delayMs milliseconds
    void SendToTarget(int delayMs);

    int32_t What() const { return this->what; }
    std::shared_ptr<Handler> Target() const { return this->target.lock(); }

private:
    friend class Handler;
    Message& setAny(const std::string& key, Any&& value) {
        this->params[key] = std::move(value);
        return *this;
    }

    std::unordered_map<std::string, Any> params;
    std::weak_ptr<Handler> target;
    int32_t what;
};

class Handler : public std::enable_shared_from_this<Handler> {
public:
    explicit Handler(const std::shared_ptr<Looper>& looper) : looper(looper) {}
    virtual ~Handler() {}
    virtual void HandleMessage(const std::shared_ptr<Message>& msg) = 0;

    /// a new message whose target is this handler (which must be owned by
    /// a shared pointer)
    std::shared_ptr<Message> ObtainMessage(int32_t what);

    std::shared_ptr<Looper> GetLooper() const { return this->looper.lock(); }

private:
    std::weak_ptr<Looper> looper;
};

} // namespace Oryol
