// The LV2 host of the fuzzer: the built bundle loaded by lilv, as Linux hosts load it, driven in
// the orders the LV2 standard allows: instantiate, connect ports at any time between runs,
// activate, run, deactivate (and activate again), clean up. Optional ports are left unconnected
// at times, audio runs in place at times, and the state is saved (also from another thread while
// the plug-in runs, which LV2 allows) and restored between runs.

#include "Lv2Fuzz.h"
#include "Lv2StateHost.h"

#include <juce_core/juce_core.h>

#include <lilv/lilv.h>
#include <lv2/state/state.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // in the LV2 headers' own macros
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <thread>

namespace Lv2Fuzz
{
using HostFuzz::chance;
using HostFuzz::pick;
using HostFuzz::Random;
using HostFuzz::Step;
using HostFuzz::uniform;

namespace
{
// Names the plug-in twice over: format() looks it up in the bundle by this URI, and uri() appends
// a colon and a parameter's id to it to name the property in patch messages.
constexpr const char* pluginUri = "https://brakmor.example/plugins/vesk-distortion";
// The position here is the parameter's number everywhere else: in tolerances, in expected and in
// the pairs of pending. Adding or moving an id means changing tolerances and numParameters with
// it.
const char* const parameterIds[] = { "inputgain", "amount", "mode", "low", "tweak", "high", "quality" };
constexpr int numParameters = 7;
// How far the plug-in may round a value: half a step of the mode's 20 and the oversampling's 6.
const float tolerances[] = { 1e-6f, 1e-6f, 0.5f / 19.0f, 1e-6f, 1e-6f, 1e-6f, 0.5f / 5.0f };

// Step::op holds one of these as an int, and the same number indexes opNames and weights, so the
// three lists must keep one order. numOps comes last to give their length.
enum Op
{
    instantiate,
    cleanup,
    activate,
    deactivate,
    connectPorts,
    runOnce,
    runBurst,
    setParameter,
    setEnabled,
    saveState,
    restoreState,
    restoreMutatedState,
    checkParameters,
    twinImpulses,
    threadedSave,
    numOps
};

const char* const opNames[] = { "instantiate",       "cleanup",
                                "activate",          "deactivate",
                                "connect ports",     "run",
                                "run (burst)",       "set a parameter (patch:Set)",
                                "enabled",           "save the state",
                                "restore a state",   "restore a mutated state",
                                "check parameters",  "twin impulses",
                                "save while running" };

// The weights add up to 76, so a plain run is drawn 30 times in 76. A draw of 20, for example,
// loses 3, 1, 4, 2 and 4 on its way, and the 6 left is below 30, which gives index 5, runOnce. A
// step that the state does not allow when its turn comes is passed over.
const int weights[numOps] = { 3, 1, 4, 2, 4, 30, 8, 6, 3, 3, 3, 2, 3, 2, 2 };

/** The host's URIs and their numbers, shared by every instance of one run. */
struct Urids
{
    // Numbers URIs from 1 in the order they are first asked for, and gives the same number for the
    // same URI ever after. 0 stays free, as LV2 reserves it for "no URID".
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const auto found = ids.find (uri); found != ids.end())
            return found->second;
        // The URI goes in before its number is taken from the size: the first gets 1 and sits at
        // uris[0], which is the offset unmap() undoes.
        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    // Gives null for 0 and for numbers not handed out yet. The pointer stays good after the lock
    // is released: nothing is removed from the deque, and appending to a deque does not move the
    // strings already in it.
    const char* unmap (LV2_URID id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    std::mutex mutex; // the threaded save maps URIs beside the runs
    std::deque<std::string> uris;
    std::map<std::string, LV2_URID> ids;
    // Carries the address of this object, so a Urids has to stay where it is for as long as an
    // instance or a forge uses the feature.
    LV2_URID_Map mapFeature { this,
                              [] (LV2_URID_Map_Handle h, const char* s) { return static_cast<Urids*> (h)->map (s); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID u)
                                  { return static_cast<Urids*> (h)->unmap (u); } };
};

/** One plug-in instance with the features, options and buffers its host gave it. */
struct Instance
{
    // Builds the option and feature arrays and instantiates at once; instance is null afterwards
    // when the plug-in refused. The arrays hold pointers to this object's own members (maxBlock,
    // minBlock, sampleRate, urids' features), so an Instance must not be copied or moved.
    Instance (LilvWorld* worldToUse, const LilvPlugin* pluginToUse, Urids& uridsToUse, double rate,
              int32_t maxBlockToAnnounce, bool withOptionalFeatures)
        : world (worldToUse),
          plugin (pluginToUse),
          urids (uridsToUse),
          sampleRate ((float) rate),
          maxBlock (maxBlockToAnnounce)
    {
        const auto intType = urids.map (LV2_ATOM__Int), floatType = urids.map (LV2_ATOM__Float);
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                             intType, &maxBlock });
        if (withOptionalFeatures)
        {
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
                                 intType, &minBlock });
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float),
                                 floatType, &sampleRate });
        }
        // A zeroed entry ends the options array. It has to be in before options.data() is taken
        // below, as a later push_back could move the array away from under that pointer.
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        features.push_back ({ LV2_URID__map, &urids.mapFeature });
        features.push_back ({ LV2_OPTIONS__options, options.data() });
        // This feature has no data: its presence alone tells the plug-in that a maximum block
        // length is announced.
        features.push_back ({ LV2_BUF_SIZE__boundedBlockLength, nullptr });
        if (withOptionalFeatures)
            features.push_back ({ LV2_URID__unmap, &urids.unmapFeature });
        // Pointers to the features are taken only once the last one is in, since growing the
        // vector would leave them dangling. LV2 wants the list to end with a null pointer.
        for (auto& f : features)
            featureList.push_back (&f);
        featureList.push_back (nullptr);
        instance = lilv_plugin_instantiate (plugin, rate, featureList.data());
        // One float for each port of whatever kind, audio and event ports included, so that a
        // port's index can be used here directly.
        controls.resize (lilv_plugin_get_num_ports (plugin), 0.0f);
    }

    // Deactivates first when needed, as LV2 wants an active instance deactivated before its
    // cleanup. The members go only after this body, so the options and features are still there
    // while the plug-in cleans up.
    ~Instance()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // Looks a port up by its symbol, which must be one the plug-in has. Indices are not fixed in
    // this code, so the bundle may order its ports as it likes.
    uint32_t index (const char* symbol) const
    {
        auto* node = lilv_new_string (world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, node);
        lilv_node_free (node);
        return lilv_port_get_index (plugin, port);
    }

    // Null as data leaves the port unconnected, which LV2 allows for ports marked as optional
    // only.
    void connect (const char* symbol, void* data) { lilv_instance_connect_port (instance, index (symbol), data); }

    // The caller owns the result; callers here wrap it in State. The callback for port values
    // returns null, so the state holds what the plug-in stores itself and no control port's value,
    // such as enabled.
    LilvState* save()
    {
        return lilv_state_new_from_instance (
            plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
            [] (const char*, void*, uint32_t*, uint32_t*) -> const void* { return nullptr; }, nullptr,
            LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
    }

    // With no callback to set port values, this touches only what the plug-in's own state
    // interface reads back. Control ports keep what the host last wrote.
    void restore (const LilvState* state)
    {
        lilv_state_restore (state, instance, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                            featureList.data());
    }

    LilvWorld* world;
    const LilvPlugin* plugin;
    Urids& urids;
    float sampleRate;
    // The options hold the addresses of these two and of sampleRate, so they must live as long as
    // the instance.
    int32_t maxBlock, minBlock = 1;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    LilvInstance* instance = nullptr;
    // Set by whoever calls activate or deactivate. The destructor and the steps' preconditions
    // rely on it, so it must change together with those calls.
    bool active = false;
    std::vector<float> controls; // every control port's value
};

struct StateFree
{
    void operator() (LilvState* s) const { lilv_state_free (s); }
};
using State = std::unique_ptr<LilvState, StateFree>;

// Plays one sequence on at most one instance at a time and keeps beside it what the plug-in should
// hold (expected, saved, enabled). A step that the present state does not allow does nothing, so a
// sequence stays valid LV2 use when steps are cut out of it.
class Host : private HostFuzz::Calls
{
public:
    Host (LilvWorld* worldToUse, const LilvPlugin* pluginToUse, bool describeCalls, HostFuzz::Counts& countsToKeep)
        : Calls (describeCalls, countsToKeep),
          world (worldToUse),
          plugin (pluginToUse)
    {
        // The forge maps the atom types it writes through the same numbers the plug-in is given,
        // so both sides agree on them.
        lv2_atom_forge_init (&forge, &urids.mapFeature);
    }

    // The arguments come from the step's own seed and not from a shared source, so cutting other
    // steps out does not shift this one's random numbers. After a finding nothing more is
    // performed.
    std::string run (const Step& step)
    {
        Random random (step.seed);
        if (finding().empty() && perform ((Op) step.op, random))
            ++counts.steps;
        return finding();
    }

    // A last comparison, so that a value lost after the sequence's last check still shows. It
    // needs an active instance, because the plug-in can answer only in a run.
    std::string finish()
    {
        if (finding().empty() && instance != nullptr && instance->active)
            checkParameterValues();
        return finding();
    }

private:
    std::string uri (int parameter) const { return std::string (pluginUri) + ":" + parameterIds[parameter]; }

    // Returns whether the step's call was allowed and made. A refused step returns false, usually
    // before drawing or printing anything, and is not counted.
    bool perform (Op op, Random& random)
    {
        switch (op)
        {
            case instantiate:
            {
                if (instance != nullptr)
                    return false;
                static const double rates[] = { 8000, 22050, 44100, 48000, 96000, 192000, 384000 };
                static const int32_t blocks[] = { 0, 1, 64, 512, 4096, 65536, 1 << 24, INT32_MAX, -1 };
                const double rate = rates[pick (random, 7)];
                // Seven times in ten an ordinary length from 64 to 65536 (indices 2 to 5), else
                // one of all nine, among them 0, -1 and INT32_MAX, which a plug-in may refuse but
                // must survive.
                const int32_t maxBlock = chance (random, 0.7) ? blocks[2 + pick (random, 4)] : blocks[pick (random, 9)];
                const bool optional = chance (random, 0.7);
                say ("instantiate (%.0f Hz, maxBlockLength %d, %s)", rate, maxBlock,
                     optional ? "every feature" : "without the optional features and options");
                instance = std::make_unique<Instance> (world, plugin, urids, rate, maxBlock, optional);
                // The wrapper exists even when the plug-in refused. Dropping it makes later steps
                // see "no instance", so that another instantiate can follow.
                if (instance->instance == nullptr)
                {
                    instance.reset(); // refused: fine, for the absurd announcements
                    return true;
                }
                // A run is bounded by the announcement; a host that announced nothing useful runs 1.
                runLimit = std::clamp<int32_t> (maxBlock, 1, 8192);
                // Comes after runLimit is set, since the audio buffers are sized by it: an
                // announced 65536 is cut to 8192, 0 and -1 become 1, and 64 stays 64.
                connectEverything (false, random);
                // A new instance starts from the plug-in's own defaults, which this host does not
                // know, so no value is compared until one is set. The saved states and the
                // remembered input belonged to the instance before and go too.
                expected.assign (numParameters, std::nullopt);
                saved.clear();
                outputCheck.clear();
                return true;
            }

            case cleanup:
                if (instance == nullptr)
                    return false;
                // The destructor deactivates an active instance, so the text names both calls.
                say ("%scleanup", instance->active ? "deactivate, " : "");
                instance.reset();
                return true;

            case activate:
                if (instance == nullptr || instance->active)
                    return false;
                say ("activate");
                lilv_instance_activate (instance->instance);
                instance->active = true;
                return true;

            case deactivate:
                if (instance == nullptr || ! instance->active)
                    return false;
                say ("deactivate");
                lilv_instance_deactivate (instance->instance);
                instance->active = false;
                return true;

            case connectPorts:
                if (instance == nullptr)
                    return false;
                connectEverything (true, random);
                return true;

            case runOnce:
                return runBlock (random, false);

            case runBurst:
            {
                bool any = false;
                // From 2 to 31 runs, ended early by a finding. runBlock() stands before any in the
                // or: the other way round, the first success would keep the later blocks from
                // running.
                for (int i = 0, n = 2 + pick (random, 30); i < n && finding().empty(); ++i)
                    any = runBlock (random, true) || any;
                return any;
            }

            case setParameter:
            {
                if (instance == nullptr)
                    return false;
                const int p = pick (random, numParameters);
                static const float ends[] = { 0.0f, 1.0f, -0.5f, 1.5f, -1.0e9f, 1.0e9f };
                // One value in five comes from the edges, most of them outside 0 to 1, to see that
                // the plug-in clamps as writeEvents() expects it to.
                const float value = chance (random, 0.2) ? ends[pick (random, 6)] : (float) uniform (random, 0, 1);
                say ("patch:Set %s to %g, with the next run", parameterIds[p], (double) value);
                // Only queued: the next writeEvents() sends it. It may be queued while inactive,
                // and of several values for one parameter the last one sent counts.
                pending.emplace_back (p, value);
                return true;
            }

            case setEnabled:
                if (instance == nullptr)
                    return false;
                enabled = ! enabled;
                say ("enabled %d", enabled ? 1 : 0);
                // The plug-in sees the new value when it next runs with this port connected. The
                // same switch tells outputCheck that the input may come out unchanged.
                instance->controls[instance->index ("enabled")] = enabled ? 1.0f : 0.0f;
                return true;

            case saveState:
                if (instance == nullptr)
                    return false;
                say ("save the state");
                // The state is kept with the values known at this moment. A set still in pending
                // is in neither of them, because expected changes only when the event is written
                // for a run.
                saved.emplace_back (State (instance->save()), expected);
                if (saved.back().first == nullptr)
                    fail ("lilv could not save the state");
                // Keeps the last six states and drops the oldest, so a restore can go back past
                // several changes without the list growing.
                if (saved.size() > 6)
                    saved.pop_front();
                return true;

            case restoreState:
            {
                if (instance == nullptr || saved.empty())
                    return false;
                const auto& [state, values] = saved[(size_t) pick (random, (int) saved.size())];
                if (state == nullptr)
                    return false;
                say ("restore a saved state");
                // Called on the thread that also runs the plug-in, between two runs, as LV2 does
                // not allow a restore to overlap a run.
                instance->restore (state.get());
                // Values the host had set when it saved: unknown ones stay unknown.
                expected = values;
                return true;
            }

            case restoreMutatedState:
            {
                // Through the plug-in's own state interface: what a host's session file can hold
                // once the host's reader has read it (lilv's own reader is not on trial here).
                if (instance == nullptr)
                    return false;
                const auto* state = static_cast<const LV2_State_Interface*> (
                    lilv_instance_get_extension_data (instance->instance, LV2_STATE__interface));
                auto* handle = lilv_instance_get_handle (instance->instance);
                Lv2StateHost::Property property;
                state->save (handle, Lv2StateHost::store, &property, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                             instance->featureList.data());
                auto& bytes = property.value;
                // One of three kinds of damage: up to 8 bytes overwritten, the end cut off, or a
                // tail repeated. With 100 bytes, a cut leaves 0 to 100, and a tail taken from
                // offset 60 makes 140.
                switch (pick (random, 3))
                {
                    case 0:
                        // The test for empty bytes protects the pick below, which needs a count of
                        // at least 1. The other two cases add 1 to the size instead, which also
                        // lets them pick the very end.
                        for (int i = 0, n = 1 + pick (random, 8); i < n && ! bytes.empty(); ++i)
                            bytes[(size_t) pick (random, (int) bytes.size())] = (char) pick (random, 256);
                        break;
                    case 1:
                        bytes.resize ((size_t) pick (random, (int) bytes.size() + 1));
                        break;
                    default:
                        bytes += bytes.substr ((size_t) pick (random, (int) bytes.size() + 1));
                        break;
                }
                say ("restore a mutated state (%zu bytes)", bytes.size());
                state->restore (handle, Lv2StateHost::retrieve, &property, 0, instance->featureList.data());
                // The plug-in may take the damaged state, part of it or nothing, so its values
                // count as unknown until they are set again.
                expected.assign (numParameters, std::nullopt);
                return true;
            }

            case checkParameters:
                if (instance == nullptr || ! instance->active)
                    return false;
                checkParameterValues();
                return true;

            case twinImpulses:
                if (instance == nullptr)
                    return false;
                // Works on an inactive instance too: the original is only saved, and the runs
                // happen on twins.
                checkTwinImpulses (random);
                return true;

            case threadedSave:
            {
                if (instance == nullptr || ! instance->active)
                    return false;
                const int blocks = 8 + pick (random, 24);
                say ("save the state on another thread while %d runs go on", blocks);
                std::atomic<bool> done { false };
                // Saves over and over while this thread runs blocks, each state being freed at
                // once. The thread touches neither the counts nor the finding, which belong to the
                // running thread.
                std::thread saver (
                    [&]
                    {
                        while (! done.load())
                            State (instance->save());
                    });
                for (int b = 0; b < blocks && finding().empty(); ++b)
                    runBlock (random, true);
                // Set before the join, or the saver would loop on and the join would never return.
                // The loop above ends early on a finding without skipping this.
                done = true;
                saver.join();
                return true;
            }

            case numOps:
                break;
        }
        return false;
    }

    /** Connects every port: the audio ports to buffers of their own, in place, or (optional as
        they are) to nothing; the optional control ports at times to nothing too. */
    void connectEverything (bool describeIt, Random& random)
    {
        // The buffers are as long as the longest run allowed. Assigning may move them, so the
        // audio ports are connected anew below before anything runs.
        const size_t length = (size_t) runLimit;
        for (auto& b : audio)
            b.assign (length, 0.0f);
        // Gives even the audio and event ports a valid address for a moment and reconnects
        // optional control ports that an earlier call had left on null.
        for (uint32_t i = 0; i < instance->controls.size(); ++i) // every port first; the others follow
            lilv_instance_connect_port (instance->instance, i, &instance->controls[i]);
        const bool inPlace = chance (random, 0.3);
        const char* const audioPorts[] = { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" };
        for (int i = 0; i < 4; ++i)
        {
            connected[i] = chance (random, 0.9);
            // In place, output 1 writes into input 1's buffer and output 2 into input 2's: i = 2
            // takes audio[0] and i = 3 takes audio[1].
            float* buffer = inPlace && i >= 2 ? audio[(size_t) i - 2].data() : audio[(size_t) i].data();
            instance->connect (audioPorts[i], connected[i] ? buffer : nullptr);
        }
        // The number of separate output buffers. runBlock() uses it both to fill them beforehand
        // and to find where the output is.
        outputs = inPlace ? 0 : 2;
        for (const auto* optional : { "latency", "freeWheeling", "enabled" })
            if (chance (random, 0.15))
                instance->connect (optional, nullptr);
        instance->controls[instance->index ("enabled")] = enabled ? 1.0f : 0.0f;
        instance->connect ("in", eventsIn.data());
        instance->connect ("out", eventsOut.data());
        if (describeIt)
            say ("connect ports (%s%s%s%s%s)", connected[0] ? "in 1 " : "", connected[1] ? "in 2 " : "",
                 connected[2] ? "out 1 " : "", connected[3] ? "out 2 " : "", inPlace ? "in place" : "");
        else
            counts.calls += 9;
    }

    // One run with drawn length and input, its events and the check of its output. quiet keeps the
    // call from being printed unless describing; it is counted either way. Returns false when
    // there is no active instance.
    bool runBlock (Random& random, bool quiet)
    {
        if (instance == nullptr || ! instance->active)
            return false;
        int32_t n;
        // Lengths 0, 1 and the full limit each get one draw in five, as blocks tend to break at
        // their edges; the other two in five take a length from 1 to the limit.
        switch (pick (random, 5))
        {
            case 0:
                n = 0;
                break;
            case 1:
                n = 1;
                break;
            case 2:
                n = runLimit;
                break;
            default:
                n = 1 + pick (random, runLimit);
                break;
        }
        const int kind = pick (random, 5);
        float peak = 0.0f;
        bool notFinite = false;
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < n; ++i)
            {
                float x = 0.0f;
                switch (kind)
                {
                    case 0:
                        x = 0.0f;
                        break;
                    case 1:
                        // The sine goes on from block to block through position, so the joins
                        // between blocks add no jumps of the host's own.
                        x = (float) std::sin (0.05 * (double) (position + i));
                        break;
                    case 2:
                        x = (float) uniform (random, -1, 1);
                        break;
                    case 3:
                        x = (float) uniform (random, -40, 40);
                        break;
                    default:
                        x = chance (random, 0.05) ? std::numeric_limits<float>::quiet_NaN() : 0.5f;
                        break;
                }
                audio[(size_t) c][(size_t) i] = x;
                notFinite = notFinite || ! std::isfinite (x);
                // A NaN leaves the peak as it was, because std::max compares it as not greater.
                // That is why notFinite is kept apart.
                peak = std::max (peak, std::abs (x));
            }
        // Fills the outputs with a value far above the shaper's limit of 30, so samples the
        // plug-in fails to write stand out. In place there is nothing to fill: it would overwrite
        // the input.
        for (int c = 2; c < 2 + outputs; ++c)
            std::fill (audio[(size_t) c].begin(), audio[(size_t) c].begin() + n, 12345.0f);
        position += n;

        writeEvents();
        if (! quiet || describe)
            say ("run (%d samples of %d announced)", n, instance->maxBlock);
        else
            ++counts.calls;
        lilv_instance_run (instance->instance, (uint32_t) n);
        readAnnouncements();

        // Remembered before the check, since the block's own input also decides what its output
        // may be.
        outputCheck.remember (n, peak, notFinite, ! enabled);
        for (int c = 0; c < 2; ++c)
            if (connected[(size_t) c + 2])
                if (auto problem = outputCheck.check (audio[(size_t) (outputs == 0 ? c : 2 + c)].data(), n, c);
                    ! problem.empty())
                    fail (problem);
        return true;
    }

    // Prepares both event buffers for one run: pending sets and, if asked for, a patch:Get go in,
    // and the output is made ready to be written. It has to come before each run of the instance.
    void writeEvents()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsIn.data()),
                                   eventsIn.size() * sizeof (eventsIn[0]));
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [p, value] : pending)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (uri (p).c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            // Closes the object so that what is written next counts towards the sequence alone and
            // not towards this object's size.
            lv2_atom_forge_pop (&forge, &object);
            // The plug-in is expected to clamp: a set of 1.5 should read back as 1 and one of -0.5
            // as 0.
            expected[(size_t) p] = std::clamp (value, 0.0f, 1.0f);
        }
        // Asks once and clears the request. The Get follows the sets in the sequence, so the
        // answer should already include them.
        if (std::exchange (askForValues, false))
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Get));
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();
        auto* out = reinterpret_cast<LV2_Atom*> (eventsOut.data());
        // Type 0 is no mapped URID, so readAnnouncements() can tell whether the plug-in wrote a
        // sequence. The size tells the plug-in its room: 4096 times 8 bytes less the 8 of the
        // atom's header, 32760.
        out->type = 0;
        out->size = (uint32_t) (eventsOut.size() * sizeof (eventsOut[0]) - sizeof (LV2_Atom));
    }

    // Replaces announced with the parameter values from the last run's output; other events are
    // skipped. Without a sequence in the buffer it stays empty.
    void readAnnouncements()
    {
        announced.clear();
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (eventsOut.data());
        if (sequence->atom.type != urids.map (LV2_ATOM__Sequence))
            return;
        for (auto* event = lv2_atom_sequence_begin (&sequence->body);
             ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
             event = lv2_atom_sequence_next (event))
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            // The object's own type is read only once the event is known to be an object, as other
            // events need not have one.
            if (event->body.type != urids.map (LV2_ATOM__Object) || object->body.otype != urids.map (LV2_PATCH__Set))
                continue;
            const LV2_Atom *property = nullptr, *value = nullptr;
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value),
                                 &value, 0);
            if (property != nullptr && property->type == urids.map (LV2_ATOM__URID) && value != nullptr
                && value->type == urids.map (LV2_ATOM__Float))
                if (const auto* name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body))
                    announced[name] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    /** Every parameter the host set since the state was last unknown is as it set it: the plug-in
        tells, asked with patch:Get. */
    void checkParameterValues()
    {
        say ("patch:Get, and the announced values compared");
        askForValues = true;
        std::fill (audio[0].begin(), audio[0].end(), 0.0f);
        std::fill (audio[1].begin(), audio[1].end(), 0.0f);
        writeEvents();
        // A run of 0 samples carries the events without any audio, so there is no output to check
        // and position stays.
        lilv_instance_run (instance->instance, 0);
        readAnnouncements();
        for (int p = 0; p < numParameters; ++p)
        {
            const auto found = announced.find (uri (p));
            if (found == announced.end())
                return fail ("patch:Get did not announce " + std::string (parameterIds[p]));
            const float now = found->second;
            // Written as "not within" so that a NaN fails too. A mode set to 0.4 may come back as
            // 8/19, about 0.421: 0.021 off, with 0.026 allowed. The added 1e-6 covers float
            // rounding when a value lies exactly half way, as 0.5 does among quality's 6 steps.
            if (expected[(size_t) p].has_value() && ! (std::abs (now - *expected[(size_t) p]) <= tolerances[p] + 1e-6f))
                return fail ("parameter " + std::string (parameterIds[p]) + " is " + std::to_string (now)
                             + ", last set to " + std::to_string (*expected[(size_t) p]));
        }
    }

    /** The response of a twin instance restored from the state to an impulse, run in blocks of
        the given lengths (after two silent runs of 512 in which the factor settles). */
    std::vector<float> twinResponse (const LilvState* state, bool bypass, const std::vector<int32_t>& blocks,
                                     int& latency)
    {
        // Uses the same URID numbers as the original, so the state can be handed over as it is. An
        // empty response tells the caller that the twin was refused.
        Instance twin (world, plugin, urids, 48000.0, 1024, true);
        if (twin.instance == nullptr)
            return {};
        twin.restore (state);
        std::vector<float> left (1024), right (1024), outLeft (1024), outRight (1024);
        for (uint32_t i = 0; i < twin.controls.size(); ++i)
            lilv_instance_connect_port (twin.instance, i, &twin.controls[i]);
        twin.connect ("audio_in_1", left.data());
        twin.connect ("audio_in_2", right.data());
        twin.connect ("audio_out_1", outLeft.data());
        twin.connect ("audio_out_2", outRight.data());
        std::vector<uint64_t> in (64), out (1024);
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (in.data());
        // An empty sequence: only the body's header, no events. The twin gets its parameters from
        // the state alone.
        sequence->atom = { sizeof (LV2_Atom_Sequence_Body), urids.map (LV2_ATOM__Sequence) };
        sequence->body = { 0, 0 };
        twin.connect ("in", in.data());
        twin.connect ("out", out.data());
        twin.controls[twin.index ("enabled")] = bypass ? 0.0f : 1.0f;
        lilv_instance_activate (twin.instance);
        // Lets the twin's destructor deactivate it before freeing it.
        twin.active = true;

        std::vector<float> response;
        std::vector<int32_t> lengths { 512, 512 };
        lengths.insert (lengths.end(), blocks.begin(), blocks.end());
        for (size_t block = 0; block < lengths.size(); ++block)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            // Block 2 is the first after the two silent ones. The impulse is its first sample, so
            // that block needs a length of at least 1, which unevenBlocks() promises.
            if (block == 2)
                left[0] = right[0] = 0.25f;
            // The plug-in overwrites the size with what it wrote, so the room has to be stated
            // anew before each run.
            reinterpret_cast<LV2_Atom*> (out.data())->size = (uint32_t) (out.size() * 8 - sizeof (LV2_Atom));
            lilv_instance_run (twin.instance, (uint32_t) lengths[block]);
            ++counts.calls;
            // Read after the second silent run, once the latency has settled and before the
            // impulse goes in.
            if (block == 1)
                latency = (int) twin.controls[twin.index ("latency")];
            // Only the left channel is kept, and only from the impulse on, so index 0 of the
            // response is the impulse's own sample.
            if (block >= 2)
                response.insert (response.end(), outLeft.begin(), outLeft.begin() + lengths[block]);
        }
        return response;
    }

    /** Twins in the same state keep time: bypassed (enabled 0), an impulse arrives exactly at the
        latency that their latency port reports; processed, it gives the same samples whatever the
        lengths of the runs it comes in. */
    void checkTwinImpulses (Random& random)
    {
        State state (instance->save());
        if (state == nullptr)
            return fail ("lilv could not save the state");
        say ("twins: instantiate (48000 Hz, 1024), restore the state, activate");
        int latency = 0, unused = 0;
        // Six runs of 512 make 3072 samples, the total unevenBlocks() splits below, so the two
        // processed responses have the same length.
        const std::vector<int32_t> even (6, 512);
        const auto bypassed = twinResponse (state.get(), true, even, latency);
        if (bypassed.empty())
            return fail ("a twin does not instantiate");
        say ("twin: bypassed impulse, latency %d", latency);
        if (auto problem = HostFuzz::checkBypassedImpulse (bypassed, latency, 0.25f); ! problem.empty())
            return fail (problem);

        const auto processed = twinResponse (state.get(), false, even, unused);
        const auto uneven = HostFuzz::unevenBlocks (random, 3072, 1024);
        const auto again = twinResponse (state.get(), false, uneven, unused);
        say ("twin: processed impulse, in runs of 512 and in %zu runs of 0 to 1024", uneven.size());
        // Compared sample for sample with no tolerance: both twins start from the same state and
        // get the same input, so only the run lengths differ.
        if (processed != again)
            return fail ("a processed impulse sounds otherwise in runs of other lengths");
    }

    LilvWorld* world;
    const LilvPlugin* plugin;
    // Declared before forge and instance so that it is destroyed after them, as both use its map.
    Urids urids;
    LV2_Atom_Forge forge {};
    std::unique_ptr<Instance> instance;
    int32_t runLimit = 1;
    // 0 and 1 are the inputs, 2 and 3 the outputs, in the order of the flags in connected.
    std::array<std::vector<float>, 4> audio;
    std::array<bool, 4> connected {};
    int outputs = 2; // 0 when the outputs run in place, in the inputs' buffers
    bool enabled = true;
    // Elements of 64 bits give the buffers the 8-byte alignment that LV2 atoms need.
    std::vector<uint64_t> eventsIn = std::vector<uint64_t> (1024), eventsOut = std::vector<uint64_t> (4096);
    std::vector<std::pair<int, float>> pending;
    bool askForValues = false;
    std::map<std::string, float> announced;
    // Empty where the plug-in's value is unknown: after instantiating, after a mutated state, or
    // after restoring a state saved while it was unknown.
    std::vector<std::optional<float>> expected = std::vector<std::optional<float>> (numParameters);
    std::deque<std::pair<State, std::vector<std::optional<float>>>> saved;
    HostFuzz::OutputCheck outputCheck;
    int64_t position = 0;
};
} // namespace

HostFuzz::Format format (const std::string& bundle)
{
    HostFuzz::Format f;
    f.name = "LV2";
    // The members in braces are evaluated from left to right, so the op is drawn before the seed
    // and one sequence seed gives the same steps again.
    f.draw = [] (Random& random) { return Step { HostFuzz::drawWeighted (random, weights, numOps), random() }; };
    // Holds its own copy of the bundle's path, since the function is called after format() has
    // returned. Each call loads a world of its own.
    f.run = [bundle] (const std::vector<Step>& steps, bool describe, HostFuzz::Counts& counts) -> std::string
    {
        auto* world = lilv_world_new();
        // The slash at the end matters: lilv takes a bundle's URI as a directory and resolves the
        // files in it against that.
        auto* bundleUri = lilv_new_file_uri (world, nullptr, (bundle + "/").c_str());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);
        auto* uri = lilv_new_uri (world, pluginUri);
        const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        std::string finding = plugin == nullptr ? "lilv does not find the plug-in in " + bundle : "";
        if (plugin != nullptr)
        {
            // The host lives in this inner block so that its instance and saved states are gone
            // before the world they came from is freed.
            Host host (world, plugin, describe, counts);
            finding = HostFuzz::runSteps (host, steps, describe, opNames);
        }
        lilv_world_free (world);
        return finding;
    };
    return f;
}
} // namespace Lv2Fuzz
