#include "PluginEditor.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
/** A settings document that names only the parameters the host thread owns in the test below. */
juce::MemoryBlock hostDocument (float inputGain, float lowCut, float highCut)
{
    juce::XmlElement settings ("settings");
    settings.setAttribute ("inputgain", (double) inputGain);
    settings.setAttribute ("low", (double) lowCut);
    settings.setAttribute ("high", (double) highCut);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (settings, block);
    return block;
}

/** A parameter that another thread moves the moment it has been read, so that a loader which
    reads a value and writes it back is caught undoing that move. */
struct MovingParameter : juce::AudioProcessorParameterWithID
{
    MovingParameter()
        : AudioProcessorParameterWithID (juce::ParameterID { "moving", 1 }, "Moving")
    {
    }

    float getValue() const override
    {
        const float read = value.load();
        value = 0.75f; // moved by another thread right after this read
        ++reads;
        return read;
    }
    void setValue (float newValue) override
    {
        value = newValue;
        ++writes;
    }
    float getDefaultValue() const override { return 0.0f; }
    float getValueForText (const juce::String&) const override { return 0.0f; }

    mutable std::atomic<float> value { 0.25f };
    mutable std::atomic<int> reads { 0 }, writes { 0 };
};
} // namespace

TEST (Concurrency, LoadingLeavesTheParametersTheDocumentDoesNotNameAlone)
{
    TestProcessor t;
    auto* moving = new MovingParameter(); // owned by the processor from here on
    t->addParameter (moving);
    t.set ("amount", 0.5f);

    const auto load = hostDocument (0.625f, 0.125f, 0.875f);
    t->setStateInformation (load.getData(), (int) load.getSize());

    EXPECT_EQ (t.parameter ("inputgain").get(), 0.625f);
    EXPECT_EQ (t.parameter ("amount").get(), 0.5f);
    EXPECT_EQ (moving->writes.load(), 0);
    EXPECT_EQ (moving->value.load(), moving->reads.load() > 0 ? 0.75f : 0.25f) << "the latest value stays";
}

// The three threads that meet in the processor during a session: the host's audio thread,
// automating the oversampling factor and the mode; the message thread with the editor open,
// refreshing, moving dials and painting; a host thread saving and loading the project. Each
// thread owns some parameters, so that the last value each wrote must be the one that stays.
TEST (Concurrency, AudioEditorAndHostThreadsShareTheProcessor)
{
    TestProcessor t;
    t->prepareToPlay (48000.0, 256);
    MainAudioProcessorEditor editor (*t.processor);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, saves { 0 };
    bool audioFinite = true;

    constexpr float finalQuality = 0.4f, finalMode = 6.0f / 19.0f;
    std::thread audio (
        [&]
        {
            juce::AudioProcessorParameter& quality = t.parameter ("quality");
            juce::AudioProcessorParameter& mode = t.parameter ("mode");
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (7);
            for (int block = 0; ! stop.load() || block < 64; ++block)
            {
                if (block % 16 == 0)
                {
                    quality.setValue (0.2f * (float) random.nextInt (5));
                    mode.setValue ((float) random.nextInt (20) / 19.0f);
                }
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (c, i, random.nextFloat() - 0.5f);
                t->processBlock (buffer, midi);
                audioFinite = audioFinite && allFinite (buffer);
                ++blocks;
            }
            quality.setValue (finalQuality);
            mode.setValue (finalMode);
            juce::AudioBuffer<float> last (2, 256);
            last.clear();
            t->processBlock (last, midi);
        });

    constexpr float finalInputGain = 0.625f, finalLowCut = 0.125f, finalHighCut = 0.875f;
    std::thread host (
        [&]
        {
            juce::Random random (11);
            while (! stop.load())
            {
                juce::MemoryBlock saved;
                t->getStateInformation (saved);
                const auto load = hostDocument (random.nextFloat(), random.nextFloat(), random.nextFloat());
                t->setStateInformation (load.getData(), (int) load.getSize());
                ++saves;
            }
            const auto load = hostDocument (finalInputGain, finalLowCut, finalHighCut);
            t->setStateInformation (load.getData(), (int) load.getSize());
        });

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Random random (3);
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (juce::Time::getMillisecondCounter() < end || blocks.load() < 200 || saves.load() < 20)
    {
        editor.amountSlider.setValue (random.nextDouble(), juce::sendNotificationSync);
        editor.tweakSlider.setValue (random.nextDouble(), juce::sendNotificationSync);
        editor.timerCallback();
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }
    constexpr float finalAmount = 0.75f, finalTweak = 0.25f;
    editor.amountSlider.setValue (finalAmount, juce::sendNotificationSync);
    editor.tweakSlider.setValue (finalTweak, juce::sendNotificationSync);

    stop = true;
    audio.join();
    host.join();

    EXPECT_TRUE (audioFinite);
    EXPECT_EQ (t.parameter ("quality").get(), finalQuality);
    EXPECT_EQ (t.parameter ("mode").get(), finalMode);
    EXPECT_EQ (t.parameter ("inputgain").get(), finalInputGain);
    EXPECT_EQ (t.parameter ("low").get(), finalLowCut);
    EXPECT_EQ (t.parameter ("high").get(), finalHighCut);
    EXPECT_EQ (t.parameter ("amount").get(), finalAmount);
    EXPECT_EQ (t.parameter ("tweak").get(), finalTweak);
    EXPECT_EQ (t->modeNumber.load(), 7); // the last block prepared the last mode

    editor.timerCallback(); // the editor shows what the parameters hold
    EXPECT_EQ ((float) editor.qualitySlider.getValue(), finalQuality);
    EXPECT_EQ ((float) editor.inputGainSlider.getValue(), finalInputGain);
}
