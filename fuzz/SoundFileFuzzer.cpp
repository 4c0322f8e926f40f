// Whatever bytes arrive as an input file, the renderer's reading path (SoundFileInput over
// libsndfile, instrumented here with the rest) opens them, tells what they declare and reads them
// to their end without crashing, hanging or making many times their size in memory
// (AllocationBudget.h), beyond the decoders' fixed state: libFLAC's for the largest frames the
// format allows (65535 samples in 8 channels, a few arrays of them) takes up to 34 MB, whatever
// the file's size, and is given as the constant. A file it refuses is a SoundFileError, as the renderer reports it; one
// it opens has the one or two channels that the renderer renders.

#include "AllocationBudget.h"
#include "SoundFile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
void readWhole (const uint8_t* data, size_t size)
{
    constexpr int block = 4096;
    try
    {
        SoundFileInput input (data, size);
        if (input.channels() < 1 || input.channels() > 2)
            std::abort();
        std::vector<float> left (block), right (block);
        float* const channels[] = { left.data(), right.data() };
        for (int n; (n = input.read (channels, block)) > 0;)
            if (n > block)
                std::abort();
    }
    catch (const SoundFileError&)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    constexpr size_t decoderState = 48 << 20;
    AllocationBudget::check (
        size, [&] { readWhole (data, size); }, decoderState);
    return 0;
}
