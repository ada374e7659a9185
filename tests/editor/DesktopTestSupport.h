#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

// Whether a test may open a desktop window. On Linux that needs an X display (xvfb-run).
// A plug-in build of JUCE 7 installs no X error handler (the host's is expected), and under a bare
// X server without a window manager JUCE asks for window-manager atoms that do not exist; Xlib's
// default handler would then end the process. A handler that ignores errors stands in for the host's.
inline bool canOpenDesktopWindows()
{
   #if JUCE_LINUX
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;

    static const bool handlerInstalled = []
    {
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto* setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            {
                setHandler ([] (void*, void*) { return 0; });
                return true;
            }

        return false;
    }();

    return handlerInstalled;
   #else
    return true;
   #endif
}
