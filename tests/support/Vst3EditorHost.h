#pragma once

// A VST3 host's UI side on Linux: the window an editor is embedded in and the run loop that serves
// the plug-in's file descriptors and timers on the host's own (UI) thread, which the framework then
// takes as its message thread. The host fuzzer opens editors with it; the host tests offer its run
// loop as hosts do, through the host context or the editor's frame.

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include <X11/Xlib.h> // after the others: its macros clash with their names

namespace Vst3EditorHost
{
using namespace Steinberg;

/** The host's side of a plug-in's editor on Linux: a window of its own on the X display to embed
    the view in, the frame that resizes it, and the run loop through which the view's file
    descriptors and timers are served on this (the UI) thread. */
class EditorHost final : public IPlugFrame, public Linux::IRunLoop
{
public:
    /** Connects to the display only for a host that opens editors. */
    explicit EditorHost (bool withEditor)
        : display (withEditor ? XOpenDisplay (nullptr) : nullptr)
    {
        // As the toolkits of real hosts do: an X error (the plug-in's own requests among them, as
        // a plug-in's framework leaves the handler to its host) is counted, not the end of the host.
        XSetErrorHandler (
            [] (::Display*, XErrorEvent*)
            {
                ++errors;
                return 0;
            });
    }

    /** The X errors so far, which hosts' toolkits report and carry on after. */
    static inline std::atomic<int> errors { 0 };

    ~EditorHost()
    {
        close();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool hasDisplay() const { return display != nullptr; }
    bool isOpen() const { return view != nullptr; }

    /** Creates the controller's view and attaches it to a new window; false if there is none. */
    bool open (Vst::IEditController& controller)
    {
        view = controller.createView (Vst::ViewType::kEditor);
        if (view == nullptr)
            return false;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow (display, window);
        XFlush (display);
        view->setFrame (this);
        if (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) == kResultTrue)
            view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID);
        idle (20);
        return true;
    }

    /** The size that the view asks for. */
    ViewRect size() const
    {
        ViewRect rect {};
        if (view != nullptr)
            view->getSize (&rect);
        return rect;
    }

    /** Tells the view the host's scale, as a host with a scale of its own does; false if the view
        takes none. */
    bool tellScale (float scale)
    {
        IPlugViewContentScaleSupport* scaling = nullptr;
        if (view == nullptr || view->queryInterface (IPlugViewContentScaleSupport::iid, (void**) &scaling) != kResultOk)
            return false;
        const bool taken = scaling->setContentScaleFactor (scale) == kResultTrue;
        scaling->release();
        idle (20);
        return taken;
    }

    /** The X display the host's windows are on, or nullptr. */
    ::Display* getDisplay() const { return display; }

    /** Asks the view to take a size: first whether it may, as hosts do when a user drags. */
    void resize (int width, int height)
    {
        ViewRect rect { 0, 0, width, height };
        view->checkSizeConstraint (&rect);
        XResizeWindow (display, window, (unsigned) std::max (1, rect.getWidth()),
                       (unsigned) std::max (1, rect.getHeight()));
        view->onSize (&rect);
        idle (20);
    }

    void close()
    {
        if (view == nullptr)
            return;
        view->removed();
        view->setFrame (nullptr);
        view->release();
        view = nullptr;
        XDestroyWindow (display, window);
        XFlush (display);
        handlers.clear();
        timers.clear();
    }

    /** Serves the view's file descriptors and timers for a while, as a host's run loop does. */
    void idle (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        do
        {
            std::vector<pollfd> fds;
            for (const auto& [handler, fd] : handlers)
                fds.push_back ({ fd, POLLIN, 0 });
            poll (fds.data(), (nfds_t) fds.size(), 2);
            for (size_t i = 0; i < fds.size() && i < handlers.size(); ++i)
                if ((fds[i].revents & POLLIN) != 0)
                    handlers[i].first->onFDIsSet (handlers[i].second);
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < timers.size(); ++i)
                if (now >= timers[i].due)
                {
                    timers[i].due = now + timers[i].interval;
                    timers[i].handler->onTimer();
                }
        } while (std::chrono::steady_clock::now() < end);
    }

    tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override
    {
        if (FUnknownPrivate::iidEqual (wanted, IPlugFrame::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
            *object = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (wanted, Linux::IRunLoop::iid))
            *object = static_cast<Linux::IRunLoop*> (this);
        else
            *object = nullptr;
        return *object != nullptr ? kResultOk : kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; } // lives as long as the host
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* resized, ViewRect* rect) override
    {
        if (resized != view || rect == nullptr)
            return kInvalidArgument;
        XResizeWindow (display, window, (unsigned) std::max (1, rect->getWidth()),
                       (unsigned) std::max (1, rect->getHeight()));
        return resized->onSize (rect);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.emplace_back (handler, fd);
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (
            std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.first == handler; }),
            handlers.end());
        return kResultTrue;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        timers.push_back ({ handler, std::chrono::milliseconds (milliseconds), std::chrono::steady_clock::now() });
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (
            std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }),
            timers.end());
        return kResultTrue;
    }

private:
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    ::Display* display;
    ::Window window = 0;
    IPlugView* view = nullptr;
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
    std::vector<Timer> timers;
};
/** The host application that the factory and the controller are given, offering a run loop. */
struct HostContext : Vst::IHostApplication
{
    explicit HostContext (Linux::IRunLoop* loop)
        : runLoop (loop)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override
    {
        *object = nullptr;
        if (FUnknownPrivate::iidEqual (wanted, Vst::IHostApplication::iid)
            || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
            *object = static_cast<Vst::IHostApplication*> (this);
        else if (FUnknownPrivate::iidEqual (wanted, Linux::IRunLoop::iid))
            *object = runLoop;
        return *object != nullptr ? kResultOk : kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        name[0] = 0;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }

    Linux::IRunLoop* runLoop;
};
} // namespace Vst3EditorHost
