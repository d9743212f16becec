#pragma once
//------------------------------------------------------------------------------
//  Core/Core.h
//  The per-application core: pre and post run loops, the looper and the
//  handler through which work is put onto the looper thread.
//------------------------------------------------------------------------------
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include "Core/Types.h"
#include "Core/Assertion.h"
#include "Core/RunLoop.h"
#include "Core/Looper/Message.h"

namespace Oryol {

class Looper;
class CoreHandler;

class Core {
public:
    Core();
    ~Core();

    /// creates the run loops, the looper and the handler (on the looper thread)
    void Setup();
    /// deletes the run loops and releases the looper
    void Discard();
    bool IsValid() const;

    RunLoop* PreRunLoop();
    RunLoop* PostRunLoop();

    /// runs the looper on the calling thread until Quit
    void Run();
    /// quits the looper (looper thread only)
    void Quit();

    /// runs the closure once on the looper thread after delayMs
    void PostClosure(Closure closure, int delayMs = 0);
    /// runs the closure at once and then every intervalMs
    std::shared_ptr<Message> PostIntervalClosure(Closure closure, double intervalMs);
    /// runs the closure once the event has been signalled
    void PostClosureAfterEvent(const std::string& event, Closure closure);
    /// marks the event as signalled and releases its waiting closures
    void SignalEvent(const std::string& event);

    const std::shared_ptr<Looper>& GetLooper() const { return this->looper; }

private:
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    std::shared_ptr<Message> makeClosureMessage(Closure closure);

    RunLoop* preRunLoop;
    RunLoop* postRunLoop;
    std::shared_ptr<Looper> looper;
    std::shared_ptr<CoreHandler> handler;
    std::map<std::string, std::list<std::shared_ptr<Message>>> pendingByEvent;
    std::set<std::string> signalledEvents;
    std::mutex eventMutex;
};

} // namespace Oryol
