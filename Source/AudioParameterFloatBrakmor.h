#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <vector>

namespace juce
{

/** How a parameter's normalised 0..1 value is shown to the user. */
enum ValueTranslation : int32
{
    Linear = 0,
    LinearInteger = 1,
    Percent = 2,
    CubicRange = 3,
    CubicGain10dB = 4,
    CubicGain18dB = 5,
    Frequency = 6,
    Logarithmic = 7,
    Linear15 = 8,
    Octaves = 9,
    Choice = 10,
    Bipolar = 11,
    ReciprocalSqrt = 12,
    Duration = 13
};

/** A float parameter whose framework range is always 0..1, so that the host stores and
    automates the normalised value itself. The display minimum and maximum, the display
    kind and the unit only shape the text that the host and the editor show.
*/
class AudioParameterFloatBrakmor : public AudioParameterFloat
{
public:
    /** A parameter with a display range. The default is a normalised value. */
    AudioParameterFloatBrakmor (const String& parameterID, const String& parameterName, float minDisplayValue,
                                float maxDisplayValue, float defaultValue, ValueTranslation valueTranslation,
                                const std::string& unitText);

    /** A choice parameter: numberOfChoices positions, named by the leading entries of choiceNames. */
    AudioParameterFloatBrakmor (const String& parameterID, const String& parameterName, int defaultIndex,
                                const std::vector<std::string>& choiceNames, int numberOfChoices);

    ~AudioParameterFloatBrakmor() override;

    /** The display text of a normalised value; reads only members fixed at construction. */
    std::string GetValueAsText (float value) const;

    /** The normalised value that a text means, read as the display shows values: a number with
        or without the unit and with a "k" for thousands ("60 %", "60%", "8 kHz", "8kHz",
        "+6 dB"), "OFF" for the cubic kinds, or a choice's name. Outside 0..1 for a number beyond
        the display range; nothing for text that means no value of this parameter (and for the
        durations, which are only shown). What a host's user types arrives here, limited to 0..1. */
    std::optional<float> GetTextAsValue (const String& text) const;

    /** The count of the largest non-zero time unit of a duration, such as "2 hours". */
    static std::string ShowDuration (double seconds);

    /** The selected index of a choice parameter for its current value; 0 for other kinds. */
    int GetChoiceIndex() const;

    /** A choice parameter's named choices, each at the value that selects it exactly (its index
        divided by the number of choices less one); none for the other kinds. */
    std::vector<std::pair<float, String>> getNamedValues() const override;

    const ValueTranslation translation;
    const int numChoices;
    const float minValue;
    const float maxValue;
    const std::vector<std::string> choices;
    const String unit;

private:
    /** The framework's attributes: the display text, and the value a typed text means. */
    static AudioParameterFloatAttributes attributesOf (const AudioParameterFloatBrakmor& parameter);

    int choiceIndexOf (float v) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioParameterFloatBrakmor)
};

} // namespace juce
