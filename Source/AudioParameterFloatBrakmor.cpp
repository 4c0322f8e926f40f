/*
 * Turns a parameter's normalised value into display text and reads typed text back into such a
 * value. Both constructors hand the base class two callbacks made by attributesOf, one leading to
 * GetValueAsText and the other to GetTextAsValue. These two switch on the same translation and
 * share the display bounds, so a formula changed in one needs its inverse changed in the other.
 * ReciprocalSqrt and Duration are only formatted, and choices map between names and evenly spaced
 * positions.
 */
#include "AudioParameterFloatBrakmor.h"

#include <cmath>
#include <cstdio>

namespace juce
{

namespace
{
String defaultUnitFor (ValueTranslation translation)
{
    switch (translation)
    {
        case Percent:
            return "%";
        case CubicGain10dB:
        case CubicGain18dB:
            return "dB";
        case Frequency:
            return "Hz";
        case Octaves:
            return "oct";
        default:
            return {};
    }
}

/** Rounds halves away from zero, in single precision. */
int roundHalfAway (float x)
{
    return (int) std::round (x);
}

/** The normalised value of a display value on a scale from minimum to maximum. */
float linearValue (double x, float minimum, float maximum)
{
    // Equal bounds give 0 instead of a division by zero. Nothing is limited here: on -12 to 12, 6
    // gives 18 / 24 = 0.75 and 18 gives 1.25.
    return maximum != minimum ? (float) ((x - minimum) / ((double) maximum - minimum)) : 0.0f;
}

/** exp (ln (min) + v * (ln (max) - ln (min))), all in single precision. */
float logarithmicValue (float v, float minimum, float maximum)
{
    // Both bounds have to be positive for finite logarithms. Equal steps of v multiply the result
    // by equal factors: from 20 to 2000, v = 0.5 gives 200.
    const float lnMin = std::log (minimum);
    return std::exp (lnMin + v * (std::log (maximum) - lnMin));
}
} // namespace

// The base class is built before the members, so attributesOf may only bind a reference to this
// object; reading translation or unit at that point would read unset members.
AudioParameterFloatBrakmor::AudioParameterFloatBrakmor (const String& parameterID, const String& parameterName,
                                                        float minDisplayValue, float maxDisplayValue,
                                                        float defaultValue, ValueTranslation valueTranslation,
                                                        const std::string& unitText)
    : AudioParameterFloat (ParameterID { parameterID, 0 }, parameterName, NormalisableRange<float> (0.0f, 1.0f),
                           defaultValue, attributesOf (*this)),
      translation (valueTranslation),
      numChoices (0),
      minValue (minDisplayValue),
      maxValue (maxDisplayValue),
      unit (unitText.empty() ? defaultUnitFor (valueTranslation) : String (unitText))
{
    setValueNotifyingHost (defaultValue);
}

// Spreads the choices evenly over 0..1: index 2 of 5 becomes 2 / 4 = 0.5. numberOfChoices must be
// at least 2, because the divisor is one less.
AudioParameterFloatBrakmor::AudioParameterFloatBrakmor (const String& parameterID, const String& parameterName,
                                                        int defaultIndex, const std::vector<std::string>& choiceNames,
                                                        int numberOfChoices)
    : AudioParameterFloat (ParameterID { parameterID, 0 }, parameterName, NormalisableRange<float> (0.0f, 1.0f),
                           (float) defaultIndex / (float) (numberOfChoices - 1), attributesOf (*this)),
      translation (Choice),
      numChoices (numberOfChoices),
      minValue (0.0f),
      maxValue (1.0f),
      choices (choiceNames)
{
    setValueNotifyingHost ((float) defaultIndex / (float) (numberOfChoices - 1));
}

AudioParameterFloatBrakmor::~AudioParameterFloatBrakmor() = default;

// The callbacks hold a reference to the parameter, so it has to stay at one address while they are
// in use. Typed values are limited here and not in GetTextAsValue: "150 %" arrives as 1.5 and
// leaves as 1.
AudioParameterFloatAttributes AudioParameterFloatBrakmor::attributesOf (const AudioParameterFloatBrakmor& p)
{
    // A text that means no value is read as the framework reads one: its leading number.
    return AudioParameterFloatAttributes()
        .withStringFromValueFunction ([&p] (float v, int) { return String (p.GetValueAsText (v)); })
        .withValueFromStringFunction (
            [&p] (const String& text)
            { return jlimit (0.0f, 1.0f, p.GetTextAsValue (text).value_or (text.getFloatValue())); });
}

std::optional<float> AudioParameterFloatBrakmor::GetTextAsValue (const String& text) const
{
    const auto trimmed = text.trim();
    const auto finite = [] (double v) -> std::optional<float>
    {
        // An extreme entry can overflow: "99999 dB" makes std::pow infinite, which counts as no
        // value.
        if (! std::isfinite (v))
            return {};
        return (float) v;
    };

    if (translation == Choice)
    {
        for (size_t i = 0; i < choices.size() && (int) i < numChoices; ++i)
            if (trimmed.equalsIgnoreCase (String (choices[i])))
                return (float) i / (float) (numChoices - 1);
        return {};
    }

    const bool cubic = translation == CubicRange || translation == CubicGain10dB || translation == CubicGain18dB;
    // Mirrors GetValueAsText, which prints this word for values at or below 0.
    if (cubic && trimmed.equalsIgnoreCase ("OFF"))
        return 0.0f;

    // The number, then "k" for thousands where the unit does not start with one, then the unit.
    const auto number = trimmed.initialSectionContainingOnly ("+-0123456789.");
    if (number.isEmpty() || ! number.containsAnyOf ("0123456789"))
        return {};
    auto rest = trimmed.substring (number.length()).trimStart();
    double x = number.getDoubleValue();
    // The prefix counts only if exactly the unit follows it. With unit "Hz", "8 kHz" leaves "kHz"
    // here, x becomes 8000 and "Hz" goes on to the unit test.
    if (rest.startsWithChar ('k') && ! unit.startsWithChar ('k') && rest.substring (1).trim().equalsIgnoreCase (unit))
    {
        x *= 1000.0;
        rest = rest.substring (1);
    }
    rest = rest.trim();
    if (rest.isNotEmpty() && ! rest.equalsIgnoreCase (unit))
        return {};

    const double span = (double) maxValue - minValue;
    switch (translation)
    {
        case Percent:
            return finite (x / 100.0);
        case CubicRange:
            // Inverts v * v * v * span + minimum. On 0 to 8, the text 1 gives the cube root of 1 /
            // 8 = 0.5; entries below the minimum end at 0.
            return finite (span > 0.0 ? std::cbrt (jmax (0.0, (x - minValue) / span)) : 0.0);
        case CubicGain10dB:
            // 3.162278 is the gain of +10 dB, reached at v = 1; 0 dB comes back as about 0.681.
            return finite (std::cbrt (std::pow (10.0, x / 20.0) / 3.162278));
        case CubicGain18dB:
            return finite (std::cbrt (std::pow (10.0, x / 20.0) / 8.0));
        case Frequency:
        case Logarithmic:
        {
            if (x <= 0.0 || minValue <= 0.0f || maxValue <= minValue)
                return {};
            const double lnMin = std::log ((double) minValue);
            return finite ((std::log (x) - lnMin) / (std::log ((double) maxValue) - lnMin));
        }
        case Linear15:
            return finite (x / 15.0);
        case Octaves:
            // Inverts v * v * 4.9 + 0.1: 1.325 gives the root of 1.225 / 4.9, which is 0.5. The
            // lower limit keeps the root's argument from going negative.
            return finite (std::sqrt (jmax (0.0, (x - 0.1) / 4.9)));
        case ReciprocalSqrt:
        case Duration:
            // No inverse is worked out for these two, so attributesOf falls back on the leading
            // number of the text.
            return {};
        case Bipolar:
        case Linear:
        case LinearInteger:
        case Choice:
        default:
            return finite (linearValue (x, minValue, maxValue));
    }
}

int AudioParameterFloatBrakmor::choiceIndexOf (float v) const
{
    // Picks the nearest position: with 5 choices, 0.6 gives 2.4 and so index 2. A v outside 0..1
    // yields an index out of range, which the caller has to check.
    return numChoices >= 2 ? roundHalfAway ((float) (numChoices - 1) * v) : 0;
}

int AudioParameterFloatBrakmor::GetChoiceIndex() const
{
    return translation == Choice ? choiceIndexOf (get()) : 0;
}

std::vector<std::pair<float, String>> AudioParameterFloatBrakmor::getNamedValues() const
{
    std::vector<std::pair<float, String>> named;
    if (translation == Choice && numChoices >= 2)
        for (int i = 0; i < numChoices && i < (int) choices.size(); ++i)
            named.emplace_back ((float) i / (float) (numChoices - 1), String (choices[(size_t) i]));
    return named;
}

std::string AudioParameterFloatBrakmor::GetValueAsText (float v) const
{
    char unitText[20];
    std::snprintf (unitText, sizeof (unitText), "%s", unit.toRawUTF8());

    char text[50];
    const auto print = [&] (const char* format, auto number)
    {
        // The number travels as a variable argument, so its type must fit the format: int for %d,
        // float or double for the f formats.
        std::snprintf (text, sizeof (text), format, number, unitText);
        return std::string (text);
    };
    const float minimum = minValue;
    const float maximum = maxValue;

    switch (translation)
    {
        case Percent:
            // Rounding matters because 0.29f lies slightly below 0.29: truncated, it would show
            // 28.
            return print ("%d %s", (int) std::round ((double) v * 100.0));

        case CubicRange:
            if (v <= 0.0f)
                return "OFF";
            return print ("%+.1f %s", (double) v * v * v * (double) (maximum - minimum) + minimum);

        case CubicGain10dB:
            if (v <= 0.0f)
                return "OFF";
            return print ("%+.1f %s", 20.0 * std::log10 ((double) v * v * v * 3.162278));

        case CubicGain18dB:
            if (v <= 0.0f)
                return "OFF";
            // 8 is 2 cubed, so v = 0.5 gives a gain of 1 and shows +0.0, while v = 1 shows +18.1.
            return print ("%+.1f %s", 20.0 * std::log10 ((double) v * v * v * 8.0));

        case Frequency:
        {
            const float f = logarithmicValue (v, minimum, maximum);
            if (f == 0.0f)
                return std::string ("0 ") + unitText;
            // Below 0.3 the period is shown instead: 0.25 gives 1 / 0.25 = 4 and so "4 sec". The
            // zero test above keeps this division valid.
            if ((double) f < 0.3)
                return ShowDuration (1.0 / (double) f);
            if (f < 3.0f)
                return print ("%.2f %s", (double) f);
            if (f < 30.0f)
                return print ("%.1f %s", (double) f);
            if (f <= 1000.0f)
                return print ("%.0f %s", (double) f);
            // Above 1000 the k stands directly before the unit, the order GetTextAsValue expects:
            // 1500 shows "1.5 kHz".
            if (f <= 19000.0f)
                return print ("%.1f k%s", (double) f / 1000.0);
            return print ("%.0f k%s", (double) f / 1000.0);
        }

        case Logarithmic:
        {
            const float f = logarithmicValue (v, minimum, maximum);
            if (f == 0.0f)
                return std::string ("0 ") + unitText;
            if (f < 3.0f)
                return print ("%.2f %s", (double) f);
            if (f < 30.0f)
                return print ("%.1f %s", (double) f);
            return print ("%.0f %s", (double) f);
        }

        case Linear15:
            return print ("%+.01f %s", (double) v * 15.0);

        case Octaves:
            return print ("%.01f %s", (double) (v * v) * 4.9 + 0.1);

        case Choice:
        {
            if (choices.empty())
                return "Modes not set!";
            const int index = choiceIndexOf (v);
            return index >= 0 && index < (int) choices.size() ? choices[(size_t) index] : std::string();
        }

        case Bipolar:
        {
            const float x = v * (maximum - minimum) + minimum;
            // Spans under 11 keep one decimal. Anything closer to 0 than 0.1 shows an unsigned
            // zero, so 0.09 reads 0.0 and not +0.1.
            if (maximum - minimum < 11.0f)
                return std::abs (x) < 0.1f ? std::string ("  0.0 ") + unitText : print ("%+.1f %s", (double) x);
            const int n = roundHalfAway (x);
            return n == 0 ? std::string ("  0 ") + unitText : print ("%+d %s", n);
        }

        case ReciprocalSqrt:
        {
            const double r0 = minimum != 0.0f ? 1.0 / minimum : 0.0;
            const double r1 = maximum != 0.0f ? 1.0 / maximum : 0.0;
            // Interpolates between the reciprocals of the bounds by the root of v. From 1 to 10, v
            // = 0.25 gives 1 + 0.5 * (0.1 - 1) = 0.55, whose reciprocal shows as 1.8.
            const double y = r0 + (double) std::sqrt (v) * (r1 - r0);
            const double h = y != 0.0 ? 1.0 / y : 0.0;
            return print (h >= 10.0 ? "%.0f%s" : "%.1f%s", h);
        }

        case Duration:
        {
            const float f = logarithmicValue (v, minimum, maximum);
            if (f <= 0.0f)
                return std::string ("0 ") + unitText;
            return ShowDuration (f);
        }

        case Linear:
        case LinearInteger:
        default:
        {
            if (minimum == 0.0f && maximum == 1.0f)
                return print ("%.01f %s", (double) v);

            const float x = v * (maximum - minimum) + minimum;
            const bool isSigned = minimum < 0.0f;
            // For the other kinds the maximum alone sets the decimals: none above 29, one above
            // 2.9, otherwise two. A Linear range of 0 to 10 at 0.25 shows 2.5.
            if (translation == LinearInteger || maximum > 29.0f)
                return print (isSigned ? "%+.0f %s" : "%.0f %s", x);
            if (maximum > 2.9f)
                return print (isSigned ? "%+.01f %s" : "%.01f %s", x);
            return print (isSigned ? "%+.02f %s" : "%.02f %s", x);
        }
    }
}

std::string AudioParameterFloatBrakmor::ShowDuration (double seconds)
{
    struct TimeUnit
    {
        double seconds;
        const char* singular;
        const char* plural;
    };
    // The loop stops at the first unit that fits at least once, so the table must run from long to
    // short. A month is 30 days and a year 365, so 360 days read "12 months".
    static constexpr TimeUnit units[] = { { 31536000.0, " year", " years" }, { 2592000.0, " month", " months" },
                                          { 86400.0, " day", " days" },      { 3600.0, " hour", " hours" },
                                          { 60.0, " minute", " minutes" },   { 1.0, " sec", " sec" },
                                          { 0.001, " ms", " ms" },           { 0.000001, " micros", " micros" } };

    double rest = seconds;
    for (const auto& u : units)
    {
        const double count = std::floor (rest / u.seconds);
        rest -= count * u.seconds;
        if (count != 0.0)
        {
            char text[50];
            std::snprintf (text, sizeof (text), "%.0f%s", count, count == 1.0 ? u.singular : u.plural);
            return text;
        }
    }
    // Reached when not even one microsecond fits, 0 included.
    return "0 micros";
}

} // namespace juce
