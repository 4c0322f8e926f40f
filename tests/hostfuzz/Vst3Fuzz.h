#pragma once

#include "HostFuzz.h"

namespace Vst3Fuzz
{
/** The VST3 host of the fuzzer, for the plug-in module at this path; with or without opening
    the plug-in's editor. */
HostFuzz::Format format (const std::string& library, bool withEditor);
} // namespace Vst3Fuzz
