//------------------------------------------------------------------------------
//  Core.cc
//------------------------------------------------------------------------------
#include "Core/Core.h"
#include "Core/CoreHandler.h"
#include "Core/Looper/Looper.h"
#include "Core/Looper/LooperImpl.h"

namespace Oryol {

Core::Core() : preRunLoop(nullptr), postRunLoop(nullptr) {}

Core::~Core() {
    delete this->preRunLoop;
    delete this->postRunLoop;
}

void
Core::Setup() {
    this->preRunLoop = new RunLoop();
    this->postRunLoop = new RunLoop();
    this->looper = std::make_shared<Looper>(std::make_shared<LooperImpl>());
    this->handler = std::make_shared<CoreHandler>(this->looper);
}

void
Core::Discard() {
    o_assert(IsValid());
    o_assert(preRunLoop);
    o_assert(postRunLoop);
    delete this->preRunLoop;
    this->preRunLoop = nullptr;
    delete this->postRunLoop;
    this->postRunLoop = nullptr;
    this->looper.reset();
}

bool
Core::IsValid() const {
    return (nullptr != this->preRunLoop) && (nullptr != this->postRunLoop);
}

RunLoop*
Core::PreRunLoop() {
    o_assert(preRunLoop);
    return this->preRunLoop;
}

RunLoop*
Core::PostRunLoop() {
    o_assert(postRunLoop);
    return this->postRunLoop;
}

void
Core::Run() {
    o_assert(looper);
    this->looper->run();
}

void
Core::Quit() {
    o_assert(looper);
    this->looper->quit();
}

std::shared_ptr<Message>
Core::makeClosureMessage(Closure closure) {
    o_assert(handler);
    std::shared_ptr<Message> msg = this->handler->ObtainMessage(Message::ClosureMessage);
    msg->Set("closure", closure);
    return msg;
}

void
Core::PostClosure(Closure closure, int delayMs) {
    this->makeClosureMessage(std::move(closure))->SendToTarget(delayMs);
}

std::shared_ptr<Message>
Core::PostIntervalClosure(Closure closure, double intervalMs) {
    o_assert(handler);
    std::shared_ptr<Message> msg = this->handler->ObtainMessage(Message::IntervalMessage);
    msg->Set("closure", closure).Set("interval", intervalMs);
    msg->SendToTarget(0);
    return msg;
}

void
Core::PostClosureAfterEvent(const std::string& event, Closure closure) {
    std::shared_ptr<Message> msg = this->makeClosureMessage(std::move(closure));
    bool sendNow = false;
    {
        std::lock_guard<std::mutex> lock(this->eventMutex);
        if (this->signalledEvents.count(event)) {
            sendNow = true;
        }
        else {
            this->pendingByEvent[event].push_back(msg);
        }
    }
    if (sendNow) {
        msg->SendToTarget(0);
    }
}

void
Core::SignalEvent(const std::string& event) {
    this->PostClosure([this, event] {
        std::lock_guard<std::mutex> lock(this->eventMutex);
        if (this->signalledEvents.count(event)) {
            return;
        }
        auto it = this->pendingByEvent.find(event);
        if (it != this->pendingByEvent.end()) {
            for (auto& msg : it->second) {
                msg->SendToTarget(0);
            }
            this->pendingByEvent.erase(it);
        }
        this->signalledEvents.insert(event);
    }, 0);
}

} // namespace Oryol
