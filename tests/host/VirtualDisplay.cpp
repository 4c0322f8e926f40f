#include "VirtualDisplay.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <thread>

namespace
{
juce::File socketOf (int number)
{
    return juce::File ("/tmp/.X11-unix/X" + juce::String (number));
}

/** A desktop's window manager has named these atoms before any application starts; on a bare
    server the framework would send them as 0 and the server would refuse its windows. */
bool internWindowManagerAtoms()
{
    ::Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    for (const char* name :
         { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_PING",
           "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL" })
        XInternAtom (display, name, False);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace

VirtualDisplay::VirtualDisplay()
{
    for (int number = 90; number < 200; ++number)
    {
        if (socketOf (number).exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
            continue;

        // -noreset keeps the atoms named above when their client disconnects.
        if (! server.start (juce::StringArray { "Xvfb", ":" + juce::String (number), "-screen", "0", "1280x1024x24",
                                                "-nolisten", "tcp", "-noreset" },
                            0))
            return;
        for (int wait = 0; wait < 200 && ! socketOf (number).exists(); ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (socketOf (number).exists())
        {
            setenv ("DISPLAY", (":" + juce::String (number)).toRawUTF8(), 1);
            running = internWindowManagerAtoms();
        }
        return;
    }
}

VirtualDisplay::~VirtualDisplay()
{
    if (server.isRunning())
        server.kill();
}
