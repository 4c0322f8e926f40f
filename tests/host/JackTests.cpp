// The standalone program in a JACK studio, headless: a JACK server on its dummy driver, the program
// started against it with settings of its own, a click from jack_metro patched through it, and a
// recorder of the test's own that takes the click and the program's outputs in the same cycles.
// What the program plays is what vesk-render makes of the recorded click, delayed by the latency
// that the plug-in reports.

#include "ChildProgram.h"
#include "RunProgram.h"
#include "TestProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/transport.h>

#include <unistd.h>

#include <atomic>

namespace
{
constexpr int sampleRate = 48000;
constexpr int period = 1024; // roomy, so that a busy machine running other tests keeps up
const std::string client = JucePlugin_Name;

/** Records its three inputs (the click, the program's left and right outputs) from the cycle
    after start() until its buffers are full, and counts the cycles the server missed meanwhile. */
class Recorder
{
public:
    explicit Recorder (int length)
    {
        for (auto& channel : channels)
            channel.resize ((size_t) length);
        jack_status_t status {};
        handle = jack_client_open ("vesk-recorder", JackNoStartServer, &status);
        if (handle == nullptr)
            return;
        for (size_t i = 0; i < ports.size(); ++i)
            ports[i] = jack_port_register (handle, names[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (handle, process, this);
        jack_set_xrun_callback (handle, countXrun, this);
        jack_activate (handle);
    }

    ~Recorder()
    {
        if (handle != nullptr)
            jack_client_close (handle);
    }

    bool isOpen() const { return handle != nullptr; }
    jack_client_t* jack() const { return handle; }
    std::string portName (size_t i) const { return std::string ("vesk-recorder:") + names[i]; }

    void start() { recording = true; }
    bool isFull() const { return recorded.load() == channels[0].size(); }
    int xruns() const { return xrunCount.load(); }
    const std::vector<float>& channel (size_t i) const { return channels[i]; }

private:
    static int process (jack_nframes_t frames, void* self)
    {
        auto& r = *static_cast<Recorder*> (self);
        if (! r.recording.load())
            return 0;
        const auto at = r.recorded.load();
        const auto n = std::min<size_t> (frames, r.channels[0].size() - at);
        for (size_t i = 0; i < r.ports.size(); ++i)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (r.ports[i], frames));
            std::copy (in, in + n, r.channels[i].begin() + (std::ptrdiff_t) at);
        }
        r.recorded.store (at + n);
        return 0;
    }

    static int countXrun (void* self)
    {
        auto& r = *static_cast<Recorder*> (self);
        if (r.recording.load() && ! r.isFull())
            ++r.xrunCount;
        return 0;
    }

    static constexpr const char* names[] = { "click", "left", "right" };
    jack_client_t* handle = nullptr;
    std::array<jack_port_t*, 3> ports {};
    std::array<std::vector<float>, 3> channels;
    std::atomic<bool> recording { false };
    std::atomic<size_t> recorded { 0 };
    std::atomic<int> xrunCount { 0 };
};

/** Waits up to the given time for the condition to hold. */
template <typename Condition>
bool waitFor (Condition&& condition, int milliseconds)
{
    for (int waited = 0; ! condition(); waited += 50)
    {
        if (waited >= milliseconds)
            return false;
        juce::Thread::sleep (50);
    }
    return true;
}

bool writeFloatWav (const juce::File& file, const std::vector<float>& left, const std::vector<float>& right)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 32, {}, 0));
    const float* channels[] = { left.data(), right.data() };
    return writer != nullptr && writer->writeFromFloatArrays (channels, 2, (int) left.size());
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer;
    if (reader != nullptr)
    {
        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    }
    return buffer;
}

TEST (Jack, TheProgramPlaysThroughJackWhatVeskRenderMakes)
{
    // A server of the test's own, which the test and every program it starts talk to, stopped
    // with Ctrl-C at the end so that it unregisters its name (JACK allows few at once).
    const auto server = "vesk-test-" + std::to_string (getpid());
    setenv ("JACK_DEFAULT_SERVER", server.c_str(), 1);
    ChildProgram jackd ({ "jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", std::to_string (sampleRate),
                          "-p", std::to_string (period), "-C", "2", "-P", "2" },
                        {});
    ASSERT_TRUE (jackd.started()) << "jackd (Debian's jackd2) is not installed";

    // The settings: a mode, the oversampling at 4x and every filter away from its end. The program
    // finds them in its settings file, with the input not muted; vesk-render in a settings file.
    TestProcessor plugin;
    plugin.mode (6).set ("quality", 0.4f); // Battle axe, 4x (the six factors at fifths)
    plugin.set ("inputgain", 0.75f).set ("amount", 0.7f).set ("low", 0.3f).set ("high", 0.7f);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->prepareToPlay (sampleRate, period);
    // The first block reads the factor, the second takes it on and reports its latency.
    juce::AudioBuffer<float> silence (2, 2 * period);
    silence.clear();
    plugin.process (silence, period);
    const int latency = plugin->getLatencySamples();
    ASSERT_GT (latency, 0);

    const juce::TemporaryFile home, work;
    ASSERT_TRUE (home.getFile().getChildFile (".config").createDirectory());
    ASSERT_TRUE (work.getFile().createDirectory());
    juce::XmlElement properties ("PROPERTIES");
    for (const auto& [name, value] :
         { std::pair ("filterState", state.toBase64Encoding()), std::pair ("shouldMuteInput", juce::String ("0")) })
    {
        auto* entry = properties.createNewChildElement ("VALUE");
        entry->setAttribute ("name", name);
        entry->setAttribute ("val", value);
    }
    ASSERT_TRUE (properties.writeTo (home.getFile().getChildFile (".config/" + client + ".settings")));
    const auto settings = work.getFile().getChildFile ("settings.xml");
    ASSERT_TRUE (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->writeTo (settings));

    const int length = 3 * sampleRate;
    std::unique_ptr<Recorder> recorder;
    ASSERT_TRUE (waitFor ([&] { return (recorder = std::make_unique<Recorder> (length))->isOpen(); }, 10000))
        << "the JACK server did not start";
    auto* jack = recorder->jack();

    // The program, which prefers the running server to ALSA: its two inputs and two outputs, named
    // after the plug-in, connected to the server's sound card, as a JACK program's are.
    ChildProgram program ({ VESK_STANDALONE }, { { "HOME", home.getFile().getFullPathName().toStdString() } });
    ASSERT_TRUE (program.started());
    const auto port = [&] (const char* name) { return jack_port_by_name (jack, (client + ":" + name).c_str()); };
    ASSERT_TRUE (waitFor ([&] { return port ("out_2") != nullptr && jack_port_connected (port ("out_2")) > 0; }, 30000))
        << "the program's ports did not appear";
    juce::StringArray listed;
    for (const auto& line : juce::StringArray::fromLines (runProgram ({ "jack_lsp" }).output))
        if (line.startsWith (client + ":"))
            listed.add (line);
    EXPECT_EQ (listed.joinIntoString (" "),
               juce::String (client + ":in_1 " + client + ":in_2 " + client + ":out_1 " + client + ":out_2"));

    // A click that plays while the transport rolls, patched into both inputs in place of the sound
    // card, and recorded beside the outputs.
    ChildProgram metro ({ "jack_metro", "-t", "-n", "vesk-metro", "-b", "240", "-f", "1000", "-A", "0.5", "-D", "20" },
                        {});
    ASSERT_TRUE (waitFor ([&] { return jack_port_by_name (jack, "vesk-metro:240_bpm") != nullptr; }, 10000));
    const auto connect = [] (const std::string& from, const std::string& to) {
        return runProgram ({ "jack_connect", from, to }).exitCode == 0;
    };
    for (const auto* in : { "in_1", "in_2" })
    {
        ASSERT_EQ (jack_disconnect (jack, in == std::string ("in_1") ? "system:capture_1" : "system:capture_2",
                                    (client + ":" + in).c_str()),
                   0);
        ASSERT_TRUE (connect ("vesk-metro:240_bpm", client + ":" + in));
    }
    ASSERT_TRUE (connect ("vesk-metro:240_bpm", recorder->portName (0)));
    ASSERT_TRUE (connect (client + ":out_1", recorder->portName (1)));
    ASSERT_TRUE (connect (client + ":out_2", recorder->portName (2)));

    recorder->start();
    jack_transport_start (jack);
    ASSERT_TRUE (waitFor ([&] { return recorder->isFull(); }, 20000));
    jack_transport_stop (jack);
    EXPECT_EQ (program.interrupt(), 0);

    const auto& click = recorder->channel (0);
    ASSERT_GT (*std::max_element (click.begin(), click.end()), 0.1f) << "no click was recorded";

    // vesk-render on the recorded click, which both inputs received.
    const auto in = work.getFile().getChildFile ("click.wav"), out = work.getFile().getChildFile ("rendered.wav");
    ASSERT_TRUE (writeFloatWav (in, click, click));
    const auto rendered = runProgram ({ VESK_RENDER, in.getFullPathName(), out.getFullPathName(), "--settings",
                                        settings.getFullPathName(), "--bits", "32f" });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
    const auto expected = readWav (out);
    ASSERT_EQ (expected.getNumSamples(), length);

    int differing = 0;
    float largest = 0.0f, loudest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i + latency < length; ++i)
        {
            const float played = recorder->channel ((size_t) ch + 1)[(size_t) (i + latency)];
            const float wanted = expected.getSample (ch, i);
            differing += played != wanted ? 1 : 0;
            largest = std::max (largest, std::abs (played - wanted));
            loudest = std::max (loudest, std::abs (wanted));
        }
    EXPECT_GT (loudest, 0.01f);
    EXPECT_EQ (differing, 0) << "largest difference " << largest
                             << "; cycles the server missed while recording: " << recorder->xruns();
    std::printf ("through JACK at %d Hz, %d-sample periods: the plug-in's latency %d samples; "
                 "%d of %d samples differ from vesk-render (largest difference %g)\n",
                 sampleRate, period, latency, differing, 2 * (length - latency), (double) largest);

    home.getFile().deleteRecursively();
    work.getFile().deleteRecursively();
}
} // namespace
