// vesk-render: runs audio files through the plug-in's own processor, offline.
//
//   vesk-render IN OUT [--set ID=VALUE ...] [--preset NAME | --settings FILE] [--save-settings FILE]
//               [--bits 16|24|32f] [--allow-truncated]
//   vesk-render --list [--preset NAME | --settings FILE] [--set ID=VALUE ...]
//   vesk-render --version
//   vesk-render --help

#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "SettingsDocument.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace
{
struct Failure
{
    juce::String message;
    int status; // 1: a file or a value refused; 2: a command line not understood
};

[[noreturn]] void fail (const juce::String& message)
{
    throw Failure { message, 1 };
}

/** A command line that is not understood, with what was wrong in it. */
[[noreturn]] void failUsage (const juce::String& mistake)
{
    throw Failure { mistake + " (vesk-render --help lists the options)", 2 };
}

struct Options
{
    juce::File input, output, settings, saveSettings;
    juce::StringArray assignments;
    juce::String preset;
    juce::String bits = "24";
    bool allowTruncated = false;
    bool list = false;
    bool version = false;
    bool help = false;
};

// The synopsis of the manual page, and each of its options on one line.
const char* help =
    "usage: vesk-render IN OUT [--set ID=VALUE ...] [--preset NAME | --settings FILE] [--save-settings FILE]\n"
    "                   [--bits 16|24|32f] [--allow-truncated]\n"
    "       vesk-render --list [--preset NAME | --settings FILE] [--set ID=VALUE ...]\n"
    "       vesk-render --version\n"
    "       vesk-render --help\n"
    "\n"
    "  --set ID=VALUE        set a parameter, after the start: a number from 0 to 1, or as --list shows it\n"
    "  --preset NAME         start from a factory preset (--list names them; any case, quoted if it has blanks)\n"
    "  --settings FILE       start from a settings file: the document a host stores, or a saved state\n"
    "  --save-settings FILE  write the settings to FILE, as a host stores them\n"
    "  --bits 16|24|32f      the output's sample format: 16 or 24-bit integer or 32-bit float (24)\n"
    "  --allow-truncated     render what a file cut short or damaged holds, instead of refusing it\n"
    "  --list                print every parameter's id, name, value, display text and choices, and the presets\n"
    "  --version             print the version and exit\n"
    "  --help, -h            print this help and exit\n";

// What a command line that is not understood gets: the first line of the synopsis.
const juce::String usage = juce::String (help).upToFirstOccurrenceOf ("\n", false, false);

Options parseArguments (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto value = [&]
        {
            if (i + 1 >= args.size())
                failUsage (arg + " needs a value");
            return args[++i];
        };
        const auto file = [] (const juce::String& path)
        { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };

        if (arg == "--set")
            options.assignments.add (value());
        else if (arg == "--preset")
            options.preset = value();
        else if (arg == "--settings")
            options.settings = file (value());
        else if (arg == "--save-settings")
            options.saveSettings = file (value());
        else if (arg == "--bits")
            options.bits = value();
        else if (arg == "--allow-truncated")
            options.allowTruncated = true;
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg.startsWith ("-") && arg.length() > 1)
            failUsage ("unknown option " + arg);
        else
            positional.add (arg);
    }

    if (options.help)
        return options;
    if (options.preset.isNotEmpty() && options.settings != juce::File())
        failUsage ("--preset and --settings both give the settings to start from: give one");
    if (positional.size() == 2)
    {
        options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    }
    else if (! (positional.isEmpty() && (options.list || options.version || options.saveSettings != juce::File())))
    {
        // A value with a blank, unquoted, arrives as one more file name.
        const auto given = positional.isEmpty()     ? juce::String ("no file name")
                           : positional.size() == 1 ? "one file name (" + positional[0] + ")"
                                                    : juce::String (positional.size()) + " file names ("
                                                          + positional.joinIntoString (", ") + ")";
        failUsage (given + " where IN and OUT are two; " + usage);
    }
    if (options.bits != "16" && options.bits != "24" && options.bits != "32f")
        fail ("--bits must be 16, 24 or 32f, not " + options.bits);
    return options;
}

juce::AudioParameterFloatBrakmor& parameterWithId (MainAudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* b = dynamic_cast<juce::AudioParameterFloatBrakmor*> (p); b != nullptr && b->paramID == id)
            return *b;
    fail ("unknown parameter id \"" + id + "\"");
}

/** A number from 0 to 1 without a sign (the normalised value, as hosts store it), or what the
    display shows: the parameter's own text, with or without its unit ("60 %", "8kHz", "+6 dB",
    "-3"), or a choice's name. */
float valueFor (const juce::AudioParameterFloatBrakmor& p, const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.eE"))
        if (const double value = trimmed.getDoubleValue(); value >= 0.0 && value <= 1.0)
            return (float) value;

    const auto value = p.GetTextAsValue (trimmed);
    const auto range =
        juce::String (p.GetValueAsText (0.0f)).trim() + " to " + juce::String (p.GetValueAsText (1.0f)).trim();
    if (! value.has_value() && p.translation == juce::Choice)
    {
        juce::StringArray names;
        for (const auto& name : p.choices)
            names.add (name);
        const auto last = juce::String (p.numChoices - 1);
        fail ("\"" + text + "\" is not a choice of " + p.paramID + ": " + names.joinIntoString (", ")
              + ", or a number from 0 to 1 (choice i of 0 to " + last + " is i/" + last + ", the unnamed ones too)");
    }
    if (! value.has_value())
        fail ("\"" + text + "\" is no value of " + p.paramID
              + ": give a number from 0 to 1, or a value as --list shows it (" + range + ")");
    // As far as the ends' own texts read: rounded for the display, they may read a little beyond.
    const auto endReading = [&p] (float end) { return p.GetTextAsValue (p.GetValueAsText (end)).value_or (end); };
    if (! (*value >= std::min (0.0f, endReading (0.0f)) - 1.0e-6f
           && *value <= std::max (1.0f, endReading (1.0f)) + 1.0e-6f))
        fail ("\"" + text + "\" is outside the range of " + p.paramID + ", " + range);
    return juce::jlimit (0.0f, 1.0f, *value);
}

/** The largest settings file: a document, in the framework's binary envelope (8 bytes more). */
constexpr juce::int64 maxSettingsFileSize = SettingsDocument::maxDocumentSize + 8;

/** The settings a file holds, read as a host's project is (the same reader, with its limits):
    the document, or the framework's binary envelope of it that hosts and the standalone program
    save ("Save current state"). Nothing for any other file. */
std::unique_ptr<juce::XmlElement> settingsIn (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (file.getSize() > maxSettingsFileSize || ! file.loadFileAsData (bytes))
        return nullptr;
    if (auto settings = SettingsDocument::read (bytes.getData(), (int) bytes.getSize()))
        return settings;
    return SettingsDocument::parse (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}

void applySettingsFile (MainAudioProcessor& processor, const juce::File& file)
{
    if (! file.existsAsFile())
        fail ("cannot read settings " + file.getFullPathName());
    if (file.getSize() > maxSettingsFileSize)
        fail (file.getFullPathName() + " is too large for a settings document");
    const auto settings = settingsIn (file);
    if (settings == nullptr)
        fail (file.getFullPathName() + " is not a settings document");
    SettingsDocument::apply (*settings, processor.getParameters());
}

void applyPreset (MainAudioProcessor& processor, const juce::String& name)
{
    const auto* preset = FactoryPresets::find (name);
    if (preset == nullptr)
    {
        juce::StringArray names;
        for (const auto& p : FactoryPresets::all())
            names.add (p.name);
        fail ("no preset named \"" + name + "\"; the presets are " + names.joinIntoString (", "));
    }
    SettingsDocument::apply (*preset->settings(), processor.getParameters());
}

/** Whether two paths name one file: the same file by its device and inode when both exist
    (so that links and other spellings of a path are seen through), else the same path. */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa = {}, sb = {};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a == b;
}

/** Refuses a settings file that would replace the audio, or a file that is not a settings
    document: checked before anything is written, so that a refused command changes nothing. */
void checkSettingsTarget (const Options& options)
{
    const auto& file = options.saveSettings;
    if (options.input != juce::File() && isSameFile (file, options.input))
        fail ("--save-settings must not overwrite the input");
    if (options.output != juce::File() && isSameFile (file, options.output))
        fail ("--save-settings must not overwrite the output");
    if (file.exists() && (! file.existsAsFile() || settingsIn (file) == nullptr))
        fail (file.getFullPathName() + " exists and is not a settings document: not replaced");
}

void saveSettingsFile (MainAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    // Written beside the file and moved into place only when complete, as the audio is.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    if (xml == nullptr || ! xml->writeTo (temporary.getFile()) || ! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot write settings " + file.getFullPathName());
}

void listParameters (MainAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* b = dynamic_cast<juce::AudioParameterFloatBrakmor*> (p);
        if (b == nullptr)
            continue;
        std::printf ("%-10s %-14s %-10s \"%s\"\n", b->paramID.toRawUTF8(), b->getName (100).toRawUTF8(),
                     juce::String (b->get()).toRawUTF8(), b->GetValueAsText (b->get()).c_str());
        if (! b->choices.empty())
        {
            juce::StringArray names;
            for (const auto& name : b->choices)
                names.add (name);
            std::printf ("%-10s choices: %s\n", "", names.joinIntoString (", ").toRawUTF8());
        }
    }
}

/** The factory presets by name, with the mode that each plays. */
void listPresets()
{
    std::printf ("\npresets (--preset NAME):\n");
    for (const auto& preset : FactoryPresets::all())
    {
        MainAudioProcessor processor;
        SettingsDocument::apply (*preset.settings(), processor.getParameters());
        const auto& mode = parameterWithId (processor, "mode");
        std::printf ("  %-18s %s\n", preset.name.toRawUTF8(), mode.GetValueAsText (mode.get()).c_str());
    }
}

/** The samples that a FLAC file decodes to, or -1 when it cannot be decoded at all. */
juce::int64 flacSamplesDecoded (const juce::File& file)
{
    juce::int64 samples = 0;
    const FLAC__StreamDecoderWriteCallback write =
        [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* counted)
    {
        *static_cast<juce::int64*> (counted) += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // A frame that does not decode is skipped, and its samples are missing from the count.
    const FLAC__StreamDecoderErrorCallback error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus,
                                                       void*) {};
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return -1;
    const bool decoded =
        FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &samples)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK
        && FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_delete (decoder);
    return decoded ? samples : -1;
}

/** The samples a file really holds. A file cut short (a copy or a download that did not finish)
    or damaged declares more in its header than it holds, and the framework's readers give silence
    for the rest: a WAV or AIFF file's data ends with the file, a FLAC file's frames decode to
    fewer samples. */
juce::int64 samplesHeld (juce::AudioFormatManager& formats, const juce::File& file, juce::int64 declared)
{
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
        if (const auto decoded = flacSamplesDecoded (file); decoded >= 0)
            return std::min (declared, decoded);
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (
        format != nullptr ? format->createMemoryMappedReader (file) : nullptr);
    if (mapped == nullptr)
        return declared; // Ogg Vorbis, which tells no length of data to check
    // Mapped, the data is cut at the file's end; a file that ends before its data maps nothing.
    return mapped->mapEntireFile() ? std::min (declared, mapped->getMappedSection().getEnd()) : 0;
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormatManager& formats, const juce::File& file,
                                                       std::unique_ptr<juce::OutputStream> stream, double rate,
                                                       int channels, const juce::String& bits)
{
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr || format->getFormatName().containsIgnoreCase ("ogg"))
        fail ((file.getFileExtension().isEmpty()
                   ? "cannot tell the format of " + file.getFileName() + " without an extension"
                   : "cannot write " + file.getFileExtension() + " files")
              + "; use .wav, .aiff or .flac");

    const int bitDepth = bits == "32f" ? 32 : bits.getIntValue();
    if (! format->getPossibleBitDepths().contains (bitDepth)
        || (bits == "32f" && dynamic_cast<juce::WavAudioFormat*> (format) == nullptr))
        fail (format->getFormatName() + " cannot hold "
              + (bits == "32f" ? juce::String ("32-bit float") : bits + "-bit") + " samples");

    // The WAV writer stores 32-bit samples as floating point.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned int) channels, bitDepth, {}, 0));
    if (writer == nullptr)
        fail ("cannot write " + file.getFullPathName());
    stream.release(); // now owned by the writer
    return writer;
}

/** The file being written, removed when the render is interrupted: a signal handler may only
    call async-signal-safe functions, so the path is kept as bytes. */
char interruptedFile[4096] {};

extern "C" void removeUnfinishedFile (int signalNumber)
{
    if (interruptedFile[0] != 0)
        ::unlink (interruptedFile);
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

/** Removes the unfinished file when an interrupt, a termination or a hang-up ends the program. */
struct RemovedWhenInterrupted
{
    explicit RemovedWhenInterrupted (const juce::File& file)
    {
        const auto path = file.getFullPathName().toRawUTF8();
        if (std::strlen (path) < sizeof (interruptedFile))
            std::strcpy (interruptedFile, path);
        for (int s : { SIGINT, SIGTERM, SIGHUP })
            std::signal (s, removeUnfinishedFile);
    }

    ~RemovedWhenInterrupted()
    {
        for (int s : { SIGINT, SIGTERM, SIGHUP })
            std::signal (s, SIG_DFL);
        interruptedFile[0] = 0;
    }
};

void render (MainAudioProcessor& processor, const Options& options)
{
    if (isSameFile (options.input, options.output))
        fail ("the output must not overwrite the input");
    if (! options.input.existsAsFile())
        fail ("cannot read " + options.input.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        fail ("unknown or unreadable audio format: " + options.input.getFullPathName());
    const int channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        fail (juce::String (channels) + " channels: only mono and stereo files can be rendered");
    const juce::int64 held = samplesHeld (formats, options.input, reader->lengthInSamples);
    if (held < reader->lengthInSamples && ! options.allowTruncated)
        fail (options.input.getFullPathName() + " is cut short or damaged: it holds " + juce::String (held) + " of the "
              + juce::String (reader->lengthInSamples)
              + " samples its header declares (--allow-truncated renders those)");

    const auto folder = options.output.getParentDirectory();
    if (! folder.isDirectory())
        fail ("no such folder " + folder.getFullPathName());

    // Written beside the output under a hidden name (out of a later run's globs) and moved into
    // place only when complete.
    juce::TemporaryFile temporary (options.output, juce::TemporaryFile::useHiddenFile);
    const RemovedWhenInterrupted removedWhenInterrupted (temporary.getFile());
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (! stream->openedOk())
        fail ("cannot write into " + folder.getFullPathName());
    auto writer =
        createWriter (formats, options.output, std::move (stream), reader->sampleRate, channels, options.bits);

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    constexpr int blockSize = 4096;
    processor.setRateAndBufferSizeDetails (reader->sampleRate, blockSize);
    processor.prepareToPlay (reader->sampleRate, blockSize);

    // Prepare the coefficients and build the oversampler before the first sample, so that its
    // latency is known and the output can be lined up with the input.
    processor.PreCalculate();
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    {
        juce::AudioBuffer<float> empty (channels, 0);
        processor.processBlock (empty, midi);
    }
    const juce::int64 latency = processor.getLatencySamples();
    const juce::int64 length = held;
    const bool showProgress = isatty (STDERR_FILENO) != 0;

    const double started = juce::Time::getMillisecondCounterHiRes();
    double shown = -1.0e9;

    juce::int64 readPosition = 0, written = 0;
    while (written < length)
    {
        const int n = (int) std::min<juce::int64> (blockSize, length + latency - readPosition);
        buffer.clear();
        if (readPosition < length)
            reader->read (&buffer, 0, (int) std::min<juce::int64> (n, length - readPosition), readPosition, true, true);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, n);
        processor.processBlock (block, midi);

        // Drop the first latency samples of output; keep as many samples as went in.
        const juce::int64 skip = std::max<juce::int64> (0, latency - readPosition);
        const int keep = (int) std::min<juce::int64> (n - skip, length - written);
        if (keep > 0 && ! writer->writeFromAudioSampleBuffer (buffer, (int) skip, keep))
            fail ("cannot write " + options.output.getFullPathName());
        written += std::max (keep, 0);
        readPosition += n;

        // A few times a second at most, with how many times faster than real time it runs.
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (showProgress && (now - shown >= 250.0 || written == length))
        {
            shown = now;
            const double speed = (double) written / reader->sampleRate / std::max (1.0e-3, (now - started) / 1000.0);
            std::fprintf (stderr, "\r[%-40s] %3d%%  %.1fx real time",
                          juce::String::repeatedString ("#", (int) (40 * written / length)).toRawUTF8(),
                          (int) (100 * written / length), speed);
        }
    }
    if (showProgress)
        std::fprintf (stderr, "\n");

    writer.reset(); // flushes and closes the file
    if (! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot move the result into " + options.output.getFullPathName());
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = parseArguments (args);
        if (options.help)
        {
            std::fputs (help, stdout);
            return 0;
        }
        if (options.version)
        {
            std::printf ("vesk-render %s\n", JucePlugin_VersionString);
            return 0;
        }
        if (options.saveSettings != juce::File())
            checkSettingsTarget (options);
        MainAudioProcessor processor;
        if (options.preset.isNotEmpty())
            applyPreset (processor, options.preset);
        if (options.settings != juce::File())
            applySettingsFile (processor, options.settings);
        for (const auto& assignment : options.assignments)
        {
            if (! assignment.containsChar ('='))
                failUsage ("--set needs ID=VALUE, not " + assignment);
            auto& p = parameterWithId (processor, assignment.upToFirstOccurrenceOf ("=", false, false));
            p.setValueNotifyingHost (valueFor (p, assignment.fromFirstOccurrenceOf ("=", false, false)));
        }
        if (options.list)
        {
            listParameters (processor);
            listPresets();
        }
        if (options.input != juce::File())
            render (processor, options);
        if (options.saveSettings != juce::File())
            saveSettingsFile (processor, options.saveSettings);
        return 0;
    }
    catch (const Failure& failure)
    {
        std::fprintf (stderr, "vesk-render: %s\n", failure.message.toRawUTF8());
        return failure.status;
    }
}
