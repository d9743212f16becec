//------------------------------------------------------------------------------
//  Message.cc
//------------------------------------------------------------------------------
#include "Core/Looper/Message.h"
#include "Core/Looper/Looper.h"
#include "Core/Log.h"

namespace Oryol {

void
Message::SendToTarget(int delayMs) {
    std::shared_ptr<Handler> handler = this->target.lock();
    if (!handler) {
        Log::Info("post message %u, handler not exits now\n", unsigned(this->what));
        return;
    }
    std::shared_ptr<Looper> looper = handler->GetLooper();
    if (!looper) {
        Log::Info("post message %u, looper not exits now\n", unsigned(this->what));
        return;
    }
    looper->sendMessageWithDelayMs(this->shared_from_this(), delayMs);
}

std::shared_ptr<Message>
Handler::ObtainMessage(int32_t what) {
    auto msg = std::make_shared<Message>(what);
    msg->target = this->shared_from_this();
    return msg;
}

} // namespace Oryol
