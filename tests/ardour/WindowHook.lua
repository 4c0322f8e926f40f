-- An action hook in Ardour's own window, which runs it in its GUI thread once a second: once the
-- test has opened the plug-ins' editors (the file args.go exists), it loads one factory preset a
-- second into the plug-in of every track, as the preset menu of a plug-in's window does, and
-- reports what Ardour sees; then saves the session. Every fact goes to args.report as one
-- tab-separated line; a GUI thread that hangs reports nothing more.

ardour { ["type"] = "EditorHook", name = "Vesk presets in the window", description = "ArdourTests.cpp" }

function factory (args)
    local ids = { "inputgain", "amount", "mode", "low", "tweak", "high", "quality" }
    local labels = {}
    for label in args["labels"]:gmatch ("[^;]+") do labels[#labels + 1] = label end
    local step = 0

    local function report (...)
        local file = io.open (args["report"], "a")
        file:write (table.concat ({ ... }, "\t") .. "\n")
        file:close ()
    end

    local function exists (path)
        local file = io.open (path)
        if file then file:close () end
        return file ~= nil
    end

    -- The VST3 build's seven controls are plug-in parameters 0 to 6.
    local function reportControls (track, insert, label)
        local automatable = insert:to_automatable ()
        for parameter in automatable:all_automatable_params ():iter () do
            if parameter:type () == ARDOUR.AutomationType.PluginAutomation and parameter:id () < #ids then
                local control = automatable:automation_control (parameter, false)
                report ("control", track:name (), label, ids[parameter:id () + 1], string.format ("%.9g", control:get_value ()))
            end
        end
    end

    -- The tracks and their plug-ins, found once and held: a route list that Lua no longer holds
    -- may be freed under its iteration.
    local tracks = nil

    local function advance ()
        step = step + 1
        if tracks == nil then
            tracks = {}
            local list = Session:get_tracks ()
            for track in list:iter () do
                local insert = track:nth_plugin (0):to_insert ()
                tracks[#tracks + 1] = { track = track, insert = insert, plugin = insert:plugin (0) }
            end
        end
        for _, t in ipairs (tracks) do
            if step > 1 then reportControls (t.track, t.insert, labels[step - 1]) end
            if step <= #labels then
                local record = t.plugin:preset_by_label (labels[step])
                report ("applied", t.track:name (), labels[step], tostring (record ~= nil and t.plugin:load_preset (record)))
            end
        end
        if step > #labels then
            Session:save_state ("", false, false, false, false, false)
            report ("done", "window")
        end
    end

    return function (signal, ...)
        if signal ~= LuaSignal.LuaTimerS or step > #labels or (step == 0 and not exists (args["go"])) then
            return
        end
        local ok, message = pcall (advance)
        if not ok then
            report ("error", tostring (message))
            step = #labels + 1
        end
    end
end
