// The VST3 preset files as a host loads them: through the framework's VST3 hosting, which reads
// them with the VST3 SDK's own preset file class, into the built bundle.

#include "BuiltModule.h"
#include "PluginHost.h"
#include "PresetValues.h"
#include "Vst3StateHost.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
const juce::File presetFolder (VESK_PRESET_FOLDER "/vst3");

juce::MemoryBlock presetFile (const FactoryPresets::Preset& preset)
{
    juce::MemoryBlock bytes;
    presetFolder.getChildFile (preset.name + ".vstpreset").loadFileAsData (bytes);
    return bytes;
}

} // namespace

// One file per preset, named as the preset, and each sets every value of a running instance to
// its document's, from any values before.
TEST (Vst3Presets, EachFileLoadsToItsDocumentsValues)
{
    EXPECT_EQ (presetFolder.getNumberOfChildFiles (juce::File::findFiles), (int) FactoryPresets::all().size());
    auto instance = PluginHost::start();
    ASSERT_NE (instance, nullptr);
    for (const auto& preset : FactoryPresets::all())
    {
        for (const auto& before : { 0.0f, 1.0f })
        {
            for (auto* parameter : instance->getParameters())
                parameter->setValueNotifyingHost (before);
            ASSERT_TRUE (PluginHost::loadPresetFile (*instance, presetFile (preset))) << preset.name;
            const auto values = presetValues (preset);
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_EQ (PluginHost::values (*instance)[i], values[i].second)
                    << preset.name << ", " << values[i].first;
        }
    }
}

// The file names the plug-in's processor class: the SDK's reader refuses a preset of another
// plug-in, so a wrong class in ours would leave every host's preset menu without effect.
TEST (Vst3Presets, AFileOfAnotherClassIsRefused)
{
    auto instance = PluginHost::start();
    ASSERT_NE (instance, nullptr);
    auto bytes = presetFile (FactoryPresets::all().front());
    ASSERT_GT (bytes.getSize(), 48u);
    auto& lastDigit = static_cast<char*> (bytes.getData())[8 + 31]; // of the class identifier
    lastDigit = lastDigit == '0' ? '1' : '0';
    EXPECT_FALSE (PluginHost::loadPresetFile (*instance, bytes));
}

namespace
{
using namespace Steinberg;

/** A host's component handler that notes each restart, and whether it came back on the host's own
    thread while the host was still inside a call into the controller (where a host that holds a
    lock of its own, as Ardour does when it loads a preset file, would wait for ever). */
struct RecordingHandler : Vst::IComponentHandler
{
    tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (inside && std::this_thread::get_id() == hostThread)
            ++reentrant;
        restartFlags |= flags;
        return kResultOk;
    }

    std::thread::id hostThread = std::this_thread::get_id();
    std::atomic<bool> inside { false };
    std::atomic<int> reentrant { 0 };
    std::atomic<int32> restartFlags { 0 };
};

template <typename Interface>
Interface* create (IPluginFactory& factory, const char* category)
{
    PClassInfo info {};
    for (int32 i = 0; i < factory.countClasses(); ++i)
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
            break;
    Interface* instance = nullptr;
    if (factory.createInstance (info.cid, Interface::iid, (void**) &instance) != kResultOk || instance == nullptr
        || instance->initialize (nullptr) != kResultOk)
        return nullptr;
    return instance;
}
} // namespace

// A host loads a preset file as the VST3 SDK's preset file class does: the processor's state into
// the component, then the same bytes into the controller. The controller tells the host that
// the values changed (so that its controls follow) once that call has returned, never from
// inside it on the host's thread.
TEST (Vst3Presets, TheControllerTellsItsHostOfAPresetAfterTheCallReturns)
{
    const BuiltModule module;
    ASSERT_TRUE (module.entered);
    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);
    auto* component = create<Vst::IComponent> (*factory, "Audio Module Class");
    auto* controller = create<Vst::IEditController> (*factory, "Component Controller Class");
    factory->release();
    ASSERT_TRUE (component != nullptr && controller != nullptr);
    Vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
    component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
    controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
    ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    RecordingHandler handler;
    controller->setComponentHandler (&handler);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*FactoryPresets::find ("Cannon bite")->settings(), state);
    Vst3StateHost::HostStream forComponent (state, {}), forController (state, {});
    EXPECT_EQ (component->setState (&forComponent), kResultTrue);
    handler.inside = true;
    EXPECT_EQ (controller->setComponentState (&forController), kResultOk);
    handler.inside = false;

    EXPECT_EQ (handler.reentrant, 0) << "restartComponent from inside setComponentState";
    for (int waited = 0; waited < 200 && (handler.restartFlags & Vst::kParamValuesChanged) == 0; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_NE (handler.restartFlags & Vst::kParamValuesChanged, 0) << "the host was never told";
    const auto values = presetValues (*FactoryPresets::find ("Cannon bite"));
    for (size_t i = 0; i < values.size(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo ((int32) i, info), kResultOk);
        EXPECT_EQ ((float) controller->getParamNormalized (info.id), values[i].second) << values[i].first;
    }

    controller->setComponentHandler (nullptr);
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
}
