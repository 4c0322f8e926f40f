/*
 * Pins down what a host sees of the plug-in before any audio runs: its factory and class entries,
 * name, programs, parameters and channel layouts. The first test asks the module's factory
 * directly through the VST3 interfaces; the others load the plug-in as a host does and query that
 * instance. Name, vendor, version and category are expected in both ways, so a change to one of
 * them has to be made in both tests.
 */
#include "BuiltModule.h"

#include <gtest/gtest.h>

namespace
{
using namespace Steinberg;

TEST (Factory, ReportsExactlyTheComponentAndTheController)
{
    const BuiltModule module;
    // The handle is checked before the entry, because dlerror explains a failed load and the
    // factory is requested only from a module that was entered.
    ASSERT_NE (module.handle, nullptr) << dlerror();
    ASSERT_TRUE (module.entered);

    IPluginFactory* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "BraKMOR");
    EXPECT_STREQ (info.url, "https://brakmor.example");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);

    ASSERT_EQ (factory->countClasses(), 2);
    // The second factory interface gives the version and sub-categories, which the plain class
    // info lacks. A successful queryInterface adds a reference, so factory2 and factory are each
    // released at the end.
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, (void**) &factory2), kResultOk);

    // The order matters: class 0 must be the component and class 1 the controller.
    const char* categories[] = { "Audio Module Class", "Component Controller Class" };
    for (int32 i = 0; i < 2; ++i)
    {
        PClassInfo2 c {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), kResultOk);
        EXPECT_STREQ (c.category, categories[i]);
        EXPECT_STREQ (c.name, "BraKMOR Vesk Distortion");
        EXPECT_STREQ (c.vendor, "BraKMOR");
        EXPECT_STREQ (c.version, "1.0.0");
        EXPECT_STREQ (c.subCategories, "Fx|Distortion");
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_EQ (c.cardinality, PClassInfo::kManyInstances);
    }
    factory2->release();
    factory->release();
}

TEST (Identity, NameMidiTailAndOneNamelessProgram)
{
    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "BraKMOR Vesk Distortion");
    EXPECT_EQ (plugin->getPluginDescription().manufacturerName, "BraKMOR");
    EXPECT_EQ (plugin->getPluginDescription().version, "1.0.0");
    EXPECT_EQ (plugin->getPluginDescription().category, "Fx|Distortion");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    // A single program is not published as a program list: the host finds no presets.
    EXPECT_LE (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
    EXPECT_EQ (plugin->getProgramName (0), "");
}

TEST (Identity, SevenParametersInOrderWithNamesDefaultsAndTexts)
{
    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    struct Expected
    {
        const char* id;
        const char* name;
        float normalisedDefault;
        const char* text;
    };
    // The order is part of the check, since parameters are looked up by position. Defaults are
    // normalised from 0 to 1: twenty modes leave 19 steps, so 3/19 is step 3 counted from zero.
    // Spaces and signs in the texts are compared exactly.
    const Expected expected[] = {
        { "inputgain", "Input gain", 0.68f, "-0.0 dB" },
        { "amount", "Amount", 0.33f, "33 %" },
        { "mode", "Mode", 3.0f / 19.0f, "Cratered" },
        { "low", "Low cut", 0.0f, "20.0 Hz" },
        { "tweak", "Cannon", 0.5f, "  0 " },
        { "high", "High cut", 1.0f, "20 kHz" },
        { "quality", "Oversampling", 0.0f, "1x" },
    };

    const auto& parameters = plugin->getParameters();
    // At least seven are required, as the loop indexes that many; further parameters after them
    // are accepted and not examined.
    ASSERT_GE (parameters.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto& e = expected[i];
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        // The host sees a numeric VST3 ID derived from the string, so the expected one goes
        // through the same conversion. Renaming a string would change the ID by which hosts find
        // saved automation.
        EXPECT_EQ (p->getParameterID(), juce::String (juce::VST3ClientExtensions::convertJuceParameterId (e.id, true)))
            << e.id;
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_NEAR (p->getDefaultValue(), e.normalisedDefault, 1e-7) << e.id;
        // Nothing has been set since loading, so the current value must equal the default too.
        EXPECT_NEAR (p->getValue(), e.normalisedDefault, 1e-7) << e.id;
        EXPECT_EQ (p->getCurrentValueAsText(), e.text) << e.id;
        EXPECT_TRUE (p->isAutomatable());
    }

    // The host reads any value's text through the same rules.
    EXPECT_EQ (parameters[mode]->getText (13.0f / 19.0f, 100), "Halberd");
    EXPECT_EQ (parameters[mode]->getText (1.0f, 100), "");
    // The six factors lie at fifths: 0.6 is step 3, and 2 to the power 3 gives 8x.
    EXPECT_EQ (parameters[quality]->getText (0.6f, 100), "8x");
    // The middle, 0.5, reads as 0 in the table above, so 0.75 lies halfway from there to the top.
    EXPECT_EQ (parameters[tweak]->getText (0.75f, 100), "+5 ");
    EXPECT_EQ (parameters[inputGain]->getText (1.0f, 100), "+10.0 dB");
}

TEST (Identity, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Equal input and output are not enough: 5.1 to 5.1 is refused, as are both mixtures of mono
    // and stereo.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
} // namespace
