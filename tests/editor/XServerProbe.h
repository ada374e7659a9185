#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef KeyPress

#include <algorithm>
#include <vector>

// A connection of the test's own to the X server: reads back what the server and the window
// manager hold for a window, and drives the pointer as a user would.
class XServerProbe
{
public:
    XServerProbe() : display (XOpenDisplay (nullptr)) {}
    ~XServerProbe()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    // A window manager names its check window on the root window, and the check window names itself.
    bool hasWindowManager()
    {
        const auto check = windowsOf (root(), "_NET_SUPPORTING_WM_CHECK");
        return ! check.empty() && windowsOf ((Window) check[0], "_NET_SUPPORTING_WM_CHECK") == check;
    }

    static Window windowOf (juce::Component& c)
    {
        auto* peer = c.getPeer();
        return peer != nullptr ? (Window) peer->getNativeHandle() : 0;
    }

    bool isMapped (Window w)
    {
        XWindowAttributes attributes {};
        return w != 0 && XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    // Where the window's top-left corner is on the screen, as the server has it now.
    juce::Point<int> screenPosition (Window w)
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, w, root(), 0, 0, &x, &y, &child);
        return { x, y };
    }

    // The window manager's states of the window (_NET_WM_STATE).
    bool hasState (Window w, const char* stateName)
    {
        const auto states = atomsOf (w, "_NET_WM_STATE");
        return std::find (states.begin(), states.end(), atom (stateName)) != states.end();
    }

    // Whether the window manager stacks a above b (_NET_CLIENT_LIST_STACKING runs bottom to top).
    bool isStackedAbove (Window a, Window b)
    {
        const auto stack = windowsOf (root(), "_NET_CLIENT_LIST_STACKING");
        const auto ia = std::find (stack.begin(), stack.end(), a), ib = std::find (stack.begin(), stack.end(), b);
        return ia != stack.end() && ib != stack.end() && ia > ib;
    }

    Window activeWindow()
    {
        const auto active = windowsOf (root(), "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : (Window) active[0];
    }

    // Asks the window manager to bring the window to the front, as a user clicking a task
    // bar would (_NET_ACTIVE_WINDOW from a pager).
    void activate (Window w)
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = atom ("_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush (display);
    }

    // A left click at a screen position through the server's test extension, as from a mouse.
    // (The extension's own delays are left alone: a delayed event can wait in the server until
    // the next request arrives.)
    template <typename Pump>
    void clickAt (juce::Point<int> p, Pump&& pump)
    {
        XTestFakeMotionEvent (display, -1, p.x, p.y, 0);
        XTestFakeButtonEvent (display, 1, True, 0);
        XFlush (display);
        pump();
        XTestFakeButtonEvent (display, 1, False, 0);
        XFlush (display);
    }

    // A left-button drag from one screen position to another, in small steps; the message loop
    // runs meanwhile, so the window under the pointer follows as it does for a user.
    template <typename Pump>
    void drag (juce::Point<int> from, juce::Point<int> to, Pump&& pump)
    {
        XTestFakeMotionEvent (display, -1, from.x, from.y, 0);
        XTestFakeButtonEvent (display, 1, True, 0);
        XFlush (display);
        pump();

        constexpr int steps = 10;
        for (int i = 1; i <= steps; ++i)
        {
            const auto p = from + (to - from) * i / steps;
            XTestFakeMotionEvent (display, -1, p.x, p.y, 0);
            XFlush (display);
            pump();
        }

        XTestFakeButtonEvent (display, 1, False, 0);
        XFlush (display);
        pump();
    }

    // The deepest window under the pointer, and the pointer's place.
    std::pair<Window, juce::Point<int>> underPointer()
    {
        Window w = root(), rootReturn = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        while (XQueryPointer (display, w, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) && child != 0)
            w = child;
        return { w, { rx, ry } };
    }

private:
    Window root() const { return DefaultRootWindow (display); }
    Atom atom (const char* name) { return XInternAtom (display, name, False); }

    std::vector<unsigned long> propertyOf (Window w, const char* name, Atom type)
    {
        std::vector<unsigned long> values;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, w, atom (name), 0, 1024, False, type, &actualType, &format, &count,
                                &remaining, &data) == Success && data != nullptr)
        {
            if (actualType == type && format == 32)
                values.assign (reinterpret_cast<unsigned long*> (data), reinterpret_cast<unsigned long*> (data) + count);
            XFree (data);
        }

        return values;
    }

    std::vector<unsigned long> atomsOf (Window w, const char* name) { return propertyOf (w, name, XA_ATOM); }
    std::vector<unsigned long> windowsOf (Window w, const char* name) { return propertyOf (w, name, XA_WINDOW); }

    Display* display;
};
