// The VST3 host of the fuzzer: the built bundle's module, driven through the VST3 interfaces
// themselves. A step is skipped where the plug-in's state does not allow its call (the standard's
// order: initialise, arrange the buses and set up while inactive, activate, process), except for
// the habits of real hosts that the README's table lists: blocks past the announced maximum and
// processing while not processing.

#include "Vst3Fuzz.h"

#include "SavedValues.h"
#include "Vst3EditorHost.h"
#include "Vst3StateHost.h"

#include <pluginterfaces/base/ustring.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <thread>

namespace Vst3Fuzz
{
using namespace Steinberg;
using HostFuzz::chance;
using HostFuzz::pick;
using HostFuzz::Random;
using HostFuzz::Step;
using HostFuzz::uniform;
using Vst3EditorHost::EditorHost;

namespace
{
// A step carries one of these values as a plain int, and opNames and weights are both indexed by
// it, so an entry added or moved here has to be added or moved in both tables. numOps stays last:
// it sizes weights and is the count that format() gives to drawWeighted.
enum Op
{
    initialize,
    terminate,
    arrangeBuses,
    activateBus,
    setupProcessing,
    setActive,
    setProcessing,
    process,
    processBurst,
    getState,
    setState,
    setMutatedState,
    controllerSetParameter,
    controllerTexts,
    checkParameters,
    twinImpulses,
    threadedBurst,
    recreate,
    openEditor,
    resizeEditor,
    closeEditor,
    numOps
};

// In the order of Op: runSteps prints opNames[step.op] before it hands the step to the host, even
// when the host then skips the step.
const char* const opNames[] = { "initialize",
                                "terminate",
                                "setBusArrangements",
                                "activateBus",
                                "setupProcessing",
                                "setActive",
                                "setProcessing",
                                "process",
                                "process (burst)",
                                "getState",
                                "setState",
                                "setState (mutated)",
                                "controller setParamNormalized",
                                "controller texts",
                                "check parameters",
                                "twin impulses",
                                "threaded burst",
                                "recreate the instance",
                                "open the editor",
                                "resize the editor",
                                "close the editor" };

// How often a host makes each call, in a sequence of its steps.
const int weights[numOps] = { 3, 1, 3, 3, 4, 4, 4, 30, 8, 3, 3, 2, 5, 4, 3, 2, 2, 1, 2, 3, 1 };

// Returns a copy, because the pointer belongs to the juce::String and the callers pass temporaries
// that are gone at the end of their statement.
std::u16string utf16 (const juce::String& text)
{
    return reinterpret_cast<const char16_t*> (text.toUTF16().getAddress());
}

/** One of the host's own objects, of one interface: it lives as long as the host's step, so it
    counts no references. */
template <typename Interface>
class HostObject : public Interface
{
public:
    // Answers only to its own interface and to FUnknown. Any other id sets the pointer to null as
    // well as returning kNoInterface, so a caller that looks only at the pointer is not misled.
    tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override
    {
        *object =
            FUnknownPrivate::iidEqual (wanted, Interface::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid)
                ? this
                : nullptr;
        return *object != nullptr ? kResultOk : kNoInterface;
    }
    // Constant answers: the object sits on the host's stack or inside Changes, so a release by the
    // plug-in must not delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

/** A parameter change queue of one parameter, as the host fills it. */
class Queue final : public HostObject<Vst::IParamValueQueue>
{
public:
    explicit Queue (Vst::ParamID idToChange)
        : id (idToChange)
    {
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        // An index outside the queue leaves offset and value untouched and is answered with
        // kResultFalse.
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;
        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }
    // Appends in the order of the calls and does not sort by offset, so index is the old size: the
    // third point added gets index 2.
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        index = (int32) points.size();
        points.emplace_back (offset, value);
        return kResultOk;
    }

    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

/** The parameter changes of one block. */
class Changes final : public HostObject<Vst::IParameterChanges>
{
public:
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        // The pointer is lent, not given: the queue belongs to this object and ends with it. An
        // index out of range gives null.
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }
    // Makes a new queue even when one for this id exists, so a block in which drawChanges picks
    // the same parameter twice carries two queues for it.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        index = (int32) queues.size();
        queues.emplace_back (id);
        return &queues.back();
    }

    std::deque<Queue> queues; // a deque: the plug-in may hold a queue while another is added
};

/** A component, its processor and its controller, created and connected as a host does. */
struct Instance
{
    // Only creates the objects; nothing is initialised until start(). When a creation fails its
    // pointer stays null, which isValid() reports, so callers ask that before anything else.
    explicit Instance (IPluginFactory* factory)
    {
        PClassInfo info {};
        // The break leaves info on the first class of the audio effect category, and its cid is
        // what the component is created from.
        for (int32 i = 0; i < factory->countClasses(); ++i)
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                break;
        if (factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component) != kResultOk
            || component == nullptr)
            return;
        // The processor is another interface of the component, with a reference of its own that
        // the destructor gives back separately.
        component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
        // The controller is a class of its own here, created from the id that the component names.
        // A component that names none leaves the controller null, and the instance is then not
        // valid.
        TUID controllerId;
        if (component->getControllerClassId (controllerId) == kResultOk)
            factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller);
    }

    ~Instance()
    {
        // The objects have to be terminated before their last references go. After an explicit
        // shutDown() the flag is already false, so this does not run a second time.
        if (initialized)
            shutDown();
        for (FUnknown* object : { (FUnknown*) processor, (FUnknown*) controller, (FUnknown*) component })
            if (object != nullptr)
                object->release();
    }

    // Has to hold before start(), which uses the three pointers without asking.
    bool isValid() const { return component != nullptr && processor != nullptr && controller != nullptr; }

    /** Initialises both halves and connects them, as hosts do; the controller learns the state. */
    void start()
    {
        // Both halves are initialised before either is connected, since connecting lets them send
        // each other messages. The host context is null.
        component->initialize (nullptr);
        controller->initialize (nullptr);
        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
        // The controller has no values from the component yet, so it is given the component's
        // state as a host does after creating the pair. Without this its first values could differ
        // from the processor's.
        auto state = saveState();
        Vst3StateHost::HostStream stream (state, {});
        controller->setComponentState (&stream);
        // Set last: shutDown() in the destructor and most steps of Host go by this flag.
        initialized = true;
    }

    // Undoes start() and the activation in reverse: processing off, inactive, disconnected, then
    // terminated. The flags say which of the first two are needed, so whoever calls setActive or
    // setProcessing must keep them up to date.
    void shutDown()
    {
        if (processing)
            processor->setProcessing (false);
        if (active)
            component->setActive (false);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        // Gives back the references that queryInterface handed out in start(), and clears the
        // pointers so that they cannot be used or released again.
        for (auto** point : { &componentPoint, &controllerPoint })
            if (*point != nullptr)
            {
                (*point)->release();
                *point = nullptr;
            }
        controller->terminate();
        component->terminate();
        // The three flags fall together, so the steps that need an initialised, active or
        // processing plug-in are skipped until a new instance is started.
        initialized = active = processing = false;
    }

    // Goes through the component, so these are the processor's values and not the controller's.
    // The stream collects the bytes and the caller gets its own block of them.
    juce::MemoryBlock saveState() const
    {
        Vst3StateHost::HostStream out ({}, {});
        component->getState (&out);
        return out.getBytes();
    }

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool initialized = false, active = false, processing = false;
};

/** A parameter as the controller describes it. */
struct Parameter
{
    Vst::ParamID id;
    // 0 for a continuous parameter, else the number of steps between values: 4 steps mean the five
    // values 0, 0.25, 0.5, 0.75 and 1.
    int32 steps;
    bool isBypass;
    std::string name;
};

/** What the host last set a parameter to, within how much the plug-in may round it. */
struct Expected
{
    double value;
    // False where the host cannot tell the value, as for the bypass after a load.
    // checkParameterValues then leaves the parameter out, and bypassed() takes the bypass to be
    // on.
    bool known = true;
};

// The model of a host that the steps drive: it holds one plug-in instance and, beside it, what a
// host would know of its state (buses, setup, values last set). Each step first asks this model
// whether its call is allowed, makes the call, then brings the model up to date and compares the
// plug-in with it. The base is private, so runSteps sees just run() and finish().
class Host : private HostFuzz::Calls
{
public:
    Host (IPluginFactory* factoryToUse, bool withEditor, bool describeCalls, HostFuzz::Counts& countsToKeep)
        : Calls (describeCalls, countsToKeep),
          factory (factoryToUse),
          editorWanted (withEditor),
          editor (withEditor)
    {
        // The first instance is made and started here, so a sequence can begin with any step and
        // needs no initialize before it.
        newInstance();
    }

    // Needed although editor is a member: members are destroyed in reverse order of declaration,
    // so instance, declared after editor, would be gone before the editor's own destructor ran.
    ~Host() { editor.close(); } // a host closes the editor before it releases the plug-in

    std::string run (const Step& step)
    {
        // A generator for this step alone, so its draws do not depend on how many numbers earlier
        // steps used. Steps can then be cut out of a failing sequence while the others keep their
        // seeds.
        Random random (step.seed);
        // Once there is a finding nothing more is performed, which also keeps the steps away from
        // an instance that could not be created. A step that its state does not allow returns
        // false and is not counted.
        if (finding().empty() && perform ((Op) step.op, random))
            ++counts.steps;
        return finding();
    }

    std::string finish()
    {
        // A last comparison, so that a value lost late in the sequence is found even if no
        // checkParameters step follows. After a terminate there is no state to ask for.
        if (finding().empty() && instance->initialized)
            checkParameterValues ("at the end");
        return finding();
    }

private:
    // Replaces the instance and sets the whole model back to what a fresh plug-in has. Whatever is
    // remembered about the plug-in has to be reset here, or the next checks compare the new
    // instance with the old one's values.
    void newInstance()
    {
        editor.close(); // a host closes the editor before it releases the plug-in
        // The old instance is shut down and released before the new one is created, so the two do
        // not exist at once; the twins are the case where two do.
        instance.reset();
        instance = std::make_unique<Instance> (factory);
        say ("create the component and its controller");
        // The finding recorded here stops the later steps, so the rest of the model may stay as it
        // was.
        if (! instance->isValid())
            return fail ("the factory does not create the component, its processor and its controller");
        say ("initialize both, connect them, setComponentState");
        instance->start();
        // Filled before refreshExpected(), which needs the ids to sort the saved values and to
        // find the bypass.
        parameters.clear();
        for (int32 i = 0; i < instance->controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            instance->controller->getParameterInfo (i, info);
            parameters.push_back (
                { info.id, info.stepCount, (info.flags & Vst::ParameterInfo::kIsBypass) != 0,
                  juce::String (
                      juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)))
                      .toStdString() });
        }
        expected.clear();
        playing = false;
        refreshExpected();
        inputs = outputs = 2;
        inputActive = outputActive = false; // the plug-in's buses start inactive
        // The old setup may keep its numbers: with setUp false, setActive is refused, and without
        // an active instance no block reads them.
        setUp = false;
        // A later setState therefore loads only states that this same instance has saved.
        savedStates.clear();
        outputCheck.clear();
    }

    /** The values the processor holds, as a state saved now names them: by the VST3 parameter
        ids that the framework derives from the parameters' own (the bypass is not among them). */
    std::map<Vst::ParamID, double> processorValues()
    {
        std::string problem;
        // Saves a state and reads the values back out of it. A state that cannot be read is a
        // finding in itself, so each caller also tests that what the plug-in saves is well formed.
        const auto values = savedValues (instance->saveState(), problem);
        if (! problem.empty())
            fail ("a saved state: " + problem);
        std::map<Vst::ParamID, double> byId;
        for (const auto& name : values.getAllKeys())
            for (const bool studioOne : { true, false })
            {
                // The id derived from a name depends on the studioOne flag, so both forms are
                // tried and the one that the controller lists is kept. A name for which neither
                // form is listed is left out, and the count in checkParameterValues then no longer
                // fits.
                const auto id = (Vst::ParamID) juce::VST3ClientExtensions::convertJuceParameterId (name, studioOne);
                if (std::any_of (parameters.begin(), parameters.end(),
                                 [id] (const Parameter& p) { return p.id == id; }))
                    byId[id] = values[name].getDoubleValue();
            }
        return byId;
    }

    /** After a load whose values are not known beforehand, the values are what the state holds. */
    void refreshExpected()
    {
        // Takes the processor's word for the values, so this does not test them; it gives later
        // checks a new starting point.
        for (const auto& [id, value] : processorValues())
            expected[id] = { value };
        // The state's values do not include the bypass, so it is marked unknown until a block or a
        // controller edit sets it again.
        expected[bypassParameter().id] = { 0.0, false };
    }

    // Makes the step's call if the model allows it. False means that nothing was called, so the
    // guards come before the first call to the plug-in. New steps have to keep to this, as run()
    // counts by it.
    bool perform (Op op, Random& random)
    {
        auto& in = *instance;
        switch (op)
        {
            case initialize:
                if (in.initialized)
                    return false;
                // After a terminate the host starts over with a new instance and does not
                // initialise the terminated one again.
                newInstance();
                return true;

            case terminate:
                if (! in.initialized)
                    return false;
                say ("%sterminate", editor.isOpen() ? "close the editor, " : "");
                // The view belongs to the controller, so it goes before shutDown() terminates
                // that.
                editor.close();
                in.shutDown();
                return true;

            case recreate:
                say ("release the instance");
                newInstance();
                return true;

            case arrangeBuses:
            {
                // Buses may be arranged only while the plug-in is inactive; the same guard stands
                // before activateBus and setupProcessing.
                if (! in.initialized || in.active)
                    return false;
                static const Vst::SpeakerArrangement arrangements[] = { Vst::SpeakerArr::kStereo,
                                                                        Vst::SpeakerArr::kMono, Vst::SpeakerArr::k51,
                                                                        Vst::SpeakerArr::kEmpty };
                auto inArrangement = arrangements[pick (random, 4)];
                // Input and output mostly get the same layout, since independent draws would
                // seldom give a pair that the check below counts as supported: mono to mono or
                // stereo to stereo.
                auto outArrangement = chance (random, 0.7) ? inArrangement : arrangements[pick (random, 4)];
                say ("setBusArrangements (%d channels in, %d out)", Vst::SpeakerArr::getChannelCount (inArrangement),
                     Vst::SpeakerArr::getChannelCount (outArrangement));
                const auto accepted = in.processor->setBusArrangements (&inArrangement, 1, &outArrangement, 1);
                // Whatever it answers, the bus's arrangement is what the plug-in then reports.
                Vst::SpeakerArrangement now {};
                in.processor->getBusArrangement (Vst::kInput, 0, now);
                // The blocks to come are built with these reported counts and not with the wanted
                // ones. If 5.1 is refused and stereo stays, inputs is 2.
                inputs = Vst::SpeakerArr::getChannelCount (now);
                in.processor->getBusArrangement (Vst::kOutput, 0, now);
                outputs = Vst::SpeakerArr::getChannelCount (now);
                // Refusing a layout is no finding, whatever the layout. Accepting one and then
                // reporting another is.
                if (accepted == kResultTrue
                    && (inputs != Vst::SpeakerArr::getChannelCount (inArrangement)
                        || outputs != Vst::SpeakerArr::getChannelCount (outArrangement)))
                    fail ("setBusArrangements accepted a layout that the buses do not then have");
                if (inputs < 1 || inputs > 2 || outputs < 1 || outputs > 2 || inputs != outputs)
                    fail ("the buses have a layout the plug-in does not support");
                return true;
            }

            case activateBus:
            {
                if (! in.initialized || in.active)
                    return false;
                const auto direction = chance (random, 0.5) ? Vst::kInput : Vst::kOutput;
                const bool on = chance (random, 0.75);
                say ("activateBus (%s, %s)", direction == Vst::kInput ? "input" : "output", on ? "on" : "off");
                in.component->activateBus (Vst::kAudio, direction, 0, on);
                (direction == Vst::kInput ? inputActive : outputActive) = on;
                return true;
            }

            case setupProcessing:
            {
                if (! in.initialized || in.active)
                    return false;
                static const double rates[] = {
                    8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000
                };
                static const int32 blocks[] = { 1, 2, 16, 64, 128, 256, 512, 1000, 1024, 4096, 8192, 65536 };
                Vst::ProcessSetup wanted {};
                wanted.sampleRate = rates[pick (random, 10)];
                // Mostly the usual sizes, else any length from 1 to 65536, so that odd maxima such
                // as 777 come up too.
                wanted.maxSamplesPerBlock = chance (random, 0.8) ? blocks[pick (random, 12)] : 1 + pick (random, 65536);
                wanted.processMode = chance (random, 0.8) ? Vst::kRealtime : Vst::kOffline;
                wanted.symbolicSampleSize = chance (random, 0.9) ? Vst::kSample32 : Vst::kSample64;
                say ("setupProcessing (%.0f Hz, at most %d samples, %s, %d-bit)", wanted.sampleRate,
                     wanted.maxSamplesPerBlock, wanted.processMode == Vst::kRealtime ? "real time" : "offline",
                     wanted.symbolicSampleSize == Vst::kSample32 ? 32 : 64);
                const bool can64 = in.processor->canProcessSampleSize (Vst::kSample64) == kResultTrue;
                const auto result = in.processor->setupProcessing (wanted);
                // Refusing 64-bit samples is fine and so is supporting them; what is a finding is
                // a setup accepted against the plug-in's own answer.
                if (wanted.symbolicSampleSize == Vst::kSample64 && ! can64 && result == kResultTrue)
                    fail ("setupProcessing accepted 64-bit samples that canProcessSampleSize refuses");
                // A refused setup leaves the last accepted one in force, and processBlock goes on
                // by its sample rate and maximum.
                if (result == kResultTrue)
                {
                    setup = wanted;
                    setUp = true;
                }
                return true;
            }

            case setActive:
            {
                // Needs an accepted setup, and processing switched off first, so an active
                // instance is not deactivated in the middle of processing. The step toggles: the
                // direction comes from the state and not from the seed.
                if (! in.initialized || ! setUp || in.processing)
                    return false;
                const bool on = ! in.active;
                say ("setActive (%s)", on ? "true" : "false");
                in.component->setActive (on);
                in.active = on;
                return true;
            }

            case setProcessing:
            {
                if (! in.active)
                    return false;
                const bool on = ! in.processing;
                say ("setProcessing (%s)", on ? "true" : "false");
                in.processor->setProcessing (on);
                in.processing = on;
                return true;
            }

            case process:
                return processBlock (random, false);

            case processBurst:
            {
                bool any = false;
                // Sends 2 to 31 blocks and stops at the first finding. processBlock stands before
                // the || so that it is called each time; the other way round, the first block sent
                // would be the last.
                for (int i = 0, n = 2 + pick (random, 30); i < n && finding().empty(); ++i)
                    any = processBlock (random, true) || any;
                return any;
            }

            case getState:
            {
                if (! in.initialized)
                    return false;
                say ("getState");
                // The bytes are kept together with the values read at the same point, so that
                // loading them later can be checked against known numbers. Beyond eight entries
                // the oldest goes.
                savedStates.emplace_back (in.saveState(), processorValues());
                if (savedStates.size() > 8)
                    savedStates.pop_front();
                return true;
            }

            case setState:
            {
                if (! in.initialized || savedStates.empty())
                    return false;
                const auto& [state, values] = savedStates[(size_t) pick (random, (int) savedStates.size())];
                say ("setState (a state saved before), setComponentState");
                load (state);
                // A saved state holds every parameter as it was when saved.
                for (const auto& [id, value] : values)
                    expected[id] = { value };
                expected[bypassParameter().id] = { 0.0, false }; // in the state's trailer
                checkParameterValues ("after loading a saved state");
                return true;
            }

            case setMutatedState:
            {
                if (! in.initialized)
                    return false;
                // Starts from the newest saved state if there is one. It is a copy, so the saved
                // one stays whole for later setState steps.
                auto state = savedStates.empty() ? in.saveState() : savedStates.back().first;
                mutate (state, random);
                say ("setState (a saved state, mutated: %zu bytes)", state.getSize());
                load (state);
                // Which values survive the damage cannot be foretold, so those the plug-in now
                // holds are taken over. What is tested is that it gets through the load and still
                // saves a state that can be read.
                refreshExpected();
                return true;
            }

            case controllerSetParameter:
            {
                if (! in.initialized)
                    return false;
                const auto& p = parameters[(size_t) pick (random, (int) parameters.size())];
                const double value = drawValue (random);
                say ("controller setParamNormalized (%s, %g)", p.name.c_str(), value);
                // The framework's controller passes an edit on to the processor only while the
                // host's transport is not playing (else the host sends it with the audio), and
                // only when it differs from the value the controller holds.
                const double clamped = std::clamp (value, 0.0, 1.0);
                // Has to be worked out before the call, which changes the controller's value. With
                // the controller at 1.0 a drawn 1.5 is clamped to 1.0, is no change and so is not
                // passed on: expected keeps its entry. While playing is true, expected also stays
                // as it is.
                const bool passedOn = ! playing && clamped != in.controller->getParamNormalized (p.id);
                // Gets the value as drawn, outside 0 to 1 as well, so the clamping is the
                // plug-in's to do.
                in.controller->setParamNormalized (p.id, value);
                if (passedOn)
                    expected[p.id] = { clamped };
                return true;
            }

            case controllerTexts:
            {
                if (! in.initialized)
                    return false;
                const auto& p = parameters[(size_t) pick (random, (int) parameters.size())];
                texts (p, random);
                return true;
            }

            case checkParameters:
                if (! in.initialized)
                    return false;
                checkParameterValues ("when checked");
                return true;

            case twinImpulses:
                if (! in.initialized)
                    return false;
                checkTwinImpulses (random);
                return true;

            case threadedBurst:
                return threaded (random);

            case openEditor:
                // Skipped, and not a finding, when the run has no editor or there is no display to
                // open it on.
                if (! editorWanted || ! in.initialized || editor.isOpen() || ! editor.hasDisplay())
                    return false;
                say ("createView, setFrame, attached to a window of the host's");
                if (! editor.open (*in.controller))
                    fail ("the controller has no editor");
                return true;

            case resizeEditor:
            {
                if (! editor.isOpen())
                    return false;
                // One time in five a side is 0 to 2 pixels, to try sizes with no room to draw;
                // otherwise the width is 50 to 2049 and the height 50 to 1549.
                const int width = chance (random, 0.2) ? pick (random, 3) : 50 + pick (random, 2000);
                const int height = chance (random, 0.2) ? pick (random, 3) : 50 + pick (random, 1500);
                say ("checkSizeConstraint and onSize (%d x %d)", width, height);
                editor.resize (width, height);
                return true;
            }

            case closeEditor:
                if (! editor.isOpen())
                    return false;
                say ("removed, setFrame (nullptr), release the view");
                editor.close();
                return true;

            case numOps:
                break;
        }
        return false;
    }

    // One value in five is an end of the range or lies outside it, the rest are spread over 0 to
    // 1. Whoever records the value in expected must clamp it first.
    static double drawValue (Random& random)
    {
        static const double ends[] = { 0.0, 1.0, -0.5, 1.5, -1.0e9, 1.0e9 };
        return chance (random, 0.2) ? ends[pick (random, 6)] : uniform (random, 0.0, 1.0);
    }

    // Loads as a host does: the component first, then the controller from the same bytes, so that
    // both halves agree. Each gets a stream of its own and thus reads from the start. Does not
    // touch expected; the caller does that.
    void load (const juce::MemoryBlock& state)
    {
        Vst3StateHost::HostStream stream (state, {});
        instance->component->setState (&stream);
        Vst3StateHost::HostStream again (state, {});
        instance->controller->setComponentState (&again);
    }

    // Damages the state in one of four ways. The size may change and may become 0, and pick needs
    // a count of at least 1, hence the guards on an empty state.
    static void mutate (juce::MemoryBlock& state, Random& random)
    {
        switch (pick (random, 4))
        {
            case 0: // bytes changed
                for (int i = 0, n = 1 + pick (random, 8); i < n && state.getSize() > 0; ++i)
                    state[(int) pick (random, (int) state.getSize())] = (char) pick (random, 256);
                break;
            case 1: // cut short
                // The new length is 0 up to the full size, so the result may be empty and may also
                // be unchanged.
                state.setSize ((size_t) pick (random, (int) state.getSize() + 1));
                break;
            case 2: // bytes appended
                for (int i = 0, n = 1 + pick (random, 64); i < n; ++i)
                    state.append (std::vector<char> (1, (char) pick (random, 256)).data(), 1);
                break;
            default: // another part of itself inserted
                if (state.getSize() > 0)
                {
                    const auto from = (size_t) pick (random, (int) state.getSize());
                    // A copy of the tail, taken first because insert moves the bytes it would
                    // otherwise read from. With 100 bytes and from = 60, the last 40 go in again
                    // somewhere and the state grows to 140.
                    juce::MemoryBlock part (juce::addBytesToPointer (state.getData(), from), state.getSize() - from);
                    state.insert (part.getData(), part.getSize(), (size_t) pick (random, (int) state.getSize()));
                }
                break;
        }
    }

    /** The controller's texts of a value, and its values of text typed by a user (any text). */
    void texts (const Parameter& p, Random& random)
    {
        Vst::String128 text {};
        const double value = drawValue (random);
        say ("controller getParamStringByValue (%s, %g)", p.name.c_str(), value);
        // Searches the whole array for a zero. It starts zeroed, so a text without an end means
        // that the plug-in filled every place.
        if (instance->controller->getParamStringByValue (p.id, value, text) == kResultOk
            && std::find (std::begin (text), std::end (text), 0) == std::end (text))
            fail ("getParamStringByValue wrote a text without its end");

        // Typed text: the display text itself, a number with or without a unit, or any characters.
        std::u16string typed;
        switch (pick (random, 4))
        {
            case 0:
                typed = std::u16string (text, text + std::char_traits<char16_t>::length (text));
                break;
            case 1:
                typed = utf16 (juce::String (uniform (random, -1e6, 1e6)));
                break;
            case 2:
                typed = utf16 (juce::String (uniform (random, -100, 100), 2) + (chance (random, 0.5) ? " dB" : " %"));
                break;
            default:
                for (int i = 0, n = pick (random, 127); i < n; ++i)
                {
                    const auto c =
                        (char16_t) (chance (random, 0.5) ? 32 + pick (random, 95) : 1 + pick (random, 0xd7ff));
                    typed.push_back (c);
                }
                break;
        }
        // At most 127 characters, so that the text and its closing zero fit the 128 of a
        // String128.
        typed.resize (std::min<size_t> (typed.size(), 127));
        // Starts outside the valid range: a plug-in that answers kResultOk without writing a value
        // is caught by the check below.
        Vst::ParamValue parsed = -1;
        say ("controller getParamValueByString (%s, %zu characters)", p.name.c_str(), typed.size());
        if (instance->controller->getParamValueByString (p.id, const_cast<Vst::TChar*> (typed.c_str()), parsed)
                == kResultOk
            && ! (parsed >= 0.0 && parsed <= 1.0))
            fail ("getParamValueByString gave " + std::to_string (parsed) + " for " + p.name);
        ++counts.calls;
        // The drawn value may lie far outside 0 to 1, such as 1.0e9; the conversion there and back
        // must still give finite numbers, though not the same one.
        const auto plain = instance->controller->normalizedParamToPlain (p.id, value);
        const auto back = instance->controller->plainParamToNormalized (p.id, plain);
        if (! std::isfinite (plain) || ! std::isfinite (back))
            fail ("the plain value of " + std::to_string (value) + " is not finite for " + p.name);
    }

    /** Every parameter as the host last set it, as the processor holds it. */
    void checkParameterValues (const char* when)
    {
        // Compares the processor's values, read from a fresh state, with expected. It ends at the
        // first difference, as only the first finding is kept.
        say ("getState");
        const auto values = processorValues();
        // The bypass is the one parameter that the state's values leave out, so 20 parameters must
        // give 19 values. This also comes before the lookups below, which rely on each id being
        // there.
        if (values.size() + 1 != parameters.size())
            return fail ("a saved state names " + std::to_string (values.size()) + " parameters");
        for (const auto& p : parameters)
        {
            const auto& e = expected[p.id];
            if (p.isBypass || ! e.known)
                continue;
            const double now = values.at (p.id);
            // A stepped parameter may be rounded to its nearest value, at most half a step away:
            // with 4 steps that is 0.125. The small rest covers the loss in the text or float form
            // of a value.
            const double tolerance = p.steps > 0 ? 0.5 / p.steps + 1e-6 : 1e-6;
            // Negated so that a NaN from the plug-in counts as a difference.
            if (! (std::abs (now - e.value) <= tolerance))
                return fail ("parameter " + p.name + " is " + std::to_string (now) + " " + when + ", last set to "
                             + std::to_string (e.value));
        }
    }

    /** One block of audio as a host sends it, with parameter changes; true if it was sent. */
    bool processBlock (Random& random, bool quiet)
    {
        auto& in = *instance;
        // The habit of some hosts: blocks while the plug-in is active but not processing.
        if (! in.active || (! in.processing && ! chance (random, 0.1)))
            return false;
        if (setup.symbolicSampleSize != Vst::kSample32)
            return false; // the plug-in refuses 64-bit processing; the host keeps to 32 bits

        const int32 maxBlock = setup.maxSamplesPerBlock;
        int32 n;
        switch (pick (random, 6))
        {
            case 0:
                // Such a block carries only its parameter changes, which must take effect all the
                // same: drawChanges puts them into expected.
                n = 0;
                break;
            case 1:
                n = 1;
                break;
            case 2:
                n = maxBlock;
                break;
            case 3:
                // With 512 announced this sends 1024 samples. The cap equals twice the largest
                // maximum that setupProcessing draws.
                n = std::min<int32> (maxBlock * 2, 131072);
                break; // the habit: past the announced maximum
            default:
                // Two of the six draws end here: an ordinary length within the maximum, held to
                // 8192 samples even where 65536 are announced.
                n = 1 + pick (random, std::min<int32> (maxBlock, 8192));
                break;
        }

        const int channels = inputs;
        std::vector<std::vector<float>> inBuffers ((size_t) channels, std::vector<float> ((size_t) n));
        // The fill is far above the output limit of 30, so samples that the plug-in leaves
        // unwritten are seen by the output check. In place these buffers are not used.
        std::vector<std::vector<float>> outBuffers ((size_t) outputs, std::vector<float> ((size_t) n, 12345.0f));
        fillInput (inBuffers, random);
        const auto [inputPeak, inputNotFinite] = measure (inBuffers);

        std::vector<float*> inPointers, outPointers;
        for (auto& b : inBuffers)
            inPointers.push_back (b.data());
        // Needs equal channel counts, as each output channel takes over the input buffer of the
        // same index.
        const bool inPlace = chance (random, 0.3) && inputs == outputs;
        for (size_t c = 0; c < outBuffers.size(); ++c)
            outPointers.push_back (inPlace ? inBuffers[c].data() : outBuffers[c].data());

        Vst::AudioBusBuffers inBus {}, outBus {};
        // An inactive bus is still passed, but with no channels and no buffers, so the plug-in
        // must not reach for either.
        inBus.numChannels = inputActive ? channels : 0;
        inBus.channelBuffers32 = inputActive ? inPointers.data() : nullptr;
        // One block in ten is flagged as silent on its channels, whatever fillInput has written
        // into them.
        inBus.silenceFlags = chance (random, 0.1) ? (uint64) -1 : 0;
        outBus.numChannels = outputActive ? outputs : 0;
        outBus.channelBuffers32 = outputActive ? outPointers.data() : nullptr;

        Changes changes, outputChanges;
        // Asked before drawChanges, which overwrites the expected bypass. Together with the value
        // afterwards, a block that switches the bypass on or off is counted as bypassed too.
        const bool bypassBefore = bypassed();
        drawChanges (changes, n, random);

        Vst::ProcessContext context {};
        context.sampleRate = setup.sampleRate;
        context.tempo = uniform (random, 20, 300);
        context.state = Vst::ProcessContext::kTempoValid | (chance (random, 0.5) ? Vst::ProcessContext::kPlaying : 0);

        Vst::ProcessData data {};
        data.processMode = setup.processMode;
        data.symbolicSampleSize = setup.symbolicSampleSize;
        data.numSamples = n;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;
        data.outputParameterChanges = &outputChanges;
        // One block in five comes without a context; the plug-in then knows nothing of tempo or
        // transport, and playing is false for it.
        data.processContext = chance (random, 0.8) ? &context : nullptr;
        // Kept for the controller's edits that follow: their way to the processor depends on the
        // transport of the last block.
        playing = data.processContext != nullptr && (context.state & Vst::ProcessContext::kPlaying) != 0;

        // The blocks of a burst are not told one by one unless describing, but they count as calls
        // either way.
        if (! quiet || describe)
            say ("process (%d samples of %d announced, %s%s%s, %zu parameter changes)", n, maxBlock,
                 inputActive ? "input" : "no input", outputActive ? ", output" : ", no output",
                 inPlace ? ", in place" : "", changes.queues.size());
        else
            ++counts.calls;
        in.processor->process (data);

        // Comes before checkOutput, whose verdict depends on the blocks remembered, this one among
        // them. Blocks of 0 samples, and those whose output is off, are remembered as well.
        outputCheck.remember (n, inputPeak, inputNotFinite, bypassBefore || bypassed());
        if (outputActive && n > 0)
            checkOutput (outPointers, n);
        return true;
    }

    void fillInput (std::vector<std::vector<float>>& buffers, Random& random)
    {
        // One kind of signal for the whole block, in every channel; the random kinds draw each
        // sample anew.
        const int kind = pick (random, 7);
        // In cycles per sample: 1000 Hz at 48000 Hz is about 0.0208. The rate is not 0, as a block
        // is sent only after an accepted setup.
        const double frequency = uniform (random, 20.0, 20000.0) / setup.sampleRate;
        for (auto& b : buffers)
            for (size_t i = 0; i < b.size(); ++i)
            {
                float x = 0.0f;
                switch (kind)
                {
                    case 0:
                        x = 0.0f;
                        break;
                    case 1:
                        x = (float) std::sin (2.0 * M_PI * frequency * (double) (position + (int64) i));
                        break;
                    case 2:
                        x = (float) uniform (random, -1.0, 1.0);
                        break;
                    case 3:
                        x = i == 0 ? 1.0f : 0.0f;
                        break;
                    case 4:
                        x = (float) uniform (random, -40.0, 40.0);
                        break; // past the input limits
                    case 5:
                        x = 1.0e-41f;
                        break; // denormal
                    default:
                    {
                        static const float extremes[] = {
                            std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 1.0e30f, -1.0e30f,
                            std::numeric_limits<float>::max()
                        };
                        x = chance (random, 0.1) ? extremes[pick (random, 6)] : 0.5f;
                        break;
                    }
                }
                b[i] = x;
            }
        // Moved on once a block and not once a channel, so the channels' sines stay in phase and
        // the time runs on between blocks.
        position += buffers.empty() ? 0 : (int64) buffers[0].size();
    }

    void drawChanges (Changes& changes, int32 n, Random& random)
    {
        // Up to three queues with one to three points each. The bypass is drawn on purpose now and
        // then, since among many parameters it would seldom come up.
        for (int i = 0, count = pick (random, 4); i < count; ++i)
        {
            const auto& p =
                chance (random, 0.15) ? bypassParameter() : parameters[(size_t) pick (random, (int) parameters.size())];
            int32 index = 0;
            auto* queue = changes.addParameterData (p.id, index);
            double last = 0;
            for (int k = 0, points = 1 + pick (random, 3); k < points; ++k)
            {
                // Each offset is drawn for itself, so points may share one. A block without
                // samples has offset 0 only.
                const int32 offset = n > 0 ? pick (random, n) : 0;
                // The bypass gets a clear 0 or 1, so that bypassed() does not have to judge values
                // in between.
                last = p.isBypass ? (chance (random, 0.5) ? 1.0 : 0.0) : drawValue (random);
                queue->addPoint (offset, last, index);
            }
            // A parameter's last point is its value after the block.
            expected[p.id] = { std::clamp (last, 0.0, 1.0) };
        }
    }

    // Falls back on the first parameter when none is marked as the bypass, so the list must not be
    // empty and a caller that needs a real bypass has to look at isBypass.
    const Parameter& bypassParameter() const
    {
        for (const auto& p : parameters)
            if (p.isBypass)
                return p;
        return parameters.front();
    }

    // In doubt the answer is yes, because the output check is wider for bypassed blocks: a wrong
    // yes misses something, a wrong no would report a fault that is none.
    bool bypassed() const
    {
        if (bypassInDoubt.load())
            return true;
        const auto& p = bypassParameter();
        const auto it = expected.find (p.id);
        return p.isBypass && (it == expected.end() || ! it->second.known || it->second.value >= 0.5);
    }

    /** The input's largest magnitude and whether it holds a sample that is not finite: taken
        before the block, which may overwrite it (in place). */
    static std::pair<float, bool> measure (const std::vector<std::vector<float>>& input)
    {
        float peak = 0.0f;
        bool notFinite = false;
        for (const auto& b : input)
            for (float x : b)
            {
                notFinite = notFinite || ! std::isfinite (x);
                // A NaN leaves the peak as it is, since its comparison is false; notFinite carries
                // it instead. An infinity enters both.
                peak = std::max (peak, std::abs (x));
            }
        return { peak, notFinite };
    }

    void checkOutput (const std::vector<float*>& out, int32 n)
    {
        for (size_t c = 0; c < out.size(); ++c)
            if (auto problem = outputCheck.check (out[c], n, (int) c); ! problem.empty())
                return fail (problem);
    }

    /** The response of a twin instance in the given state to an impulse, sent in blocks of the
        given lengths (after two silent blocks of 512 in which the factor and the bypass settle). */
    std::vector<float> twinResponse (const juce::MemoryBlock& state, bool bypass, const std::vector<int32>& blocks,
                                     int& latency)
    {
        // Works on an instance of its own, so the sequence's instance and its model are not
        // touched. Returns nothing if the twin cannot be created; otherwise the left channel from
        // the impulse on.
        Instance twin (factory);
        if (! twin.isValid())
            return {};
        twin.start();
        auto stereo = Vst::SpeakerArr::kStereo;
        // The same order that the steps keep: buses and setup while inactive, then the state, then
        // active and processing.
        twin.processor->setBusArrangements (&stereo, 1, &stereo, 1);
        twin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        twin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        Vst::ProcessSetup twinSetup { Vst::kRealtime, Vst::kSample32, 1024, 48000.0 };
        twin.processor->setupProcessing (twinSetup);
        Vst3StateHost::HostStream stream (state, {});
        twin.component->setState (&stream);
        twin.component->setActive (true);
        // The flags are set by hand because the twin's destructor goes by them to stop and
        // deactivate it.
        twin.active = true;
        twin.processor->setProcessing (true);
        twin.processing = true;

        std::vector<float> response;
        std::vector<int32> lengths { 512, 512 };
        lengths.insert (lengths.end(), blocks.begin(), blocks.end());
        for (size_t block = 0; block < lengths.size(); ++block)
        {
            const auto n = lengths[block];
            std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
            // Block 2 is the first of the given lengths, so sample 0 of the response is the
            // impulse itself. Were that block empty, no impulse would be sent; unevenBlocks gives
            // its first block at least one sample.
            if (block == 2 && n > 0)
                left[0] = right[0] = 0.25f;
            // The same buffers serve as input and output, so after the call left holds the
            // response.
            float* channels[] = { left.data(), right.data() };
            Vst::AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = outBus.numChannels = 2;
            inBus.channelBuffers32 = outBus.channelBuffers32 = channels;
            Changes changes;
            int32 index = 0;
            // Sent with the first block, so it overrides whatever bypass the state brought and has
            // the 1024 silent samples to settle.
            if (block == 0)
                changes.addParameterData (bypassParameter().id, index)->addPoint (0, bypass ? 1.0 : 0.0, index);
            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = n;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &changes;
            twin.processor->process (data);
            ++counts.calls;
            // Read after the settling blocks and just before the impulse, when the state and the
            // bypass have taken effect.
            if (block == 1)
                latency = (int) twin.processor->getLatencySamples();
            if (block >= 2)
                response.insert (response.end(), left.begin(), left.end());
        }
        return response;
    }

    /** Twin instances in the same state keep time: bypassed, an impulse arrives exactly at the
        latency they report; processed, it gives the same samples whatever the lengths of the
        blocks it comes in. (Where a processed impulse arrives depends on the mode: the delay
        modes' echoes, the filters' delay and the shaper's swelling of the oversampler's
        pre-ringing move its largest sample away from the latency.) */
    void checkTwinImpulses (Random& random)
    {
        // One state for the three twins, so they differ only in the bypass and in the block
        // lengths.
        const auto state = instance->saveState();
        say ("twins: create, initialize, stereo buses on, setupProcessing (48000 Hz, 1024), setState, active, "
             "processing");
        int latency = 0, unused = 0;
        // Six blocks of 512 are 3072 samples, the same total as the uneven blocks below: the
        // responses have equal lengths and can be compared as they are.
        const std::vector<int32> even (6, 512);
        const auto bypassed = twinResponse (state, true, even, latency);
        if (bypassed.empty())
            return fail ("the factory does not create a twin");
        say ("twin: bypassed impulse, latency %d", latency);
        if (auto problem = HostFuzz::checkBypassedImpulse (bypassed, latency, 0.25f); ! problem.empty())
            return fail (problem);

        const auto processed = twinResponse (state, false, even, unused);
        const auto uneven = HostFuzz::unevenBlocks (random, 3072, 1024);
        const auto again = twinResponse (state, false, uneven, unused);
        say ("twin: processed impulse, in blocks of 512 and in %zu blocks of 0 to 1024", uneven.size());
        // Compared sample by sample with no tolerance: how the signal is cut up must not change
        // even the last bit. A NaN counts as a difference too.
        if (processed != again)
            return fail ("a processed impulse sounds otherwise in blocks of other lengths");
    }

    /** The host's threads at once: the audio thread processing while the UI thread sets
        parameters through the controller, reads their texts and saves and loads the state. */
    bool threaded (Random& random)
    {
        auto& in = *instance;
        if (! in.processing)
            return false;
        // The audio thread gets a generator of its own, seeded here, because the two threads must
        // not draw from one. Its blocks then stay the same for a seed, while how many UI calls
        // fall between them depends on timing.
        const uint64_t audioSeed = random();
        const int blocks = 8 + pick (random, 24);
        say ("threaded: %d blocks on an audio thread while this (the UI) thread sets parameters, reads texts, saves "
             "and loads%s",
             blocks, editor.isOpen() ? ", and the editor runs" : "");
        std::atomic<bool> done { false };
        const auto state = in.saveState();
        bypassInDoubt = true; // the UI thread's edits and loads reach the bypass in the threads' order
        // While this thread runs, it alone uses expected, playing, position, outputCheck and the
        // finding. The loop below keeps to the plug-in, the editor and the list of parameters,
        // which does not change meanwhile.
        std::thread audio (
            [&]
            {
                Random r (audioSeed);
                for (int b = 0; b < blocks && finding().empty(); ++b)
                    processBlock (r, true);
                done = true;
            });
        while (! done.load())
        {
            const auto& p = parameters[(size_t) pick (random, (int) parameters.size())];
            switch (pick (random, 5))
            {
                case 0:
                    in.controller->setParamNormalized (p.id, drawValue (random));
                    break;
                case 1:
                {
                    Vst::String128 text {};
                    in.controller->getParamStringByValue (p.id, drawValue (random), text);
                    break;
                }
                case 2:
                    // Saves without reading the values: processorValues() could record a finding
                    // from this thread while the audio thread looks at it.
                    in.saveState();
                    break;
                case 3:
                {
                    // Loads the state taken before the thread began, into the component only.
                    Vst3StateHost::HostStream stream (state, {});
                    in.component->setState (&stream);
                    break;
                }
                default:
                    editor.idle (5);
                    break;
            }
        }
        // After this the model belongs to one thread again, so it is joined before the doubt is
        // lifted and the values are refreshed.
        audio.join();
        bypassInDoubt = false;
        refreshExpected(); // which thread set a value last is the threads' race
        return true;
    }

    IPluginFactory* factory;
    const bool editorWanted;
    // Declared before instance, so it outlives it; the editor therefore has to be closed
    // explicitly in ~Host() and newInstance().
    EditorHost editor;
    std::unique_ptr<Instance> instance;
    std::vector<Parameter> parameters;
    std::map<Vst::ParamID, Expected> expected;
    std::deque<std::pair<juce::MemoryBlock, std::map<Vst::ParamID, double>>> savedStates;
    HostFuzz::OutputCheck outputCheck;
    Vst::ProcessSetup setup {};
    bool setUp = false;
    bool playing = false; // what the last block's process context said
    // Set and cleared by the UI thread while no audio thread runs, and read by bypassed() on the
    // audio thread.
    std::atomic<bool> bypassInDoubt { false };
    int inputs = 2, outputs = 2;
    bool inputActive = false, outputActive = false;
    int64 position = 0;
};
} // namespace

// Ties the host to the fuzzer's frame: draw makes a step from the sequence's generator, run loads
// the module and sends the steps through a new Host. The path and the editor setting are captured
// by value, as run is called after this function has returned.
HostFuzz::Format format (const std::string& library, bool withEditor)
{
    HostFuzz::Format f;
    f.name = "VST3";
    // The braces evaluate from left to right, so the op is drawn before the seed and a sequence
    // repeats exactly. The weights add up to 91: a draw of 22 to 51 falls past the first seven ops
    // (3 + 1 + 3 + 3 + 4 + 4 + 4 = 22) and gives process.
    f.draw = [] (Random& random) { return Step { HostFuzz::drawWeighted (random, weights, numOps), random() }; };
    f.run = [library, withEditor] (const std::vector<Step>& steps, bool describe,
                                   HostFuzz::Counts& counts) -> std::string
    {
        // RTLD_NOW makes a symbol that cannot be resolved fail here, as a finding, and not later
        // in the middle of a step.
        void* handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return std::string ("cannot load ") + library;
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        // The entry is called last in this chain, so only when the three functions were found, and
        // it has to succeed before the factory is asked for.
        if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr || ! moduleEntry (handle))
            return "the module does not enter";
        auto* factory = getFactory();
        std::string finding;
        {
            // In a scope of its own, so that the instance and its editor are gone before the
            // factory is released and the module left. The finding is declared outside to survive
            // it.
            Host host (factory, withEditor, describe, counts);
            finding = HostFuzz::runSteps (host, steps, describe, opNames);
        }
        factory->release();
        moduleExit();
        return finding;
    };
    return f;
}
} // namespace Vst3Fuzz
