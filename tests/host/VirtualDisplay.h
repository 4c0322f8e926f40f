#pragma once

#include <sys/types.h>

/** An Xvfb server of its own for the test run, so that editors open in real windows. It
    sets DISPLAY for the framework, which must connect after it. The server picks a free display
    number itself, and is stopped politely; one that does not stop is killed after a bounded wait.
    It ends with the test program that started it. */
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    bool isRunning() const { return running; }

private:
    bool start();
    void stop();

    pid_t server = -1;
    bool running = false;
};
