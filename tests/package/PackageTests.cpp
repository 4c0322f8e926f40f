// The release packages as a user meets them. The Debian package passes lintian, holds what a
// release installs, and unpacked into a temporary root its bundles sound like the build tree's
// and its programs and manual pages answer; installed with apt (where the suite runs as root)
// the plug-in is found in the system's folders and a purge leaves nothing behind. The tarball's
// install.sh gives the tree that make gives.

#include "Lv2Host.h"
#include "PluginHost.h"
#include "PresetValues.h"
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <set>
#include <vector>

namespace
{
const juce::String packageName = "brakmor-vesk-distortion";
const juce::String version = JucePlugin_VersionString;
const juce::String bundleName = JucePlugin_Name;
const juce::File buildTree (VESK_BUILD_DIR);
const juce::File sourceTree (VESK_SOURCE_DIR);

juce::String firstLine (const ProgramRun& run)
{
    return run.output.upToFirstOccurrenceOf ("\n", false, false);
}

/** The project's version with the Debian revision, from the changelog's latest entry. */
juce::String debianVersion()
{
    return firstLine (runProgram ({ "dpkg-parsechangelog", "-l", VESK_SOURCE_DIR "/debian/changelog", "-SVersion" }));
}

juce::File debianPackage()
{
    return buildTree.getChildFile ("dist/" + packageName + "_" + debianVersion() + "_" VESK_DEB_ARCH ".deb");
}

juce::File sourcePackage()
{
    return buildTree.getChildFile ("dist/" + packageName + "_" + debianVersion() + ".dsc");
}

juce::File tarball()
{
    return buildTree.getChildFile ("dist/" + packageName + "-" + version + "-linux-" VESK_VST3_ARCH ".tar.gz");
}

/** The files under a folder, by their paths relative to it. */
std::set<juce::String> filesIn (const juce::File& folder)
{
    std::set<juce::String> names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        names.insert (f.getRelativePathFrom (folder));
    return names;
}

bool isExecutable (const juce::File& file)
{
    return access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

/** A folder that is gone when the test ends. */
struct TemporaryFolder
{
    juce::TemporaryFile name;
    juce::File folder = name.getFile();

    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
};

/** The Debian package unpacked once into a temporary root, as dpkg would lay it out under /. */
struct PackageTest : testing::Test
{
    static inline std::unique_ptr<TemporaryFolder> root;

    static void SetUpTestSuite()
    {
        root = std::make_unique<TemporaryFolder>();
        const auto unpacked =
            runProgram ({ "dpkg-deb", "-x", debianPackage().getFullPathName(), root->folder.getFullPathName() });
        ASSERT_EQ (unpacked.exitCode, 0) << unpacked.output;
    }
    static void TearDownTestSuite() { root.reset(); }

    static juce::File installed (const juce::String& path) { return root->folder.getChildFile (path); }

    static juce::File vst3Bundle() { return installed ("usr/lib/vst3/" + bundleName + ".vst3"); }
    static juce::File lv2Bundle() { return installed ("usr/lib/lv2/" + bundleName + ".lv2"); }
};

/** Where the package puts the VST3 preset files (every user's presets, as the VST3 SDK's hosts
    look for them on Linux) and the standalone program's preset states. */
const juce::String vst3PresetFolder = "usr/share/vst3/presets/BraKMOR/BraKMOR Vesk Distortion/";
const juce::String statePresetFolder = "usr/share/brakmor-vesk-distortion/presets/";

const std::set<juce::String> packageFiles = []
{
    std::set<juce::String> files {
        "usr/bin/vesk-distortion",
        "usr/bin/vesk-render",
        "usr/lib/lv2/BraKMOR Vesk Distortion.lv2/dsp.ttl",
        "usr/lib/lv2/BraKMOR Vesk Distortion.lv2/libBraKMOR Vesk Distortion.so",
        "usr/lib/lv2/BraKMOR Vesk Distortion.lv2/manifest.ttl",
        "usr/lib/lv2/BraKMOR Vesk Distortion.lv2/presets.ttl",
        "usr/lib/lv2/BraKMOR Vesk Distortion.lv2/ui.ttl",
        "usr/lib/vst3/BraKMOR Vesk Distortion.vst3/Contents/Resources/moduleinfo.json",
        "usr/lib/vst3/BraKMOR Vesk Distortion.vst3/Contents/" VESK_VST3_ARCH "-linux/BraKMOR Vesk Distortion.so",
        "usr/share/applications/vesk-distortion.desktop",
        "usr/share/doc/brakmor-vesk-distortion/README.md.gz",
        "usr/share/doc/brakmor-vesk-distortion/changelog.Debian.gz",
        "usr/share/doc/brakmor-vesk-distortion/copyright",
        "usr/share/icons/hicolor/256x256/apps/vesk-distortion.png",
        "usr/share/lintian/overrides/brakmor-vesk-distortion",
        "usr/share/man/man1/vesk-distortion.1.gz",
        "usr/share/man/man1/vesk-render.1.gz",
    };
    for (const auto& preset : FactoryPresets::all())
    {
        files.insert (vst3PresetFolder + preset.name + ".vstpreset");
        files.insert (statePresetFolder + preset.name + ".state");
    }
    return files;
}();

const char* const programs[] = { "vesk-distortion", "vesk-render" };
} // namespace

// Both packages pass lintian with no error and no warning, and the binaries carry the archive's
// hardening: none of lintian's hardening tags, which are only informational, shows. (A cross-built
// tree makes no source package: it is the build machine's.)
TEST_F (PackageTest, PassesLintian)
{
    std::vector<juce::File> packages { debianPackage() };
    if (VESK_SOURCE_PACKAGE)
        packages.push_back (sourcePackage());
    for (const auto& package : packages)
    {
        SCOPED_TRACE (package.getFileName());
        const auto lintian = runProgram (
            { "lintian", "--fail-on", "error,warning", "--display-info", package.getFullPathName() }, 600000);
        EXPECT_EQ (lintian.exitCode, 0) << lintian.output;
        EXPECT_FALSE (lintian.output.contains ("E: ") || lintian.output.contains ("W: ")) << lintian.output;
        EXPECT_FALSE (lintian.output.contains ("hardening")) << lintian.output;
    }
}

// The source package unpacks (its files checked against the .dsc, the patch series applied with
// no fuzz) into the tree this build was made from: the committed files, and the framework as the
// set-up patched it from the same series.
TEST (SourcePackage, UnpacksIntoTheTreeThatWasBuilt)
{
    TemporaryFolder work;
    const auto unpacked = work.folder.getChildFile ("unpacked");
    const auto extracted =
        runProgram ({ "dpkg-source", "-x", sourcePackage().getFullPathName(), unpacked.getFullPathName() });
    ASSERT_EQ (extracted.exitCode, 0) << extracted.output;

    const auto committed = work.folder.getChildFile ("committed");
    ASSERT_TRUE (committed.createDirectory());
    const auto archive = runProgram ({ "sh", "-c", "git -C \"$0\" archive HEAD | tar -xf - -C \"$1\"",
                                       sourceTree.getFullPathName(), committed.getFullPathName() });
    ASSERT_EQ (archive.exitCode, 0) << archive.output;

    const auto project = runProgram (
        { "diff", "-r", "--exclude=juce", "--exclude=.pc", committed.getFullPathName(), unpacked.getFullPathName() });
    EXPECT_EQ (project.exitCode, 0) << project.output;
    const auto framework = runProgram ({ "diff", "-r", "--exclude=.brakmor-ready-*", "--exclude=.git",
                                         sourceTree.getChildFile ("juce").getFullPathName(),
                                         unpacked.getChildFile ("juce").getFullPathName() });
    EXPECT_EQ (framework.exitCode, 0) << framework.output.substring (0, 2000);
}

TEST_F (PackageTest, HoldsWhatAReleaseInstalls)
{
    EXPECT_EQ (filesIn (root->folder), packageFiles);
    for (const auto* program : programs)
        EXPECT_TRUE (isExecutable (installed ("usr/bin/" + juce::String (program)))) << program;

    // The control file: the project's version, dependencies found in the binaries' libraries.
    const auto field = [] (const char* name) {
        return firstLine (runProgram ({ "dpkg-deb", "-f", debianPackage().getFullPathName(), name }));
    };
    EXPECT_EQ (field ("Package"), packageName);
    EXPECT_EQ (field ("Version"), debianVersion());
    EXPECT_TRUE (debianVersion().startsWith (version + "-")) << debianVersion();
    for (const char* library : { "libc6 (>= ", "libstdc++6 (>= ", "libasound2 (>= ", "libfreetype6 (>= " })
        EXPECT_TRUE (field ("Depends").contains (library)) << field ("Depends");

    const auto icon =
        juce::ImageFileFormat::loadFrom (installed ("usr/share/icons/hicolor/256x256/apps/vesk-distortion.png"));
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (256, 256));
    const auto entry = installed ("usr/share/applications/vesk-distortion.desktop").loadFileAsString();
    EXPECT_TRUE (entry.contains ("\nExec=vesk-distortion\n") && entry.contains ("\nIcon=vesk-distortion\n")) << entry;
}

// The package's bundles are the build tree's, stripped: with the same settings they play the same
// signal to the same samples, in our VST3 host and in a lilv host.
TEST_F (PackageTest, BundlesSoundLikeTheBuildTrees)
{
    const struct
    {
        int index;
        const char* id;
        float value;
    } settings[] = { { mode, "mode", 8.0f / 19.0f }, { amount, "amount", 0.7f }, { quality, "quality", 0.2f } };
    auto input = noise (2, 24000, 0.4f);
    input.addFrom (0, 0, sine (1, 24000, 440.0, 48000.0, 0.5f), 0, 0, 24000);

    const auto vst3 = [&] (const juce::File& bundle)
    {
        auto instance = PluginHost::start (48000.0, 512, false, bundle);
        auto buffer = input;
        if (instance == nullptr)
            return juce::AudioBuffer<float>();
        for (const auto& setting : settings)
            PluginHost::parameter (*instance, setting.index).setValueNotifyingHost (setting.value);
        PluginHost::process (*instance, buffer, 512);
        return buffer;
    };
    const auto packaged = vst3 (vst3Bundle());
    ASSERT_EQ (packaged.getNumSamples(), input.getNumSamples()) << "the packaged VST3 bundle does not load";
    EXPECT_TRUE (identical (packaged, vst3 (PluginHost::bundle())));
    EXPECT_GT (packaged.getMagnitude (0, 24000), 0.01f);

    const auto lv2 = [&] (const juce::File& bundle)
    {
        Lv2Host host (bundle, JucePlugin_LV2URI, 48000.0, 512);
        auto buffer = input;
        if (! host.isLoaded())
            return juce::AudioBuffer<float>();
        for (const auto& setting : settings)
            host.setParameter (std::string (JucePlugin_LV2URI) + ":" + setting.id, setting.value);
        host.process (buffer);
        return buffer;
    };
    const auto packagedLv2 = lv2 (lv2Bundle());
    ASSERT_EQ (packagedLv2.getNumSamples(), input.getNumSamples()) << "the packaged LV2 bundle does not load";
    EXPECT_TRUE (identical (packagedLv2, lv2 (juce::File (VESK_LV2_BUNDLE))));
    EXPECT_GT (packagedLv2.getMagnitude (0, 24000), 0.01f);
}

// The package's presets load into its own bundles: each VST3 preset file into the VST3 bundle,
// each of the LV2 bundle's presets through lilv, to the preset's values.
TEST_F (PackageTest, PresetsLoadIntoThePackagesBundles)
{
    auto instance = PluginHost::start (48000.0, 512, false, vst3Bundle());
    ASSERT_NE (instance, nullptr);
    Lv2Host host (lv2Bundle(), JucePlugin_LV2URI, 48000.0, 64);
    ASSERT_TRUE (host.isLoaded());
    const auto lv2Presets = host.presets();
    EXPECT_EQ (lv2Presets.size(), FactoryPresets::all().size());
    juce::AudioBuffer<float> block (2, 64);
    for (const auto& [uri, label] : lv2Presets)
    {
        const auto* preset = FactoryPresets::find (label);
        ASSERT_NE (preset, nullptr) << label;
        const auto values = presetValues (*preset);

        juce::MemoryBlock file;
        ASSERT_TRUE (installed (vst3PresetFolder + preset->name + ".vstpreset").loadFileAsData (file)) << label;
        ASSERT_TRUE (PluginHost::loadPresetFile (*instance, file)) << label;
        auto* state = host.presetState (uri);
        ASSERT_NE (state, nullptr) << label;
        host.restoreState (state);
        lilv_state_free (state);
        host.process (block);
        for (size_t i = 0; i < values.size(); ++i)
        {
            EXPECT_EQ (PluginHost::values (*instance)[i], values[i].second) << label << ", VST3 " << values[i].first;
            EXPECT_EQ (host.announced().at (JucePlugin_LV2URI ":" + values[i].first.toStdString()), values[i].second)
                << label << ", LV2 " << values[i].first;
        }
    }
}

TEST_F (PackageTest, ProgramsSayTheirVersionAndTheirManualPagesRead)
{
    for (const juce::String program : programs)
    {
        // Without a display: the standalone program answers before it opens a window.
        juce::StringArray command { "env", "DISPLAY=" VESK_NO_DISPLAY };
        if (juce::String (VESK_EMULATOR).isNotEmpty())
            command.add (VESK_EMULATOR); // another architecture's program, run by name
        command.addArray ({ installed ("usr/bin/" + program).getFullPathName(), "--version" });
        const auto run = runProgram (command);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output, program + " " + version + "\n");

        const auto page = installed ("usr/share/man/man1/" + program + ".1.gz").getFullPathName();
        const auto man = runProgram ({ "env", "MANWIDTH=80", "LC_ALL=C.UTF-8", "man", "--warnings", "-l", page });
        EXPECT_EQ (man.exitCode, 0) << man.output;
        EXPECT_TRUE (man.output.startsWith (program.toUpperCase() + "(1)")) << man.output;
        EXPECT_TRUE (man.output.contains (program + " " + version)) << man.output;
        EXPECT_FALSE (man.output.containsIgnoreCase ("warning")) << man.output;
    }
}

// Two builds of one commit are alike only if the binaries hold nothing of the machine's folders
// or clock: no build or source folder, and for the framework's compilation date and time the
// sources' (SOURCE_DATE_EPOCH, else the changelog's), not the moment the build ran.
TEST_F (PackageTest, BinariesHoldNoBuildFolderNorBuildTime)
{
    const auto epochText = firstLine (runProgram ({ VESK_SOURCE_DIR "/tools/source-date.sh", VESK_SOURCE_DIR }));
    ASSERT_TRUE (epochText.containsOnly ("0123456789") && epochText.isNotEmpty()) << epochText;
    const auto epoch = (std::time_t) epochText.getLargeIntValue();
    char date[32], time[32];
    std::strftime (date, sizeof (date), "%b %e %Y", std::gmtime (&epoch));
    std::strftime (time, sizeof (time), "%H:%M:%S", std::gmtime (&epoch));

    const std::regex dateLike ("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-3][0-9] [0-9]{4}");
    const std::regex timeLike ("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
    for (const auto* binary :
         { "usr/bin/vesk-distortion", "usr/bin/vesk-render",
           "usr/lib/lv2/BraKMOR Vesk Distortion.lv2/libBraKMOR Vesk Distortion.so",
           "usr/lib/vst3/BraKMOR Vesk Distortion.vst3/Contents/" VESK_VST3_ARCH "-linux/BraKMOR Vesk Distortion.so" })
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (installed (binary).loadFileAsData (bytes)) << binary;
        const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        for (const auto& folder : { juce::String (VESK_BUILD_DIR), juce::String (VESK_SOURCE_DIR) })
            EXPECT_EQ (text.find (folder.toStdString()), std::string_view::npos) << binary << " holds " << folder;

        // The compiler writes __DATE__ and __TIME__ as strings of their own, ended by a zero byte:
        // "Mmm dd yyyy" and "hh:mm:ss", the only lengths the patterns match (the others are skipped
        // unparsed: the binaries hold millions of strings).
        for (size_t start = 0, end; (end = text.find ('\0', start)) != std::string_view::npos; start = end + 1)
        {
            if (end - start != 11 && end - start != 8)
                continue;
            const std::string word (text.substr (start, end - start));
            if (std::regex_match (word, dateLike))
            {
                EXPECT_EQ (word, date) << binary;
            }
            else if (std::regex_match (word, timeLike))
            {
                EXPECT_EQ (word, time) << binary;
            }
        }
    }
}

TEST (Tarball, HoldsTheReleaseTreeAndItsInstaller)
{
    TemporaryFolder unpacked;
    const auto tar =
        runProgram ({ "tar", "-xzf", tarball().getFullPathName(), "-C", unpacked.folder.getFullPathName() });
    ASSERT_EQ (tar.exitCode, 0) << tar.output;
    const juce::String top = packageName + "-" + version + "/";
    std::set<juce::String> expected { top + "install.sh", top + "README", top + "copyright" };
    for (const auto& file : packageFiles)
        if (file.startsWith ("usr/bin/") || file.startsWith ("usr/lib/") || file.startsWith (vst3PresetFolder)
            || file.startsWith (statePresetFolder))
            expected.insert (top + file.fromFirstOccurrenceOf ("usr/", false, false));
    for (const juce::String program : programs)
        expected.insert (top + "share/man/man1/" + program + ".1");
    EXPECT_EQ (filesIn (unpacked.folder), expected);

    // Its installer tells what it does and which folders it honours; a mistake gets the same.
    const auto script = unpacked.folder.getChildFile (top + "install.sh").getFullPathName();
    const auto help = runProgram ({ script, "--help" });
    EXPECT_EQ (help.exitCode, 0) << help.output;
    for (const char* variable : { "VST3_DIR", "LV2_DIR", "BIN_DIR", "MAN_DIR", "DATA_DIR", "--uninstall" })
        EXPECT_TRUE (help.output.contains (variable)) << help.output;
    const auto mistake = runProgram ({ script, "--frobnicate" });
    EXPECT_EQ (mistake.exitCode, 2);
    EXPECT_TRUE (mistake.output.contains ("unknown option --frobnicate") && mistake.output.contains ("VST3_DIR"))
        << mistake.output;
}

// A user of another distribution runs the tarball's install.sh; a user building from source runs
// make. Both get the same files, byte for byte, with the same permissions, in the same folders.
TEST (Tarball, InstallShGivesTheTreeThatMakeGives)
{
    TemporaryFolder unpacked, makeHome, scriptHome;
    ASSERT_EQ (
        runProgram ({ "tar", "-xzf", tarball().getFullPathName(), "-C", unpacked.folder.getFullPathName() }).exitCode,
        0);
    const auto script = unpacked.folder.getChildFile (packageName + "-" + version + "/install.sh");
    const auto installedByScript =
        runProgram ({ "env", "HOME=" + scriptHome.folder.getFullPathName(), script.getFullPathName() });
    ASSERT_EQ (installedByScript.exitCode, 0) << installedByScript.output;

    // make's install in this build tree, without the jobs of a make that may be running the suite
    const auto installedByMake = runProgram ({ "env", "-u", "MAKEFLAGS", "-u", "MFLAGS", "-u", "MAKELEVEL",
                                               "HOME=" + makeHome.folder.getFullPathName(), "make", "-s", "-C",
                                               VESK_SOURCE_DIR, "install", "BUILD_DIR=" + buildTree.getFullPathName() },
                                             600000);
    ASSERT_EQ (installedByMake.exitCode, 0) << installedByMake.output;

    const auto tree = [] (const juce::File& home)
    {
        std::map<juce::String, std::pair<juce::MemoryBlock, bool>> files; // contents, executable
        for (const auto* folder :
             { ".vst3", ".lv2", ".local/bin", ".local/share/man/man1", ".local/share/brakmor-vesk-distortion" })
            for (const auto& name : filesIn (home.getChildFile (folder)))
            {
                const auto file = home.getChildFile (folder).getChildFile (name);
                auto& [contents, executable] = files[juce::String (folder) + "/" + name];
                file.loadFileAsData (contents);
                executable = isExecutable (file);
            }
        return files;
    };
    const auto fromScript = tree (scriptHome.folder), fromMake = tree (makeHome.folder);
    // the programs, the manual pages, the bundles' files and each preset as a VST3 file and a state
    EXPECT_EQ (fromScript.size(), 11u + 2 * FactoryPresets::all().size());
    juce::StringArray differences;
    for (const auto& [name, file] : fromScript)
        if (fromMake.count (name) == 0 || fromMake.at (name) != file)
            differences.add (name);
    for (const auto& [name, file] : fromMake)
        if (fromScript.count (name) == 0)
            differences.add (name);
    EXPECT_TRUE (differences.isEmpty()) << "different or missing: " << differences.joinIntoString (", ");
}

// Uninstalling removes exactly what was installed, from the folders the variables chose, and
// leaves the folders (shared with other plug-ins and programs), the presets that a host saved
// beside the factory presets and the program's settings alone.
TEST (Tarball, UninstallRemovesExactlyWhatWasInstalled)
{
    TemporaryFolder unpacked;
    ASSERT_EQ (
        runProgram ({ "tar", "-xzf", tarball().getFullPathName(), "-C", unpacked.folder.getFullPathName() }).exitCode,
        0);
    const auto script = unpacked.folder.getChildFile (packageName + "-" + version + "/install.sh").getFullPathName();
    const auto make = [] (const char* target)
    {
        return juce::StringArray { "env",    "-u", "MAKEFLAGS",     "-u",
                                   "MFLAGS", "-u", "MAKELEVEL",     "make",
                                   "-s",     "-C", VESK_SOURCE_DIR, "BUILD_DIR=" + buildTree.getFullPathName(),
                                   target };
    };

    struct Installer
    {
        const char* name;
        juce::StringArray install, uninstall;
    };
    const Installer installers[] = {
        { "install.sh", { script }, { script, "--uninstall" } },
        { "make", make ("install"), make ("uninstall") },
    };
    const auto* savedPreset = ".vst3/presets/BraKMOR/BraKMOR Vesk Distortion/My sound.vstpreset";
    for (const auto& installer : installers)
        for (const bool hostSavedAPreset : { false, true })
        {
            SCOPED_TRACE (installer.name + juce::String (hostSavedAPreset ? ", beside a preset a host saved" : ""));
            TemporaryFolder home;
            const auto at = [&] (const char* path) { return home.folder.getChildFile (path); };
            // What a user's home already holds: other plug-ins and programs in the shared folders, the
            // program's settings, the LV2 plug-ins in a folder of the user's choice, and perhaps a
            // preset that a host saved for the plug-in where its factory presets go.
            std::vector<const char*> paths { ".vst3/Other.vst3/Contents/x86_64-linux/Other.so",
                                             "plugins/lv2/Other.lv2/manifest.ttl", ".local/bin/other",
                                             ".local/share/man/man1/other.1",
                                             ".config/BraKMOR Vesk Distortion.settings" };
            if (hostSavedAPreset)
                paths.push_back (savedPreset);
            for (const auto* path : paths)
            {
                ASSERT_TRUE (at (path).getParentDirectory().createDirectory());
                ASSERT_TRUE (at (path).replaceWithText (path));
            }
            const auto everything = [&]
            {
                std::map<juce::String, juce::String> entries; // path, contents of a file
                for (const auto& f : home.folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                                 juce::File::FollowSymlinks::no))
                    entries[f.getRelativePathFrom (home.folder)] = f.isDirectory() ? "" : f.loadFileAsString();
                return entries;
            };
            const auto before = everything();

            const auto run = [&] (const juce::StringArray& command)
            {
                juce::StringArray withEnvironment { "env", "HOME=" + home.folder.getFullPathName(),
                                                    "LV2_DIR=" + at ("plugins/lv2").getFullPathName() };
                withEnvironment.addArray (command);
                return runProgram (withEnvironment, 600000);
            };

            const auto installed = run (installer.install);
            ASSERT_EQ (installed.exitCode, 0) << installed.output;
            // the files, the bundles' 5 folders, the standalone program's 2 and the VST3 presets' 3
            const auto files = 11u + 2 * FactoryPresets::all().size();
            EXPECT_EQ (everything().size(), before.size() + files + 5 + 2 + (hostSavedAPreset ? 0 : 3));
            EXPECT_TRUE (at ("plugins/lv2/BraKMOR Vesk Distortion.lv2/manifest.ttl").existsAsFile());

            const auto uninstalled = run (installer.uninstall);
            ASSERT_EQ (uninstalled.exitCode, 0) << uninstalled.output;
            EXPECT_EQ (everything(), before);

            // A second removal finds nothing left and does not fail.
            EXPECT_EQ (run (installer.uninstall).exitCode, 0);
            EXPECT_EQ (everything(), before);
        }
}

// Installed system-wide by apt, the plug-in is where hosts look for it, and a purge removes every
// file the package brought. Only as root, on a machine where the package is not installed already.
TEST_F (PackageTest, InstallsWithAptAndPurgesWithoutATrace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: installing a package system-wide needs root (the suite runs as root in CI)";
    // The machine's packages are one for every copy of the suite: a second copy's test waits here for
    // this one's purge (and apt for any other program that holds its lock).
    struct MachineLock
    {
        int fd = ::open ("/tmp/.brakmor-vesk-distortion-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ~MachineLock() { ::close (fd); } // which releases it
    } lock;
    ASSERT_GE (lock.fd, 0);
    ASSERT_EQ (::flock (lock.fd, LOCK_EX), 0);
    if (runProgram ({ "dpkg-query", "-W", "-f=${Status}", packageName }).output.contains ("installed"))
        GTEST_SKIP() << "skipped: " << packageName << " is installed on this machine, and the test would remove it";

    const auto apt = [] (const juce::StringArray& arguments)
    {
        juce::StringArray command { "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "-q",
                                    "-o",  "DPkg::Lock::Timeout=600" };
        command.addArray (arguments);
        return runProgram (command, 600000);
    };
    const auto install = apt ({ "install", "--no-install-recommends", debianPackage().getFullPathName() });
    ASSERT_EQ (install.exitCode, 0) << install.output;

    // Our VST3 host scans the framework's default folders and finds the system's copy.
    juce::VST3PluginFormat format;
    const auto systemBundle = "/usr/lib/vst3/" + bundleName + ".vst3";
    EXPECT_TRUE (
        format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false).contains (systemBundle));
    auto instance = PluginHost::start (48000.0, 512, false, juce::File (systemBundle));
    EXPECT_NE (instance, nullptr);
    instance.reset();
    // lilv's own listing, over the system's LV2 folder, with the factory presets by name
    const auto lv2ls = runProgram ({ "env", "LV2_PATH=/usr/lib/lv2", "lv2ls" });
    EXPECT_TRUE (lv2ls.output.contains (JucePlugin_LV2URI)) << lv2ls.output;
    const auto lv2info = runProgram ({ "env", "LV2_PATH=/usr/lib/lv2", "lv2info", JucePlugin_LV2URI });
    for (const auto& preset : FactoryPresets::all())
        EXPECT_TRUE (lv2info.output.contains ("\n\t         " + preset.name + "\n")) << preset.name << lv2info.output;

    const auto purge = apt ({ "purge", packageName });
    ASSERT_EQ (purge.exitCode, 0) << purge.output;
    for (const auto& file : packageFiles)
        EXPECT_FALSE (juce::File ("/" + file).exists()) << file;
    for (const auto* folder : { "/usr/lib/vst3/BraKMOR Vesk Distortion.vst3",
                                "/usr/lib/lv2/BraKMOR Vesk Distortion.lv2", "/usr/share/doc/brakmor-vesk-distortion" })
        EXPECT_FALSE (juce::File (folder).exists()) << folder;
}
