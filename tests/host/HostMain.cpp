#include "VirtualDisplay.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    VirtualDisplay display; // before the framework connects to a display
    if (! display.isRunning())
    {
        std::fprintf (stderr, "could not start Xvfb\n");
        return 1;
    }
    juce::ScopedJuceInitialiser_GUI juce; // the hosting code runs on this message thread
    return RUN_ALL_TESTS();
}
