-- Writes the ui_scripts file of Ardour's configuration with one action hook, as Ardour's script
-- manager saves it: its source, its factory as Lua byte code (this tool is Ardour's own Lua) and
-- its arguments, base64-encoded. The hook is called for every signal; it picks what it needs.
--
--   ardour7-lua UiScripts.lua <hook.lua> <ui_scripts> <name=value>...

local source = assert (io.open (arg[1])):read ("a")
local script = setmetatable ({ ardour = function () end }, { __index = _G })
assert (load (source, "hook", "t", script)) ()

local state = string.format ('s = {} s["n"] = %q s["s"] = %q s["f"] = %q s["a"] = {} ', "Vesk window test", source,
                             string.dump (script.factory, true))
for i = 3, #arg do
    local name, value = arg[i]:match ("^([^=]+)=(.*)$")
    state = state .. string.format ('s["a"][%q] = %q ', name, value)
end

local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local function base64 (data)
    local out = {}
    for i = 1, #data, 3 do
        local a, b, c = data:byte (i, i + 2)
        local n = (a << 16) | ((b or 0) << 8) | (c or 0)
        for k = 0, 3 do
            out[#out + 1] = (i + k - 1 <= #data) and alphabet:sub (((n >> (18 - 6 * k)) & 63) + 1, ((n >> (18 - 6 * k)) & 63) + 1) or "="
        end
    end
    return table.concat (out)
end

local file = assert (io.open (arg[2], "w"))
file:write ('<?xml version="1.0" encoding="UTF-8"?>\n<UIScripts>\n  <ActionScript lua="Lua 5.3"></ActionScript>\n',
            '  <ActionHooks>\n    <LuaCallback lua="Lua 5.3" id="4242" name="Vesk window test" signals="',
            string.rep ("1", 47), '">', base64 (state), '</LuaCallback>\n  </ActionHooks>\n</UIScripts>\n')
file:close ()
