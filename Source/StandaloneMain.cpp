// The standalone program: its entry point, which answers --version and --help on the command line
// as a Linux program does before any window opens, and its application, which is the framework's
// standalone application but for the audio device it opens when the user has chosen none yet.

#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h> // after the modules it uses

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
/** The JACK device to open by default: the server's sound card ("system") where it has one, else
    the first client with ports; empty where no JACK server runs (or no JACK library is installed). */
juce::String runningJackDevice()
{
    const std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return {};
    jack->scanForDevices();
    const auto outputs = jack->getDeviceNames (false);
    return outputs.contains ("system") ? juce::String ("system") : outputs[0];
}

/** The framework's standalone application, which opens the first device type's default device
    (ALSA's) until the user chooses one. This one prefers a running JACK server, where Linux studios
    route their audio; what the user then chooses is kept in the settings, as before. */
class StandaloneApplication final : public juce::JUCEApplication
{
public:
    StandaloneApplication()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto* settings = properties.getUserSettings();
        // The framework writes an empty "audioSetup" while the user has chosen no device.
        const auto defaultDevice =
            settings->getXmlValue ("audioSetup") != nullptr ? juce::String() : runningJackDevice();
        auto holder = std::make_unique<juce::StandalonePluginHolder> (settings, false, defaultDevice);

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // No display: the audio runs without a window (a headless studio machine), and the
            // user who expected one is told why there is none.
            std::fprintf (stderr, "vesk-distortion: no display%s: playing without a window until ended\n",
                          std::getenv ("DISPLAY") == nullptr ? " (DISPLAY is not set)" : "");
            pluginHolder = std::move (holder);
            return;
        }
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            std::move (holder));
        window->setVisible (true);
    }

    void shutdown() override
    {
        pluginHolder = nullptr;
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog (the audio settings) closes first; the quit is asked again after it.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* application = juce::JUCEApplicationBase::getInstance())
                                                 application->systemRequestedQuit();
                                         });
        else
            quit();
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApplication();
}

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
