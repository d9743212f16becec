//------------------------------------------------------------------------------
//  Looper.cc
//------------------------------------------------------------------------------
#include "Core/Looper/Looper.h"
#include "Core/Looper/LooperImpl.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include <chrono>

namespace Oryol {

namespace this_thread = std::this_thread;

namespace {

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

void fatal_ev_syserr(const char* msg) noexcept {
    Log::Info("fatal_ev_syserr: %s\n", msg);
}

std::once_flag syserrOnce;

} // anonymous namespace

//------------------------------------------------------------------------------
Looper::Looper() : mImpl(std::make_shared<LooperImpl>()) {}

Looper::Looper(std::shared_ptr<LooperImpl> impl) : mImpl(std::move(impl)) {}

Looper::~Looper() {}

void Looper::run() { this->mImpl->run(); }

void Looper::quit() { this->mImpl->quit(); }

void
Looper::sendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int ms) {
    this->mImpl->sendMessageWithDelayMs(msg, ms);
}

//------------------------------------------------------------------------------
LooperImpl::LooperImpl()
: mThreadID()
, mLoop(nullptr)
, mRunning(false)
, mQuit(false) {
    this->mLoop = ev_loop_new(EVBACKEND_SELECT);
    if (nullptr == this->mLoop) {
        o_error("libev event loop cannot be initialized, bad value of LIBEV_FLAGS?");
    }
    ev_async_init(&this->mWakeup, &LooperImpl::onWakeupCallback);
    this->mWakeup.data = this;
    std::call_once(syserrOnce, [] { ev_set_syserr_cb(&fatal_ev_syserr); });
    ev_async_start(this->mLoop, &this->mWakeup);
}

LooperImpl::~LooperImpl() {
    o_assert(!mRunning);
    ev_async_stop(this->mLoop, &this->mWakeup);
    // the timers stop themselves on the loop when freed
    this->mTimers.clear();
    ev_loop_destroy(this->mLoop);
    this->mLoop = nullptr;
}

int
LooperImpl::numQueued() {
    std::lock_guard<std::mutex> lock(this->mMutex);
    return int(this->mMessages.size());
}

void
LooperImpl::sendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int ms) {
    o_assert(ms >= 0);
    {
        std::lock_guard<std::mutex> lock(this->mMutex);
        auto info = std::make_shared<MsgInfo>();
        info->delayed = ms > 0;
        info->when = steadyNowNs() + int64_t(ms) * 1000000;
        info->msg = msg;
        this->mMessages.push_back(std::move(info));
    }
    ev_async_send(this->mLoop, &this->mWakeup);
}

void
LooperImpl::onWakeupCallback(struct ev_loop* loop, ev_async* w, int revents) {
    static_cast<LooperImpl*>(w->data)->onWakeup();
}

void
LooperImpl::performTimerCallback(struct ev_loop* loop, ev_timer* w, int revents) {
    static_cast<LooperImpl*>(w->data)->performTimer(w, revents);
}

void
LooperImpl::onWakeup() {
    while (!this->mQuit) {
        std::shared_ptr<MsgInfo> info;
        {
            std::lock_guard<std::mutex> lock(this->mMutex);
            if (this->mMessages.empty()) {
                break;
            }
            info = std::move(this->mMessages.front());
            this->mMessages.pop_front();
        }
        if (info->delayed) {
            struct ev_loop* loop = this->mLoop;
            std::shared_ptr<ev_timer> timer(new ev_timer, [loop](ev_timer* t) {
                ev_timer_stop(loop, t);
                delete t;
            });
            double timeout = double(info->when - steadyNowNs()) / 1e9;
            if (timeout < 0.0) {
                timeout = 0.0;
            }
            ev_timer_init(timer.get(), &LooperImpl::performTimerCallback, timeout, 0.0);
            timer->data = this;
            ev_timer* key = timer.get();
            this->mTimers.emplace(key, std::make_pair(timer, info));
            // the loop's cached time may be stale after long callbacks
            ev_now_update(this->mLoop);
            ev_timer_start(this->mLoop, key);
        }
        else {
            this->dispatch(info->msg);
        }
    }
}

void
LooperImpl::dispatch(const std::shared_ptr<Message>& msg) {
    std::shared_ptr<Handler> handler = msg->Target();
    if (handler) {
        handler->HandleMessage(msg);
    }
    else {
        Log::Info("dispatching message %u, found handler doesn't exit now\n", unsigned(msg->What()));
    }
}

void
LooperImpl::performTimer(ev_timer* timer, int revents) {
    if (this->mQuit) {
        return;
    }
    auto itr = this->mTimers.find(timer);
    o_assert(itr != mTimers.end());
    // keep the entry alive while its message runs
    auto entry = itr->second;
    this->dispatch(entry.second->msg);
    itr = this->mTimers.find(timer);
    if (itr != this->mTimers.end()) {
        this->mTimers.erase(itr);
    }
}

void
LooperImpl::run() {
    this->mThreadID = this_thread::get_id();
    this->mRunning.exchange(true);
    ev_run(this->mLoop, 0);
    for (auto& kvp : this->mTimers) {
        ev_timer_stop(this->mLoop, kvp.first);
    }
    ev_async_stop(this->mLoop, &this->mWakeup);
    this->mRunning.exchange(false);
}

void
LooperImpl::quit() {
    o_assert(mThreadID == this_thread::get_id());
    this->mQuit.exchange(true);
    ev_break(this->mLoop, EVBREAK_ALL);
}

} // namespace Oryol
