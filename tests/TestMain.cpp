#include "VirtualDisplay.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdio>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // A display of the program's own, before the framework connects to one: the editors' tests
    // open real windows, and no test reaches a server it did not start.
    VirtualDisplay display;
    if (! display.isRunning())
    {
        std::fprintf (stderr, "could not start Xvfb\n");
        return 1;
    }
    juce::ScopedJuceInitialiser_GUI juce; // the message thread that the editors and hosts run on
    return RUN_ALL_TESTS();
}
