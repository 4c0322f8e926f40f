#include "BuiltModule.h"
#include "PluginHost.h"
#include "Vst3StateHost.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace
{
void prepare (juce::AudioPluginInstance& plugin, double rate, int announcedBlock, bool mono)
{
    const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    plugin.releaseResources();
    ASSERT_TRUE (plugin.setBusesLayout (layout));
    plugin.enableAllBuses();
    plugin.prepareToPlay (rate, announcedBlock);
}

// What hosts do to a plug-in over a session, some of it against the rules: prepare and release
// again and again, change the rate and the layout, send blocks of every length (none, one, and
// more than they announced), automate from the message thread and save and reload the project
// while the audio thread runs. The output stays finite, and once the messages are through, the
// host sees the latency of the factor in use.
TEST (HostConformance, SurvivesWhatHostsDoAndReportsTheLatencyInUse)
{
    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    juce::Random random (20261213);
    const double rates[] = { 8000.0,  11025.0, 16000.0,  22050.0,  32000.0,  44100.0, 48000.0,
                             88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
    const int hostOwned[] = { inputGain, amount, lowCut, tweak, highCut };

    for (int round = 0; round < 2 * (int) std::size (rates); ++round)
    {
        const double rate = rates[(size_t) round % std::size (rates)];
        const bool mono = random.nextBool();
        const int announced = 1 << random.nextInt (12); // 1 to 2048
        for (int repeat = 0; repeat < 1 + random.nextInt (3); ++repeat)
            prepare (*plugin, rate, announced, mono);

        const int stages = random.nextInt (6), modeNumber = 1 + random.nextInt (20);
        const auto automateFactorAndMode = [&]
        {
            PluginHost::parameter (*plugin, quality).setValueNotifyingHost ((float) stages / 5.0f);
            PluginHost::parameter (*plugin, mode).setValueNotifyingHost (modeValue (modeNumber));
        };
        automateFactorAndMode();

        std::atomic<bool> done { false };
        bool finite = true;
        std::thread audio (
            [&]
            {
                const int channels = mono ? 1 : 2;
                juce::AudioBuffer<float> buffer (channels, 2 * announced + 17);
                juce::MidiBuffer midi;
                juce::Random r (round);
                for (int block = 0; block < 64; ++block)
                {
                    const int lengths[] = { 0, 1, announced, r.nextInt (announced + 1), 2 * announced + 17 };
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0,
                                                   lengths[r.nextInt ((int) std::size (lengths))]);
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < view.getNumSamples(); ++i)
                            view.setSample (c, i, 2.0f * r.nextFloat() - 1.0f);
                    plugin->processBlock (view, midi);
                    finite = finite && allFinite (view);
                }
                done = true;
            });

        while (! done.load())
        {
            PluginHost::parameter (*plugin, hostOwned[random.nextInt ((int) std::size (hostOwned))])
                .setValueNotifyingHost (random.nextFloat());
            juce::MemoryBlock project;
            plugin->getStateInformation (project);
            plugin->setStateInformation (project.getData(), (int) project.getSize());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        audio.join();

        // A project reload in the middle can take back a value that the audio thread had not
        // seen yet (the reload brings what the plug-in held when it was saved), so the host sets
        // the factor and the mode once more; two blocks prepare and build the factor, and then
        // the host must see its latency. "Cannon" runs at 2x at most.
        automateFactorAndMode();
        juce::AudioBuffer<float> tail (mono ? 1 : 2, announced);
        tail.clear();
        PluginHost::process (*plugin, tail, announced);
        PluginHost::process (*plugin, tail, announced);

        // The new latency reaches the host through the message thread: wait for it, within reason.
        const int stagesInUse = modeNumber == 13 ? std::min (stages, 1) : stages;
        const int expected = referenceLatency (stagesInUse);
        EXPECT_TRUE (finite) << rate << " Hz, round " << round;
        EXPECT_EQ (PluginHost::latencyOnceTold (*plugin, expected), expected)
            << rate << " Hz, " << (1 << stagesInUse) << "x, mode " << modeNumber;
    }
    plugin->releaseResources();
}
// VST3 lets a host announce any maximum block. The plug-in prepares for a bounded one whatever it
// is told (2^31 - 1 samples took gigabytes, and the allocation threw out of setupProcessing), and
// then processes blocks of the usual lengths and longer than it prepared for.
TEST (HostConformance, AnAbsurdMaximumBlockIsSurvived)
{
    using namespace Steinberg;
    const BuiltModule module;
    ASSERT_TRUE (module.entered) << dlerror();
    auto* factory = module.getFactory();
    PClassInfo info {};
    for (int32 i = 0; i < factory->countClasses(); ++i)
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, "Audio Module Class") == 0)
            break;
    Vst::IComponent* component = nullptr;
    ASSERT_EQ (factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component), kResultOk);
    factory->release();
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor), kResultOk);

    for (const auto direction : { Vst::kInput, Vst::kOutput })
        EXPECT_EQ (component->activateBus (Vst::kAudio, direction, 0, true), kResultTrue);

    // Where memory is overcommitted, gigabytes of untouched buffers cost no resident memory and
    // the allocation does not fail: the address space they take shows them.
    const auto addressSpace = []
    {
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        return status.fromFirstOccurrenceOf ("VmSize:", false, false).getLargeIntValue() * 1024;
    };
    const auto before = addressSpace();
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, std::numeric_limits<int32>::max(), 48000.0 };
    EXPECT_EQ (processor->setupProcessing (setup), kResultTrue);
    EXPECT_EQ (component->setActive (true), kResultTrue);
    processor->setProcessing (true);
    EXPECT_LT (addressSpace() - before, (juce::int64) 1 << 28) << "bytes taken by the preparation";

    for (const int32 length : { 512, 70000 })
    {
        std::vector<std::vector<float>> in (2, std::vector<float> ((size_t) length, 0.25f)),
            out (2, std::vector<float> ((size_t) length, 12345.0f));
        float* inPointers[] = { in[0].data(), in[1].data() };
        float* outPointers[] = { out[0].data(), out[1].data() };
        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inPointers;
        outBus.channelBuffers32 = outPointers;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = length;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        EXPECT_EQ (processor->process (data), kResultTrue) << length;
        for (const auto& channel : out)
            EXPECT_TRUE (std::all_of (channel.begin(), channel.end(),
                                      [] (float x) { return std::isfinite (x) && x != 12345.0f; }))
                << length;
    }

    processor->setProcessing (false);
    component->setActive (false);
    processor->release();
    component->terminate();
    component->release();
}
} // namespace

// A host may hand the edit controller a component's state before it has connected the two (a
// project restored in another order): the controller refuses it, and takes the next one once they
// are connected. It crashed the host, reaching for the processor it did not have yet.
TEST (HostConformance, AControllerHandedAStateBeforeItIsConnectedRefusesIt)
{
    using namespace Steinberg;
    const BuiltModule module;
    ASSERT_TRUE (module.entered) << dlerror();
    auto* factory = module.getFactory();
    const auto create = [factory] (const char* category, const TUID iid, void** object)
    {
        PClassInfo info {};
        for (int32 i = 0; i < factory->countClasses(); ++i)
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
                break;
        return factory->createInstance (info.cid, iid, object) == kResultOk && *object != nullptr;
    };
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    ASSERT_TRUE (create (kVstAudioEffectClass, Vst::IComponent::iid, (void**) &component));
    ASSERT_TRUE (create (kVstComponentControllerClass, Vst::IEditController::iid, (void**) &controller));
    factory->release();
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);
    Vst3StateHost::HostStream saved ({}, {});
    ASSERT_EQ (component->getState (&saved), kResultOk);

    Vst3StateHost::HostStream early (saved.getBytes(), {});
    EXPECT_EQ (controller->setComponentState (&early), kResultFalse);

    Vst::IConnectionPoint *fromComponent = nullptr, *fromController = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IConnectionPoint::iid, (void**) &fromComponent), kResultOk);
    ASSERT_EQ (controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &fromController), kResultOk);
    fromComponent->connect (fromController);
    fromController->connect (fromComponent);
    Vst3StateHost::HostStream connected (saved.getBytes(), {});
    EXPECT_EQ (controller->setComponentState (&connected), kResultOk);

    fromComponent->disconnect (fromController);
    fromController->disconnect (fromComponent);
    fromComponent->release();
    fromController->release();
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
}
