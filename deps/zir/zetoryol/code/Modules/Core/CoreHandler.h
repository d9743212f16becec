#pragma once
//------------------------------------------------------------------------------
//  Core/CoreHandler.h
//  Handler of the core's closure and interval messages.
//------------------------------------------------------------------------------
#include "Core/Looper/Message.h"

namespace Oryol {

class CoreHandler : public Handler {
public:
    explicit CoreHandler(const std::shared_ptr<Looper>& looper) : Handler(looper) {}
    void HandleMessage(const std::shared_ptr<Message>& msg) override;
};

} // namespace Oryol
