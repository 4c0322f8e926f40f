#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h> // after the others: its macros clash with their names
#include <X11/Xutil.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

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

/** Waits up to the given time for the child to end; its exit status, or -1 while it runs. */
int waitForExit (pid_t child, int milliseconds)
{
    for (int waited = 0; waited <= milliseconds; waited += 20)
    {
        int status = 0;
        if (waitpid (child, &status, WNOHANG) == child)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        juce::Thread::sleep (20);
    }
    return -1;
}

// The standalone program opens its window on a desktop without a sound card, and quits cleanly
// (exit status 0, in the sanitizer build no leak) when the user breaks it with Ctrl-C.
TEST (Standalone, OpensItsWindowAndQuitsCleanly)
{
    // Its settings file goes to a home of its own, not the user's.
    const juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "HOME=", 5) != 0)
            environment.emplace_back (*e);
    environment.push_back ("HOME=" + home.getFile().getFullPathName().toStdString());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    const char* program = VESK_STANDALONE;
    char* arguments[] = { const_cast<char*> (program), nullptr };
    pid_t child = -1;
    ASSERT_EQ (posix_spawn (&child, program, nullptr, nullptr, arguments, envp.data()), 0);

    bool shown = false;
    for (int waited = 0; waited < 30000 && ! shown && waitForExit (child, 0) < 0; waited += 100)
    {
        juce::Thread::sleep (100);
        shown = windowIsShown ("BraKMOR Vesk Distortion");
    }
    EXPECT_TRUE (shown);

    kill (child, SIGINT);
    int status = waitForExit (child, 20000);
    if (status < 0)
    {
        kill (child, SIGKILL);
        waitForExit (child, 5000);
    }
    EXPECT_EQ (status, 0);
    home.getFile().deleteRecursively();
}
} // namespace
