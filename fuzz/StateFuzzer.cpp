// Whatever bytes a host hands back as the plug-in's state, loading them must not crash, must
// leave every parameter within 0..1, and a state saved afterwards must load back unchanged. The
// same text also goes to the framework's XML reader with document type declarations allowed, as
// its other users read: whatever the entities declare, it must end within its limits. Reading a
// state must not make many times its size in memory (AllocationBudget.h); the entities' reader
// may, up to its expansion limit, and is not held to that.

#include "AllocationBudget.h"
#include "SettingsDocument.h"
#include "TestProcessor.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    // Two instances for the whole run, as a host keeps its plug-ins: building a processor for
    // every input would cost more than reading it.
    static TestProcessor processor, reloaded;
    AllocationBudget::check (size, [&] { processor->setStateInformation (data, (int) size); });

    for (float v : processor.values())
        if (! (v >= 0.0f && v <= 1.0f))
            std::abort();

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    reloaded->setStateInformation (saved.getData(), (int) saved.getSize());
    if (reloaded.values() != processor.values())
        std::abort();

    if (size > 8)
    {
        const auto* text = data + 8; // after the envelope's magic number and length
        if (SettingsDocument::isValidUtf8 (text, (int) size - 8))
            juce::XmlDocument (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int) size - 8))
                .getDocumentElement();
    }
    return 0;
}
