#pragma once

#include "HostFuzz.h"

namespace Vst3Fuzz
{
/** The VST3 host of the fuzzer, for the plug-in module at this path. */
HostFuzz::Format format (const std::string& library);
} // namespace Vst3Fuzz
