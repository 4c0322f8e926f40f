/*
 * Builds the plug-in's processor, describes it to the host and moves its settings in and out of
 * the host's saved state. Construction makes the filters and registers seven parameters, whose
 * pointers the editor later binds to its dials. Saving and restoring both pass the registered
 * parameters to SettingsDocument, and saving adds a sample rate. createPluginFilter is the entry
 * point through which the framework obtains an instance.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "SettingsDocument.h"

// Both buses start inactive and have to be enabled by whoever uses them. The DC blockers and low
// cuts come in pairs because a FirstOrderHighPass holds the history of one channel; the other
// filter types hold both.
MainAudioProcessor::MainAudioProcessor()
    : AudioProcessorBrakmor (BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), false)),
      dcBlockerLeft (std::make_unique<FirstOrderHighPass>()),
      dcBlockerRight (std::make_unique<FirstOrderHighPass>()),
      cannonPreFilter (std::make_unique<StereoBiquad>()),
      cannonPostFilter (std::make_unique<StereoBiquad>()),
      highCutFilter (std::make_unique<OnePoleLowPass>()),
      lowCutLeft (std::make_unique<FirstOrderHighPass>()),
      lowCutRight (std::make_unique<FirstOrderHighPass>())
{
    using P = juce::AudioParameterFloatBrakmor;

    // The order matters: the editor recognises Cannon by its place, thirteenth, so a name inserted
    // before it would shift the test to another mode.
    const std::vector<std::string> modeNames { "Red crust",  "Phobos",  "Deimos",  "Cratered", "God of iron",
                                               "Battle axe", "Scarred", "Bruises", "Rusty",    "Steel pain",
                                               "Crunch",     "Shatter", "Cannon",  "Halberd" };
    const std::vector<std::string> qualityNames { "1x", "2x", "4x", "8x", "16x" };

    const auto add = [this] (P* parameter)
    {
        // The processor takes ownership, so the pointers kept below stay valid for its lifetime
        // and must not be deleted elsewhere.
        addParameter (parameter);
        return parameter;
    };

    inputGainParam = add (new P ("inputgain", "Input gain", 0.0f, 10.0f, 0.68f, juce::CubicGain10dB, "dB"));
    amountParam = add (new P ("amount", "Amount", 0.0f, 100.0f, 0.33f, juce::Percent, "%"));
    modeParam = add (new P ("mode", "Mode", 3, modeNames, 20));
    lowCutParam = add (new P ("low", "Low cut", 20.0f, 2000.0f, 0.0f, juce::Frequency, "Hz"));
    tweakParam = add (new P ("tweak", "Cannon", -10.0f, 10.0f, 0.5f, juce::Bipolar, ""));
    highCutParam = add (new P ("high", "High cut", 200.0f, 20000.0f, 1.0f, juce::Frequency, "Hz"));
    qualityParam = add (new P ("quality", "Oversampling", 0, qualityNames, 6));

    modeGain = { 1.0f,  0.35f, 0.18f, 0.89f, 0.71f, 1.12f, 1.41f, 2.0f, 1.0f, 1.78f, 0.63f,
                 1.78f, 1.78f, 0.63f, 1.0f,  1.0f,  1.0f,  1.0f,  1.0f, 1.0f, 1.0f };
}

MainAudioProcessor::~MainAudioProcessor() = default;

const juce::String MainAudioProcessor::getName() const
{
    return "BraKMOR Vesk Distortion";
}
double MainAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool MainAudioProcessor::acceptsMidi() const
{
    return false;
}
bool MainAudioProcessor::producesMidi() const
{
    return false;
}
bool MainAudioProcessor::isMidiEffect() const
{
    return false;
}
bool MainAudioProcessor::hasEditor() const
{
    return true;
}
juce::AudioProcessorEditor* MainAudioProcessor::createEditor()
{
    return new MainAudioProcessorEditor (*this);
}

bool MainAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    // Accepts mono to mono and stereo to stereo. Mono in with stereo out is refused, and so is a
    // disabled output.
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

int MainAudioProcessor::getNumPrograms()
{
    // One program is reported even though there are none to choose from, as some hosts cope badly
    // with zero.
    return 1;
}
int MainAudioProcessor::getCurrentProgram()
{
    return 0;
}
void MainAudioProcessor::setCurrentProgram (int) {}
const juce::String MainAudioProcessor::getProgramName (int)
{
    return {};
}
void MainAudioProcessor::changeProgramName (int, const juce::String&) {}

void MainAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const double rate = SettingsDocument::chooseSampleRate (getSampleRate(), rememberedSampleRate);
    // Kept so that the next save can offer this rate again as the remembered one.
    rememberedSampleRate = rate;
    copyXmlToBinary (*SettingsDocument::create (getName(), getParameters(), rate), destData);
}

void MainAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The host's interface has no way to report failure, so the result is dropped here; callers
    // that need it use restoreStateInformation directly.
    restoreStateInformation (data, sizeInBytes);
}

bool MainAudioProcessor::restoreStateInformation (const void* data, int sizeInBytes)
{
    const auto settings = SettingsDocument::read (data, sizeInBytes);
    // Returning before apply leaves the parameters as they were when the data cannot be read.
    if (settings == nullptr)
        return false;
    SettingsDocument::apply (*settings, getParameters());
    return true;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the new processor.
    auto* processor = new MainAudioProcessor();
    // A host activates the buses it uses; the standalone program has no host, and the framework
    // would open as many device channels as the inactive buses have: none.
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
        processor->enableAllBuses();
    return processor;
}
