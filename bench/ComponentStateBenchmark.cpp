// Time for the built VST3 bundle, in a small host, to load each component state built to make
// the format wrapper's trailer or the framework's binary readers slow, deep or wrong.

#include "HostileStates.h"
#include "PluginHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    auto plugin = PluginHost::start();
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "cannot load %s\n", PluginHost::bundle().getFullPathName().toRawUTF8());
        return 1;
    }

    for (const auto& state : hostileStates())
    {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            PluginHost::restore (*plugin, state.bytes);
            times.push_back (
                std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element (times.begin(), times.begin() + 2, times.end());
        std::printf ("component state, %s (%zu bytes): median %.2f ms\n", state.name.c_str(), state.bytes.getSize(),
                     times[2]);
    }
    return 0;
}
