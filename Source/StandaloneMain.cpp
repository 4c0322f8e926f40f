// The standalone program: its entry point, which answers --version and --help on the command line
// as a Linux program does before any window opens, and its application, which is the framework's
// standalone application but for the audio device it opens when the user has chosen none yet, and
// for keeping what it plays however it is ended.

#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h> // after the modules it uses

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <dlfcn.h>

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

volatile std::sig_atomic_t endRequested = 0;

extern "C" void requestEnd (int)
{
    endRequested = 1;
}

/** SIGTERM (a session manager, a logout) and SIGHUP (a closed terminal) end the program as closing
    its window does, keeping what it plays; one that the program was started ignoring (nohup) stays
    ignored. The handler only notes it: the message thread acts on it. */
void catchEndingSignals()
{
    for (const int ending : { SIGTERM, SIGHUP })
    {
        struct sigaction current
        {
        };
        if (sigaction (ending, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = requestEnd;
        sigemptyset (&action.sa_mask);
        sigaction (ending, &action, nullptr);
    }
}

/** Where the installed factory presets are: share/brakmor-vesk-distortion/presets beside the bin
    folder that holds the program (~/.local or /usr); none where it runs from a build tree. */
juce::File factoryPresetFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getSiblingFile ("share")
                            .getChildFile ("brakmor-vesk-distortion/presets");
    return folder.isDirectory() ? folder : juce::File();
}

using IOErrorHandler = int (*) (void*);

/** The X library's setter of its handler for a lost display, from the copy that the framework
    has loaded; null before it has. */
IOErrorHandler (*findIOErrorHandlerSetter()) (IOErrorHandler)
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr)
        return nullptr;
    auto* setter = reinterpret_cast<IOErrorHandler (*) (IOErrorHandler)> (dlsym (x11, "XSetIOErrorHandler"));
    dlclose (x11);
    return setter;
}

/** Where "Save current state..." saves what the user keeps: the factory presets' folder is the
    program's own, and a user's state never replaces one of them. */
juce::File userPresetFolder()
{
    const auto* dataHome = std::getenv ("XDG_DATA_HOME");
    const auto base =
        dataHome != nullptr && juce::File::isAbsolutePath (dataHome)
            ? juce::File (dataHome)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("brakmor-vesk-distortion/user-presets");
}

/** The framework's title bar, whose text keeps clear of the Options button at its left. */
class TitleBarLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    void drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override
    {
        constexpr int optionsButtonEnd = 8 + 60 + 8; // where the framework places it, and a gap
        const int left = std::max (titleSpaceX, optionsButtonEnd);
        LookAndFeel_V4::drawDocumentWindowTitleBar (window, g, w, h, left, titleSpaceX + titleSpaceW - left, icon,
                                                    drawTitleTextOnLeft);
    }
};

/** The framework's standalone window, with its Options menu, but for "Save current state...": it
    starts in the user's own presets folder where the last file was a factory preset, and refuses to
    write into the factory presets' folder, whose files are the program's. */
class StandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    StandaloneWindow (const juce::String& title, juce::Colour background,
                      std::unique_ptr<juce::StandalonePluginHolder> holder, juce::File factoryPresets)
        : StandaloneFilterWindow (title, background, std::move (holder)),
          factoryPresetFolder (std::move (factoryPresets))
    {
        setLookAndFeel (&titleBarLookAndFeel);
    }

    ~StandaloneWindow() override { setLookAndFeel (nullptr); }

private:
    bool isFactoryPreset (const juce::File& file) const
    {
        return factoryPresetFolder != juce::File()
               && (file == factoryPresetFolder || file.isAChildOf (factoryPresetFolder));
    }

    // The Options button: the framework's menu, whose second entry is this window's.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (2, TRANS ("Save current state..."));
        menu.addItem (3, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (4, TRANS ("Reset to default state"));
        menu.showMenuAsync (juce::PopupMenu::Options(),
                            [window = SafePointer<StandaloneWindow> (this)] (int result)
                            {
                                if (window == nullptr || result == 0)
                                    return;
                                if (result == 2)
                                    window->askUserToSaveState();
                                else
                                    window->handleMenuResult (result);
                            });
    }

    void askUserToSaveState()
    {
        auto start = pluginHolder->getLastFile();
        if (isFactoryPreset (start))
        {
            const auto folder = userPresetFolder();
            folder.createDirectory();
            start = start.isDirectory() ? folder : folder.getChildFile (start.getFileName());
        }
        chooser = std::make_unique<juce::FileChooser> (TRANS ("Save current state"), start, "*");
        const auto mode = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting;
        chooser->launchAsync (mode,
                              [this] (const juce::FileChooser& fc)
                              {
                                  const auto file = fc.getResult();
                                  if (file == juce::File())
                                      return;
                                  if (isFactoryPreset (file))
                                  {
                                      tell (TRANS ("The factory presets are kept as installed"),
                                            TRANS ("Save your state under another folder, such as ")
                                                + userPresetFolder().getFullPathName() + ".");
                                      return;
                                  }
                                  pluginHolder->setLastFile (fc);
                                  juce::MemoryBlock data;
                                  pluginHolder->processor->getStateInformation (data);
                                  if (! file.replaceWithData (data.getData(), data.getSize()))
                                      tell (TRANS ("Error whilst saving"),
                                            TRANS ("Couldn't write to the specified file!"));
                              });
    }

    void tell (const juce::String& title, const juce::String& message)
    {
        messageBox = juce::AlertWindow::showScopedAsync (
            juce::MessageBoxOptions::makeOptionsOk (juce::AlertWindow::WarningIcon, title, message), nullptr);
    }

    const juce::File factoryPresetFolder;
    TitleBarLookAndFeel titleBarLookAndFeel;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::ScopedMessageBox messageBox;
};

/** The framework's standalone application, which opens the first device type's default device
    (ALSA's) until the user chooses one. This one prefers a running JACK server, where Linux studios
    route their audio; what the user then chooses is kept in the settings, as before. It also keeps
    the effect's settings once a change has settled for a second, when it is ended by a signal and
    when it loses its display, starts "Load a saved state..." in the factory presets' folder (and
    saves a state only outside it), and names the loaded preset in its window's title until a value
    changes. */
class StandaloneApplication final : public juce::JUCEApplication, private juce::Timer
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
        // Until the user has loaded a state from somewhere, the chooser opens among the presets.
        if (const auto presets = factoryPresetFolder();
            presets != juce::File() && ! settings->containsKey ("lastStateFile"))
            settings->setValue ("lastStateFile", presets.getFullPathName());
        lastLoadedFile = settings->getValue ("lastStateFile");
        auto holder = std::make_unique<juce::StandalonePluginHolder> (settings, false, defaultDevice);
        catchEndingSignals();
        startTimer (100);

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // No display: the audio runs without a window (a headless studio machine), and the
            // user who expected one is told why there is none.
            std::fprintf (stderr, "vesk-distortion: no display%s: playing without a window until ended\n",
                          std::getenv ("DISPLAY") == nullptr ? " (DISPLAY is not set)" : "");
            pluginHolder = std::move (holder);
            return;
        }
        window = std::make_unique<StandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            std::move (holder), factoryPresetFolder());
        window->setVisible (true);

        // The framework's handler for a lost display ends the program: the settings are kept first.
        if (auto* setHandler = findIOErrorHandlerSetter())
        {
            running = this;
            frameworksIOErrorHandler = setHandler (
                [] (void* display)
                {
                    if (running != nullptr)
                        if (const auto values = running->currentValues())
                            running->keepState (*values);
                    return frameworksIOErrorHandler != nullptr ? frameworksIOErrorHandler (display) : 0;
                });
        }
    }

    void shutdown() override
    {
        stopTimer();
        running = nullptr;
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
    juce::StandalonePluginHolder* holder() const
    {
        return window != nullptr ? window->pluginHolder.get() : pluginHolder.get();
    }

    /** The effect's parameter values: what its settings hold but for the time they were saved at. */
    std::optional<std::vector<float>> currentValues() const
    {
        auto* h = holder();
        if (h == nullptr || h->processor == nullptr)
            return {};
        std::vector<float> values;
        for (auto* parameter : h->processor->getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    /** Writes the effect's settings to the settings file if they differ from those last kept. */
    void keepState (const std::vector<float>& values)
    {
        if (values == keptValues)
            return;
        holder()->savePluginState();
        properties.saveIfNeeded();
        keptValues = values;
    }

    /** Keeps the settings once they have held still for a second: a turn of a dial is written
        once, when it ends. */
    void keepSettledState()
    {
        const auto values = currentValues();
        if (! values)
            return;
        if (*values != seenValues)
        {
            seenValues = *values;
            stillTicks = 0;
        }
        else if (++stillTicks == 10)
        {
            keepState (*values);
        }
    }

    /** The window's title names the preset file last loaded while the values are still its own,
        and tells when no audio device is open. */
    void showLoadedPreset()
    {
        const auto values = currentValues();
        if (window == nullptr || ! values)
            return;
        const auto lastFile = properties.getUserSettings()->getValue ("lastStateFile");
        if (lastFile != lastLoadedFile)
        {
            lastLoadedFile = lastFile;
            loadedPreset = juce::File (lastFile).getFileNameWithoutExtension();
            presetValues = *values;
        }
        else if (*values != presetValues)
        {
            loadedPreset.clear();
        }
        auto title = loadedPreset.isEmpty() ? getApplicationName() : getApplicationName() + " - " + loadedPreset;
        // Without a JACK server or a sound card the program opens no device and plays nothing: the
        // title says so until the user chooses one (Options, Audio/MIDI Settings...).
        if (holder()->deviceManager.getCurrentAudioDevice() == nullptr)
            title << " (no audio device)";
        if (window->getName() != title)
            window->setName (title);
    }

    void timerCallback() override
    {
        if (endRequested != 0)
        {
            endRequested = 0;
            systemRequestedQuit();
            return;
        }
        keepSettledState();
        if (++ticks % 5 == 0)
            showLoadedPreset();
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    std::vector<float> keptValues, seenValues, presetValues;
    juce::String lastLoadedFile, loadedPreset;
    int ticks = 0, stillTicks = 0;

    static inline StandaloneApplication* running = nullptr;
    static inline IOErrorHandler frameworksIOErrorHandler = nullptr;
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
