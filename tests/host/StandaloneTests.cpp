#include "ChildProgram.h"
#include "RunProgram.h"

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
// Without a display the program plays on without a window (a headless studio machine), and says
// so in one line, so that a user who expected a window learns why there is none. Ctrl-C ends it.
TEST (Standalone, SaysWhenItPlaysWithoutAWindow)
{
    const juce::TemporaryFile home, output;
    ASSERT_TRUE (home.getFile().createDirectory());
    const auto run = runProgram ({ "env", "-u", "DISPLAY", "HOME=" + home.getFile().getFullPathName(), "sh", "-c",
                                   R"("$0" > "$1" 2>&1 & pid=$!
             for i in $(seq 300); do grep -q "no display" "$1" && break; sleep 0.1; done
             kill -INT $pid; wait $pid; echo "status $?"; cat "$1")",
                                   VESK_STANDALONE, output.getFile().getFullPathName() });
    EXPECT_TRUE (run.output.contains ("status 0")) << run.output;
    EXPECT_TRUE (run.output.contains (
        "vesk-distortion: no display (DISPLAY is not set): playing without a window until ended\n"))
        << run.output;
    home.getFile().deleteRecursively();
}
} // namespace
