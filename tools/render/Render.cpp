// vesk-render: runs audio files through the plug-in's own processor, offline.
//
//   vesk-render IN OUT [--set ID=VALUE ...] [--preset NAME | --settings FILE] [--save-settings FILE]
//               [--bits 16|24|32f] [--allow-truncated]
//   vesk-render --list [--preset NAME | --settings FILE] [--set ID=VALUE ...]
//   vesk-render --version
//   vesk-render --help

#include "FactoryPresets.h"
#include "Files.h"
#include "PluginProcessor.h"
#include "SettingsDocument.h"
#include "SoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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

/** The files as the user named them: the system resolves each path, relative to the folder the
    renderer runs in. */
struct Options
{
    std::string input, output, settings, saveSettings;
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
        const auto file = [&] { return value().toStdString(); };

        if (arg == "--set")
            options.assignments.add (value());
        else if (arg == "--preset")
            options.preset = value();
        else if (arg == "--settings")
            options.settings = file();
        else if (arg == "--save-settings")
            options.saveSettings = file();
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
    if (options.preset.isNotEmpty() && ! options.settings.empty())
        failUsage ("--preset and --settings both give the settings to start from: give one");
    if (positional.size() == 2)
    {
        options.input = positional[0].toStdString();
        options.output = positional[1].toStdString();
    }
    else if (! (positional.isEmpty() && (options.list || options.version || ! options.saveSettings.empty())))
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
        {
            // A bare number is the normalised value; where the same number in the unit shown means
            // another value that the parameter takes ("inputgain=0" is OFF, not 0 dB), the user is
            // told which was taken, and how to write the other.
            const auto asShown = p.GetTextAsValue (trimmed);
            const auto unit = asShown.has_value()
                                  ? juce::String (p.GetValueAsText (*asShown)).trimCharactersAtStart ("+-0123456789. ")
                                  : juce::String();
            if (p.translation != juce::Choice && asShown.has_value() && *asShown >= 0.0f && *asShown <= 1.0f
                && std::abs (*asShown - (float) value) > 1.0e-6f && unit.isNotEmpty())
                std::fprintf (stderr,
                              "vesk-render: %s=%s taken as the normalised %s, \"%s\"; for %s %s write %s=%s%s\n",
                              p.paramID.toRawUTF8(), trimmed.toRawUTF8(), trimmed.toRawUTF8(),
                              juce::String (p.GetValueAsText ((float) value)).trim().toRawUTF8(), trimmed.toRawUTF8(),
                              unit.toRawUTF8(), p.paramID.toRawUTF8(), trimmed.toRawUTF8(), unit.toRawUTF8());
            return (float) value;
        }

    // The factors of quality that have no name ("32x") are the choices that select them.
    if (p.paramID == "quality" && trimmed.endsWithIgnoreCase ("x")
        && trimmed.dropLastCharacters (1).trim().containsOnly ("0123456789"))
        for (int i = 0; i < p.numChoices; ++i)
            if (trimmed.dropLastCharacters (1).trim().getIntValue() == 1 << i)
                return (float) i / (float) (p.numChoices - 1);

    // "k" for thousands stands for "kHz" in a frequency ("high=8k").
    auto value = p.GetTextAsValue (trimmed);
    if (! value.has_value() && trimmed.endsWithIgnoreCase ("k"))
        value = p.GetTextAsValue (trimmed.dropLastCharacters (1) + "kHz");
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

/** The longest settings file: a document in the framework's binary envelope, or in a VST3 preset
    file with the framework's data after it and the preset's header and chunk list around it. */
constexpr size_t maxSettingsFileSize = SettingsDocument::maxDocumentSize + 4096;

/** The bytes of a VST3 preset file's component state: its header ("VST3", a version, the
    processor's class and where the chunk list starts) and the list ("List", a count, then an
    identifier, offset and size for each chunk), little-endian, every count checked against the
    file's length. Nothing when it is no such file or has no component state within it. */
std::optional<std::string_view> componentStateIn (std::string_view file)
{
    const auto numberAt = [&file] (size_t at, int size) -> juce::uint64
    {
        return size == 8 ? juce::ByteOrder::littleEndianInt64 (file.data() + at)
                         : juce::ByteOrder::littleEndianInt (file.data() + at);
    };
    constexpr size_t headerSize = 48, entrySize = 20;
    if (file.size() < headerSize || file.substr (0, 4) != "VST3")
        return {};
    const auto list = numberAt (40, 8);
    if (list < headerSize || list > file.size() || file.size() - list < 8 || file.substr (list, 4) != "List")
        return {};
    const auto entries = std::min<juce::uint64> (numberAt (list + 4, 4), (file.size() - list - 8) / entrySize);
    for (size_t i = 0; i < entries; ++i)
    {
        const auto entry = list + 8 + i * entrySize;
        const auto offset = numberAt (entry + 4, 8), size = numberAt (entry + 12, 8);
        if (file.substr (entry, 4) == "Comp" && offset <= file.size() && size <= file.size() - offset)
            return file.substr (offset, size);
    }
    return {};
}

/** The settings that a file's bytes hold, read as a host's project is (the same reader, with its
    limits): the document, the framework's binary envelope of it that hosts and the standalone
    program save ("Save current state"), or a VST3 preset file that holds the envelope. */
std::unique_ptr<juce::XmlElement> settingsIn (std::string_view bytes)
{
    if (const auto state = componentStateIn (bytes))
        bytes = *state;
    if (auto settings = SettingsDocument::read (bytes.data(), (int) bytes.size()))
        return settings;
    return SettingsDocument::parse (bytes.data(), (int) bytes.size());
}

/** A settings file's bytes, read with a bound: never a device or a pipe, which report no size. */
std::string readSettingsFile (const std::string& path)
{
    auto file = readRegularFile (path, maxSettingsFileSize);
    switch (file.problem)
    {
        case FileBytes::Problem::none:
            return std::move (file.bytes);
        case FileBytes::Problem::notRegular:
            fail (path + " is not a regular file: not read as settings");
        case FileBytes::Problem::tooLarge:
            fail (path + " is too large for a settings document");
        case FileBytes::Problem::missing:
        case FileBytes::Problem::unreadable:
            break;
    }
    fail ("cannot read settings " + path);
}

void applySettingsFile (MainAudioProcessor& processor, const std::string& path)
{
    const auto settings = settingsIn (readSettingsFile (path));
    if (settings == nullptr)
        fail (path + " is not a settings document");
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

/** Refuses a settings file that would replace the audio, or a file that is not a settings
    document of this plug-in (one that it or a host saved): checked before anything is written,
    so that a refused command changes nothing. */
void checkSettingsTarget (const Options& options)
{
    const auto& path = options.saveSettings;
    const auto target = FileIdentity::of (path);
    if (! options.input.empty() && target == FileIdentity::of (options.input))
        fail ("--save-settings must not overwrite the input");
    if (! options.output.empty() && target == FileIdentity::of (options.output))
        fail ("--save-settings must not overwrite the output");

    struct stat s = {};
    if (::stat (path.c_str(), &s) != 0)
        return; // nothing there yet, or a link that leads nowhere yet: written through it
    const auto notReplaced = path + " exists and is not a settings document of " + JucePlugin_Name + ": not replaced";
    const auto file = readRegularFile (path, maxSettingsFileSize);
    if (file.problem != FileBytes::Problem::none)
        fail (notReplaced);
    const auto settings = settingsIn (file.bytes);
    if (settings == nullptr || settings->getStringAttribute ("plugin") != JucePlugin_Name)
        fail (notReplaced);
}

/** The settings, written whole beside the file they replace (moved into place with the audio). */
std::unique_ptr<ReplacedFile> writeSettingsFile (MainAudioProcessor& processor, const std::string& path)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        fail ("cannot write settings " + path);
    try
    {
        auto file = std::make_unique<ReplacedFile> (path);
        file->write (xml->toString().toStdString());
        file->finish();
        return file;
    }
    catch (const FileError& error)
    {
        fail (error.what());
    }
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

/** An open file descriptor, closed when it goes out of scope. */
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

/** libsndfile reads a header in milliseconds; one that it still reads after ten seconds leads it
    round its own loops (a damaged file whose parts it reads to other ends than they have), and the
    program ends, having written nothing yet. The message is made before (a signal handler may
    only call async-signal-safe functions), for the standard error of now: while libsndfile
    reads, standard error goes nowhere. */
class HeaderDeadline
{
public:
    explicit HeaderDeadline (const std::string& path)
    {
        std::snprintf (message, sizeof (message),
                       "vesk-render: %s: its header does not end: not a sound file that the renderer reads\n",
                       path.c_str());
        errorOutput = ::dup (STDERR_FILENO);
        struct sigaction action = {};
        action.sa_handler = [] (int)
        {
            [[maybe_unused]] const auto written = ::write (errorOutput, message, std::strlen (message));
            ::_exit (1);
        };
        sigemptyset (&action.sa_mask);
        ::sigaction (SIGALRM, &action, &previous);
        ::alarm (10);
    }

    ~HeaderDeadline()
    {
        ::alarm (0);
        ::sigaction (SIGALRM, &previous, nullptr);
        ::close (errorOutput);
    }

private:
    static inline char message[4200] {};
    static inline int errorOutput = -1;
    struct sigaction previous = {};
};

SoundFileOutput::Samples samplesFor (const juce::String& bits)
{
    return bits == "16"   ? SoundFileOutput::Samples::int16
           : bits == "24" ? SoundFileOutput::Samples::int24
                          : SoundFileOutput::Samples::float32;
}

/** The output, rendered whole beside the file it replaces (moved into place with the settings). */
std::unique_ptr<ReplacedFile> render (MainAudioProcessor& processor, const Options& options)
{
    if (FileIdentity::of (options.input) == FileIdentity::of (options.output))
        fail ("the output must not overwrite the input");

    // Opened before it is known to be a file: a pipe is not waited on, and what is checked is
    // what is read.
    const Descriptor inputFile { ::open (options.input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };
    struct stat inputStatus = {};
    if (inputFile.fd < 0 || ::fstat (inputFile.fd, &inputStatus) != 0)
        fail ("cannot read " + options.input + ": " + std::strerror (errno));
    if (! S_ISREG (inputStatus.st_mode))
        fail (options.input + " is not a regular file");
    std::optional<SoundFileInput> input;
    try
    {
        const HeaderDeadline deadline (options.input);
        input.emplace (inputFile.fd);
    }
    catch (const SoundFileError& error)
    {
        fail (options.input + ": " + error.what());
    }

    // A file cut short (a copy or a download that did not finish) or damaged holds less than
    // it declares: refused, unless the user asks for what it holds, and never padded.
    const juce::int64 declared = input->declaredFrames();
    const auto cutShort = [&] (juce::int64 held)
    {
        return juce::String (options.input) + " is cut short or damaged: it holds " + juce::String (held) + " of the "
               + juce::String (declared) + " samples its header declares (--allow-truncated renders those)";
    };
    if (declared < 0 && ! options.allowTruncated)
        fail (options.input + " is cut short or damaged: " + input->description()
              + " that declares no length (--allow-truncated renders what it holds)");
    if (input->framesFound() < declared && ! options.allowTruncated)
        fail (cutShort (input->framesFound()));
    // An AIFF file whose header counts fewer frames than its sound chunk holds is a recording that
    // was never closed (its writer counts them last): what the file holds is rendered.
    const juce::int64 expected = declared < 0 ? -1 : input->framesFound();

    struct stat outputStatus = {};
    if (::stat (options.output.c_str(), &outputStatus) == 0 && S_ISDIR (outputStatus.st_mode))
        fail (options.output + " is a folder: name the file to write");
    if (::stat (folderOf (options.output).c_str(), &outputStatus) != 0 || ! S_ISDIR (outputStatus.st_mode))
        fail ("no such folder " + folderOf (options.output));
    const int channels = input->channels();
    const double rate = input->sampleRate();
    try
    {
        const int format = SoundFileOutput::formatFor (options.output, samplesFor (options.bits));
        auto file = std::make_unique<ReplacedFile> (options.output);
        SoundFileOutput output (file->descriptor(), format, channels, rate, expected);

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        constexpr int blockSize = 4096;
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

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
        const bool showProgress = isatty (STDERR_FILENO) != 0;
        const double started = juce::Time::getMillisecondCounterHiRes();
        double shown = -1.0e9;

        // Blocks of the input, then of silence until the latency is made up; the first latency
        // samples of output are dropped and as many samples kept as went in.
        juce::int64 held = 0, processed = 0, written = 0;
        for (bool ended = false; ! ended || written < held;)
        {
            buffer.clear();
            if (! ended)
            {
                const int wanted =
                    (int) (expected < 0 ? blockSize : std::min<juce::int64> (blockSize, expected - held));
                const int got = wanted > 0 ? input->read (buffer.getArrayOfWritePointers(), wanted) : 0;
                held += got;
                ended = got < wanted || held == expected;
                if (got < wanted && expected >= 0 && ! options.allowTruncated)
                    fail (cutShort (held));
            }
            processor.processBlock (buffer, midi);

            const juce::int64 skip = std::max<juce::int64> (0, latency - processed);
            const int keep = (int) std::min<juce::int64> (blockSize - skip, held - written);
            if (keep > 0)
            {
                const float* from[2] = { buffer.getReadPointer (0, (int) skip),
                                         buffer.getReadPointer (channels - 1, (int) skip) };
                output.write (from, keep);
                written += keep;
            }
            processed += blockSize;

            // A few times a second at most, with how many times faster than real time it runs.
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (showProgress && (now - shown >= 250.0 || (ended && written == held)))
            {
                shown = now;
                const double speed = (double) written / rate / std::max (1.0e-3, (now - started) / 1000.0);
                if (expected > 0)
                    std::fprintf (stderr, "\r[%-40s] %3d%%  %.1fx real time",
                                  juce::String::repeatedString ("#", (int) (40 * written / expected)).toRawUTF8(),
                                  (int) (100 * written / expected), speed);
                else
                    std::fprintf (stderr, "\r%.1f s  %.1fx real time", (double) written / rate, speed);
            }
        }
        if (showProgress)
            std::fprintf (stderr, "\n");

        output.finish();
        file->finish();
        return file;
    }
    catch (const SoundFileError& error)
    {
        fail ("cannot write " + options.output + ": " + error.what());
    }
    catch (const FileError& error)
    {
        fail (error.what());
    }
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
        installRemovalOnSignals();
        if (! options.saveSettings.empty())
            checkSettingsTarget (options);
        MainAudioProcessor processor;
        if (options.preset.isNotEmpty())
            applyPreset (processor, options.preset);
        if (! options.settings.empty())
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
        // Every output is written whole first, and only then are they moved into place together:
        // a command that fails anywhere leaves the old files as they were.
        std::vector<std::unique_ptr<ReplacedFile>> outputs;
        if (! options.input.empty())
            outputs.push_back (render (processor, options));
        if (! options.saveSettings.empty())
            outputs.push_back (writeSettingsFile (processor, options.saveSettings));
        try
        {
            ReplacedFile::replaceTogether (outputs);
        }
        catch (const FileError& error)
        {
            fail (error.what());
        }
        return 0;
    }
    catch (const Failure& failure)
    {
        std::fprintf (stderr, "vesk-render: %s\n", failure.message.toRawUTF8());
        return failure.status;
    }
}
