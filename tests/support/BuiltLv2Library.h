/*
 * Keeps the bundle's binary loaded for the object's lifetime and looks up its entry point, which
 * stays null if loading or lookup fails.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <lv2/core/lv2.h>

#include <dlfcn.h>

/** The built LV2 bundle's library, opened as a host opens it. */
struct BuiltLv2Library
{
    BuiltLv2Library()
    {
        const auto library = juce::File (VESK_LV2_BUNDLE).getChildFile ("libBraKMOR Vesk Distortion.so");
        handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            descriptor = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (handle, "lv2_descriptor"));
    }

    ~BuiltLv2Library()
    {
        /* Pointers obtained through descriptor must not be used after this. */
        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    const LV2_Descriptor* (*descriptor) (uint32_t) = nullptr;
};
