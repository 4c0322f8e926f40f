// Whatever bytes a host hands back as the plug-in's state, loading them must not crash, must
// leave every parameter within 0..1, and a state saved afterwards must load back unchanged.

#include "PluginProcessor.h"

#include <cstdint>
#include <cstdlib>

namespace
{
std::array<float, 7> values (MainAudioProcessor& p)
{
    std::array<float, 7> v {};
    for (int i = 0; i < 7; ++i)
        v[(size_t) i] = p.getParameters()[i]->getValue();
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    MainAudioProcessor processor;
    processor.setStateInformation (data, (int) size);

    for (float v : values (processor))
        if (! (v >= 0.0f && v <= 1.0f))
            std::abort();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    MainAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    if (values (reloaded) != values (processor))
        std::abort();
    return 0;
}
