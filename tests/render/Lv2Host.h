#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <lilv/lilv.h>
#include <lv2/state/state.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // in the LV2 headers' own macros
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <map>
#include <string>
#include <utility>
#include <vector>

/** A small LV2 host on lilv, the library that Linux hosts load plug-ins with: it maps URIDs,
    offers the options and bounded block length that the plug-in requires, carries parameter
    changes as patch:Set messages on the event input, asks for values with patch:Get, reads the
    patch:Set messages on the notification port, saves and restores state through lilv, and runs
    stereo audio in blocks. */
class Lv2Host
{
public:
    Lv2Host (const juce::File& bundle, const char* pluginUri, double sampleRate, int blockLength)
        : rate ((float) sampleRate),
          maxBlock (blockLength)
    {
        world = lilv_world_new();
        auto* bundleUri = lilv_new_file_uri (world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);
        auto* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;

        map = { this, [] (LV2_URID_Map_Handle h, const char* s) { return static_cast<Lv2Host*> (h)->toUrid (s); } };
        unmap = { this,
                  [] (LV2_URID_Unmap_Handle h, LV2_URID u) { return static_cast<Lv2Host*> (h)->uris[u - 1].c_str(); } };
        const auto intType = toUrid (LV2_ATOM__Int), floatType = toUrid (LV2_ATOM__Float);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, toUrid (LV2_BUF_SIZE__maxBlockLength), sizeof (int), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, toUrid (LV2_BUF_SIZE__minBlockLength), sizeof (int), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, toUrid (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };
        features = { { LV2_URID__map, &map },
                     { LV2_URID__unmap, &unmap },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& f : features)
            featureList.push_back (&f);
        featureList.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, sampleRate, featureList.data());
        if (instance == nullptr)
            return;
        lv2_atom_forge_init (&forge, &map);

        audio.setSize (4, maxBlock);
        controls.resize (lilv_plugin_get_num_ports (plugin), 0.0f);
        for (uint32_t i = 0; i < controls.size(); ++i)
            lilv_instance_connect_port (instance, i, &controls[i]); // control ports; the rest follow
        connect ("audio_in_1", audio.getWritePointer (0));
        connect ("audio_in_2", audio.getWritePointer (1));
        connect ("audio_out_1", audio.getWritePointer (2));
        connect ("audio_out_2", audio.getWritePointer (3));
        connect ("in", eventsIn.data());
        connect ("out", eventsOut.data());
        controls[index ("enabled")] = 1.0f;
        lilv_instance_activate (instance);
    }

    ~Lv2Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool isLoaded() const { return instance != nullptr; }

    /** Sends a parameter's normalised value with the next block, as a host's automation. */
    void setParameter (const std::string& parameterUri, float value) { pending.emplace_back (parameterUri, value); }

    /** Leaves an audio port unconnected, as the plug-in's ports allow (lv2:connectionOptional):
        the host gives it no buffer to read or to write. */
    void disconnect (const char* symbol) { connect (symbol, nullptr); }

    /** Switches the plug-in on or off (its lv2:enabled port), as a host's bypass does. */
    void setEnabled (bool enabled) { controls[index ("enabled")] = enabled ? 1.0f : 0.0f; }

    /** The latency the plug-in reported on its latency port in the last block, in samples. */
    float latency() { return controls[index ("latency")]; }

    /** Asks the plug-in for its parameters' values with the next block (patch:Get, no property). */
    void askForValues() { askPending = true; }

    /** The values the plug-in announced on its notification port (patch:Set) in the last block,
        by property URI; a property announced twice keeps its last value. */
    const std::map<std::string, float>& announced() const { return lastAnnounced; }

    /** Saves the plug-in's state as a host does when it saves a session. */
    LilvState* saveState()
    {
        return lilv_state_new_from_instance (
            plugin, instance, &map, nullptr, nullptr, nullptr, nullptr,
            [] (const char*, void*, uint32_t*, uint32_t*) -> const void* { return nullptr; }, nullptr,
            LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
    }

    /** Restores a state saved by any instance, as a host does when it opens a session. */
    void restoreState (const LilvState* state)
    {
        lilv_state_restore (state, instance, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                            featureList.data());
    }

    /** The presets that the plug-in's bundle offers, by URI and label, as hosts list them with
        lilv's preset calls (its related resources of type pset:Preset, each loaded for its label). */
    std::map<std::string, std::string> presets()
    {
        std::map<std::string, std::string> found;
        auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        auto* labelProperty = lilv_new_uri (world, LILV_NS_RDFS "label");
        auto* related = lilv_plugin_get_related (plugin, presetClass);
        LILV_FOREACH (nodes, i, related)
        {
            const auto* preset = lilv_nodes_get (related, i);
            lilv_world_load_resource (world, preset);
            auto* label = lilv_world_get (world, preset, labelProperty, nullptr);
            found[lilv_node_as_uri (preset)] = label != nullptr ? lilv_node_as_string (label) : "";
            lilv_node_free (label);
        }
        lilv_nodes_free (related);
        lilv_node_free (labelProperty);
        lilv_node_free (presetClass);
        return found;
    }

    /** A preset's state, as a host loads it when its user picks the preset; nullptr if none. */
    LilvState* presetState (const std::string& presetUri)
    {
        auto* node = lilv_new_uri (world, presetUri.c_str());
        auto* state = lilv_state_new_from_world (world, &map, node);
        lilv_node_free (node);
        return state;
    }

    /** Runs a stereo buffer through the plug-in in place, in blocks of the announced length. */
    void process (juce::AudioBuffer<float>& buffer)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += maxBlock)
        {
            const int n = std::min (maxBlock, buffer.getNumSamples() - start);
            for (int c = 0; c < 2; ++c)
                audio.copyFrom (c, 0, buffer, c, start, n);
            writeEvents();
            auto* out = reinterpret_cast<LV2_Atom*> (eventsOut.data());
            out->type = 0;
            out->size = (uint32_t) (eventsOut.size() * sizeof (eventsOut[0]) - sizeof (LV2_Atom));
            lilv_instance_run (instance, (uint32_t) n);
            readAnnouncements();
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, start, audio, 2 + c, 0, n);
        }
    }

private:
    LV2_URID toUrid (const char* uri)
    {
        if (const auto found = ids.find (uri); found != ids.end())
            return found->second;
        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    uint32_t index (const char* symbol)
    {
        auto* node = lilv_new_string (world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, node);
        lilv_node_free (node);
        return lilv_port_get_index (plugin, port);
    }

    void connect (const char* symbol, void* data) { lilv_instance_connect_port (instance, index (symbol), data); }

    void writeEvents()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsIn.data()),
                                   eventsIn.size() * sizeof (eventsIn[0]));
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [uri, value] : pending)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, toUrid (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, toUrid (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, toUrid (uri.c_str()));
            lv2_atom_forge_key (&forge, toUrid (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        if (std::exchange (askPending, false))
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, toUrid (LV2_PATCH__Get));
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();
    }

    void readAnnouncements()
    {
        lastAnnounced.clear();
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (eventsOut.data());
        if (sequence->atom.type != toUrid (LV2_ATOM__Sequence))
            return;
        for (auto* event = lv2_atom_sequence_begin (&sequence->body);
             ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
             event = lv2_atom_sequence_next (event))
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (event->body.type != toUrid (LV2_ATOM__Object) || object->body.otype != toUrid (LV2_PATCH__Set))
                continue;
            const LV2_Atom *property = nullptr, *value = nullptr;
            lv2_atom_object_get (object, toUrid (LV2_PATCH__property), &property, toUrid (LV2_PATCH__value), &value, 0);
            if (property != nullptr && property->type == toUrid (LV2_ATOM__URID) && value != nullptr
                && value->type == toUrid (LV2_ATOM__Float))
                lastAnnounced[uris[reinterpret_cast<const LV2_Atom_URID*> (property)->body - 1]] =
                    reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    float rate;
    int maxBlock, minBlock = 1;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    std::vector<std::string> uris;
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    LV2_Atom_Forge forge {};

    juce::AudioBuffer<float> audio;
    std::vector<float> controls;
    std::vector<uint64_t> eventsIn = std::vector<uint64_t> (1024), eventsOut = std::vector<uint64_t> (1024);
    std::vector<std::pair<std::string, float>> pending;
    bool askPending = false;
    std::map<std::string, float> lastAnnounced;
};
