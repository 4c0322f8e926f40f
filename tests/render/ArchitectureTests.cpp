// This tree's renderer (another architecture's code, run under the machine's emulator) against the
// build machine's own, on the same input in every mode at every factor. The two cannot agree to
// the bit: the C libraries' single-precision functions (atanf, sinf) round some results
// differently on different processors, and so may the filter design. A mode whose output follows
// its input closely agrees to far below what is heard; a mode that feeds its result back, or whose
// delay the signal moves, carries a last-bit difference on, and the two agree in level.

#include "RenderFixture.h"

#include <cmath>
#include <cstdio>

namespace
{
// 1 to 14: the named modes, as --list shows them.
const char* const modeNames[] = { "Red crust",  "Phobos",  "Deimos",  "Cratered", "God of iron",
                                  "Battle axe", "Scarred", "Bruises", "Rusty",    "Steel pain",
                                  "Crunch",     "Shatter", "Cannon",  "Halberd" };
const char* const factors[] = { "1x", "2x", "4x", "8x", "16x", "32x" };

/** Modes whose result feeds back into the next sample (1, 2, 3, 12) or whose delay the signal moves (11, 12). */
bool carriesDifferencesOn (int mode)
{
    return mode <= 3 || mode == 11 || mode == 12;
}

double db (double amplitude)
{
    return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : -400.0;
}

struct ArchitectureRenders : RenderFixture
{
};

TEST_F (ArchitectureRenders, EveryModeAtEveryFactorSoundsAsOnTheBuildMachine)
{
    // Half a second of a sine and pink noise, then a quarter of silence, in which the modes decay.
    const double rate = 48000.0;
    auto input = sine (2, 36000, 220.0, rate, 0.4f, 0.5);
    const auto hiss = pinkNoise (2, 24000, -18.0);
    for (int c = 0; c < 2; ++c)
    {
        input.addFrom (c, 0, hiss, c, 0, hiss.getNumSamples());
        input.clear (c, 24000, 12000);
    }
    const auto in = write ("in.wav", input, rate, 32);

    std::printf ("largest difference %s against the build machine, dBFS (level difference, dB)\n", VESK_ARCHITECTURE);
    std::printf ("%-12s", "mode");
    for (const auto* factor : factors)
        std::printf ("%16s", factor);
    std::printf ("\n");

    for (int mode = 1; mode <= 14; ++mode)
    {
        std::printf ("%-12s", modeNames[mode - 1]);
        for (const auto* factor : factors)
        {
            const juce::StringArray settings { "--bits", "32f",
                                               "--set",  juce::String ("mode=") + modeNames[mode - 1],
                                               "--set",  juce::String ("quality=") + factor,
                                               "--set",  "amount=0.8" };
            juce::StringArray native { in, path ("native.wav") }, here { in, path ("here.wav") };
            native.addArray (settings);
            here.addArray (settings);
            const auto nativeRun = run (native, VESK_NATIVE_RENDER);
            const auto hereRun = run (here);
            ASSERT_EQ (nativeRun.exitCode, 0) << nativeRun.output;
            ASSERT_EQ (hereRun.exitCode, 0) << hereRun.output;

            const auto a = read ("native.wav").buffer, b = read ("here.wav").buffer;
            ASSERT_EQ (a.getNumSamples(), input.getNumSamples());
            ASSERT_EQ (b.getNumSamples(), input.getNumSamples());
            ASSERT_TRUE (allFinite (b));

            double largest = 0.0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    largest = std::max (largest, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));
            const auto levelDifference = std::abs (rmsDb (a) - rmsDb (b));
            std::printf ("%9.1f (%4.2f)", db (largest), levelDifference);

            const auto where = juce::String (modeNames[mode - 1]) + " at " + factor;
            if (carriesDifferencesOn (mode))
                EXPECT_LT (levelDifference, 0.5) << where;
            else
                EXPECT_LT (db (largest), -100.0) << where;
        }
        std::printf ("\n");
    }
}
} // namespace
