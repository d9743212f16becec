#pragma once
//------------------------------------------------------------------------------
//  Input/private/qt/qtInputMgr.h
//  Input from the Qt host: the widget's mouse, wheel and key events arrive
//  on the GUI thread through the App's Qt bridge and are posted as
//  closures to the render thread, where the devices change state.
//------------------------------------------------------------------------------
#include <memory>
#include "Core/private/qt/qtBridge.h"
#include "Input/private/inputMgrBase.h"

namespace Oryol {
namespace _priv {

class qtInputMgr : public inputMgrBase, public qtBridge::InputEventListener {
public:
    qtInputMgr();
    ~qtInputMgr() override;

    void setup(const InputSetup& setup);
    void discard();

    /// kinds: 0 press, 1 release, 2 double click, 3 move, 4 wheel (GUI thread)
    void onMouseEvent(int kind, QInputEvent* event) override;
    /// kinds: 0 press, 1 release (GUI thread)
    void onKeyEvent(int kind, QInputEvent* event) override;

    /// the engine key code of a Qt key code, 0 when it has none
    static int mapQtKey(int qtKey);

    int runLoopId = 0;

private:
    /// the App's Qt bridge, or null
    qtBridge* bridge() const;
    /// framebuffer pixels per widget pixel
    double devicePixelRatio() const;
    glm::vec2 scalePosition(int x, int y) const;
    /// runs f on the render thread unless this manager was discarded by then
    template<class F> void post(F f);

    /// queued closures hold a weak reference; it expires with the manager
    std::shared_ptr<int> lifeToken;
};

} // namespace _priv
} // namespace Oryol
