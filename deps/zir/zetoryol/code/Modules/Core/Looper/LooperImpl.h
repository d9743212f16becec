#pragma once
//------------------------------------------------------------------------------
//  Core/Looper/LooperImpl.h
//  libev implementation of the looper: a locked queue drained on an async
//  wake-up, delayed messages as one-shot timers.
//------------------------------------------------------------------------------
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <ev.h>
#include "Core/Looper/Message.h"

namespace Oryol {

struct MsgInfo {
    bool delayed = false;
    /// steady-clock due time, ns
    int64_t when = 0;
    std::shared_ptr<Message> msg;
};

class LooperImpl {
public:
    LooperImpl();
    ~LooperImpl();

    void sendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int ms);
    void run();
    void quit();

    bool isRunning() const { return this->mRunning.load(); }
    /// delayed messages waiting for their timer (looper thread)
    int numPendingTimers() const { return int(this->mTimers.size()); }
    /// sends not yet taken by the looper thread
    int numQueued();

private:
    LooperImpl(const LooperImpl&) = delete;
    LooperImpl& operator=(const LooperImpl&) = delete;

    static void onWakeupCallback(struct ev_loop* loop, ev_async* w, int revents);
    static void performTimerCallback(struct ev_loop* loop, ev_timer* w, int revents);
    void onWakeup();
    void performTimer(ev_timer* timer, int revents);
    void dispatch(const std::shared_ptr<Message>& msg);

    std::list<std::shared_ptr<MsgInfo>> mMessages;
    std::unordered_map<ev_timer*, std::pair<std::shared_ptr<ev_timer>, std::shared_ptr<MsgInfo>>> mTimers;
    std::thread::id mThreadID;
    std::mutex mMutex;
    struct ev_loop* mLoop;
    ev_async mWakeup;
    std::atomic<bool> mRunning;
    std::atomic<bool> mQuit;
};

} // namespace Oryol
