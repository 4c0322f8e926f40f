// A high-resolution desktop sets its scale the way KDE Plasma, Xfce and most window managers set it
// (the X resource Xft.dpi, which xrdb loads: 192 is twice the size). A VST3 host that tells no scale
// of its own gets an editor at the desktop's; one that tells a scale gets the editor at its scale,
// whatever the desktop's.

#include "BuiltModule.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "Vst3EditorHost.h" // last: X11's macros clash with other names

#include <X11/Xatom.h>

namespace
{
using namespace Steinberg;

/** The X resources of the display's root window, as xrdb sets them, for as long as it lives. */
class Resources
{
public:
    Resources (::Display* displayToUse, const std::string& resources)
        : display (displayToUse),
          atom (XInternAtom (display, "RESOURCE_MANAGER", False))
    {
        if (! resources.empty())
            XChangeProperty (display, DefaultRootWindow (display), atom, XA_STRING, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (resources.data()), (int) resources.size());
        XSync (display, False);
    }

    ~Resources()
    {
        XDeleteProperty (display, DefaultRootWindow (display), atom);
        XSync (display, False);
    }

private:
    ::Display* display;
    Atom atom;
};
} // namespace

TEST (DesktopScale, AVst3EditorTakesTheDesktopsScaleWhereTheHostTellsNone)
{
    const struct
    {
        const char* resources;
        std::optional<float> hostScale;
        int side;
    } rows[] = {
        { "", std::nullopt, 410 },                // an ordinary desktop
        { "Xft.dpi:\t192\n", std::nullopt, 820 }, // twice the resolution, a host without a scale
        { "Xft.dpi: 144\n", std::nullopt, 615 },  // one and a half
        { "Xft.dpi:\t192\n", 1.0f, 410 },         // a host that tells its own scale, 1
        { "Xcursor.size: 24\n", 2.0f, 820 },      // and 2 on an ordinary desktop
    };

    const BuiltModule module;
    ASSERT_TRUE (module.entered);
    for (const auto& row : rows)
    {
        Vst3EditorHost::EditorHost ui (true);
        ASSERT_TRUE (ui.hasDisplay());
        const Resources resources (ui.getDisplay(), row.resources);

        // A component and its controller, connected as hosts connect them: the editor is the
        // controller's view of the component's processor.
        auto* factory = module.getFactory();
        ASSERT_NE (factory, nullptr);
        auto* component = BuiltModule::create<Vst::IComponent> (*factory, "Audio Module Class");
        auto* controller = BuiltModule::create<Vst::IEditController> (*factory, "Component Controller Class");
        factory->release();
        ASSERT_TRUE (component != nullptr && controller != nullptr);
        BuiltModule::Connection connection;
        ASSERT_TRUE (connection.connect (*component, *controller));
        ASSERT_TRUE (ui.open (*controller));
        if (row.hostScale)
        {
            EXPECT_TRUE (ui.tellScale (*row.hostScale));
        }
        const auto size = ui.size();
        EXPECT_EQ (size.getWidth(), row.side) << row.resources;
        EXPECT_EQ (size.getHeight(), row.side) << row.resources;
        ui.close();
        connection.disconnect();
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
    }
}
