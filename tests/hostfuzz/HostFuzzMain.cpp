// The host-behaviour fuzzer: vesk-host-fuzz --format vst3|lv2 --plugin PATH [--seed N]
// [--sequences N] [--seconds S] [--steps N] [--editor on|off] [--display-delay S]. Ends with
// status 1 when it found something.

#include "Lv2Fuzz.h"
#include "SlowDisplay.h"
#include "VirtualDisplay.h"
#include "Vst3Fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

int main (int argc, char** argv)
{
    std::string formatName, plugin;
    bool editor = true;
    double displayDelay = 0;
    HostFuzz::Options options;
    options.sequences = 10;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--format")
            formatName = value;
        else if (option == "--plugin")
            plugin = value;
        else if (option == "--seed")
            options.seed = std::strtoull (value.c_str(), nullptr, 10);
        else if (option == "--sequences")
            options.sequences = std::atoi (value.c_str());
        else if (option == "--seconds")
            options.seconds = std::atof (value.c_str());
        else if (option == "--steps")
            options.stepsPerSequence = std::atoi (value.c_str());
        else if (option == "--editor")
            editor = value != "off";
        else if (option == "--display-delay")
            displayDelay = std::atof (value.c_str());
        else
        {
            std::fprintf (stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (plugin.empty() || (formatName != "vst3" && formatName != "lv2"))
    {
        std::fprintf (stderr, "usage: vesk-host-fuzz --format vst3|lv2 --plugin PATH [--seed N] [--sequences N] "
                              "[--seconds S] [--steps N] [--editor on|off] [--display-delay S]\n");
        return 2;
    }
    if (formatName == "lv2")
        return HostFuzz::fuzz (Lv2Fuzz::format (plugin), options) == 0 ? 0 : 1;

    VirtualDisplay display; // for the editor's windows, before any child connects to a display
    if (! display.isRunning())
    {
        std::fprintf (stderr, "could not start Xvfb\n");
        return 2;
    }
    // The display's first client answered only after a while, when asked: without the editor,
    // that is the plug-in's own message thread opening it (run one sequence for one such start).
    std::optional<SlowDisplay> slowDisplay;
    if (displayDelay > 0 && ! slowDisplay.emplace (displayDelay).isRelaying())
    {
        std::fprintf (stderr, "could not start the slow display\n");
        return 2;
    }
    const auto findings = HostFuzz::fuzz (Vst3Fuzz::format (plugin, editor), options);
    if (slowDisplay && ! slowDisplay->isRelaying())
    {
        std::fprintf (stderr, "the slow display's relay ended during the run\n");
        return 1;
    }
    return findings == 0 ? 0 : 1;
}
