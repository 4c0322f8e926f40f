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

#include <pthread.h>

#include "Vst3EditorHost.h" // last: X11's macros clash with other names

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

/** How a host offers the plug-in its UI thread's run loop, if at all: through the context that it
    hands the factory and the controller, or through the frame of an open editor. With a run loop
    the framework takes the host's UI thread (here the test's) as its message thread. */
enum class RunLoopOffer
{
    none,
    hostContext,
    editorFrame
};

/** A host's component handler that takes the host's own lock in restartComponent, as Ardour does:
    the host holds it while it hands a state to the controller. The lock checks for errors, so that
    a restart from inside that call shows as EDEADLK instead of hanging the test. */
struct LockingHandler : Vst::IComponentHandler
{
    LockingHandler()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init (&attributes);
        pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_ERRORCHECK);
        pthread_mutex_init (&hostLock, &attributes);
        pthread_mutexattr_destroy (&attributes);
    }
    virtual ~LockingHandler() { pthread_mutex_destroy (&hostLock); }

    tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (const auto error = pthread_mutex_lock (&hostLock); error == 0)
            pthread_mutex_unlock (&hostLock);
        else
            ++deadlocks;
        if (std::this_thread::get_id() != uiThread)
            ++offUiThread;
        restartFlags |= flags;
        return kResultOk;
    }

    /** The host's call into the controller, under its lock. */
    tresult setComponentState (Vst::IEditController& controller, IBStream& state)
    {
        pthread_mutex_lock (&hostLock);
        const auto result = controller.setComponentState (&state);
        pthread_mutex_unlock (&hostLock);
        return result;
    }

    pthread_mutex_t hostLock;
    const std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<int> deadlocks { 0 }, offUiThread { 0 };
    std::atomic<int32> restartFlags { 0 };
};

struct RestartAfterPreset : testing::TestWithParam<RunLoopOffer>
{
};
} // namespace

// A host loads a preset file as the VST3 SDK's preset file class does: the processor's state into
// the component, then the same bytes into the controller, holding a lock of its own that it takes
// again in restartComponent. The controller tells the host that the values changed (so that its
// controls follow) once that call has returned, never from inside it, and on the host's UI thread
// whenever the host offered its run loop.
TEST_P (RestartAfterPreset, ComesAfterTheCallReturnsOnTheHostsUiThread)
{
    const auto offer = GetParam();
    Vst3EditorHost::EditorHost ui (offer == RunLoopOffer::editorFrame);
    Vst3EditorHost::HostContext context (&ui);
    FUnknown* hostContext = offer == RunLoopOffer::hostContext ? &context : nullptr;

    const BuiltModule module;
    ASSERT_TRUE (module.entered);
    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);
    if (hostContext != nullptr)
    {
        IPluginFactory3* factory3 = nullptr;
        ASSERT_EQ (factory->queryInterface (IPluginFactory3::iid, (void**) &factory3), kResultOk);
        factory3->setHostContext (hostContext);
        factory3->release();
    }
    auto* component = BuiltModule::create<Vst::IComponent> (*factory, "Audio Module Class", hostContext);
    auto* controller = BuiltModule::create<Vst::IEditController> (*factory, "Component Controller Class", hostContext);
    factory->release();
    ASSERT_TRUE (component != nullptr && controller != nullptr);
    BuiltModule::Connection connection;
    ASSERT_TRUE (connection.connect (*component, *controller));

    LockingHandler handler;
    controller->setComponentHandler (&handler);
    if (offer == RunLoopOffer::editorFrame)
    {
        ASSERT_TRUE (ui.hasDisplay());
        ASSERT_TRUE (ui.open (*controller));
    }
    ui.idle (50);
    handler.restartFlags = 0; // what opening the editor told the host

    const auto& preset = *FactoryPresets::find ("Cannon bite");
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*preset.settings(), state);
    Vst3StateHost::HostStream forComponent (state, {}), forController (state, {});
    EXPECT_EQ (component->setState (&forComponent), kResultTrue);
    EXPECT_EQ (handler.setComponentState (*controller, forController), kResultOk);

    for (int waited = 0; waited < 200 && (handler.restartFlags & Vst::kParamValuesChanged) == 0; ++waited)
        ui.idle (10); // the host's run loop, served on its UI thread
    EXPECT_EQ (handler.deadlocks, 0) << "restartComponent from inside setComponentState";
    EXPECT_EQ (handler.restartFlags, Vst::kParamValuesChanged | Vst::kParamIDMappingChanged)
        << "the host was never told, or told something else";
    if (offer != RunLoopOffer::none)
    {
        EXPECT_EQ (handler.offUiThread, 0) << "a restart away from the host's UI thread";
    }
    const auto values = presetValues (preset);
    for (size_t i = 0; i < values.size(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo ((int32) i, info), kResultOk);
        EXPECT_EQ ((float) controller->getParamNormalized (info.id), values[i].second) << values[i].first;
    }

    ui.close();
    controller->setComponentHandler (nullptr);
    connection.disconnect();
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
}

INSTANTIATE_TEST_SUITE_P (Vst3Presets, RestartAfterPreset,
                          testing::Values (RunLoopOffer::none, RunLoopOffer::hostContext, RunLoopOffer::editorFrame),
                          [] (const auto& test)
                          {
                              switch (test.param)
                              {
                                  case RunLoopOffer::none:
                                      return "NoRunLoop";
                                  case RunLoopOffer::hostContext:
                                      return "RunLoopInHostContext";
                                  case RunLoopOffer::editorFrame:
                                      return "RunLoopInEditorFrame";
                              }
                              return "";
                          });
