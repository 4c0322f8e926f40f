// A display that accepts the plug-in's connection and answers only after 12 s, past the 10 s the
// plug-in's message thread is given to open it, as a stopped X server or a stalled forwarded
// display does: the first instance is refused when that time runs out, and the host's thread goes
// on; while the display still stalls, a further instance is refused without waiting again; once
// it answers, instances are made as ever. Each format runs in a process of its own: the plug-in's
// library stays loaded there for the thread that was left waiting on the display.

#include "BuiltLv2Library.h"
#include "BuiltModule.h"
#include "Lv2StateHost.h"
#include "SlowDisplay.h"
#include "VirtualDisplay.h"
#include "Vst3StateHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Makes instances with `make` (which says whether it made one) through a stall of the display. */
void refusedWhileTheDisplayStallsThenMade (const std::function<bool()>& make)
{
    const auto start = Clock::now();
    EXPECT_FALSE (make()) << "an instance was made while the display stalled";
    std::printf ("the first instance refused after %.1f s\n", secondsSince (start));

    const auto second = Clock::now();
    EXPECT_FALSE (make()) << "a second instance was made while the display stalled";
    std::printf ("the second refused after %.2f s\n", secondsSince (second));

    // The display answers 12 s after it was first asked; a minute is for a loaded machine.
    bool made = false;
    while (! made && secondsSince (start) < 60.0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
        made = make();
    }
    EXPECT_TRUE (made) << "no instance once the display answered";
    std::printf ("an instance made %.1f s after the first was asked for\n", secondsSince (start));
    EXPECT_TRUE (make()) << "no further instance"; // the framework lives on, its messages too
}

TEST (StalledDisplay, TheVst3InstanceIsRefusedInTimeAndMadeOnceTheDisplayAnswers)
{
    const SlowDisplay display (12.0);
    ASSERT_TRUE (display.isRelaying());
    const BuiltModule module;
    ASSERT_TRUE (module.entered) << dlerror();

    refusedWhileTheDisplayStallsThenMade ([&] { return Vst3StateHost::Component (module.getFactory()).isValid(); });
    EXPECT_TRUE (display.isRelaying());
}

TEST (StalledDisplay, TheLv2InstanceIsRefusedInTimeAndMadeOnceTheDisplayAnswers)
{
    const SlowDisplay display (12.0);
    ASSERT_TRUE (display.isRelaying());
    const BuiltLv2Library library;
    ASSERT_NE (library.descriptor, nullptr) << dlerror();

    refusedWhileTheDisplayStallsThenMade (
        [&]
        {
            return Lv2StateHost::Instance (library.descriptor (0), "https://brakmor.example/plugins/vesk-distortion")
                .isValid();
        });
    EXPECT_TRUE (display.isRelaying());
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    VirtualDisplay display; // the display that the stalling one passes its clients on to
    if (! display.isRunning())
    {
        std::fprintf (stderr, "could not start Xvfb\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
