/*
 * Checks how AudioParameterFloatBrakmor turns a normalised value, nominally 0..1, into display
 * text and how it reads typed text back. The first half fixes exact strings: a table of cases runs
 * through one parameterised test, and separate tests cover durations, choice names and choice
 * indices. The second half closes the loop, feeding shown text to GetTextAsValue and showing the
 * result again, then trying hand-written forms. The tests share no state, since each builds its
 * own parameters. Most hand the value to GetValueAsText directly, so the parameter's stored value
 * plays no part in the text.
 */
#include "AudioParameterFloatBrakmor.h"

#include <gtest/gtest.h>

using juce::AudioParameterFloatBrakmor;
using juce::ValueTranslation;

namespace
{
// One row of the display table. The value is the normalised position, not the number shown: for
// Linear from 0 to 10, 0.5 stands for 5.
struct TextCase
{
    ValueTranslation kind;
    float minimum, maximum;
    const char* unit;
    float value;
    const char* expected;
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of TextCase. Without it a failing case would be printed as raw bytes.
std::ostream& operator<< (std::ostream& os, const TextCase& c)
{
    return os << "kind " << (int) c.kind << " [" << c.minimum << ", " << c.maximum << "] unit '" << c.unit << "' value "
              << c.value << " -> '" << c.expected << "'";
}

class DisplayText : public testing::TestWithParam<TextCase>
{
};

TEST_P (DisplayText, MatchesTheDisplayRule)
{
    const auto& c = GetParam();
    // The default of 0 has no bearing on the result, because the value to show is passed in below.
    AudioParameterFloatBrakmor p ("id", "Name", c.minimum, c.maximum, 0.0f, c.kind, c.unit);
    EXPECT_EQ (p.GetValueAsText (c.value), c.expected);
}

using namespace juce;

// The blank after the number stays even when the unit is empty, so "50 " is deliberate, and an
// unknown kind such as 42 shows as Linear does. Some results traced: Frequency from 20 to 2000 at
// 0.25 is 20 * 100^0.25 = 63.2, shown as "63 Hz"; CubicGain10dB at 0.5 is a gain of 3.162278 *
// 0.125 = 0.395, or -8.1 dB; Bipolar from -10 to 10 at 0.52 is 0.4, which rounds to the padded
// zero, while 0.53 is 0.6 and gives "+1 ". Duration cuts off instead of rounding: 0.001 *
// 10000^0.4 is 39.8 ms, shown as "39 ms".
INSTANTIATE_TEST_SUITE_P (
    AllKinds, DisplayText,
    testing::Values (
        // Linear and LinearInteger: decimals chosen by the maximum, sign forced by a negative minimum
        TextCase { Linear, 0, 100, "", 0.5f, "50 " }, TextCase { Linear, 0, 10, "", 0.5f, "5.0 " },
        TextCase { Linear, -1, 1, "", 0.75f, "+0.50 " }, TextCase { Linear, -10, 10, "", 0.5f, "+0.0 " },
        TextCase { Linear, 0, 1, "", 0.3f, "0.3 " }, TextCase { Linear, 0, 2, "ms", 0.25f, "0.50 ms" },
        TextCase { LinearInteger, 0, 10, "", 0.5f, "5 " }, TextCase { LinearInteger, 0, 1, "", 0.3f, "0.3 " },
        TextCase { (ValueTranslation) 42, 0, 10, "", 0.5f, "5.0 " },
        // Percent
        TextCase { Percent, 0, 100, "%", 0.33f, "33 %" }, TextCase { Percent, 0, 100, "%", 0.125f, "13 %" },
        TextCase { Percent, 0, 100, "", 1.0f, "100 %" },
        // CubicRange
        TextCase { CubicRange, 0, 8, "", 0.5f, "+1.0 " }, TextCase { CubicRange, 0, 8, "", 0.0f, "OFF" },
        // CubicGain10dB / CubicGain18dB
        TextCase { CubicGain10dB, 0, 10, "dB", 1.0f, "+10.0 dB" },
        TextCase { CubicGain10dB, 0, 10, "dB", 0.5f, "-8.1 dB" },
        TextCase { CubicGain10dB, 0, 10, "dB", 0.68f, "-0.0 dB" }, TextCase { CubicGain10dB, 0, 10, "dB", 0.0f, "OFF" },
        TextCase { CubicGain10dB, 0, 10, "", -0.1f, "OFF" }, TextCase { CubicGain18dB, 0, 1, "", 1.0f, "+18.1 dB" },
        TextCase { CubicGain18dB, 0, 1, "", 0.5f, "+0.0 dB" },
        // Frequency
        TextCase { Frequency, 20, 2000, "Hz", 0.0f, "20.0 Hz" }, TextCase { Frequency, 20, 2000, "Hz", 0.25f, "63 Hz" },
        TextCase { Frequency, 20, 2000, "Hz", 0.5f, "200 Hz" }, TextCase { Frequency, 20, 2000, "Hz", 1.0f, "2.0 kHz" },
        TextCase { Frequency, 200, 20000, "Hz", 0.0f, "200 Hz" },
        TextCase { Frequency, 200, 20000, "Hz", 0.75f, "6.3 kHz" },
        TextCase { Frequency, 200, 20000, "Hz", 1.0f, "20 kHz" },
        TextCase { Frequency, 0.01f, 1, "", 0.0f, "1 minute" }, TextCase { Frequency, 1, 10, "", 0.0f, "1.00 Hz" },
        // Logarithmic
        TextCase { Logarithmic, 1, 1000, "", 0.0f, "1.00 " }, TextCase { Logarithmic, 1, 1000, "", 0.5f, "32 " },
        TextCase { Logarithmic, 1, 1000, "", 0.25f, "5.6 " },
        // Linear15
        TextCase { Linear15, 0, 1, "", 0.0f, "+0.0 " }, TextCase { Linear15, 0, 1, "", 1.0f, "+15.0 " },
        // Octaves
        TextCase { Octaves, 0, 1, "oct", 0.0f, "0.1 oct" }, TextCase { Octaves, 0, 1, "oct", 0.5f, "1.3 oct" },
        TextCase { Octaves, 0, 1, "", 1.0f, "5.0 oct" },
        // Bipolar: blank-padded zero
        TextCase { Bipolar, -10, 10, "", 0.5f, "  0 " }, TextCase { Bipolar, -10, 10, "", 0.52f, "  0 " },
        TextCase { Bipolar, -10, 10, "", 0.53f, "+1 " }, TextCase { Bipolar, -10, 10, "", 0.75f, "+5 " },
        TextCase { Bipolar, -10, 10, "", 0.0f, "-10 " }, TextCase { Bipolar, -10, 10, "", 1.0f, "+10 " },
        TextCase { Bipolar, -1, 1, "dB", 0.52f, "  0.0 dB" }, TextCase { Bipolar, -1, 1, "dB", 0.75f, "+0.5 dB" },
        // ReciprocalSqrt: no blank before the unit
        TextCase { ReciprocalSqrt, 1, 20, "x", 0.0f, "1.0x" }, TextCase { ReciprocalSqrt, 1, 20, "x", 0.25f, "1.9x" },
        TextCase { ReciprocalSqrt, 1, 20, "x", 1.0f, "20x" },
        // Duration
        TextCase { Duration, 0.001f, 10, "", 0.4f, "39 ms" }, TextCase { Duration, 0.001f, 10, "", 1.0f, "10 sec" }));

TEST (ShowDuration, GivesOnlyTheLargestNonZeroUnit)
{
    // The remainder is dropped, not rounded: 90 s is one whole minute, and 3888000 s is 45 days,
    // shown as "1 month". Minutes and longer units are spelled out, and those shown with a count
    // of two or more take a plural; "sec", "ms" and "micros" keep one form.
    const std::pair<double, const char*> cases[] = {
        { 1.0, "1 sec" },         { 2.5, "2 sec" },          { 59.9, "59 sec" },        { 90.0, "1 minute" },
        { 7200.0, "2 hours" },    { 0.0123, "12 ms" },       { 0.000001, "1 micros" },  { 3888000.0, "1 month" },
        { 34560000.0, "1 year" }, { 86400.0 * 3, "3 days" }, { 63072000.0, "2 years" },
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ (AudioParameterFloatBrakmor::ShowDuration (seconds), expected) << seconds << " s";
}

// Labels count from 1 while indices count from 0, so index 3 is "choice 4".
std::vector<std::string> names (int count)
{
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i)
        result.push_back ("choice " + std::to_string (i + 1));
    return result;
}

TEST (ChoiceText, NamesTheRoundedIndex)
{
    // Twenty choices span 0..1 in 19 steps, so the index is the value times 19, rounded: 0.99
    // gives 18.81, hence index 19 and the last name.
    AudioParameterFloatBrakmor twenty ("c", "C", 0, names (20), 20);
    EXPECT_EQ (twenty.GetValueAsText (0.0f), "choice 1");
    EXPECT_EQ (twenty.GetValueAsText (3.0f / 19.0f), "choice 4");
    EXPECT_EQ (twenty.GetValueAsText (0.99f), "choice 20");
    EXPECT_EQ (twenty.GetValueAsText (1.0f), "choice 20");
    EXPECT_EQ (twenty.GetValueAsText (2.5f / 19.0f), "choice 4"); // halves away from zero

    AudioParameterFloatBrakmor unnamed ("c", "C", 0, {}, 4);
    EXPECT_EQ (unnamed.GetValueAsText (0.5f), "Modes not set!");

    // Five names for six positions: 1.0 is index 5, past the last name, and must give an empty
    // text; 0.8 is index 4, which still has one.
    AudioParameterFloatBrakmor short6 ("c", "C", 0, names (5), 6);
    EXPECT_EQ (short6.GetValueAsText (1.0f), "");
    EXPECT_EQ (short6.GetValueAsText (0.8f), "choice 5");
}

TEST (ChoiceIndex, FollowsTheValueAndTheDefault)
{
    // The constructor takes the default as an index, 3, but stores it normalised as 3/19.
    AudioParameterFloatBrakmor p ("c", "C", 3, names (20), 20);
    juce::AudioProcessorParameter& asHostSees = p;
    EXPECT_EQ (p.get(), 3.0f / 19.0f);
    EXPECT_EQ (asHostSees.getDefaultValue(), 3.0f / 19.0f);
    EXPECT_EQ (p.GetChoiceIndex(), 3);

    // Values between two steps go to the nearer index, and halves go up: 0.5 * 19 = 9.5 gives 10.
    const std::pair<float, int> cases[] = { { 0.0f, 0 },           { 1.0f, 19 },          { 12.4f / 19.0f, 12 },
                                            { 12.5f / 19.0f, 13 }, { 12.6f / 19.0f, 13 }, { 0.5f, 10 } };
    for (const auto& [value, index] : cases)
    {
        asHostSees.setValue (value);
        EXPECT_EQ (p.GetChoiceIndex(), index) << value;
    }

    // A range parameter has no choices, so its index stays 0 even at 0.7.
    AudioParameterFloatBrakmor range ("r", "R", 0, 1, 0.7f, juce::Linear, "");
    EXPECT_EQ (range.GetChoiceIndex(), 0);
}

TEST (RangeParameter, StoresTheNormalisedValueAndDefaultUnit)
{
    // The default of 0.25 is already normalised, not a frequency, and the empty unit is replaced
    // by the kind's own.
    AudioParameterFloatBrakmor p ("freq", "Freq", 20.0f, 2000.0f, 0.25f, juce::Frequency, "");
    juce::AudioProcessorParameter& asHostSees = p;
    EXPECT_EQ (p.unit, "Hz");
    EXPECT_EQ (p.get(), 0.25f);
    EXPECT_EQ (asHostSees.getDefaultValue(), 0.25f);
    EXPECT_EQ (asHostSees.getText (0.25f, 100), "63 Hz"); // the host's text goes through the same rule
    EXPECT_EQ (p.getParameterID(), "freq");
    EXPECT_EQ (p.getName (100), "Freq");
}
} // namespace

namespace
{
// What a host's user types, and what the renderer's --set takes: a shown text reads back to a
// value that shows the same text, and reading is stable. Where two texts name one value the text
// may change its form but not its value: "1000 Hz" and "1.0 kHz", "3.00 ms" and "3.0 ms", "-0.0 dB"
// and "+0.0 dB", and the cubic kinds' "+0.0", which reads as 0 and shows as "OFF".
TEST (TextValue, EveryShownTextReadsBackToItsValue)
{
    struct Kind
    {
        ValueTranslation kind;
        float minimum, maximum;
        const char* unit;
        // True where showing the value read back must give the identical text; false where only
        // the value has to hold.
        bool sameText;
    };
    const Kind kinds[] = {
        { Percent, 0, 100, "%", true },
        { Bipolar, -10, 10, "", true },
        { Bipolar, -1, 1, "dB", true },
        { Linear, 0, 100, "", true },
        { Linear, 0, 1, "", true },
        { Linear, -1, 1, "", true },
        { Linear15, 0, 1, "dB", true },
        { Octaves, 0, 1, "", true },
        { CubicGain10dB, 0, 10, "dB", false },
        { CubicGain18dB, 0, 1, "", false },
        { CubicRange, 0, 8, "", false },
        { Logarithmic, 1, 1000, "ms", false },
        { Frequency, 20, 2000, "Hz", false },
        { Frequency, 200, 20000, "Hz", false },
    };
    for (const auto& k : kinds)
    {
        AudioParameterFloatBrakmor p ("id", "Name", k.minimum, k.maximum, 0.0f, k.kind, k.unit);
        // Both ends are included, so "OFF" and the limits of the range are read back too.
        for (int i = 0; i <= 200; ++i)
        {
            // Showing rounds, so the value read back may differ from the one shown. Percent at i =
            // 25 is 0.125, shown as "13 %", which reads as 0.13 and shows as "13 %" again.
            const auto text = p.GetValueAsText ((float) i / 200.0f);
            const auto back = p.GetTextAsValue (text);
            // Must be fatal, as the value is dereferenced next.
            ASSERT_TRUE (back.has_value()) << (int) k.kind << ": '" << text << "'";
            const auto again = p.GetValueAsText (*back);
            if (k.sameText)
            {
                EXPECT_EQ (again, text) << (int) k.kind << " at " << i;
            }
            // Compares the second reading with the first, not with i / 200, which the rounding has
            // already lost. The fallback of -1 makes an unreadable second text fail.
            EXPECT_NEAR (p.GetTextAsValue (again).value_or (-1.0f), *back, 1.0e-5f) << (int) k.kind << ": " << text;
        }
    }
}

TEST (TextValue, ReadsTheFormsPeopleWrite)
{
    AudioParameterFloatBrakmor amount ("amount", "Amount", 0.0f, 100.0f, 0.33f, Percent, "%"),
        gain ("inputgain", "Input gain", 0.0f, 10.0f, 0.68f, CubicGain10dB, "dB"),
        high ("high", "High cut", 200.0f, 20000.0f, 1.0f, Frequency, "Hz"),
        tweak ("tweak", "Cannon", -10.0f, 10.0f, 0.5f, Bipolar, ""),
        quality ("quality", "Oversampling", 0, { "1x", "2x", "4x", "8x", "16x" }, 6);
    struct Case
    {
        const AudioParameterFloatBrakmor& parameter;
        const char* text;
        // Empty means that the text must be refused.
        std::optional<float> value;
    };
    // The expected values invert the display formulas. "8kHz" on 200 to 20000 Hz is log (8000 /
    // 200) / log (100) = 0.801; "-3" on -10 to 10 is 7 / 20 = 0.35; "4x" is index 2 of six
    // positions, 2 / 5 = 0.4. "0 Hz" has no place on a logarithmic scale, and a unit of another
    // kind, as in "60 dB" for a percentage, is refused.
    const Case cases[] = {
        { amount, "60 %", 0.6f },
        { amount, "60%", 0.6f },
        { amount, "60", 0.6f },
        { amount, " 60 % ", 0.6f },
        { amount, "150 %", 1.5f }, // beyond the range: the caller limits or refuses it
        { amount, "60 dB", {} },
        { amount, "sixty", {} },
        { amount, "", {} },
        { amount, "%", {} },
        { gain, "OFF", 0.0f },
        { gain, "+10 dB", (float) std::cbrt (std::pow (10.0, 0.5) / 3.162278) },
        { gain, "0dB", (float) std::cbrt (1.0 / 3.162278) },
        { high, "8kHz", (float) (std::log (40.0) / std::log (100.0)) },
        { high, "8 kHz", (float) (std::log (40.0) / std::log (100.0)) },
        { high, "200 Hz", 0.0f },
        { high, "20 kHz", 1.0f },
        { high, "0 Hz", {} },
        { high, "8 MHz", {} },
        { tweak, "-3", 0.35f },
        { tweak, "+0", 0.5f },
        { quality, "4x", 0.4f },
        { quality, "16X", 0.8f },
        { quality, "32x", {} },
    };
    for (const auto& c : cases)
    {
        const auto value = c.parameter.GetTextAsValue (c.text);
        // Once this holds, testing one optional is enough to dereference both below.
        ASSERT_EQ (value.has_value(), c.value.has_value()) << c.parameter.paramID << ": '" << c.text << "'";
        if (value.has_value())
        {
            EXPECT_NEAR (*value, *c.value, 1.0e-6f) << c.parameter.paramID << ": '" << c.text << "'";
        }
    }

    // A host's typed text goes through the same reading, limited to 0..1.
    const auto typed = [] (const juce::AudioProcessorParameter& p, const char* text)
    { return p.getValueForText (text); };
    EXPECT_FLOAT_EQ (typed (amount, "60 %"), 0.6f);
    // GetTextAsValue gives 1.5 for this same text, so the limit is applied only on the host's
    // path.
    EXPECT_FLOAT_EQ (typed (amount, "150 %"), 1.0f);
    EXPECT_FLOAT_EQ (typed (high, "8kHz"), (float) (std::log (40.0) / std::log (100.0)));
}
} // namespace
