// Writes the seeds of the state fuzzers into two folders: the hostile settings documents and
// component states that the tests use, each in the form its fuzzer reads. The VST3 fuzzer's
// input starts with four bytes of stream behaviour (Vst3StateHost.h), the LV2 fuzzer's with its
// key, type and encoding (Lv2StateHost.h).

#include "HostileStates.h"

#include <cstdio>

namespace
{
/** Longer seeds would be cut to the fuzzers' longest input anyway. */
constexpr size_t longestSeed = 65536;

void writeSeed (const juce::File& folder, const juce::String& name, std::initializer_list<juce::uint8> prefix,
                const juce::MemoryBlock& body)
{
    if (body.getSize() > longestSeed)
        return;
    juce::MemoryOutputStream seed;
    for (const auto byte : prefix)
        seed.writeByte ((char) byte);
    seed << body;
    folder.getChildFile (juce::File::createLegalFileName (name)).replaceWithData (seed.getData(), seed.getDataSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: VeskFuzzSeeds VST3_FOLDER LV2_FOLDER\n");
        return 2;
    }
    const juce::File vst3 (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File lv2 (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    for (const auto& folder : { vst3, lv2 })
    {
        folder.deleteRecursively();
        if (folder.createDirectory().failed())
            return 1;
    }

    // The VST3 fuzzer: every hostile state through a well-behaved stream; a whole state through
    // each misbehaviour (no size, a size that fails or is wrong, a failing seek or read, short reads).
    for (const auto& state : hostileStates())
        writeSeed (vst3, state.name, { 0, 0, 0, 0 }, state.bytes);
    const auto whole = withTrailer (bypassTree());
    writeSeed (vst3, "no size", { 1, 0, 0, 0 }, whole);
    writeSeed (vst3, "a size that fails", { 2, 0, 0, 0 }, whole);
    writeSeed (vst3, "a size 3 short", { 0, 0, 0xfd, 0 }, whole);
    writeSeed (vst3, "a size 40 long", { 0, 0, 20, 1 }, whole);
    writeSeed (vst3, "a failing seek", { 4, 0, 0, 0 }, whole);
    writeSeed (vst3, "the second read failing", { 2 << 3, 7, 0, 0 }, whole);
    writeSeed (vst3, "reads of 7 bytes", { 0, 7, 0, 0 }, whole);
    writeSeed (vst3, "reads of 1 byte without a size", { 1, 1, 0, 0 }, whole);

    // The LV2 fuzzer: the settings documents as the plug-in stores them (in the framework's
    // base64), one as plain text, and program indices.
    writeSeed (lv2, "intact settings", { 0, 1 }, intactSettings());
    writeSeed (lv2, "intact settings, not encoded", { 0, 0 },
               juce::MemoryBlock (intactSettings().toBase64Encoding().toRawUTF8(),
                                  intactSettings().toBase64Encoding().getNumBytesAsUTF8()));
    for (const auto& document : hostileDocuments())
        writeSeed (lv2, document.name, { 0, 1 }, wrap (document.text));
    for (const juce::int32 program : { 0, 7, -1 })
        writeSeed (lv2, "program " + juce::String (program), { 3, 0 }, juce::MemoryBlock (&program, sizeof (program)));
    return 0;
}
