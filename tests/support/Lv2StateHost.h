#pragma once

// An LV2 host's side of a plug-in's state: the property it hands back on restore (the state
// string or the program index, of any type and size, base64 or not, as an input chooses), and
// the checks that follow. The fuzzer drives the plug-in compiled into it; the render tests drive
// the built bundle's with the fuzzer's inputs.

#include "SavedValues.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>

namespace Lv2StateHost
{
inline /** The host's one map of URIs to numbers. */
    std::map<std::string, LV2_URID>&
    urids()
{
    static std::map<std::string, LV2_URID> map;
    return map;
}

inline LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    return urids().emplace (uri, (LV2_URID) urids().size() + 1).first->second;
}

/** The property a host hands back: under one key, of one type, these bytes. */
struct Property
{
    LV2_URID key = 0, type = 0;
    std::string value;
};

inline const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto& property = *static_cast<const Property*> (handle);
    if (key != property.key)
        return nullptr;
    *size = property.value.size();
    *type = property.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return property.value.data();
}

inline LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                               uint32_t)
{
    auto& property = *static_cast<Property*> (handle);
    property = { key, type, std::string (static_cast<const char*> (value), size) };
    return LV2_STATE_SUCCESS;
}

/** One instance of a plug-in, made from its descriptor as a host makes it, fed with inputs. */
class Instance
{
public:
    Instance (const LV2_Descriptor* descriptorToUse, const std::string& pluginUri)
        : descriptor (descriptorToUse),
          stateKey (pluginUri + ":StateString"),
          programKey (pluginUri + ":Program")
    {
        static LV2_URID_Map map { nullptr, mapUri };
        static const int32_t maxBlock = 512;
        static LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
              mapUri (nullptr, LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        static const LV2_Feature mapFeature { LV2_URID__map, &map },
            bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr }, optionsFeature { LV2_OPTIONS__options, options };
        static const LV2_Feature* features[] { &mapFeature, &bounded, &optionsFeature, nullptr };

        handle = descriptor->instantiate (descriptor, 48000.0, "", features);
        state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    }

    ~Instance()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
    }

    bool isValid() const { return handle != nullptr && state != nullptr; }

    /** Restores the property an input describes: its first byte chooses the key and the type, its
        second whether the rest goes in the framework's base64 (as the plug-in stores its state) or
        as it is. Then,
        whatever it restored, a stored state must name values within 0..1 and restore to itself.
        Returns what went wrong, or nothing. */
    std::string feed (const void* input, size_t size) const
    {
        if (size < 2)
            return {};
        const auto* data = static_cast<const uint8_t*> (input);
        Property property;
        property.key = mapUri (nullptr, (data[0] & 1) != 0 ? programKey.c_str() : stateKey.c_str());
        const char* types[] = { LV2_ATOM__String, LV2_ATOM__Int, LV2_ATOM__Chunk, LV2_ATOM__Path };
        property.type = mapUri (nullptr, types[(data[0] >> 1) & 3]);
        if ((data[1] & 1) != 0)
            property.value = juce::MemoryBlock (data + 2, size - 2).toBase64Encoding().toStdString();
        else
            property.value.assign (reinterpret_cast<const char*> (data + 2), size - 2);

        state->restore (handle, retrieve, &property, 0, nullptr);

        std::string error;
        auto saved = stored();
        const auto values = savedValues (decoded (saved), error);
        if (state->restore (handle, retrieve, &saved, 0, nullptr) != LV2_STATE_SUCCESS)
            return "a stored state does not restore";
        if (savedValues (decoded (stored()), error) != values)
            return "a stored state restores other values";
        return error;
    }

    /** Hands the plug-in this text as its stored state string, as a host restoring a session. */
    LV2_State_Status restoreText (const std::string& text) const
    {
        Property property { mapUri (nullptr, stateKey.c_str()), mapUri (nullptr, LV2_ATOM__String), text };
        return state->restore (handle, retrieve, &property, 0, nullptr);
    }

    /** The plug-in's state, as it stores it now. */
    juce::MemoryBlock storedState() const { return decoded (stored()); }

private:
    /** The plug-in's state from the framework's base64 that it stores it in. */
    static juce::MemoryBlock decoded (const Property& property)
    {
        juce::MemoryBlock bytes;
        bytes.fromBase64Encoding (juce::String (property.value.c_str()));
        return bytes;
    }

    Property stored() const
    {
        Property property;
        state->save (handle, store, &property, 0, nullptr);
        return property;
    }

    const LV2_Descriptor* descriptor;
    const std::string stateKey, programKey;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;
};
} // namespace Lv2StateHost
