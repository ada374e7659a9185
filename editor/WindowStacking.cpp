// JUCE's X11 declarations, on the platforms that have them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/WindowStacking.h"

void WindowStacking::keepAbove (juce::ComponentPeer& peer)
{
   #if JUCE_LINUX || JUCE_BSD
    using namespace juce;

    auto* display = XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window) peer.getNativeHandle();
    if (display == nullptr || window == 0)
        return;

    XWindowSystemUtilities::ScopedXLock xLock;
    const auto state = XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WM_STATE");
    const auto above = XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WM_STATE_ABOVE");

    // Nobody has named these atoms: no window manager that keeps windows above others.
    if (state == None || above == None)
        return;

    // The request of a mapped window goes to the window manager through the root window; sent
    // after the map, it reaches the window manager after the window's map request.
    XClientMessageEvent message {};
    message.type = ClientMessage;
    message.display = display;
    message.window = window;
    message.message_type = state;
    message.format = 32;
    message.data.l[0] = 1;               // add the state
    message.data.l[1] = (long) above;
    message.data.l[3] = 1;               // asked by an application

    auto* x = X11Symbols::getInstance();
    const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
    x->xSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   reinterpret_cast<XEvent*> (&message));
    x->xFlush (display);
   #else
    juce::ignoreUnused (peer);
   #endif
}
