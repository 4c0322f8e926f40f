// Arbitrary bytes into the VST3 build's IComponent::setState, through a stream whose behaviour
// the input also chooses (Vst3StateHost.h). The wrapper's own stream reading and its trailer
// come first, then the framework's binary readers, then the settings reader. Whatever arrives,
// nothing crashes, and a state saved afterwards names values within 0..1 and loads back to itself.

#include "AllocationBudget.h"
#include "Vst3StateHost.h"

#include <cstdio>
#include <cstdlib>

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace juce::detail
{
// The framework's own step of its message loop: a host runs that loop between its calls, and the
// wrapper's notices to the host (new parameter values, a latency) wait in it until then.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const Vst3StateHost::Component component (GetPluginFactory());
    if (! component.isValid())
        std::abort();

    std::string error;
    AllocationBudget::check (size, [&] { error = component.feed (data, size); });
    if (! error.empty())
    {
        std::fprintf (stderr, "%s\n", error.c_str());
        std::abort();
    }

    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
        ;
    return 0;
}
