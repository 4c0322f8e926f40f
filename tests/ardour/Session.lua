-- Drives Ardour's scripting tool for ArdourTests.cpp, on the "None (Dummy)" audio backend.
--
--   ardour7-lua Session.lua create <dir> <name> <rows>   a session with the plug-in on a stereo and a
--                                                        mono track per format and row of values;
--                                                        reports the plug-in list and the controls
--                                                        at insertion, sets the rows, saves
--   ardour7-lua Session.lua reload <dir> <name>          opens the saved session again, reports and
--                                                        saves it as the snapshot "reloaded"
--   ardour7-lua Session.lua presets <dir> <name> <labels> a session with a stereo track per format and
--                                                        preset; reports which presets Ardour finds by
--                                                        label (and whether one has no label), applies
--                                                        each track's preset, reports the controls, saves
--   ardour7-lua Session.lua window <dir> <name> [<formats>] a session with a stereo track per format
--                                                        ("VST3,LV2", the default, or fewer), named as
--                                                        the format, on the JACK server that
--                                                        JACK_DEFAULT_SERVER names, for Ardour's own
--                                                        window (Window.sh) to open
--
-- <rows> is "values;values;...", each "inputgain,amount,mode,low,tweak,high,quality" (normalised);
-- <labels> is "label;label;...".
-- Every fact goes to stdout as one tab-separated line for the test to check; the script itself
-- judges nothing. A Lua error is reported as an "error" line, since the tool would swallow it.

local ids = { "inputgain", "amount", "mode", "low", "tweak", "high", "quality" }
local formats = { VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 }
local pluginName = "BraKMOR Vesk Distortion"
local settle = 400000 -- microseconds of Dummy-backend time for values and latency to travel

local function report (...)
    print (table.concat ({ ... }, "\t"))
    io.stdout:flush ()
end

-- The plug-in's seven controls by parameter id. The VST3 build's are plug-in parameters 0 to 6 (7
-- is the host's bypass); the LV2 build's are patch properties, named "property-<plug-in>:<id>".
local function controlsOf (insert)
    local automatable = insert:to_automatable ()
    local controls = {}
    for parameter in automatable:all_automatable_params ():iter () do
        local control = automatable:automation_control (parameter, false)
        local id = control:name ():match ("^property%-.*:(%w+)$")
        if parameter:type () == ARDOUR.AutomationType.PluginAutomation and parameter:id () < #ids then
            id = ids[parameter:id () + 1]
        end
        if id then controls[id] = control end
    end
    return controls
end

local function reportControls (fact, track, insert)
    local controls = controlsOf (insert)
    for _, id in ipairs (ids) do
        report (fact, track:name (), id, controls[id] and string.format ("%.9g", controls[id]:get_value ()) or "missing")
    end
end

local function reportTrack (track, insert)
    report ("streams", track:name (), insert:input_streams ():n_audio (), insert:output_streams ():n_audio ())
    report ("latency", track:name (), insert:signal_latency (), track:signal_latency ())
end

local function parseRows (text)
    local rows = {}
    for row in text:gmatch ("[^;]+") do
        local values = {}
        for value in row:gmatch ("[^,]+") do values[#values + 1] = tonumber (value) end
        rows[#rows + 1] = values
    end
    return rows
end

local function create (dir, name, rowsText)
    local session = create_session (dir, name, 48000)
    assert (session, "no session")

    for plugin in ARDOUR.LuaAPI.list_plugins ():iter () do
        if plugin.name == pluginName then
            report ("plugin", plugin.type == formats.VST3 and "VST3" or plugin.type == formats.LV2 and "LV2" or tostring (plugin.type),
                    plugin.name, plugin.creator, plugin.category, plugin.n_inputs:n_audio (), plugin.n_outputs:n_audio ())
        end
    end

    local inserted = {}
    for format, type in pairs (formats) do
        for r, values in ipairs (parseRows (rowsText)) do
            for _, layout in ipairs ({ { "stereo", 2 }, { "mono", 1 } }) do
                local track = session:new_audio_track (layout[2], 2, nil, 1, format .. " " .. r .. " " .. layout[1],
                                                       ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
                local processor = ARDOUR.LuaAPI.new_plugin (session, pluginName, type, "")
                assert (not processor:isnil (), "no " .. format .. " plug-in")
                assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "not inserted")
                inserted[#inserted + 1] = { track = track, insert = processor:to_insert (), values = values }
            end
        end
    end

    ARDOUR.LuaAPI.usleep (settle)
    for _, t in ipairs (inserted) do
        reportControls ("default", t.track, t.insert)
        local controls = controlsOf (t.insert)
        for i, id in ipairs (ids) do
            controls[id]:set_value (t.values[i], PBD.GroupControlDisposition.NoGroup)
        end
    end

    ARDOUR.LuaAPI.usleep (settle)
    for _, t in ipairs (inserted) do
        reportControls ("set", t.track, t.insert)
        reportTrack (t.track, t.insert)
    end

    session:save_state ("", false, false, false, false, false)
    close_session ()
end

local function presets (dir, name, labelsText)
    local session = create_session (dir, name, 48000)
    assert (session, "no session")

    local inserted = {}
    for format, type in pairs (formats) do
        for label in labelsText:gmatch ("[^;]+") do
            local track = session:new_audio_track (2, 2, nil, 1, format .. " " .. label,
                                                   ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
            local processor = ARDOUR.LuaAPI.new_plugin (session, pluginName, type, "")
            assert (not processor:isnil (), "no " .. format .. " plug-in")
            assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "not inserted")
            local plugin = processor:to_insert ():plugin (0)
            local nameless = plugin:preset_by_label ("")
            report ("nameless", track:name (), nameless and nameless.uri or "none")
            local record = plugin:preset_by_label (label)
            report ("preset", track:name (), record and record.uri or "missing")
            if record then report ("applied", track:name (), tostring (plugin:load_preset (record))) end
            inserted[#inserted + 1] = { track = track, insert = processor:to_insert () }
        end
    end

    ARDOUR.LuaAPI.usleep (settle)
    for _, t in ipairs (inserted) do
        reportControls ("preset", t.track, t.insert)
    end
    session:save_state ("", false, false, false, false, false)
    close_session ()
end

local function window (dir, name, only)
    local session = create_session (dir, name, 48000)
    assert (session, "no session")
    for _, format in ipairs ({ "VST3", "LV2" }) do -- in this order in the mixer
        if only == nil or only:find (format, 1, true) then
            local track = session:new_audio_track (2, 2, nil, 1, format, ARDOUR.PresentationInfo.max_order,
                                                   ARDOUR.TrackMode.Normal, true, false):front ()
            local processor = ARDOUR.LuaAPI.new_plugin (session, pluginName, formats[format], "")
            assert (not processor:isnil (), "no " .. format .. " plug-in")
            assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "not inserted")
        end
    end
    session:save_state ("", false, false, false, false, false)
    close_session ()
end

local function reload (dir, name)
    local session = load_session (dir, name)
    assert (session, "the session did not load")
    ARDOUR.LuaAPI.usleep (settle)
    for track in session:get_tracks ():iter () do
        local insert = track:nth_plugin (0):to_insert ()
        reportControls ("reloaded", track, insert)
        reportTrack (track, insert)
    end
    -- A snapshot of its own, so that the plug-in states in it come from the reopened instances.
    session:save_state ("reloaded", false, false, false, false, false)
    close_session ()
end

AudioEngine:set_backend (arg[1] == "window" and "JACK" or "None (Dummy)", "", "")
local commands = { create = create, reload = reload, presets = presets, window = window }
local ok, message = pcall (commands[arg[1]], arg[2], arg[3], arg[4])
report (ok and "done" or "error", ok and arg[1] or tostring (message))
