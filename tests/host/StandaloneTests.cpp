#include "ChildProgram.h"
#include "RunProgram.h"
#include "TestProcessor.h"
#include "WindowPicture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>

#include <X11/Xlib.h> // after the others: its macros clash with their names
#include <X11/Xutil.h>

namespace
{
/** True once a top-level window with this name is on the display. */
bool windowIsShown (const char* name)
{
    ::Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    ::Window root, parent, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && ! found; ++i)
        {
            // The framework names its windows in UTF-8, which XFetchName does not return.
            XTextProperty windowName {};
            if (XGetWMName (display, children[i], &windowName) != 0 && windowName.value != nullptr)
            {
                found = std::strcmp (reinterpret_cast<const char*> (windowName.value), name) == 0;
                XFree (windowName.value);
            }
        }
        XFree (children);
    }
    XCloseDisplay (display);
    return found;
}

// The standalone program opens its window on a desktop without a sound card or a JACK server, says
// in its title that it has no audio device, and quits cleanly (exit status 0, in the sanitizer
// build no leak) when the user breaks it with Ctrl-C.
TEST (Standalone, OpensItsWindowAndQuitsCleanly)
{
    // Its settings file goes to a home of its own, not the user's. ALSA, given a configuration
    // that names no card, finds none whatever the machine has; the test's JACK server is not running.
    const juce::TemporaryFile home, noCards;
    ASSERT_TRUE (home.getFile().createDirectory());
    ASSERT_TRUE (noCards.getFile().create());
    ChildProgram program ({ VESK_STANDALONE },
                          { { "HOME", home.getFile().getFullPathName().toStdString() },
                            { "ALSA_CONFIG_PATH", noCards.getFile().getFullPathName().toStdString() } });
    ASSERT_TRUE (program.started());

    bool shown = false;
    for (int waited = 0; waited < 30000 && ! shown && program.isRunning(); waited += 100)
    {
        juce::Thread::sleep (100);
        shown = windowIsShown ("BraKMOR Vesk Distortion (no audio device)");
    }
    EXPECT_TRUE (shown);
    EXPECT_EQ (program.interrupt(), 0);
    home.getFile().deleteRecursively();
}
// Without a display the program plays on without a window (a headless studio machine), and says
// so in one line, so that a user who expected a window learns why there is none. Ctrl-C ends it.
TEST (Standalone, SaysWhenItPlaysWithoutAWindow)
{
    const juce::TemporaryFile home, output;
    ASSERT_TRUE (home.getFile().createDirectory());
    const auto run =
        runProgram ({ "env", "DISPLAY=" VESK_NO_DISPLAY, "HOME=" + home.getFile().getFullPathName(), "sh", "-c",
                      R"("$0" > "$1" 2>&1 & pid=$!
             for i in $(seq 300); do grep -q "no display" "$1" && break; sleep 0.1; done
             kill -INT $pid; wait $pid; echo "status $?"; cat "$1")",
                      VESK_STANDALONE, output.getFile().getFullPathName() });
    EXPECT_TRUE (run.output.contains ("status 0")) << run.output;
    EXPECT_TRUE (run.output.contains ("vesk-distortion: no display: playing without a window until ended\n"))
        << run.output;
    home.getFile().deleteRecursively();
}

/** One value of the program's settings file under a home; empty when the file or the value is missing. */
juce::String settingOf (const juce::File& home, const juce::String& name)
{
    const auto settings = juce::parseXML (home.getChildFile (".config/BraKMOR Vesk Distortion.settings"));
    if (settings != nullptr)
        for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == name)
                return value->getStringAttribute ("val");
    return {};
}

/** The effect's values in the program's settings file under a home, or none. */
std::optional<std::array<float, 7>> keptValues (const juce::File& home)
{
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (settingOf (home, "filterState")) || state.isEmpty())
        return {};
    TestProcessor reader;
    reader->setStateInformation (state.getData(), (int) state.getSize());
    return reader.values();
}

// A user turns the mode dial (three steps of the wheel) and the program is ended a moment later, before
// it kept the change on its own: by SIGTERM (a session manager, a logout), by SIGHUP (the terminal
// it was started from closed) or by losing its display; or killed (SIGKILL, a crash) once the turn
// has settled, which the program keeps on its own. Each way, its settings file holds the turned
// dial, which it plays again when it starts.
TEST (Standalone, KeepsWhatItPlaysWhenASignalOrALostDisplayEndsIt)
{
    const auto defaults = TestProcessor().values();
    for (const auto* ending : { "TERM", "HUP", "display", "KILL" })
    {
        const juce::TemporaryFile home;
        ASSERT_TRUE (home.getFile().createDirectory());
        // The display that is lost is one of the run's own.
        const auto run = runProgram ({ VESK_WITH_DISPLAY, "sh", "-c", R"sh(export HOME="$1"
             "$0" > /dev/null 2>&1 & pid=$!
             for i in $(seq 300); do
                 window=$(xdotool search --name "^BraKMOR Vesk Distortion( [(]no audio device[)])?$" 2> /dev/null | head -n 1)
                 [ -n "$window" ] && break; sleep 0.1
             done
             [ -n "$window" ] || echo "no window"
             # The window where it stays and as drawn with the pointer over the mode dial, once
             # two looks agree; the turn is sent again (three times at most) until the window
             # shows it, and only then is the program ended: a busy machine handles a wheel late,
             # and a signal before it would test nothing.
             . "$3"
             settled "$window" > /dev/null
             xdotool mousemove --window "$window" 205 170
             before=$(settled "$window")
             state() { grep -o 'name="filterState" val="[^"]*"' "$HOME/.config/BraKMOR Vesk Distortion.settings" 2> /dev/null; }
             kept=$(state)
             retry '[ "$(look "$window")" != "$before" ]' \
                 xdotool mousemove --window "$window" 205 170 click 4 click 4 click 4 \
                 || echo "the turn never showed"
             # SIGKILL gives the program no chance to keep anything: it comes once the program has
             # kept the settled turn on its own (its settings' state no longer the one before).
             if [ "$2" = KILL ]; then
                 for i in $(seq 100); do [ "$(state)" != "$kept" ] && break; sleep 0.1; done
             fi
             case "$2" in TERM|HUP|KILL) kill -"$2" $pid ;; display) kill -KILL $XVFB_PID ;; esac
             wait $pid; echo "status $?")sh",
                                       VESK_STANDALONE, home.getFile().getFullPathName(), ending, VESK_WINDOW_WAITS });
        EXPECT_FALSE (run.output.contains ("no window")) << ending;
        EXPECT_FALSE (run.output.contains ("the turn never showed")) << ending;
        const juce::String expected = juce::String (ending) == "display" ? "status 1"
                                      : juce::String (ending) == "KILL"  ? "status 137"
                                                                         : "status 0";
        EXPECT_TRUE (run.output.contains (expected)) << ending << ": " << run.output;
        const auto kept = keptValues (home.getFile());
        EXPECT_TRUE (kept.has_value()) << ending << ": no settings kept";
        EXPECT_GT (kept.value_or (defaults)[2], defaults[2]) << ending << ": the mode dial's turn was lost";
        home.getFile().deleteRecursively();
    }
}

// Installed as make and the package install it (the factory presets in share/ beside bin/), the
// program's "Load a saved state..." opens among the factory presets; a double click on one loads it,
// and the window's title names it until a dial turns. "Save current state..." then offers the
// preset's name in the user's own folder, never among the factory presets.
TEST (Standalone, LoadsAFactoryPresetFromItsFolderAndNamesItUntilADialTurns)
{
    const juce::TemporaryFile prefix;
    const auto bin = prefix.getFile().getChildFile ("bin"), home = prefix.getFile().getChildFile ("home");
    const auto presets = prefix.getFile().getChildFile ("share/brakmor-vesk-distortion/presets");
    ASSERT_TRUE (bin.createDirectory() && home.createDirectory() && presets.createDirectory());
    ASSERT_TRUE (juce::File (VESK_STANDALONE).copyFileTo (bin.getChildFile ("vesk-distortion")));
    ASSERT_TRUE (bin.getChildFile ("vesk-distortion").setExecutePermission (true));
    for (const auto& file : juce::File (VESK_PRESET_FOLDER "/standalone").findChildFiles (juce::File::findFiles, false))
        ASSERT_TRUE (file.copyFileTo (presets.getChildFile (file.getFileName())));

    // The Options button, its menu's fourth line, the chooser's third file (in name order). A
    // click that reaches a window before it takes input (a busy machine, a sanitizer's build) is
    // lost, so each step is tried again, three times at most, until what it opens or changes shows.
    const auto run = runProgram ({ "sh", "-c", R"(export HOME="$1"; unset XDG_DATA_HOME XDG_CONFIG_HOME
             "$0" > /dev/null 2>&1 & pid=$!
             find() { for i in $(seq ${2:-100}); do
                          w=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n 1)
                          [ -n "$w" ] && echo "$w" && return; sleep 0.1
                      done; echo "no $1" >&2; }
             title() { xprop -id "$window" WM_NAME | sed 's/^[^"]*//; s/ [(]no audio device[)]"$/"/'; }
             plain='"BraKMOR Vesk Distortion"'
             # titleAfter CONDITION ACTION...: ACTION until the title meets CONDITION (= or != plain)
             titleAfter() { condition=$1; shift
                            for attempt in 1 2 3; do "$@"
                                for i in $(seq 30); do t=$(title); [ "$t" $condition "$plain" ] && break 2; sleep 0.1; done
                            done; echo "$t"; }
             window=$(find "^BraKMOR Vesk Distortion( [(]no audio device[)])?$")
             sleep 0.5
             for attempt in 1 2 3; do
                 xdotool mousemove --window "$window" 40 10 click 1
                 menu=$(find "^menu$" 30 2> /dev/null); [ -n "$menu" ] || continue
                 sleep 0.5
                 xdotool mousemove --window "$menu" 60 67 click 1
                 chooser=$(find "^Load a saved state$" 30 2> /dev/null); [ -n "$chooser" ] && break
             done
             [ -n "$menu" ] || echo "no ^menu$" >&2
             [ -n "$chooser" ] || echo "no ^Load a saved state$" >&2
             sleep 0.5
             loaded=$(titleAfter != xdotool mousemove --window "$chooser" 100 119 click --repeat 2 --delay 80 1)
             echo loaded: "$loaded"
             turned=$(titleAfter = xdotool mousemove --window "$window" 205 170 click 4)
             echo turned: "$turned"
             for attempt in 1 2 3; do
                 xdotool mousemove --window "$window" 40 10 click 1
                 menu=$(find "^menu$" 30 2> /dev/null); [ -n "$menu" ] || continue
                 sleep 0.5
                 xdotool mousemove --window "$menu" 60 45 click 1
                 saver=$(find "^Save current state$" 30 2> /dev/null); [ -n "$saver" ] && break
             done
             [ -n "$saver" ] || echo "no ^Save current state$" >&2
             # Return takes the file that the chooser offers, and answers its question if it asks
             # whether to overwrite one; then the chooser closes.
             sleep 0.5
             xdotool key --window "$saver" Return
             for i in $(seq 50); do
                 xdotool search --onlyvisible --name "^Save current state$" > /dev/null 2>&1 || break
                 question=$(xdotool search --onlyvisible --name "^File already exists$" 2> /dev/null | head -n 1)
                 [ -n "$question" ] && echo "asked to overwrite" && xdotool key --window "$question" Return
                 sleep 0.1
             done
             kill -TERM $pid; wait $pid)",
                                   bin.getChildFile ("vesk-distortion").getFullPathName(), home.getFullPathName() });
    EXPECT_FALSE (run.output.contains ("no ")) << run.output;
    EXPECT_TRUE (run.output.contains ("loaded: \"BraKMOR Vesk Distortion - Cannon bite\"")) << run.output;
    EXPECT_TRUE (run.output.contains ("turned: \"BraKMOR Vesk Distortion\"\n")) << run.output;
    // Saved over a factory preset's name, the state goes to the user's own folder, where the
    // chooser offered it; the factory preset stays as installed.
    const auto saved = home.getChildFile (".local/share/brakmor-vesk-distortion/user-presets/Cannon bite.state");
    EXPECT_FALSE (run.output.contains ("asked to overwrite")) << run.output;
    EXPECT_TRUE (presets.getChildFile ("Cannon bite.state")
                     .hasIdenticalContentTo (juce::File (VESK_PRESET_FOLDER "/standalone/Cannon bite.state")))
        << "a factory preset was overwritten";
    EXPECT_TRUE (saved.existsAsFile()) << run.output;
    EXPECT_EQ (settingOf (home, "lastStateFile"), saved.getFullPathName());
    prefix.getFile().deleteRecursively();
}

// A desktop that sets a high resolution the way KDE Plasma, Xfce and most window managers set it
// (the X resource Xft.dpi at 192, which xrdb loads) has the program's window open at twice the
// size, inside the screen, and drawn at twice the size: the picture, taken two by two pixels, is
// the picture at the ordinary resolution (96). At either, the title keeps clear of the Options button.
TEST (Standalone, TakesTheScaleThatTheDesktopSets)
{
    std::map<juce::String, WindowPicture> pictures;
    for (const juce::String dpi : { "", "192" })
    {
        const juce::TemporaryFile home, picture;
        ASSERT_TRUE (home.getFile().createDirectory());
        const auto run = runProgram ({ VESK_WITH_DISPLAY, "sh", "-c", R"sh(export HOME="$1" ALSA_CONFIG_PATH=/dev/null
             # A client held for the whole run, as a desktop's are: the server keeps its root
             # window's properties until its last client leaves. The work area, as a window
             # manager sets it, and the resources, as xrdb loads them.
             # (xprop -spy prints the root's properties once it is connected: waited for.)
             spied="$3.spy"
             xprop -root -spy > "$spied" 2>&1 & spy=$!
             for i in $(seq 100); do [ -s "$spied" ] && break; sleep 0.1; done
             xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,0,$(xdpyinfo | awk '/dimensions:/ { sub ("x", ",", $2); print $2 }')
             [ -n "$2" ] && xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$2"
             "$0" > /dev/null 2>&1 & pid=$!
             . "$4"
             for i in $(seq 300); do
                 window=$(xdotool search --onlyvisible --name "^BraKMOR Vesk Distortion [(]no audio device[)]$" 2> /dev/null | head -n 1)
                 [ -n "$window" ] && break; sleep 0.1
             done
             [ -n "$window" ] || echo "no window"
             settled "$window" > /dev/null
             xwd -silent -id "$window" > "$3"
             xwininfo -id "$window" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
                 /Width:/ { w = $2 } /Height:/ { h = $2 } END { print "window", x, y, x + w, y + h }'
             xdpyinfo | awk '/dimensions:/ { sub ("x", " ", $2); print "screen", $2 }'
             kill -TERM $pid; wait $pid; kill $spy; rm -f "$spied")sh",
                                       VESK_STANDALONE, home.getFile().getFullPathName(), dpi,
                                       picture.getFile().getFullPathName(), VESK_WINDOW_WAITS });
        ASSERT_FALSE (run.output.contains ("no window")) << dpi << ": " << run.output;
        juce::StringArray window, screen;
        for (const auto& line : juce::StringArray::fromLines (run.output))
        {
            if (line.startsWith ("window "))
                window.addTokens (line, " ", {});
            if (line.startsWith ("screen "))
                screen.addTokens (line, " ", {});
        }
        ASSERT_TRUE (window.size() == 5 && screen.size() == 3) << run.output;
        EXPECT_TRUE (window[1].getIntValue() >= 0 && window[2].getIntValue() >= 0
                     && window[3].getIntValue() <= screen[1].getIntValue()
                     && window[4].getIntValue() <= screen[2].getIntValue())
            << dpi << ": the window lies outside the screen: " << run.output;
        pictures[dpi] = WindowPicture::load (picture.getFile());
        home.getFile().deleteRecursively();
    }

    const auto& ordinary = pictures[""];
    const auto& twice = pictures["192"];
    ASSERT_GT (ordinary.width, 0);

    // The title, which names a preset or says that no device is open, keeps clear of the Options
    // button at the title bar's left (x 8 to 68): the columns just past it hold no text.
    for (int x = 69; x < 76; ++x)
        for (int y = 4; y < 20; ++y)
            EXPECT_EQ (ordinary.colourAt (x, y), ordinary.colourAt (69, 4))
                << "the title under the Options button at " << x << ", " << y;

    EXPECT_EQ (twice.width, 2 * ordinary.width);
    EXPECT_EQ (twice.height, 2 * ordinary.height);
    if (twice.width != 2 * ordinary.width || twice.height != 2 * ordinary.height)
        return;
    // Each pixel at 96 against the mean of its four at 192: the same drawing, give or take the
    // edges that the finer resolution draws more sharply (measured: 1.3 of 255 on average; an
    // editor drawn at the ordinary size in the corner of the larger window: 63).
    double difference = 0.0;
    for (int y = 0; y < ordinary.height; ++y)
        for (int x = 0; x < ordinary.width; ++x)
        {
            const auto one = ordinary.colourAt (x, y);
            const std::array<std::array<int, 3>, 4> four { twice.colourAt (2 * x, 2 * y),
                                                           twice.colourAt (2 * x + 1, 2 * y),
                                                           twice.colourAt (2 * x, 2 * y + 1),
                                                           twice.colourAt (2 * x + 1, 2 * y + 1) };
            for (size_t c = 0; c < 3; ++c)
                difference += std::abs ((four[0][c] + four[1][c] + four[2][c] + four[3][c]) / 4.0 - one[c]);
        }
    difference /= 3.0 * ordinary.width * ordinary.height;
    EXPECT_LT (difference, 8.0) << "the window at 192 dots per inch is not the one at 96 drawn at twice the size";
}
} // namespace
