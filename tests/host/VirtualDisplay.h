#pragma once

#include <juce_core/juce_core.h>

/** An Xvfb server of its own for the test run, so that editors open in real windows. It
    sets DISPLAY for the framework, which must connect after it. */
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    bool isRunning() const { return running; }

private:
    juce::ChildProcess server;
    bool running = false;
};
