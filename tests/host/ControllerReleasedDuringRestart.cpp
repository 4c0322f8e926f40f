// A restart reaches the host on the plug-in's message thread while the host's own threads go on:
// the host may let the controller go at the very moment its restart is delivered, on its own thread
// or from inside the delivery. The controller must not be destroyed under a delivery that is under
// way, a delivery still to come must not reach a controller that has gone, and one that destroys it
// must not wait for itself. The thread sanitizer's tree runs this too, and sees every access of the
// two threads to the controller's handler and lock.

#include "BuiltModule.h"
#include "Vst3StateHost.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "Vst3EditorHost.h" // last: X11's macros clash with other names

namespace
{
using namespace Steinberg;

/** Who lets the controller go while its restart is delivered. */
enum class Release
{
    controllerLast, // the host, on its thread: the component, then the controller
    componentLast,  // the host, on its thread: the controller, then the component
    fromTheHandler  // the host, from inside its restartComponent (on its UI thread, its run loop's)
};

/** The host's handler. It lets the host know when a restart reaches it, and stays inside the call
    until the host has begun to let the controller go; a controller destroyed meanwhile shows as a
    release that returned while the call was still under way. */
struct Handler : Vst::IComponentHandler
{
    tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32) override
    {
        if (auto* controller = std::exchange (releaseOnEntry, nullptr))
        {
            controller->terminate();
            referencesLeft = (int) controller->release();
            reached = true;
            return kResultOk;
        }

        reached = true;
        while (! releaseBegun)
            std::this_thread::yield();

        // A release that does not wait for this call returns within microseconds; one that waits
        // returns once this call has. The bound only ends the wait.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (20);
        while (! releaseReturned && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        if (releaseReturned)
            ++destroyedDuringTheCall;
        return kResultOk;
    }

    Vst::IEditController* releaseOnEntry = nullptr;
    std::atomic<bool> reached { false }, releaseBegun { false }, releaseReturned { false };
    std::atomic<int> destroyedDuringTheCall { 0 }, referencesLeft { -1 };
};

struct ControllerRelease : testing::TestWithParam<Release>
{
};
} // namespace

TEST_P (ControllerRelease, NeverDestroysTheControllerUnderARestartBeingDelivered)
{
    // Without a run loop from the host the restart comes from the plug-in's own message thread;
    // with one, from the host's loop on this thread, when the host runs it.
    const bool withRunLoop = GetParam() == Release::fromTheHandler;
    Vst3EditorHost::EditorHost ui (false);
    Vst3EditorHost::HostContext context (&ui);
    FUnknown* hostContext = withRunLoop ? &context : nullptr;

    const BuiltModule module;
    ASSERT_TRUE (module.entered);

    // Another instance stays for the whole test, as in a host with more than one: the framework
    // ends its message queue when its last instance goes, and does not survive that from inside
    // one of the queue's own callbacks.
    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);
    if (hostContext != nullptr)
    {
        IPluginFactory3* factory3 = nullptr;
        ASSERT_EQ (factory->queryInterface (IPluginFactory3::iid, (void**) &factory3), kResultOk);
        factory3->setHostContext (hostContext);
        factory3->release();
    }
    auto* another = BuiltModule::create<Vst::IComponent> (*factory, "Audio Module Class", hostContext);
    factory->release();
    ASSERT_NE (another, nullptr);

    for (int round = 0; round < 4; ++round)
    {
        factory = module.getFactory();
        ASSERT_NE (factory, nullptr);
        auto* component = BuiltModule::create<Vst::IComponent> (*factory, "Audio Module Class", hostContext);
        auto* controller =
            BuiltModule::create<Vst::IEditController> (*factory, "Component Controller Class", hostContext);
        factory->release();
        ASSERT_TRUE (component != nullptr && controller != nullptr);
        BuiltModule::Connection connection;
        ASSERT_TRUE (connection.connect (*component, *controller));

        Handler handler;
        controller->setComponentHandler (&handler);

        Vst3StateHost::HostStream saved ({}, {});
        ASSERT_EQ (component->getState (&saved), kResultOk);

        // The component lets the controller go under the framework's message lock, which waits
        // for the message thread: what is delivered after that is what the host's release meets.
        connection.disconnect();

        // The component's state handed to the controller: the controller tells the host of the
        // values it brought, on the message thread, once this call has returned.
        Vst3StateHost::HostStream forController (saved.getBytes(), {});
        ASSERT_EQ (controller->setComponentState (&forController), kResultOk);

        uint32 lastReferences = 1;
        if (GetParam() == Release::fromTheHandler)
        {
            // All but the host's reference to the controller goes before the restart is
            // delivered: the handler's release is the last.
            component->terminate();
            component->release();
            handler.releaseOnEntry = controller;
            for (int waited = 0; waited < 1000 && ! handler.reached; ++waited)
                ui.idle (10);
            ASSERT_TRUE (handler.reached) << "no restart reached the host in ten seconds";
            lastReferences = (uint32) handler.referencesLeft.load();
        }
        else
        {
            for (int waited = 0; waited < 10000 && ! handler.reached; ++waited)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            ASSERT_TRUE (handler.reached) << "no restart reached the host in ten seconds";
            handler.releaseBegun = true;
            if (GetParam() == Release::controllerLast)
            {
                component->terminate(); // its pointers, too, go under the framework's message lock
                component->release();
            }
            controller->terminate();
            lastReferences = controller->release();
            handler.releaseReturned = true;
            if (GetParam() == Release::componentLast)
            {
                component->terminate();
                component->release();
            }
        }
        EXPECT_EQ (lastReferences, 0u) << "round " << round
                                       << ": the controller's release meant to be its last was not";
        EXPECT_EQ (handler.destroyedDuringTheCall, 0)
            << "round " << round << ": the controller's last release returned while its restart was delivered";
    }
    another->terminate();
    another->release();
}

INSTANTIATE_TEST_SUITE_P (Vst3, ControllerRelease,
                          testing::Values (Release::controllerLast, Release::componentLast, Release::fromTheHandler),
                          [] (const auto& test)
                          {
                              switch (test.param)
                              {
                                  case Release::controllerLast:
                                      return "ByTheHostTheControllerLast";
                                  case Release::componentLast:
                                      return "ByTheHostTheComponentLast";
                                  case Release::fromTheHandler:
                                      return "FromInsideTheHostsRestartComponent";
                              }
                              return "";
                          });
