/*
 * Opens the plug-in's editor in a real window and checks its size limits, then opens and closes it
 * repeatedly while a second thread processes audio. Both tests run on the message thread, so
 * window events arrive only while pump runs the dispatch loop. The editor is destroyed before the
 * plug-in that created it.
 */
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The caller owns the editor and must let it go before the plug-in. A null result means that the
// plug-in made none; otherwise the window has had 100 ms of messages to settle.
std::unique_ptr<juce::AudioProcessorEditor> openOnScreen (juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditor());
    if (editor != nullptr)
    {
        editor->setVisible (true);
        editor->addToDesktop (0);
        pump (100);
    }
    return editor;
}

TEST (HostEditor, OpensSquareAt410ResizesSquareAndCloses)
{
    auto plugin = PluginHost::start();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    auto editor = openOnScreen (*plugin);
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (editor->getPeer(), nullptr) << "a real window";
    EXPECT_EQ (editor->getWidth(), 410);
    EXPECT_EQ (editor->getHeight(), 410);

    // The host resizes its window within the editor's limits.
    const std::pair<int, int> sizes[] = { { 600, 600 }, { 250, 250 }, { 900, 720 }, { 100, 250 } };
    // Requests outside the limits are clamped: 900 comes back as 720 and 100 as 250, while 600
    // stays.
    for (const auto& [requested, expected] : sizes)
    {
        editor->setSize (requested, requested);
        pump (200);
        EXPECT_EQ (editor->getWidth(), expected) << requested;
        EXPECT_EQ (editor->getHeight(), expected) << requested;
    }

    editor.reset();
    pump (50);
}

TEST (HostEditor, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    auto plugin = PluginHost::start();
    ASSERT_NE (plugin, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (3);
            while (! stop)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (c, i, random.nextFloat() - 0.5f);
                plugin->processBlock (buffer, midi);
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (0, i)))
                        finite = false;
                ++blocks;
            }
        });

    for (int i = 0; i < 20; ++i)
    {
        auto editor = openOnScreen (*plugin);
        ASSERT_NE (editor, nullptr);
        // With i from 0 to 19 this selects modes 1 to 20, each once, while the window is open.
        PluginHost::parameter (*plugin, mode).setValueNotifyingHost (modeValue (1 + i % 20));
        pump (30);
    }
    // The audio thread uses the plug-in and these locals by reference, so it is joined before any
    // of them goes.
    stop = true;
    audio.join();
    // As a host's event loop goes on: what the last editor left pending (a mouse update of the
    // window under the pointer, say) is delivered before the plug-in is unloaded.
    pump (50);
    // Without a processed block, the finite flag would still hold its initial true and prove
    // nothing.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finite.load());
}
} // namespace
