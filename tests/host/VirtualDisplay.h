#pragma once

#include <sys/types.h>

/** An Xvfb server of its own for the test run, so that editors open in real windows. It
    sets DISPLAY for the framework, which must connect after it. It takes the first free
    display number from :99 and is stopped politely, so that it removes its lock file and
    socket (a killed server leaves them behind, and enough of them exhaust the numbers); one that
    does not stop is killed after a bounded wait. It ends with the test program that started it. */
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    bool isRunning() const { return running; }

private:
    bool start (int number);
    void stop();

    pid_t server = -1;
    int displayNumber = -1;
    bool running = false;
};
