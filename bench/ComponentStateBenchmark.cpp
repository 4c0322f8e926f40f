// Time for the built VST3 bundle, in a small host, to load each component state built to make
// the format wrapper's trailer or the framework's binary readers slow, deep or wrong; and the time
// and peak memory of states of about 95 MB whose trailer the readers would make many times larger
// in memory, beside a plain state of the same size: through the framework's VST3 hosting (which
// adds its own copies and encoding) and through the component's setState alone, from a stream
// that holds the state before the measurement starts (the plug-in's own cost).

#include "BuiltModule.h"
#include "HostileStates.h"
#include "PluginHost.h"
#include "Vst3StateHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

namespace
{
double millisecondsToRestore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    const auto start = std::chrono::steady_clock::now();
    PluginHost::restore (plugin, state);
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/** The process's peak resident memory in MB since the peak was last reset (to the resident
    memory of that moment). */
double peakResidentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

void resetPeakResident()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

/** The private tree with the bypass and 24 million empty children (four bytes each). */
juce::MemoryBlock emptyChildren()
{
    juce::MemoryOutputStream out;
    writeType (out);
    out.writeCompressedInt (1);
    writeBypass (out);
    const int children = 24'000'000;
    out.writeCompressedInt (children);
    for (int i = 0; i < children; ++i)
        out.write ("a\0\0\0", 4); // its type, no properties, no children
    return withTrailer (out.getMemoryBlock());
}

/** The private tree whose second property is an array of 90 million empty values (a byte each). */
juce::MemoryBlock emptyValues()
{
    juce::MemoryOutputStream out;
    writeUpToX (out);
    const int values = 90'000'000;
    out.writeCompressedInt (1 + 5 + values); // the array's own length: its marker, count and elements
    out.writeByte (7);
    out.writeCompressedInt (values);
    out.writeRepeatedByte (0, (size_t) values); // each a length of 0
    out.writeCompressedInt (0);
    return withTrailer (out.getMemoryBlock());
}

/** The private tree with 9.5 million distinct property names (ten bytes each). */
juce::MemoryBlock distinctNames()
{
    juce::MemoryOutputStream out;
    writeType (out);
    const int properties = 9'500'000;
    out.writeCompressedInt (properties);
    for (int i = 0; i < properties; ++i)
    {
        char name[16];
        std::snprintf (name, sizeof (name), "%07x", i);
        out.write (name, 8);
        out.writeCompressedInt (0); // an empty value
    }
    out.writeCompressedInt (0);
    return withTrailer (out.getMemoryBlock());
}
} // namespace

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
            times.push_back (millisecondsToRestore (*plugin, state.bytes));
        std::nth_element (times.begin(), times.begin() + 2, times.end());
        std::printf ("component state, %s (%zu bytes): median %.2f ms\n", state.name.c_str(), state.bytes.getSize(),
                     times[2]);
    }

    // Made one at a time: they are large.
    const std::pair<const char*, std::function<juce::MemoryBlock()>> largeStates[] = {
        { "the settings padded to the largest state read", [] { return paddedSettings (largestState); } },
        { "the settings padded with zeros, no trailer", [] { return paddedSettings (95'000'000); } },
        { "a trailer of 24 million empty children", emptyChildren },
        { "a trailer of an array of 90 million empty values", emptyValues },
        { "a trailer of 9.5 million distinct property names", distinctNames },
    };
    const BuiltModule module;
    const Vst3StateHost::Component component (module.getFactory());
    if (! component.isValid())
    {
        std::fprintf (stderr, "cannot create the component of %s\n", VESK_VST3_LIBRARY);
        return 1;
    }
    for (const auto& [name, make] : largeStates)
    {
        const auto bytes = make();
        const auto report = [&] (const char* through, auto&& restore)
        {
            resetPeakResident();
            const double before = peakResidentMegabytes();
            const auto start = std::chrono::steady_clock::now();
            restore();
            const double milliseconds =
                std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            std::printf ("large component state, %s (%.1f MB), %s: %.0f ms, %.1f MB more resident at the peak\n", name,
                         (double) bytes.getSize() / 1e6, through, milliseconds, peakResidentMegabytes() - before);
        };
        report ("through the framework's hosting", [&] { PluginHost::restore (*plugin, bytes); });
        Vst3StateHost::HostStream stream (bytes, {});
        report ("setState alone", [&] { component.restore (stream); });
    }
    return 0;
}
