#pragma once

#include "PluginHost.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <cstring>

/** The built bundle's module, loaded and entered as a host does. */
struct BuiltModule
{
    BuiltModule()
    {
        handle = dlopen (VESK_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        /* Entry runs only once all three symbols are found, so entered also means moduleExit and
           getFactory are non-null. */
        entered = moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr && moduleEntry (handle);
    }

    ~BuiltModule()
    {
        /* Exit balances a successful entry and needs the library still loaded. */
        if (entered)
            moduleExit();
        if (handle != nullptr)
            dlclose (handle);
    }

    /** An initialised instance of the factory's class of this category ("Audio Module Class",
        "Component Controller Class"), or nullptr. */
    template <typename Interface>
    static Interface* create (Steinberg::IPluginFactory& factory, const char* category,
                              Steinberg::FUnknown* context = nullptr)
    {
        using namespace Steinberg;
        PClassInfo info {};
        for (int32 i = 0; i < factory.countClasses(); ++i)
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
                break;
        Interface* instance = nullptr;
        if (factory.createInstance (info.cid, Interface::iid, (void**) &instance) != kResultOk || instance == nullptr)
            return nullptr;
        if (instance->initialize (context) != kResultOk)
        {
            instance->release();
            return nullptr;
        }
        return instance;
    }

    /** A component and its controller connected as hosts connect them, through their connection
        points, until disconnect() lets the points go. */
    struct Connection
    {
        /** False if either has no connection point. */
        bool connect (Steinberg::FUnknown& component, Steinberg::FUnknown& controller)
        {
            component.queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &componentPoint);
            controller.queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &controllerPoint);
            if (componentPoint == nullptr || controllerPoint == nullptr)
                return false;
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
            return true;
        }

        void disconnect()
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
            componentPoint->release();
            controllerPoint->release();
        }

        Steinberg::Vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
    };

    void* handle = nullptr;
    bool entered = false;
    bool (*moduleExit)() = nullptr;
    Steinberg::IPluginFactory* (*getFactory)() = nullptr;
};
