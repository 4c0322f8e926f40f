#pragma once

#include "HostFuzz.h"

namespace Lv2Fuzz
{
/** The LV2 host of the fuzzer (lilv), for the plug-in bundle at this path. */
HostFuzz::Format format (const std::string& bundle);
} // namespace Lv2Fuzz
