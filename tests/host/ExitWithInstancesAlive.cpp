// A host that quits without deleting its plug-ins: the process ends with an instance of each build
// alive (an LV2 instance that has processed audio and a VST3 component), each library's own message
// thread running on a display of the host's. The plug-in's threads must end before the framework's
// statics are destroyed (they would go on dispatching on destroyed objects, as ThreadSanitizer saw
// once at the end of a host fuzzer's sequence). A check that runs after the libraries' exit handlers
// counts the threads that are still there; the thread sanitizer's tree also sees every race.

#include "BuiltModule.h"
#include "Lv2Host.h"
#include "VirtualDisplay.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
size_t threadsBefore = 0;

/** The process's threads, by their names. */
std::vector<std::string> threads()
{
    std::vector<std::string> names;
    if (auto* tasks = opendir ("/proc/self/task"))
    {
        while (const auto* entry = readdir (tasks))
        {
            if (entry->d_name[0] == '.')
                continue;
            char name[64] {};
            if (auto* comm = std::fopen ((std::string ("/proc/self/task/") + entry->d_name + "/comm").c_str(), "r"))
            {
                if (std::fgets (name, sizeof (name), comm) == nullptr)
                    name[0] = 0;
                std::fclose (comm);
            }
            names.emplace_back (name, std::strcspn (name, "\n"));
        }
        closedir (tasks);
    }
    return names;
}

/** Registered before the libraries are loaded, so that it runs after their exit handlers. */
void countWhatIsLeft()
{
    const auto now = threads();
    if (now.size() > threadsBefore)
    {
        std::string names;
        for (const auto& name : now)
            names += " \"" + name + "\"";
        std::fprintf (stderr, "%d thread(s) of the plug-ins still ran after their libraries' exit handlers (of%s)\n",
                      (int) (now.size() - threadsBefore), names.c_str());
        std::fflush (stderr);
        _exit (1);
    }
    std::printf ("every thread of the plug-ins ended before their statics\n");
}

/** A VST3 component of the built bundle, never released. */
bool leaveAVst3ComponentAlive()
{
    using namespace Steinberg;
    auto* module = new BuiltModule(); // never unloaded, as a host that quits leaves it
    if (! module->entered)
        return false;
    auto* factory = module->getFactory();
    PClassInfo info {};
    for (int32 i = 0; i < factory->countClasses(); ++i)
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, "Audio Module Class") == 0)
            break;
    Vst::IComponent* component = nullptr;
    return factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component) == kResultOk
           && component->initialize (nullptr) == kResultOk;
}
} // namespace

int main()
{
    // Stopped after the check (made before it was registered), so that the plug-ins' threads
    // never lose their display.
    static VirtualDisplay display;
    if (! display.isRunning())
    {
        std::fprintf (stderr, "could not start Xvfb\n");
        return 1;
    }
    // A sanitizer starts a thread of its own at the program's first: that one is counted before.
    std::thread ([] {}).join();
    threadsBefore = threads().size();
    std::atexit (countWhatIsLeft);

    auto* lv2 = new Lv2Host (juce::File (VESK_LV2_BUNDLE), JucePlugin_LV2URI, 48000.0, 512);
    if (! lv2->isLoaded())
    {
        std::fprintf (stderr, "the LV2 build did not load\n");
        return 1;
    }
    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < 8; ++i)
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
                block.setSample (c, s, 0.5f * std::sin (0.05f * (float) (512 * i + s)));
        lv2->setParameter (JucePlugin_LV2URI ":quality", (float) (i % 3) / 5.0f);
        lv2->process (block);
    }
    if (! leaveAVst3ComponentAlive())
    {
        std::fprintf (stderr, "the VST3 build did not load\n");
        return 1;
    }
    if (threads().size() <= threadsBefore)
    {
        std::fprintf (stderr, "the plug-ins started no thread: the test would show nothing\n");
        return 1;
    }
    return 0; // with both instances alive
}
