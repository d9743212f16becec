#pragma once
//------------------------------------------------------------------------------
//  Core/Looper/Looper.h
//  The message loop of one engine thread. Messages are sent from any
//  thread, at once or after a delay; the thread running the looper hands
//  each to its target handler.
//------------------------------------------------------------------------------
#include <memory>
#include "Core/Looper/Message.h"

namespace Oryol {

class LooperImpl;

class Looper {
public:
    Looper();
    explicit Looper(std::shared_ptr<LooperImpl> impl);
    ~Looper();

    /// runs the loop on the calling thread until quit
    void run();
    /// stops the loop and all further dispatching; looper thread only
    void quit();
    /// queues a message for dispatch after ms milliseconds (ms >= 0)
    void sendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int ms);

    const std::shared_ptr<LooperImpl>& impl() const { return this->mImpl; }

private:
    std::shared_ptr<LooperImpl> mImpl;
};

} // namespace Oryol
