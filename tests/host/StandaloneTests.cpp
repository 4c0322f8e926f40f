#include "ChildProgram.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h> // after the others: its macros clash with their names
#include <X11/Xutil.h>

namespace
{
/** True once a top-level window with this name is on the display. */
bool windowIsShown (const char* name)
{
    ::Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    ::Window root, parent, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && ! found; ++i)
        {
            // The framework names its windows in UTF-8, which XFetchName does not return.
            XTextProperty windowName {};
            if (XGetWMName (display, children[i], &windowName) != 0 && windowName.value != nullptr)
            {
                found = std::strcmp (reinterpret_cast<const char*> (windowName.value), name) == 0;
                XFree (windowName.value);
            }
        }
        XFree (children);
    }
    XCloseDisplay (display);
    return found;
}

// The standalone program opens its window on a desktop without a sound card, and quits cleanly
// (exit status 0, in the sanitizer build no leak) when the user breaks it with Ctrl-C.
TEST (Standalone, OpensItsWindowAndQuitsCleanly)
{
    // Its settings file goes to a home of its own, not the user's.
    const juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    ChildProgram program ({ VESK_STANDALONE }, { { "HOME", home.getFile().getFullPathName().toStdString() } });
    ASSERT_TRUE (program.started());

    bool shown = false;
    for (int waited = 0; waited < 30000 && ! shown && program.isRunning(); waited += 100)
    {
        juce::Thread::sleep (100);
        shown = windowIsShown ("BraKMOR Vesk Distortion");
    }
    EXPECT_TRUE (shown);
    EXPECT_EQ (program.interrupt(), 0);
    home.getFile().deleteRecursively();
}
} // namespace
