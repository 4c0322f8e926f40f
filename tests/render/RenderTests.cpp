// vesk-render as a user runs it: through its command line, on files it writes and reads.

#include "HostileDocuments.h"
#include "Lv2Host.h"
#include "RenderFixture.h"
#include "SettingsDocument.h"
#include "TestProcessor.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <set>

namespace
{
/** The renderer's bound on a settings file: the largest document and a VST3 preset file's framing. */
constexpr size_t maxSettingsFileSize = SettingsDocument::maxDocumentSize + 4096;

TEST_F (RenderFixture, WritesEveryFormatAtTheInputsRateLengthAndChannels)
{
    struct Case
    {
        int channels;
        double rate;
        const char* out;
        const char* bits;
        int expectedBits;
    };
    const Case cases[] = {
        { 2, 44100.0, "out.wav", nullptr, 24 },  { 1, 48000.0, "out.wav", "16", 16 },
        { 2, 48000.0, "out.aiff", nullptr, 24 }, { 1, 44100.0, "out.aif", "16", 16 },
        { 2, 44100.0, "out.flac", nullptr, 24 }, { 1, 48000.0, "out.flac", "16", 16 },
        { 2, 48000.0, "out.wav", "32f", 32 },
    };
    for (const auto& c : cases)
    {
        const auto in = write ("in.wav", tone (c.channels, 20000, c.rate), c.rate);
        juce::StringArray args { in, path (c.out), "--set", "mode=Phobos" };
        if (c.bits != nullptr)
            args.addArray (juce::StringArray { "--bits", c.bits });
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto out = read (c.out);
        EXPECT_EQ (out.buffer.getNumChannels(), c.channels) << c.out;
        EXPECT_EQ (out.buffer.getNumSamples(), 20000) << c.out;
        EXPECT_EQ (out.rate, c.rate) << c.out;
        EXPECT_EQ (out.bits, c.expectedBits) << c.out;
        EXPECT_GT (out.buffer.getMagnitude (0, 20000), 0.01f) << c.out;
        folder.getChildFile (c.out).deleteFile();
    }
}

TEST_F (RenderFixture, ReadsTheOtherBasicFormats)
{
    for (const char* name : { "in.aiff", "in.flac" })
    {
        const auto in = write (name, tone (2, 8000, 44100.0), 44100.0);
        const auto result = run ({ in, path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << name << result.output;
        EXPECT_EQ (read ("out.wav").buffer.getNumSamples(), 8000);
    }
}

TEST_F (RenderFixture, TakesChoicesByNameOrNumberAndSavesAndLoadsSettings)
{
    const auto in = write ("in.wav", tone (2, 30000, 48000.0), 48000.0);
    ASSERT_EQ (run ({ in, path ("by-name.wav"), "--set", "mode=Rusty", "--set", "quality=2x", "--set", "amount=0.8",
                      "--bits", "32f", "--save-settings", path ("saved.xml") })
                   .exitCode,
               0);
    ASSERT_EQ (run ({ in, path ("by-number.wav"), "--set", "mode=" + juce::String (8.0 / 19.0, 17), "--set",
                      "quality=0.2", "--set", "amount=0.8", "--bits", "32f" })
                   .exitCode,
               0);
    ASSERT_EQ (run ({ in, path ("from-settings.wav"), "--settings", path ("saved.xml"), "--bits", "32f" }).exitCode, 0);

    const auto byName = read ("by-name.wav").buffer;
    EXPECT_TRUE (identical (byName, read ("by-number.wav").buffer));
    EXPECT_TRUE (identical (byName, read ("from-settings.wav").buffer));

    const auto saved = juce::parseXML (folder.getChildFile ("saved.xml"));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "settings");
    EXPECT_EQ (saved->getStringAttribute ("amount"), "0.800000011920929");

    const auto listing = run ({ "--list", "--settings", path ("saved.xml") });
    EXPECT_EQ (listing.exitCode, 0);
    EXPECT_TRUE (listing.output.contains ("\"Rusty\"")) << listing.output;
    EXPECT_TRUE (listing.output.contains ("\"2x\"")) << listing.output;
    EXPECT_TRUE (listing.output.contains ("Red crust, Phobos, Deimos")) << listing.output;
}

// A settings file goes through the reader a host's project goes through, with its limits: no
// document type declaration (whose entities would otherwise apply, or expand for seconds), nothing
// over 1 MiB. A refused file is one line and exit status 1; a valid one applies, as a document or
// in the framework's binary envelope that the standalone program saves.
TEST_F (RenderFixture, SettingsFilesAreReadAsAProjectIs)
{
    struct Case
    {
        std::string name, text;
        bool valid;
    };
    std::vector<Case> cases {
        { "an entity that sets a value", R"(<!DOCTYPE settings [<!ENTITY a "0.875">]><settings amount="&a;"/>)",
          false },
        { "an entity of 80 000 references",
          "<!DOCTYPE settings [<!ENTITY a \"" + repeated ("&lt;", 80000)
              + "\">]><settings amount=\"0.875\" plugin=\"&a;\"/>",
          false },
        { "a plain document", R"(<settings amount="0.875"/>)", true },
        { "a state the standalone program saved (the document in the framework's envelope)",
          []
          {
              const auto bytes = wrap (R"(<settings amount="0.875"/>)");
              return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
          }(),
          true },
    };
    for (const auto& document : hostileDocuments())
        cases.push_back ({ document.name, document.text, document.valid });

    // VST3 preset files, as hosts save them: the header ("VST3", version 1, the processor's class,
    // where the chunk list starts), the state (the envelope, then what the framework adds after
    // it), and the list of chunks. Then lists and chunks that point beyond the file.
    const auto vstPreset = [] (juce::uint64 listAt, juce::uint32 entries, juce::uint64 compAt, juce::uint64 compSize)
    {
        const auto state = wrap (R"(<settings amount="0.875"/>)");
        juce::MemoryOutputStream out;
        out.write ("VST3", 4);
        out.writeInt (1);
        out.write (juce::String::repeatedString ("0", 32).toRawUTF8(), 32);
        out.writeInt64 ((juce::int64) listAt);
        out.write (state.getData(), state.getSize());
        out.write ("JUCEPrivateData", 15);
        out.write ("List", 4);
        out.writeInt ((int) entries);
        out.write ("Comp", 4);
        out.writeInt64 ((juce::int64) compAt);
        out.writeInt64 ((juce::int64) compSize);
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    };
    const auto stateSize = wrap (R"(<settings amount="0.875"/>)").getSize() + 15;
    const auto listAt = 48 + stateSize;
    cases.push_back ({ "a VST3 preset file", vstPreset (listAt, 1, 48, stateSize), true });
    cases.push_back (
        { "a VST3 preset file whose list counts 2^31 chunks", vstPreset (listAt, 0x80000000u, 48, stateSize), true });
    cases.push_back (
        { "a VST3 preset file whose list starts beyond its end", vstPreset (1u << 30, 1, 48, stateSize), false });
    cases.push_back (
        { "a VST3 preset file whose list starts inside its header", vstPreset (8, 1, 48, stateSize), false });
    cases.push_back (
        { "a VST3 preset file whose state ends beyond its end", vstPreset (listAt, 1, 48, 1u << 20), false });
    cases.push_back (
        { "a VST3 preset file whose state starts beyond its end", vstPreset (listAt, 1, ~0ull - 4, stateSize), false });

    const auto file = folder.getChildFile ("settings.xml");
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.text.data(), c.text.size()));
        const auto result = run ({ "--list", "--settings", file.getFullPathName() });
        if (c.valid)
        {
            EXPECT_EQ (result.exitCode, 0) << c.name << ": " << result.output;
            EXPECT_TRUE (result.output.contains ("0.875")) << c.name << ": " << result.output;
        }
        else
        {
            EXPECT_EQ (result.exitCode, 1) << c.name;
            // A file past the bound is told so (it is not read past the bound); any other is not a document.
            EXPECT_TRUE (result.output.contains (c.text.size() > maxSettingsFileSize
                                                     ? "is too large for a settings document"
                                                     : "is not a settings document"))
                << c.name << " (" << c.text.size() << " bytes): " << result.output;
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << c.name << ": one line: " << result.output;
        }
    }
}

// A settings file past the bound (the largest document and a VST3 preset file's framing around it)
// is refused as too large, read no further than the bound: a file of one byte more, and a sparse file
// of 1 GiB (read whole, it would take a gigabyte of memory and be "not a settings document").
TEST_F (RenderFixture, ASettingsFilePastTheBoundIsToldSoUnread)
{
    const auto file = folder.getChildFile ("settings.xml");
    const std::string start = R"(<settings amount="0.875" notes=")";
    for (const juce::int64 size : { (juce::int64) maxSettingsFileSize + 1, (juce::int64) 1 << 30 })
    {
        {
            std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
            out << start;
        }
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0) << size;
        const auto result = run ({ "--list", "--settings", file.getFullPathName() });
        EXPECT_EQ (result.exitCode, 1) << size;
        EXPECT_TRUE (result.output.contains ("is too large for a settings document")) << size << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << size << ": one line: " << result.output;
    }
}

// --help (or -h) prints the synopsis and every option of the manual page, one line each, on
// standard output, and ends with status 0.
TEST_F (RenderFixture, HelpListsEveryOptionOfTheManualPage)
{
    // The options of the manual page: the lines after each .TP, with the page's \- read as -.
    std::set<juce::String> documented;
    const auto page = juce::StringArray::fromLines (juce::File (VESK_RENDER_MAN_PAGE).loadFileAsString());
    for (int i = 1; i < page.size(); ++i)
        if (page[i - 1] == ".TP")
            for (const auto& token : juce::StringArray::fromTokens (page[i].replace ("\\-", "-"), " ,\"", ""))
                if (token.startsWithChar ('-'))
                    documented.insert (token);
    ASSERT_FALSE (documented.empty());

    for (const char* flag : { "--help", "-h" })
    {
        const auto result = runProgram ({ "sh", "-c", "\"$0\" \"$1\" 2>/dev/null", VESK_RENDER, flag });
        EXPECT_EQ (result.exitCode, 0) << flag;
        EXPECT_TRUE (result.output.startsWith ("usage: vesk-render IN OUT")) << result.output;

        // The option column of each option line: two spaces, the options, two spaces, the text.
        std::set<juce::String> listed;
        for (const auto& line : juce::StringArray::fromLines (result.output))
            if (line.startsWith ("  -"))
                for (const auto& token : juce::StringArray::fromTokens (
                         line.substring (2).upToFirstOccurrenceOf ("  ", false, false), " ,", ""))
                    if (token.startsWithChar ('-'))
                        listed.insert (token);
        EXPECT_EQ (listed, documented) << result.output;
    }
}

// On a terminal the progress bar says how many times faster than real time the render runs;
// with standard error sent elsewhere there is no progress at all.
TEST_F (RenderFixture, ProgressShowsTheSpeedOnATerminalOnly)
{
    const auto in = write ("in.wav", tone (2, 96000, 48000.0), 48000.0);
    // script(1) gives the renderer a terminal of its own.
    const auto onTerminal = runProgram (
        { "script", "-qec", juce::String (VESK_RENDER).quoted() + " " + in.quoted() + " " + path ("a.wav").quoted(),
          "/dev/null" });
    EXPECT_EQ (onTerminal.exitCode, 0) << onTerminal.output;
    EXPECT_TRUE (onTerminal.output.contains ("100%")) << onTerminal.output;
    EXPECT_TRUE (onTerminal.output.contains ("x real time")) << onTerminal.output;

    const auto elsewhere = run ({ in, path ("b.wav") });
    EXPECT_EQ (elsewhere.exitCode, 0);
    EXPECT_FALSE (elsewhere.output.contains ("real time")) << elsewhere.output;
}

// The output is the processor's output moved earlier by exactly the latency it reports, sample
// for sample: the processor in this test, fed the same impulse and as many samples of silence
// after it as its latency, is the reference.
TEST_F (RenderFixture, OutputLinesUpWithTheInputAtEveryFactor)
{
    constexpr int length = 6000;
    juce::AudioBuffer<float> impulse (2, length);
    impulse.clear();
    impulse.setSample (0, 3000, 1.0f);
    impulse.setSample (1, 3000, 1.0f);
    const auto in = write ("impulse.wav", impulse, 48000.0, 32);

    for (const char* quality : { "1x", "2x", "4x", "8x", "16x", "32x" })
    {
        ASSERT_EQ (run ({ in, path ("out.wav"), "--set", "mode=" + juce::String (15.0 / 19.0, 17), "--set",
                          juce::String ("quality=") + quality, "--set", "low=0", "--bits", "32f" })
                       .exitCode,
                   0);
        const auto out = read ("out.wav").buffer;
        ASSERT_EQ (out.getNumSamples(), length);

        TestProcessor reference;
        reference.set ("mode", 15.0f / 19.0f).set ("low", 0.0f);
        reference.parameter ("quality").setValueNotifyingHost (
            TestProcessor().parameter ("quality").GetTextAsValue (quality).value_or (1.0f));
        reference->prepareToPlay (48000.0, 4096);
        reference->PreCalculate();
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        reference->processBlock (empty, midi);
        const int latency = reference->getLatencySamples();
        juce::AudioBuffer<float> played (2, length + latency);
        played.clear();
        for (int c = 0; c < 2; ++c)
            played.copyFrom (c, 0, impulse, c, 0, length);
        reference.process (played, 4096);
        juce::AudioBuffer<float> expected (2, length);
        for (int c = 0; c < 2; ++c)
            expected.copyFrom (c, 0, played, c, latency, length);
        EXPECT_GT (peak (expected), 0.1f) << quality;
        EXPECT_TRUE (identical (out, expected)) << quality << ", latency " << latency;
    }
}

// Every format and sample width the renderer reads gives the samples the file holds: each
// lossless file renders exactly as a 32-bit float file of the same samples does, the 12-bit and
// 20-bit ones in their 16 and 24-bit containers among them. The lossy formats (MP3, Opus, Ogg
// Vorbis) render at their full length and at the level of their source.
TEST_F (RenderFixture, ReadsEveryFormatAndSampleWidthAsItSounds)
{
    constexpr int frames = 9600;
    const auto source = tone (2, frames, 48000.0);
    // The source at a sample width: its values rounded to steps of 2^-(bits-1).
    const auto atWidth = [&] (int bits)
    {
        auto b = source;
        const float steps = (float) (1 << (bits - 1));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, std::round (b.getSample (c, i) * steps) / steps);
        return b;
    };
    // A file written with libsndfile (the lossy formats, and the widths the framework does not
    // write): integer samples given as the top bits of 32, which it stores unchanged.
    const auto writeWithLibsndfile = [&] (const char* name, int format, const juce::AudioBuffer<float>& b)
    {
        SF_INFO info { 0, 48000, 2, format, 0, 0 };
        auto* file = sf_open (path (name).toRawUTF8(), SFM_WRITE, &info);
        EXPECT_NE (file, nullptr) << name << ": " << sf_strerror (nullptr);
        const int subtype = format & SF_FORMAT_SUBMASK;
        std::vector<float> floats;
        std::vector<int> integers;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
            {
                floats.push_back (b.getSample (c, i));
                integers.push_back ((int) std::clamp (std::llround ((double) b.getSample (c, i) * 2147483648.0),
                                                      -2147483648LL, 2147483647LL));
            }
        if (subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_32)
            sf_writef_int (file, integers.data(), frames);
        else
            sf_writef_float (file, floats.data(), frames);
        sf_close (file);
        return path (name);
    };
    // A WAV file of 12 or 20-bit samples in 16 or 24-bit containers, written by hand: the
    // samples in the top bits, the bits per sample in its header.
    const auto writeNarrowWav = [&] (const char* name, int bits, int bytes)
    {
        const auto b = atWidth (bits);
        juce::MemoryOutputStream data;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const auto value = (juce::int64) std::lround (b.getSample (c, i) * (float) (1 << (8 * bytes - 1)));
                for (int k = 0; k < bytes; ++k)
                    data.writeByte ((char) (value >> (8 * k)));
            }
        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);
        file.writeInt ((int) data.getDataSize() + 36);
        file.write ("WAVEfmt ", 8);
        file.writeInt (16);
        file.writeShort (1);
        file.writeShort (2);
        file.writeInt (48000);
        file.writeInt (48000 * 2 * bytes);
        file.writeShort ((short) (2 * bytes));
        file.writeShort ((short) bits);
        file.write ("data", 4);
        file.writeInt ((int) data.getDataSize());
        file << data.getMemoryBlock();
        folder.getChildFile (name).replaceWithData (file.getData(), file.getDataSize());
        return path (name);
    };
    const auto render = [&] (const juce::String& input)
    {
        const auto result = run ({ input, path ("out.wav"), "--set", "mode=Phobos", "--bits", "32f" });
        EXPECT_EQ (result.exitCode, 0) << input << ": " << result.output;
        return read ("out.wav").buffer;
    };
    const auto reference = [&] (const juce::AudioBuffer<float>& samples)
    { return render (write ("reference.wav", samples, 48000.0, 32)); };

    // Each file, and the samples it holds: as the framework reads the files it writes, as they
    // were written for the others.
    const std::pair<juce::String, juce::AudioBuffer<float>> lossless[] = {
        { write ("16.wav", source, 48000.0, 16), read ("16.wav").buffer },
        { write ("24.wav", source, 48000.0, 24), read ("24.wav").buffer },
        { write ("16.aiff", source, 48000.0, 16), read ("16.aiff").buffer },
        { write ("24.aiff", source, 48000.0, 24), read ("24.aiff").buffer },
        { write ("16.flac", source, 48000.0, 16), read ("16.flac").buffer },
        { write ("24.flac", source, 48000.0, 24), read ("24.flac").buffer },
        { writeNarrowWav ("12.wav", 12, 2), atWidth (12) },
        { writeNarrowWav ("20.wav", 20, 3), atWidth (20) },
        { writeWithLibsndfile ("8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, atWidth (8)), atWidth (8) },
        { writeWithLibsndfile ("8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, atWidth (8)), atWidth (8) },
        { writeWithLibsndfile ("8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, atWidth (8)), atWidth (8) },
        { writeWithLibsndfile ("32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, atWidth (24)), atWidth (24) },
        { writeWithLibsndfile ("float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, source), source },
        { writeWithLibsndfile ("double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, source), source },
        { writeWithLibsndfile ("float.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, source), source },
    };
    for (const auto& [input, samples] : lossless)
    {
        ASSERT_EQ (samples.getNumSamples(), frames) << input;
        EXPECT_TRUE (identical (render (input), reference (samples))) << input;
    }

    const auto level = rmsDb (reference (source));
    for (const int format : { SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_OGG | SF_FORMAT_OPUS,
                              SF_FORMAT_OGG | SF_FORMAT_VORBIS })
    {
        const auto input = writeWithLibsndfile ("lossy", format, source);
        const auto out = render (input);
        EXPECT_EQ (out.getNumSamples(), frames) << std::hex << format;
        EXPECT_NEAR (rmsDb (out), level, 1.0) << std::hex << format;
    }

    // An MP3 file with an ID3v2 tag (a title) in front of its first frame, as players write them.
    juce::MemoryBlock mp3;
    ASSERT_TRUE (juce::File (writeWithLibsndfile ("untagged.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, source))
                     .loadFileAsData (mp3));
    const char title[] = "TIT2\0\0\0\x05\0\0\x03Take"; // a frame of 5 bytes: UTF-8, "Take"
    juce::MemoryOutputStream tagged;
    tagged.write ("ID3\x03\0\0\0\0\0\x0f", 10); // version 2.3, 15 bytes of frames (a syncsafe size)
    tagged.write (title, sizeof (title) - 1);
    tagged << mp3;
    ASSERT_TRUE (folder.getChildFile ("tagged.mp3").replaceWithData (tagged.getData(), tagged.getDataSize()));
    const auto out = render (path ("tagged.mp3"));
    EXPECT_EQ (out.getNumSamples(), frames);
    EXPECT_NEAR (rmsDb (out), level, 1.0);
}

// --set takes every text that --list shows, and what people write: the unit or not, a blank or
// not, "k" for thousands, a choice's name. A number from 0 to 1 without a sign is the normalised
// value: the centre of "tweak", shown as "  0 " with no unit, is written "+0".
TEST_F (RenderFixture, SetTakesWhatListShowsAndWhatPeopleWrite)
{
    // The texts --list prints: the fourth column, quoted.
    const auto shownTexts = [] (const ProgramRun& listing)
    {
        std::map<juce::String, juce::String> texts;
        for (const auto& line : juce::StringArray::fromLines (listing.output))
            if (line.containsChar ('"') && ! line.contains ("choices:") && ! line.startsWith ("vesk-render: "))
                texts[line.upToFirstOccurrenceOf (" ", false, false)] =
                    line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false);
        return texts;
    };

    for (const char* value : { "0", "0.13", "0.5", "0.77", "1" })
    {
        juce::StringArray args { "--list" };
        for (const char* id : { "inputgain", "amount", "mode", "low", "tweak", "high", "quality" })
            args.addArray ({ "--set", juce::String (id) + "=" + value });
        const auto texts = shownTexts (run (args));
        ASSERT_EQ (texts.size(), 7u);

        juce::StringArray again { "--list" };
        for (const auto& [id, text] : texts)
            if (text.isNotEmpty()) // the sixth choice of quality has no name
                again.addArray ({ "--set", id + "=" + (text.trim() == "0" ? "+0" : text) });
        const auto result = run (again);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        for (const auto& [id, text] : shownTexts (result))
        {
            if (texts.at (id).isNotEmpty())
            {
                EXPECT_EQ (text, texts.at (id)) << id << " at " << value;
            }
        }
    }

    // A bare number is the normalised value, and where it means another value in the unit shown the
    // user is told which was taken (inputgain=0 is OFF: a render of silence, not 0 dB), in one line.
    const auto bare = run ({ "--list", "--set", "inputgain=0", "--set", "tweak=0.5" });
    EXPECT_EQ (bare.exitCode, 0) << bare.output;
    EXPECT_TRUE (bare.output.contains ("vesk-render: inputgain=0 taken as the normalised 0, \"OFF\"; for 0 dB write "
                                       "inputgain=0dB\n"))
        << bare.output;
    EXPECT_EQ (bare.output.indexOf ("taken as"), bare.output.lastIndexOf ("taken as")) << "tweak: " << bare.output;

    const std::pair<const char*, const char*> written[] = {
        { "amount=60%", "60 %" },        { "amount=60", "60 %" },      { "amount=60 %", "60 %" },
        { "inputgain=+6dB", "+6.0 dB" }, { "inputgain=OFF", "OFF" },   { "high=8kHz", "8.0 kHz" },
        { "high=8 khz", "8.0 kHz" },     { "low=100 Hz", "100 Hz" },   { "low=100", "100 Hz" },
        { "tweak=-3", "-3 " },           { "quality=4x", "4x" },       { "mode=rusty", "Rusty" },
        { "high=8k", "8.0 kHz" },        { "high=12.5K", "12.5 kHz" }, { "amount=0.5", "50 %" },
    };
    // 32x, which has no name, is the top value of quality.
    const auto topFactor = run ({ "--list", "--set", "quality=32x" });
    EXPECT_EQ (topFactor.exitCode, 0) << topFactor.output;
    EXPECT_TRUE (topFactor.output.containsIgnoreCase (
        juce::String ("quality    Oversampling   1          \"\"").fromFirstOccurrenceOf ("quality", true, false)))
        << topFactor.output;

    for (const auto& [assignment, shown] : written)
    {
        const auto result = run ({ "--list", "--set", assignment });
        EXPECT_EQ (result.exitCode, 0) << assignment << ": " << result.output;
        const auto id = juce::String (assignment).upToFirstOccurrenceOf ("=", false, false);
        EXPECT_EQ (shownTexts (result)[id], shown) << assignment;
    }
}

TEST_F (RenderFixture, BadInputGetsAClearErrorAndLosesNothing)
{
    const auto in = write ("in.wav", tone (2, 4000, 44100.0), 44100.0);
    const auto existing = folder.getChildFile ("existing.wav");
    existing.replaceWithText ("precious");
    juce::AudioBuffer<float> many (3, 100);
    many.clear();
    const auto threeChannels = write ("three.wav", many, 44100.0);
    folder.getChildFile ("noise.wav").replaceWithText ("this is not audio");
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    // A pipe that nothing writes to: opened for reading, it would wait for ever.
    ASSERT_EQ (mkfifo (path ("fifo").toRawUTF8(), 0600), 0);
    const auto before = snapshot();

    // Exit status 1 for a file or a value refused, 2 for a command line not understood.
    struct Case
    {
        juce::StringArray args;
        juce::String message;
        int status;
    };
    const Case cases[] = {
        { { path ("missing.wav"), existing.getFullPathName() }, "cannot read", 1 },
        { { path ("noise.wav"), existing.getFullPathName() },
          "noise.wav: not a sound file that the renderer reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3)",
          1 },
        { { threeChannels, existing.getFullPathName() }, "only mono and stereo", 1 },
        { { in, existing.getFullPathName(), "--set", "volume=0.5" }, "unknown parameter id", 1 },
        { { in, existing.getFullPathName(), "--set", "mode=Loud" },
          "not a choice of mode: Red crust, Phobos, Deimos, Cratered",
          1 },
        { { in, existing.getFullPathName(), "--set", "quality=64x" },
          "1x, 2x, 4x, 8x, 16x, or a number from 0 to 1",
          1 },
        { { in, existing.getFullPathName(), "--set", "amount=150 %" }, "outside the range of amount, 0 % to 100 %", 1 },
        { { in, existing.getFullPathName(), "--set", "high=8 MHz" }, "no value of high", 1 },
        { { in, existing.getFullPathName(), "--set", "amount" }, "ID=VALUE", 2 },
        { { in, in }, "must not overwrite the input", 1 },
        { { in, path ("no/such/folder/out.wav") }, "no such folder", 1 },
        { { in, path ("out.mp3") }, "cannot write .mp3", 1 },
        { { in, path ("out.flac"), "--bits", "32f" }, "FLAC file cannot hold 32-bit float samples", 1 },
        { { in, path ("out") }, "cannot tell the format of out without an extension; use .wav", 1 },
        { { in, folder.getFullPathName() }, folder.getFullPathName() + " is a folder: name the file to write", 1 },
        { { in, path ("sub/") }, path ("sub/") + " is a folder", 1 },
        { { in, existing.getFullPathName(), "--settings", "/dev/zero" }, "/dev/zero is not a regular file", 1 },
        { { in, existing.getFullPathName(), "--settings", path ("fifo") }, "fifo is not a regular file", 1 },
        { { in, existing.getFullPathName(), "--settings", path ("sub") }, "sub is not a regular file", 1 },
        { { path ("fifo"), existing.getFullPathName() }, "fifo is not a regular file", 1 },
        { { "/dev/zero", existing.getFullPathName() }, "/dev/zero is not a regular file", 1 },
        { { in, existing.getFullPathName(), "--bits", "12" }, "--bits must be", 1 },
        { { in, existing.getFullPathName(), "--settings", path ("missing.xml") }, "cannot read settings", 1 },
        { { in }, "one file name (" + in + ") where IN and OUT are two; usage: vesk-render IN OUT", 2 },
        { { in, existing.getFullPathName(), "-s" }, "unknown option -s", 2 },
        { { in, existing.getFullPathName(), "--frobnicate" }, "unknown option --frobnicate", 2 },
        { { in, existing.getFullPathName(), "--set", "mode=Red", "crust" }, "3 file names", 2 },
        { { in, existing.getFullPathName(), "--settings" }, "--settings needs a value", 2 },
    };
    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, c.status) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        // Every file as it was, and no other (nor a temporary one) beside them.
        EXPECT_EQ (snapshot(), before) << c.args.joinIntoString (" ");
    }
}

// --save-settings never replaces the audio (by any spelling of its path, through links) nor a
// file that is not a settings document; such a command is refused before anything is written.
TEST_F (RenderFixture, SavingSettingsNeverReplacesAnotherFile)
{
    const auto in = write ("in.wav", tone (2, 4000, 44100.0), 44100.0);
    const auto out = write ("out.wav", tone (2, 100, 44100.0), 44100.0);
    const auto inLink = folder.getChildFile ("in-link.wav");
    ASSERT_TRUE (juce::File (in).createSymbolicLink (inLink, true));
    folder.getChildFile ("notes.txt").replaceWithText ("my notes");
    folder.getChildFile ("old.xml").replaceWithText (R"(<settings plugin="BraKMOR Vesk Distortion" amount="0.25"/>)");
    // Another program's settings, with the same root element.
    folder.getChildFile ("settings.xml").replaceWithText (R"(<settings><build jobs="4"/></settings>)");
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("here"), true));

    struct Case
    {
        juce::StringArray args;
        const char* message; // nullptr: the command succeeds and writes only the settings
    };
    const Case cases[] = {
        { { in, path ("new.wav"), "--save-settings", in }, "must not overwrite the input" },
        { { in, path ("new.wav"), "--save-settings", inLink.getFullPathName() }, "must not overwrite the input" },
        { { in, path ("new.wav"), "--save-settings", path ("sub/../in.wav") }, "must not overwrite the input" },
        { { inLink.getFullPathName(), out, "--save-settings", out }, "must not overwrite the output" },
        { { in, out, "--save-settings", path ("./out.wav") }, "must not overwrite the output" },
        // The output that is not there yet, named another way: through a link to its folder, and
        // through the system's link to the folder the renderer runs in.
        { { in, path ("new.wav"), "--save-settings", path ("here/new.wav") }, "must not overwrite the output" },
        { { in, path ("new.wav"), "--save-settings", "/proc/self/cwd/new.wav" }, "must not overwrite the output" },
        { { in, path ("new.wav"), "--save-settings", path ("settings.xml") },
          "settings.xml exists and is not a settings document of BraKMOR Vesk Distortion: not replaced" },
        { { "--save-settings", in }, "is not a settings document" },
        { { "--save-settings", path ("notes.txt") }, "is not a settings document" },
        { { in, path ("new.wav"), "--save-settings", path ("notes.txt") }, "is not a settings document" },
        { { "--save-settings", folder.getFullPathName() }, "is not a settings document" },
        { { "--set", "amount=0.5", "--save-settings", path ("old.xml") }, nullptr },
    };
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    for (const auto& c : cases)
    {
        const auto before = snapshot();
        const auto result = runInFolder (c.args);
        auto after = snapshot();
        if (c.message == nullptr)
        {
            EXPECT_EQ (result.exitCode, 0) << result.output;
            const auto saved = juce::parseXML (folder.getChildFile ("old.xml"));
            ASSERT_NE (saved, nullptr);
            EXPECT_EQ (saved->getStringAttribute ("amount"), "0.5");
            after.erase ("old.xml");
            auto unchanged = before;
            unchanged.erase ("old.xml");
            EXPECT_EQ (after, unchanged);
            continue;
        }
        EXPECT_EQ (result.exitCode, 1) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        EXPECT_EQ (after, before) << c.args.joinIntoString (" ");
    }
}

// The 16 and 24-bit outputs are the 32-bit float output rounded to the nearest step and limited to
// full scale (2^(bits - 1), as libsndfile reads it), sample for sample: clamp (lrint (x * 2^(bits - 1))),
// on a render that goes past full scale (Halberd driven hard peaks near 2).
TEST_F (RenderFixture, IntegerOutputIsTheFloatOutputRoundedAndLimited)
{
    const auto in = write ("in.wav", tone (2, 48000, 48000.0), 48000.0);
    const juce::StringArray loud { "--set", "inputgain=1", "--set", "amount=1", "--set", "mode=Halberd" };
    const auto samples = [&] (const juce::String& bits)
    {
        const auto out = path ("out" + bits + ".wav");
        juce::StringArray arguments { in, out, "--bits", bits };
        arguments.addArray (loud);
        EXPECT_EQ (run (arguments).exitCode, 0) << bits;
        SF_INFO info {};
        SNDFILE* file = sf_open (out.toRawUTF8(), SFM_READ, &info);
        std::vector<double> read;
        if (file == nullptr)
            return read;
        if (bits == "32f")
        {
            std::vector<float> f ((size_t) (info.frames * info.channels));
            sf_readf_float (file, f.data(), info.frames);
            read.assign (f.begin(), f.end());
        }
        else
        {
            std::vector<int> i ((size_t) (info.frames * info.channels));
            sf_readf_int (file, i.data(), info.frames);
            for (const int sample : i)
                read.push_back ((double) (sample >> (32 - bits.getIntValue())));
        }
        sf_close (file);
        return read;
    };
    const auto floating = samples ("32f");
    ASSERT_EQ (floating.size(), 2u * 48000u);
    const auto past = std::count_if (floating.begin(), floating.end(), [] (double x) { return std::abs (x) > 1.0; });
    ASSERT_GT (past, 1000) << "the fixture never went past full scale";
    for (const int bits : { 16, 24 })
    {
        const auto integer = samples (juce::String (bits));
        ASSERT_EQ (integer.size(), floating.size()) << bits;
        const double steps = (double) (1 << (bits - 1));
        int wrong = 0;
        for (size_t i = 0; i < floating.size(); ++i)
        {
            const auto wanted = std::clamp ((double) std::lrint (floating[i] * steps), -steps, steps - 1.0);
            if (integer[i] != wanted && wrong++ < 3)
                ADD_FAILURE() << bits << " bits, sample " << i << ": " << floating[i] << " written as " << integer[i]
                              << ", not " << wanted;
        }
        EXPECT_EQ (wrong, 0) << bits << " bits: samples not rounded and limited";
    }
}

// A recording that was never closed (a recorder that crashed, a copy of a file still being
// written) holds its audio after a header whose sizes were not yet filled in: a WAV file's data
// chunk declared empty, its RIFF size 8, 0, all ones or ending before the audio, an AIFF file's
// frame count 0 or its sound chunk declared empty. Each renders whole, to the same bytes as the file
// that was closed. libsndfile on its own reads the commonest shape (a RIFF size of 8) as such too.
TEST_F (RenderFixture, ARecordingThatWasNeverClosedRendersWhole)
{
    const int frames = 24000;
    for (const char* name : { "in.wav", "in.aiff" })
    {
        const bool aiff = juce::String (name).endsWith (".aiff");
        const auto closed = write (name, tone (2, frames, 48000.0), 48000.0, 16);
        ASSERT_EQ (run ({ closed, path ("closed.wav") }).exitCode, 0);
        juce::MemoryBlock whole, wanted;
        ASSERT_TRUE (juce::File (closed).loadFileAsData (whole));
        ASSERT_TRUE (folder.getChildFile ("closed.wav").loadFileAsData (wanted));
        const auto bytes = static_cast<const char*> (whole.getData());
        const auto at = [&] (const char* id)
        {
            for (size_t i = 12; i + 4 <= whole.getSize(); ++i)
                if (std::memcmp (bytes + i, id, 4) == 0)
                    return i;
            return (size_t) 0;
        };
        const auto audio = at (aiff ? "SSND" : "data"), comm = at ("COMM");
        ASSERT_GT (audio, 0u) << name;
        ASSERT_TRUE (aiff == (comm > 0)) << name;

        struct Shape
        {
            const char* row;
            std::vector<std::pair<size_t, uint32_t>> numbers; // where, and the 32-bit number written there
        };
        const std::vector<Shape> shapes = aiff ? std::vector<Shape> {
            { "COMM counting 0 frames", { { comm + 10, 0 } } },
            { "SSND declared empty and COMM counting 0 frames", { { audio + 4, 0 }, { comm + 10, 0 } } },
        }
                                               : std::vector<Shape> {
                                                     { "RIFF size 8, data size 0", { { 4, 8 }, { audio + 4, 0 } } },
                                                     { "data size 0", { { audio + 4, 0 } } },
                                                     { "RIFF size 0, data size 0", { { 4, 0 }, { audio + 4, 0 } } },
                                                     { "RIFF and data sizes all ones",
                                                       { { 4, 0xffffffff }, { audio + 4, 0xffffffff } } },
                                                     { "RIFF size ending before the audio", { { 4, (uint32_t) audio } } },
                                                 };
        for (const auto& shape : shapes)
        {
            juce::MemoryBlock unclosed (whole);
            for (const auto& [where, value] : shape.numbers)
                for (int i = 0; i < 4; ++i)
                    static_cast<unsigned char*> (unclosed.getData())[where + (size_t) i] =
                        (unsigned char) (value >> (8 * (aiff ? 3 - i : i)));
            const auto in = folder.getChildFile (juce::String ("unclosed") + (aiff ? ".aiff" : ".wav"));
            ASSERT_TRUE (in.replaceWithData (unclosed.getData(), unclosed.getSize()));
            const auto result = run ({ in.getFullPathName(), path ("out.wav") });
            EXPECT_EQ (result.exitCode, 0) << shape.row << ": " << result.output;
            juce::MemoryBlock got;
            EXPECT_TRUE (folder.getChildFile ("out.wav").loadFileAsData (got) && got == wanted)
                << shape.row << ": " << read ("out.wav").buffer.getNumSamples() << " of " << frames << " frames";
            if (juce::String (shape.row) == "RIFF size 8, data size 0")
            {
                const auto info = runProgram ({ "sndfile-info", in.getFullPathName() });
                EXPECT_TRUE (info.output.contains ("Frames      : " + juce::String (frames))) << info.output;
            }
        }
    }
}

// A file cut short (its header declares more than it holds) is refused, in one line and with
// nothing written, unless the user asks for what it holds: never padded with silence. A FLAC file
// holds what its whole frames decode to.
TEST_F (RenderFixture, AFileCutShortIsRefusedOrRenderedAsItIs)
{
    for (const char* name : { "in.wav", "in.aiff", "in.flac" })
    {
        const bool flac = juce::String (name).endsWith (".flac");
        const auto in = write (name, tone (2, 48000, 48000.0), 48000.0, 16);
        juce::MemoryBlock whole;
        ASSERT_TRUE (juce::File (in).loadFileAsData (whole));
        // Half the frames of 4 bytes gone; of a FLAC file, half its bytes.
        const size_t cut = flac ? whole.getSize() / 2 : whole.getSize() - 4 * 24000;
        ASSERT_TRUE (juce::File (in).replaceWithData (whole.getData(), cut));

        const auto refused = run ({ in, path ("out.wav") });
        EXPECT_EQ (refused.exitCode, 1) << name << ": " << refused.output;
        EXPECT_TRUE (refused.output.contains (flac ? "is cut short or damaged: it holds "
                                                   : "is cut short or damaged: it holds 24000 of the 48000 samples"))
            << refused.output;
        EXPECT_EQ (refused.output.trim().indexOfChar ('\n'), -1) << "one line: " << refused.output;
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists()) << name;

        const auto rendered = run ({ in, path ("out.wav"), "--allow-truncated" });
        EXPECT_EQ (rendered.exitCode, 0) << name << ": " << rendered.output;
        const int length = read ("out.wav").buffer.getNumSamples();
        if (flac)
        {
            EXPECT_GT (length, 0);
            EXPECT_LT (length, 48000);
            EXPECT_TRUE (refused.output.contains ("it holds " + juce::String (length) + " of the 48000"))
                << refused.output;
        }
        else
        {
            EXPECT_EQ (length, 24000) << name;
        }
        folder.getChildFile ("out.wav").deleteFile();
    }
}

// A render ended by a signal leaves no file behind, and its unfinished file was hidden from a
// later run's globs while it was written. A signal that the renderer was started with ignored
// stays ignored: under nohup a hang-up, in a script's background job an interrupt (the shell
// ignores it there) let the render finish.
TEST_F (RenderFixture, ASignalEndsARenderWithNothingLeftUnlessItWasIgnored)
{
    const int frames = 48000 * 30;
    const auto in = write ("in.wav", tone (2, frames, 48000.0), 48000.0, 16);
    const auto outFolder = folder.getChildFile ("out");
    // Starts the renderer as the row says, waits for its unfinished output to appear, signals it.
    const char* script = R"(
        case $4 in
            terminal) env --default-signal "$0" "$1" "$2/out.wav" --set quality=1 --set mode=Rusty & ;;
            nohup) nohup "$0" "$1" "$2/out.wav" --set quality=1 --set mode=Rusty 2>/dev/null & ;;
            script) "$0" "$1" "$2/out.wav" --set quality=1 --set mode=Rusty & ;;
        esac
        pid=$!
        until ls -A "$2" | grep -q '^\.out\.wav'; do kill -0 $pid 2> /dev/null || break; sleep 0.01; done
        ls "$2"
        kill -$3 $pid; wait $pid; echo "status $?")";
    struct Case
    {
        const char* signal;
        int number;
        // terminal: every signal at its default, as a command typed at a terminal has them;
        // script: a background job of a script; nohup: started under nohup
        const char* start;
        bool ends;
    };
    const Case cases[] = {
        { "INT", SIGINT, "terminal", true },   { "TERM", SIGTERM, "terminal", true },
        { "HUP", SIGHUP, "terminal", true },   { "QUIT", SIGQUIT, "terminal", true },
        { "USR1", SIGUSR1, "terminal", true }, { "ALRM", SIGALRM, "terminal", true },
        { "PIPE", SIGPIPE, "terminal", true }, { "TERM", SIGTERM, "script", true },
        { "HUP", SIGHUP, "nohup", false },     { "INT", SIGINT, "script", false },
        { "QUIT", SIGQUIT, "script", false },
    };
    for (const auto& c : cases)
    {
        outFolder.deleteRecursively();
        ASSERT_TRUE (outFolder.createDirectory());
        const auto row = juce::String (c.signal) + " to a " + c.start;
        const auto result =
            runProgram ({ "sh", "-c", script, VESK_RENDER, in, outFolder.getFullPathName(), c.signal, c.start }, 60000);
        EXPECT_FALSE (result.output.contains ("out.wav\n")) << row << ": the output was seen by ls: " << result.output;
        if (c.ends)
        {
            EXPECT_TRUE (result.output.contains ("status " + juce::String (128 + c.number)))
                << row << ": " << result.output;
            EXPECT_EQ (snapshot().count ("out/out.wav"), 0u) << row;
            EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << row;
        }
        else
        {
            EXPECT_TRUE (result.output.contains ("status 0")) << row << ": " << result.output;
            EXPECT_EQ (read ("out/out.wav").buffer.getNumSamples(), frames) << row;
            EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << row;
        }
    }
}

//==============================================================================
TEST_F (RenderFixture, TheLv2BundleIsWhatALinuxHostExpects)
{
    // lilv, the library that Linux hosts load LV2 plug-ins with, reads the bundle.
    const auto bundleFolder = juce::File (VESK_LV2_BUNDLE).getParentDirectory().getFullPathName();
    // The path holds the build's bundle and the LV2 core bundle that defines the plug-in classes,
    // not an installed copy of the plug-in.
    const auto [exitCode, text] =
        run ({ "LV2_PATH=" + bundleFolder + ":/usr/lib/lv2", "lv2info", juce::String (pluginUri) }, "env");
    EXPECT_EQ (exitCode, 0) << text;
    EXPECT_TRUE (text.contains ("BraKMOR Vesk Distortion")) << text;
    EXPECT_TRUE (text.contains ("libBraKMOR%20Vesk%20Distortion.so")) << text;
    // Filed with the other distortions, as the VST3 build is by its "Fx|Distortion".
    EXPECT_EQ (text.fromFirstOccurrenceOf ("Class:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim(),
               "Distortion Plugin")
        << text;
    for (const char* port : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "latency" })
        EXPECT_TRUE (text.contains (port)) << port;
    // The plug-in has no e-mail address: none is given (an empty one read as the bundle's file).
    EXPECT_FALSE (text.contains ("Author Email")) << text;
}

// A generic LV2 interface (jalv's, Ardour's) shows a value as a number unless the manifest names
// it: each named choice of "mode" and "quality" is a scale point at a value that selects it, under
// the name the plug-in shows there. The controls stay continuous (no enumeration: automation
// reaches the unnamed choices too), and the other parameters have no points.
TEST_F (RenderFixture, TheLv2ManifestNamesTheChoicesWhereTheySelect)
{
    auto* world = lilv_world_new();
    auto* bundleUri = lilv_new_file_uri (world, nullptr, (juce::String (VESK_LV2_BUNDLE) + "/").toRawUTF8());
    lilv_world_load_bundle (world, bundleUri);
    auto* pluginNode = lilv_new_uri (world, pluginUri.c_str());
    ASSERT_GT (lilv_world_load_resource (world, pluginNode), 0); // the manifest names the files that describe it
    auto* scalePoint = lilv_new_uri (world, LV2_CORE__scalePoint);
    auto* label = lilv_new_uri (world, LILV_NS_RDFS "label");
    auto* value = lilv_new_uri (world, LILV_NS_RDF "value");
    auto* portProperty = lilv_new_uri (world, LV2_CORE__portProperty);
    auto* enumeration = lilv_new_uri (world, LV2_CORE__enumeration);

    TestProcessor plugin;
    std::map<std::string, int> pointsOf;
    for (auto* entry : plugin.processor->getParameters())
    {
        const auto& parameter = dynamic_cast<const juce::AudioParameterFloatBrakmor&> (*entry);
        const auto id = parameter.paramID.toStdString();
        auto* node = lilv_new_uri (world, (pluginUri + ":" + id).c_str());
        EXPECT_FALSE (lilv_world_ask (world, node, portProperty, enumeration)) << id;

        std::set<std::string> labels;
        auto* points = lilv_world_find_nodes (world, node, scalePoint, nullptr);
        LILV_FOREACH (nodes, i, points)
        {
            const auto* point = lilv_nodes_get (points, i);
            auto* name = lilv_world_get (world, point, label, nullptr);
            auto* at = lilv_world_get (world, point, value, nullptr);
            ASSERT_NE (name, nullptr) << id;
            ASSERT_NE (at, nullptr) << id;
            EXPECT_EQ (parameter.GetValueAsText (lilv_node_as_float (at)), lilv_node_as_string (name)) << id;
            labels.insert (lilv_node_as_string (name));
            lilv_node_free (name);
            lilv_node_free (at);
        }
        lilv_nodes_free (points);
        lilv_node_free (node);

        std::set<std::string> names; // the texts the plug-in shows at its choices, but the empty one
        for (int i = 0; parameter.translation == juce::Choice && i < parameter.numChoices; ++i)
            if (const auto text = parameter.GetValueAsText ((float) i / (float) (parameter.numChoices - 1));
                ! text.empty())
                names.insert (text);
        EXPECT_EQ (labels, names) << id;
        pointsOf[id] = (int) labels.size();
    }
    EXPECT_EQ (pointsOf["mode"], 14);
    EXPECT_EQ (pointsOf["quality"], 5);

    for (auto* node : { bundleUri, pluginNode, scalePoint, label, value, portProperty, enumeration })
        lilv_node_free (node);
    lilv_world_free (world);
}

// The LV2 build in a lilv host sounds exactly like the renderer with the same settings: the
// defaults (what a host shows first) and named modes with other settings, sent to the plug-in
// as a Linux host sends automation.
TEST_F (RenderFixture, TheLv2PluginSoundsLikeTheRendererWithTheSameSettings)
{
    const std::vector<std::vector<std::pair<const char*, float>>> cases {
        {},
        { { "mode", 1.0f / 19.0f }, { "amount", 0.6f } },
        { { "mode", 8.0f / 19.0f }, { "inputgain", 0.8f }, { "low", 0.2f }, { "high", 0.7f } },
        { { "mode", 0.0f }, { "amount", 0.45f } },
        { { "mode", 12.0f / 19.0f }, { "tweak", 0.8f }, { "amount", 0.9f } },
    };
    auto input = noise (2, 48000, 0.4f);
    input.addFrom (0, 0, tone (1, 48000, 48000.0), 0, 0, 48000);
    const auto in = write ("in.wav", input, 48000.0, 32);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        juce::StringArray arguments { in, path ("out.wav"), "--bits", "32f" };
        Lv2Host host (juce::File (VESK_LV2_BUNDLE), pluginUri.c_str(), 48000.0, 512);
        ASSERT_TRUE (host.isLoaded());
        for (const auto& [id, value] : cases[i])
        {
            arguments.addArray ({ "--set", juce::String (id) + "=" + juce::String ((double) value, 17) });
            host.setParameter (pluginUri + ":" + id, value);
        }
        const auto rendered = run (arguments);
        ASSERT_EQ (rendered.exitCode, 0) << rendered.output;

        auto played = input;
        host.process (played);
        EXPECT_TRUE (identical (played, read ("out.wav").buffer)) << "case " << i;
        EXPECT_GT (played.getMagnitude (0, 48000), 0.01f) << "case " << i;
    }
}

// The LV2 build tells its host every parameter's value on its notification port: once it is
// activated, whenever the host asks (patch:Get) and after its state is restored. A host's
// controls then show what the plug-in plays, not 0 for every value the session did not set.
TEST_F (RenderFixture, TheLv2PluginTellsItsHostEveryValue)
{
    const auto uri = [&] (const juce::String& id) { return pluginUri + ":" + id.toStdString(); };
    TestProcessor reference;
    const auto expectAnnounced = [&] (const Lv2Host& host, const char* when)
    {
        ASSERT_EQ (host.announced().size(), (size_t) reference->getParameters().size()) << when;
        for (auto* parameter : reference->getParameters())
        {
            const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->getParameterID();
            const auto found = host.announced().find (uri (id));
            ASSERT_NE (found, host.announced().end()) << when << ": " << id;
            EXPECT_EQ (found->second, parameter->getValue()) << when << ": " << id;
        }
    };
    juce::AudioBuffer<float> block (2, 64);

    Lv2Host host (juce::File (VESK_LV2_BUNDLE), pluginUri.c_str(), 48000.0, 64);
    ASSERT_TRUE (host.isLoaded());
    host.process (block);
    expectAnnounced (host, "after activation");
    host.process (block);
    EXPECT_TRUE (host.announced().empty()) << "nothing changed and nobody asked";

    const std::vector<std::pair<const char*, float>> values {
        { "inputgain", 0.5f }, { "mode", 12.0f / 19.0f }, { "tweak", 0.8f }, { "quality", 0.2f }
    };
    for (const auto& [id, value] : values)
    {
        host.setParameter (uri (id), value);
        reference.set (id, value);
    }
    host.process (block);
    host.askForValues();
    host.process (block);
    expectAnnounced (host, "asked with patch:Get");

    auto* state = host.saveState();
    ASSERT_NE (state, nullptr);
    Lv2Host reopened (juce::File (VESK_LV2_BUNDLE), pluginUri.c_str(), 48000.0, 64);
    ASSERT_TRUE (reopened.isLoaded());
    reopened.process (block);
    reopened.restoreState (state);
    lilv_state_free (state);
    reopened.process (block);
    expectAnnounced (reopened, "after its state was restored");
}
// A host may leave any audio port unconnected (the ports are optional): an unconnected input
// reads as silence, an unconnected output is skipped, and the connected outputs sound as with
// every port connected and silence on the unconnected input.
TEST_F (RenderFixture, TheLv2PluginRunsWithAudioPortsLeftUnconnected)
{
    const std::vector<std::vector<const char*>> unconnected {
        { "audio_in_1" },
        { "audio_in_2" },
        { "audio_out_1" },
        { "audio_out_2" },
        { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" },
    };
    for (const float quality : { 0.0f, 0.6f }) // 1x and 8x
    {
        for (const auto& ports : unconnected)
        {
            Lv2Host host (juce::File (VESK_LV2_BUNDLE), pluginUri.c_str(), 48000.0, 512);
            Lv2Host reference (juce::File (VESK_LV2_BUNDLE), pluginUri.c_str(), 48000.0, 512);
            ASSERT_TRUE (host.isLoaded() && reference.isLoaded());
            auto played = tone (2, 4800, 48000.0);
            auto expected = played;
            for (auto* symbol : ports)
            {
                host.disconnect (symbol);
                if (juce::String (symbol).startsWith ("audio_in_"))
                    expected.clear (juce::String (symbol).getTrailingIntValue() - 1, 0, expected.getNumSamples());
            }
            for (auto* h : { &host, &reference })
                h->setParameter (pluginUri + ":quality", quality);

            host.process (played);
            reference.process (expected);
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto output = "audio_out_" + std::to_string (channel + 1);
                if (std::find (ports.begin(), ports.end(), output) != ports.end())
                    continue;
                for (int i = 0; i < played.getNumSamples(); ++i)
                    ASSERT_EQ (played.getSample (channel, i), expected.getSample (channel, i))
                        << output << ", quality " << quality << ", sample " << i;
            }
        }
    }
}

// A host's bypass (the lv2:enabled port) keeps time: the bypassed input arrives as late as the
// plug-in reports on its latency port, at 8x, and at 1x it is the input unchanged.
TEST_F (RenderFixture, TheLv2PluginsBypassKeepsTime)
{
    for (const float quality : { 0.0f, 0.6f })
    {
        Lv2Host host (juce::File (VESK_LV2_BUNDLE), pluginUri.c_str(), 48000.0, 256);
        ASSERT_TRUE (host.isLoaded());
        host.setParameter (pluginUri + ":quality", quality);
        juce::AudioBuffer<float> silence (2, 1024);
        silence.clear();
        host.process (silence); // the factor is prepared and built
        const int latency = (int) host.latency();
        EXPECT_EQ (latency, quality == 0.0f ? 0 : 64);

        host.setEnabled (false);
        auto input = noise (2, 2048, 0.5f);
        auto bypassed = input;
        host.process (bypassed);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (bypassed.getSample (channel, i), i < latency ? 0.0f : input.getSample (channel, i - latency))
                    << "quality " << quality << ", channel " << channel << ", sample " << i;
    }
}
} // namespace
