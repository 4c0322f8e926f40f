// The standalone program's entry point. It answers --version and --help on the command line, as
// a Linux program does, before the framework's application starts and opens its window.

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

juce::JUCEApplicationBase* juce_CreateApplication();

int main (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::printf ("vesk-distortion %s\n", JucePlugin_VersionString);
            return 0;
        }
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::printf ("usage: vesk-distortion [--version] [--help]\n"
                         "Plays the audio input through " JucePlugin_Name " to the audio output, with its "
                         "editor in a window.\n");
            return 0;
        }
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
