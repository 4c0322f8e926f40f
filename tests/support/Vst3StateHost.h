#pragma once

// A VST3 host's side of a component's state: a stream whose behaviour an input chooses (how many
// bytes each read hands over, whether the stream tells its size and whether truly, whether a seek
// or a read fails), and the checks that follow a load. The fuzzer drives the component compiled
// into it; the host tests drive the built bundle's with the fuzzer's inputs.

#include "SavedValues.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cstring>
#include <string>

namespace Vst3StateHost
{
using namespace Steinberg;

/** A host's stream: over the bytes it holds, with the behaviour the fuzzer chose. */
class HostStream : public IBStream, public ISizeableStream
{
public:
    struct Behaviour
    {
        bool sizeable = true;   // offers ISizeableStream
        bool sizeFails = false; // ... whose getStreamSize fails
        int64 sizeError = 0;    // ... or reports this many bytes more than there are
        bool seekFails = false;
        int failingRead = 0; // the read (counted from 1) that fails; 0: none
        int32 chunk = 0;     // the most bytes one read hands over; 0: as many as asked
        // Misbehaviours that the tests choose (the fuzzer's inputs do not):
        int32 overclaim = 0;   // each read claims this many bytes more than it handed over
        bool endFails = false; // the read that reaches the end fails, with the bytes it read

        /** The behaviour that the first four bytes of a fuzzer's input choose. */
        static Behaviour fromBytes (const uint8_t* data)
        {
            Behaviour behaviour;
            behaviour.sizeable = (data[0] & 1) == 0;
            behaviour.sizeFails = (data[0] & 2) != 0;
            behaviour.seekFails = (data[0] & 4) != 0;
            behaviour.failingRead = data[0] >> 3;
            behaviour.chunk = data[1];
            behaviour.sizeError = (int8_t) data[2] * (data[3] + 1);
            return behaviour;
        }
    };

    HostStream (juce::MemoryBlock bytesToHold, Behaviour behaviourToHave)
        : bytes (std::move (bytesToHold)),
          behaviour (behaviourToHave)
    {
    }

    const juce::MemoryBlock& getBytes() const { return bytes; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            return found (static_cast<IBStream*> (this), object);
        if (behaviour.sizeable && FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            return found (static_cast<ISizeableStream*> (this), object);
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; } // lives as long as the fuzzer's input
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        int32 n = 0;
        const bool fails = ++reads == behaviour.failingRead || numBytes < 0;
        if (! fails)
        {
            n = (int32) std::min<int64> (numBytes, (int64) bytes.getSize() - position);
            if (behaviour.chunk > 0)
                n = std::min (n, behaviour.chunk);
            if (n > 0)
                std::memcpy (buffer, juce::addBytesToPointer (bytes.getData(), position), (size_t) n);
            position += n;
        }
        if (numBytesRead != nullptr)
            *numBytesRead = n + behaviour.overclaim;
        return fails || (behaviour.endFails && position == (int64) bytes.getSize()) ? kResultFalse : kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes <= 0)
            return numBytes == 0 ? kResultOk : kInvalidArgument;
        bytes.setSize ((size_t) std::max<int64> ((int64) bytes.getSize(), position + numBytes));
        std::memcpy (juce::addBytesToPointer (bytes.getData(), position), buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        if (behaviour.seekFails)
            return kResultFalse;
        const int64 base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? (int64) bytes.getSize() : 0;
        position = juce::jlimit<int64> (0, (int64) bytes.getSize(), base + pos);
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.getSize() + behaviour.sizeError;
        return behaviour.sizeFails ? kResultFalse : kResultTrue;
    }
    tresult PLUGIN_API setStreamSize (int64) override { return kNotImplemented; }

private:
    template <typename Interface>
    tresult found (Interface* interface, void** object)
    {
        *object = interface;
        return kResultOk;
    }

    juce::MemoryBlock bytes;
    Behaviour behaviour;
    int64 position = 0;
    int reads = 0;
};

/** One component, created from a module's factory as a host creates it, fed with inputs. */
class Component
{
public:
    /** Takes over the reference to the factory that GetPluginFactory() handed out. */
    explicit Component (IPluginFactory* factory)
    {
        PClassInfo info {};
        for (int32 i = 0; i < factory->countClasses(); ++i)
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, "Audio Module Class") == 0)
                break;
        if (factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &instance) == kResultOk
            && instance != nullptr && instance->initialize (nullptr) != kResultOk)
        {
            instance->release();
            instance = nullptr;
        }
        factory->release();
    }

    ~Component()
    {
        if (instance != nullptr)
        {
            instance->terminate();
            instance->release();
        }
    }

    bool isValid() const { return instance != nullptr; }

    /** Hands the component an input's state through a stream of the input's behaviour (its first
        four bytes). Then, whatever it loaded, a state saved from it must name values within 0..1
        and load back to itself, the trailer after the settings included. Returns what went wrong,
        or nothing. */
    std::string feed (const void* input, size_t size) const
    {
        if (size < 4)
            return {};
        const auto* data = static_cast<const uint8_t*> (input);
        return feed (HostStream::Behaviour::fromBytes (data), data + 4, size - 4);
    }

    /** Hands the component a state through a stream of this behaviour, and checks as above. */
    std::string feed (HostStream::Behaviour behaviour, const void* state, size_t size) const
    {
        restore (juce::MemoryBlock (state, size), behaviour);

        const auto saved = save();
        std::string error;
        const auto values = savedValues (saved, error);
        HostStream reload (saved, {});
        if (instance->setState (&reload) != kResultTrue)
            return "a saved state does not load";
        const auto again = save();
        if (savedValues (again, error) != values)
            return "a saved state loads other values";

        // The trailer (after the settings' envelope) holds the bypass: it reloads unchanged too.
        const auto envelope =
            8 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (saved.getData(), 4));
        if (saved.getSize() != again.getSize() || envelope > saved.getSize()
            || std::memcmp (juce::addBytesToPointer (saved.getData(), envelope),
                            juce::addBytesToPointer (again.getData(), envelope), saved.getSize() - envelope)
                   != 0)
            return "a saved state's trailer does not reload";
        return error;
    }

    /** Hands the component a state as a host restoring a project does; what setState says. */
    tresult restore (const juce::MemoryBlock& state, HostStream::Behaviour behaviour = {}) const
    {
        HostStream stream (state, behaviour);
        return restore (stream);
    }

    tresult restore (HostStream& stream) const { return instance->setState (&stream); }

    /** The component's state as a host saves it. */
    juce::MemoryBlock save() const
    {
        HostStream out ({}, {});
        instance->getState (&out);
        return out.getBytes();
    }

private:
    Vst::IComponent* instance = nullptr;
};
} // namespace Vst3StateHost
