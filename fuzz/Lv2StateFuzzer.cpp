// An arbitrary property into the LV2 build's state restore, as a host hands back a saved
// project or preset (Lv2StateHost.h): the state string or the program index, of any type and
// size, base64 or not. Whatever arrives, nothing crashes, and a state stored afterwards names
// values within 0..1 and restores to itself.

#include "AllocationBudget.h"
#include "Lv2StateHost.h"

#include <cstdio>
#include <cstdlib>

extern "C" const LV2_Descriptor* lv2_descriptor (uint32_t index);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const Lv2StateHost::Instance instance (lv2_descriptor (0), JucePlugin_LV2URI);
    if (! instance.isValid())
        std::abort();

    std::string error;
    AllocationBudget::check (size, [&] { error = instance.feed (data, size); });
    if (! error.empty())
    {
        std::fprintf (stderr, "%s\n", error.c_str());
        std::abort();
    }
    return 0;
}
