#pragma once

#include "PluginProcessor.h"

#include <map>

/** A rotary dial bound to one parameter: its 0..1 scale and step, its display text in a
    read-only box, fine drags with Alt, and its default on double-click or Ctrl-click. */
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider();
    ~ParameterSlider() override;

    void Assign (juce::AudioParameterFloatBrakmor* parameterToUse, juce::Slider::SliderStyle style);

    juce::AudioParameterFloatBrakmor* parameter = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};

//==============================================================================
/** The editor's drawing style: dials with colour-zoned value arcs and step marks, a bevelled
    knob with a pointer, and flat, shadowed text buttons. */
class BrakmorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Slider travel (0..1) at which a zone ends, mapped to the zone's colour. */
    using ZoneMap = std::map<float, juce::Colour>;

    BrakmorLookAndFeel();
    ~BrakmorLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** Registers a dial's zones; the first registration for a dial stays. */
    void setColorZones (ParameterSlider* slider, ZoneMap zones);

    void AddSteps (juce::Graphics& g, juce::Slider& slider, float rotaryStartAngle, float rotaryEndAngle, double radius,
                   double lineUnit, double centreX, double centreY, double markLength, bool beneathArc);

    std::map<const juce::Slider*, ZoneMap> colorZones;
    float fontSize = 16.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrakmorLookAndFeel)
};

//==============================================================================
/** The square, resizable editor window: a title bar and seven captioned dials that follow
    the parameters every 200 ms and write them at once when the user moves them. */
class MainAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Slider::Listener, public juce::Timer
{
public:
    explicit MainAudioProcessorEditor (MainAudioProcessor& owner);
    ~MainAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged (juce::Slider* slider) override;
    void timerCallback() override;

    void UpdateAllParameters();

    ParameterSlider inputGainSlider;
    ParameterSlider amountSlider;
    ParameterSlider modeSlider;
    ParameterSlider lowCutSlider;
    ParameterSlider tweakSlider;
    ParameterSlider highCutSlider;
    ParameterSlider qualitySlider;

    MainAudioProcessor* mainProcessor;
    BrakmorLookAndFeel editorLookAndFeel;
    int margin = 15;
    int labelFontHeight = 16;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAudioProcessorEditor)
};
