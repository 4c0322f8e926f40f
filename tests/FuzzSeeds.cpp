// Writes the seeds of the state fuzzers into two folders: the hostile settings documents and
// component states that the tests use, each in the form its fuzzer reads. The VST3 fuzzer's
// input starts with four bytes of stream behaviour (Vst3StateHost.h), the LV2 fuzzer's with its
// key, type and encoding (Lv2StateHost.h). And the sound-file fuzzer's, into a third folder: a
// short valid file of every format and sample width that the renderer reads, a folder each.

#include "HostileStates.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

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

/** A short sound file (a few blocks of a codec, a sine in each channel) in a format, written
    with libsndfile. */
bool writeSoundSeed (const juce::File& folder, const juce::String& name, int format, int channels)
{
    const bool lossy =
        (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG || (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    const int frames = lossy ? 2400 : 64;
    SF_INFO info { 0, 48000, channels, format, 0, 0 };
    auto* file = sf_open (folder.getChildFile (name).getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        std::fprintf (stderr, "VeskFuzzSeeds: cannot write %s: %s\n", name.toRawUTF8(), sf_strerror (nullptr));
        return false;
    }
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back (0.5f * std::sin (0.05f * (float) i + (float) c));
    const bool written = sf_writef_float (file, samples.data(), frames) == frames;
    return sf_close (file) == 0 && written;
}

bool writeSoundSeeds (const juce::File& folder)
{
    struct Seed
    {
        const char *format, *name;
        int type;
    };
    const Seed seeds[] = {
        { "wav", "u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8 },
        { "wav", "16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "wav", "24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "wav", "32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32 },
        { "wav", "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT },
        { "wav", "double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE },
        { "wav", "24 extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24 },
        { "wav", "16.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16 },
        { "wav", "float.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT },
        { "aiff", "s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8 },
        { "aiff", "16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
        { "aiff", "24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },
        { "aiff", "32.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32 },
        { "aiff", "float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
        { "flac", "8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8 },
        { "flac", "16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "flac", "24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "ogg", "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "opus", "opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS },
        { "mp3", "layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
    };
    for (const auto& seed : seeds)
    {
        const auto formatFolder = folder.getChildFile (seed.format);
        if (! formatFolder.createDirectory() || ! writeSoundSeed (formatFolder, seed.name, seed.type, 2)
            || ! writeSoundSeed (formatFolder, juce::String ("mono ") + seed.name, seed.type, 1))
            return false;
    }

    // An MP3 file as players tag them: an ID3v2.3 tag with a title before its first frame.
    juce::MemoryBlock mp3;
    if (! folder.getChildFile ("mp3/layer3.mp3").loadFileAsData (mp3))
        return false;
    juce::MemoryOutputStream tagged;
    tagged.write ("ID3\x03\0\0\0\0\0\x0fTIT2\0\0\0\x05\0\0\x03Take", 25);
    tagged << mp3;
    return folder.getChildFile ("mp3/tagged layer3.mp3").replaceWithData (tagged.getData(), tagged.getDataSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: VeskFuzzSeeds VST3_FOLDER LV2_FOLDER SOUND_FOLDER\n");
        return 2;
    }
    const juce::File vst3 (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File lv2 (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const juce::File sound (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    for (const auto& folder : { vst3, lv2, sound })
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
    return writeSoundSeeds (sound) ? 0 : 1;
}
