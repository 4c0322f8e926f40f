// The factory presets' output level against their input, through the real processor: pink noise
// at -18 dBFS RMS, and a plucked-string part that stands in for a DI guitar, played with peaks at
// -6, -12 and -20 dBFS. Stepping through the presets should not jump in loudness, so each is
// designed to stay within 3 dB of its input at the first level; a distortion's level follows its
// input less than one to one, which the quieter columns show. Then what the feedback modes keep
// sounding on their own while the input plays on quietly (noise at -90 dBFS) after a note.
//
//   VeskPresetLevels                                the tables of every factory preset and feedback mode
//   VeskPresetLevels --sweep MODE [ID=VALUE ...]     one mode's level over input gain and amount
//                                                    (normalised values), to design presets with

#include "FactoryPresets.h"
#include "TestProcessor.h"

#include <cstdio>

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 6 * 48000;
constexpr int settled = 48000; // the first second is left out of the measurement

/** Plucked strings (Karplus-Strong): an E minor chord's notes struck one after another and let
    ring, as a guitar's pickup gives them before any amplifier, peaking at the given level. */
juce::AudioBuffer<float> pluckedStrings (double peakDb = -6.0)
{
    juce::AudioBuffer<float> b (2, length);
    b.clear();
    juce::Random random (7);
    const double notes[] { 82.41, 123.47, 164.81, 196.00, 246.94, 329.63 };
    int n = 0;
    for (int start = 0; start < length; start += 12000, ++n)
    {
        const auto period = (int) std::lround (rate / notes[n % 6]);
        std::vector<float> string ((size_t) period);
        for (auto& s : string)
            s = 2.0f * random.nextFloat() - 1.0f;
        for (int i = start, k = 0; i < length; ++i, ++k)
        {
            auto& s = string[(size_t) (k % period)];
            const auto next = string[(size_t) ((k + 1) % period)];
            const auto out = s;
            s = 0.4985f * (s + next);
            for (int c = 0; c < 2; ++c)
                b.addSample (c, i, out);
        }
    }
    b.applyGain (juce::Decibels::decibelsToGain ((float) peakDb) / b.getMagnitude (0, length));
    return b;
}

/** Output level minus input level in dB, after the first second. */
double gainOf (TestProcessor& t, const juce::AudioBuffer<float>& input)
{
    auto output = input;
    t->prepareToPlay (rate, 512);
    t.process (output, 512);
    return rmsDb (output, settled) - rmsDb (input, settled);
}

TestProcessor withDocument (const juce::XmlElement& settings)
{
    TestProcessor t (rate);
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (settings, bytes);
    t->setStateInformation (bytes.getData(), (int) bytes.getSize());
    return t;
}

juce::String shown (TestProcessor& t, const juce::String& id)
{
    juce::AudioProcessorParameter& p = t.parameter (id);
    return p.getText (p.getValue(), 32);
}
} // namespace

int main (int argc, char** argv)
{
    const auto pink = pinkNoise (2, length, -18.0);
    const auto strings = pluckedStrings();

    if (argc >= 3 && juce::String (argv[1]) == "--sweep")
    {
        juce::XmlElement settings ("settings");
        settings.setAttribute ("mode", (double) modeValue (juce::String (argv[2]).getIntValue()));
        for (int i = 3; i < argc; ++i)
            settings.setAttribute (juce::String (argv[i]).upToFirstOccurrenceOf ("=", false, false),
                                   juce::String (argv[i]).fromFirstOccurrenceOf ("=", false, false));
        std::printf ("level against input, dB (pink noise / plucked strings); rows input gain, columns amount\n%8s",
                     "");
        for (const float amount : { 0.1f, 0.25f, 0.4f, 0.55f, 0.7f, 0.85f, 1.0f })
            std::printf (" %13.2f", amount);
        std::printf ("\n");
        for (const float gain : { 0.3f, 0.45f, 0.6f, 0.68f, 0.8f, 0.9f, 1.0f })
        {
            std::printf ("%8.2f", gain);
            for (const float amount : { 0.1f, 0.25f, 0.4f, 0.55f, 0.7f, 0.85f, 1.0f })
            {
                settings.setAttribute ("inputgain", gain);
                settings.setAttribute ("amount", amount);
                auto a = withDocument (settings);
                auto b = withDocument (settings);
                std::printf (" %6.1f/%6.1f", gainOf (a, pink), gainOf (b, strings));
            }
            std::printf ("\n");
        }
        return 0;
    }

    const auto quieter = pluckedStrings (-12.0), quiet = pluckedStrings (-20.0);
    std::printf (
        "Factory presets: output level against input (RMS, dB; the goal is within 3 dB at -6), 48 kHz stereo\n");
    std::printf ("%-24s %-12s %9s %8s %8s %10s %10s %10s %10s\n", "preset", "mode", "input", "amount", "quality",
                 "pink -18", "strings -6", "-12", "-20");
    for (const auto& preset : FactoryPresets::all())
    {
        const auto settings = preset.settings();
        auto a = withDocument (*settings);
        std::printf ("%-24s %-12s %9s %8s %8s %+10.1f", preset.name.toRawUTF8(), shown (a, "mode").toRawUTF8(),
                     shown (a, "inputgain").toRawUTF8(), shown (a, "amount").toRawUTF8(),
                     shown (a, "quality").toRawUTF8(), gainOf (a, pink));
        for (const auto* part : { &strings, &quieter, &quiet })
        {
            auto b = withDocument (*settings);
            std::printf (" %+10.1f", gainOf (b, *part));
        }
        std::printf ("\n");
    }

    // A note, then the input goes on at -90 dBFS (a quiet room, a noisy interface): the level of the
    // last second of four. After digital silence instead, every mode ends in silence.
    std::printf ("\nFeedback modes after a note, the input at -90 dBFS: RMS of the last second (dBFS), 48 kHz\n");
    std::printf ("%-12s %7s %9s %9s %9s\n", "mode", "amount", "1x", "2x", "4x");
    const int noteLength = 2 * 48000, tailLength = 4 * 48000;
    auto input = pluckedStrings (-6.0);
    input.setSize (2, noteLength + tailLength, true, true);
    const auto hiss = noise (2, tailLength, 3.2e-5f);
    for (int c = 0; c < 2; ++c)
        input.copyFrom (c, noteLength, hiss, c, 0, tailLength);
    for (const int mode : { 1, 2, 3 })
        for (const float amount : { 0.3f, 0.6f, 0.9f })
        {
            TestProcessor t (rate);
            t.mode (mode).set ("amount", amount);
            std::printf ("%-12s %6.0f%%", shown (t, "mode").toRawUTF8(), amount * 100.0f);
            for (const int stages : { 0, 1, 2 })
            {
                TestProcessor u (rate);
                u.mode (mode).set ("amount", amount).set ("quality", (float) stages / 5.0f);
                auto output = input;
                u->prepareToPlay (rate, 512);
                u.process (output, 512);
                std::printf (" %9.1f", rmsDb (output, output.getNumSamples() - 48000));
            }
            std::printf ("\n");
        }
    return 0;
}
