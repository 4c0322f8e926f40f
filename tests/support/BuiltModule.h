/*
 * Loads the module, enters it and exposes its factory getter, then undoes both steps in reverse
 * order on destruction.
 */
#pragma once

#include "PluginHost.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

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

    void* handle = nullptr;
    bool entered = false;
    bool (*moduleExit)() = nullptr;
    Steinberg::IPluginFactory* (*getFactory)() = nullptr;
};
