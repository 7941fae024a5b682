-- Drives Ardour 7 headless (luasession, i.e. ardour7-lua) through one case,
-- in runs of its own, one per stage (CORVEL_STAGE):
--   session  a new 48 kHz session on the Dummy backend with one track whose
--            region holds CORVEL_INPUT; saved and closed.
--   setup    the session loaded, strict I/O set, Corvel inserted, a preset
--            and parameters chosen through Ardour, the session saved, the
--            track exported to <CORVEL_EXPORT_DIR>/setup.wav.
--   reload   the saved session loaded and exported again to reload.wav.
--   controls the session loaded, Corvel inserted; its controls reported as
--            Ardour shows them ("fresh"), CORVEL_PARAMS set through them
--            ("set"), the session saved as the snapshot "controls" and
--            exported to set.wav.
--   agree    the "controls" snapshot loaded, CORVEL_STEP done to the
--            plug-in through Ardour (see run_step), its controls reported
--            and the track exported to <step>.wav. One step a run: a
--            second export in one process now and then comes out with a
--            few samples of one channel damaged.
-- (A second session in one process crashes or hangs Ardour 7.3.)
--
-- Environment:
--   CORVEL_STAGE       session | setup | reload
--   CORVEL_SESSION     session folder; its last component names the session.
--                      Must not exist for "session".
--   CORVEL_INPUT       session: 32-bit float WAV, 48 kHz, 1 or 2 channels;
--                      the track gets as many.
--   CORVEL_POSITION    session: where the region starts, in samples (48000)
--   CORVEL_PLUGIN      setup: lv2 | vst3 | none (none)
--   CORVEL_STRICT_IO   setup: 1 | 0 (1)
--   CORVEL_PRESET      setup: a preset's label (optional)
--   CORVEL_PARAMS      setup, controls: "Name=value;Name=value", in the
--                      control's own units (optional)
--   CORVEL_STEP        agree: what to do (see run_step)
--   CORVEL_EXPORT_DIR  setup, reload: where the export goes
--   CORVEL_VST3_BUNDLE bundle indexed before a session loads
--                      (default $HOME/.vst3/Corvel.vst3)
-- Ardour finds LV2 bundles in ~/.lv2 and VST3 bundles in ~/.vst3; HOME,
-- XDG_CONFIG_HOME and XDG_CACHE_HOME should be the test's own folders, and
-- DISPLAY a display that does not exist (JUCE otherwise opens :0).
-- Ardour 7.3 now and then corrupts its heap while exporting, far more often
-- after ignoring the MP3 export formats it has no encoder for: run
-- /usr/lib/ardour7/luasession with an ARDOUR_DATA_PATH whose export folder
-- is empty (this script installs the one format it uses).
--
-- The export is the master bus (stereo, 32-bit float WAV) over the region's
-- range; the master carries the track alone, through a bypassed panner.
--
-- Prints "RESULT key=value" lines, each flushed at once; a stage that worked
-- ends with "RESULT done" and status 0. A failure prints "RESULT error=..."
-- and exits with 1. A crash (134, 139) before "RESULT done" is Ardour's.

local LV2_URI = "https://quenmark.audio/plugins/corvel"
local VST3_NAME = "Corvel"
local RATE = 48000
local TRACK = "corvel"

local function env(name, default)
  local v = os.getenv(name)
  if v == nil or v == "" then return default end
  return v
end

local function fail(msg)
  print("RESULT error=" .. tostring(msg))
  io.stdout:flush()
  -- exiting while the engine runs crashes in static destructors
  AudioEngine:stop()
  os.exit(1)
end

-- flushed at once: a crash must not swallow what was already done
local function out(line)
  print(line)
  io.stdout:flush()
end

local t0 = ARDOUR.LuaAPI.monotonic_time()
local function step(name)
  out(string.format("STEP %s t=%.3f", name, (ARDOUR.LuaAPI.monotonic_time() - t0) / 1e6))
end

-- a few process cycles and a moment for Ardour's and the plug-in's threads
local function settle()
  ARDOUR.LuaAPI.usleep(200000)
  if not ARDOUR.LuaAPI.wait_for_process_callback(4, 5000) then fail("the engine does not run") end
end

local cfg = {
  stage = env("CORVEL_STAGE") or fail("CORVEL_STAGE not set"),
  session = env("CORVEL_SESSION") or fail("CORVEL_SESSION not set"),
  input = env("CORVEL_INPUT"),
  pos = math.tointeger(tonumber(env("CORVEL_POSITION", "48000"))),
  plugin = env("CORVEL_PLUGIN", "none"),
  strict = env("CORVEL_STRICT_IO", "1") == "1",
  preset = env("CORVEL_PRESET"),
  params = env("CORVEL_PARAMS"),
  outdir = env("CORVEL_EXPORT_DIR"),
  vst3 = env("CORVEL_VST3_BUNDLE", (env("HOME") or "") .. "/.vst3/Corvel.vst3"),
}
cfg.session = cfg.session:gsub("/+$", "")
-- paths reach a shell below, inside single quotes
for _, path in ipairs({ cfg.session, cfg.outdir or "", cfg.vst3, env("XDG_CONFIG_HOME", "") }) do
  if path:find("'", 1, true) then fail("a path with a quote in it: " .. path) end
end
local name = cfg.session:match("([^/]+)$")
if not ({ lv2 = true, vst3 = true, none = true })[cfg.plugin] then fail("CORVEL_PLUGIN must be lv2, vst3 or none") end
if not cfg.pos or cfg.pos < 0 then fail("CORVEL_POSITION must be a sample count") end

------------------------------------------------------------------------------
-- WAV files

local function slurp(path)
  local f = io.open(path, "rb") or fail("cannot read " .. path)
  local b = f:read("a")
  f:close()
  return b
end

-- the fmt fields and the data chunk's (1-based) offset and size
local function wav_layout(bytes, path)
  if bytes:sub(1, 4) ~= "RIFF" or bytes:sub(9, 12) ~= "WAVE" then fail("not a WAV file: " .. path) end
  local i, fmt = 13, nil
  while i + 8 <= #bytes do
    local id, n = bytes:sub(i, i + 3), string.unpack("<I4", bytes, i + 4)
    if id == "fmt " then
      local tag, ch, rate, _, _, bits = string.unpack("<I2I2I4I4I2I2", bytes, i + 8)
      if tag == 0xFFFE then tag = string.unpack("<I2", bytes, i + 8 + 24) end
      fmt = { tag = tag, channels = ch, rate = rate, bits = bits }
    elseif id == "data" then
      if not fmt then break end
      return fmt, i + 8, math.min(n, #bytes - i - 7)
    end
    i = i + 8 + n + (n % 2)
  end
  fail("no fmt and data chunks in " .. path)
end

-- one string of little-endian floats per channel
local function read_input(path)
  local b = slurp(path)
  local fmt, off, size = wav_layout(b, path)
  if fmt.tag ~= 3 or fmt.bits ~= 32 or fmt.rate ~= RATE or fmt.channels < 1 or fmt.channels > 2 then
    fail("CORVEL_INPUT must be a 32-bit float WAV at 48 kHz, mono or stereo")
  end
  local nch = fmt.channels
  local frames = size // (4 * nch)
  if frames == 0 then fail("CORVEL_INPUT holds no samples") end
  local chans = {}
  for c = 1, nch do
    if nch == 1 then
      chans[c] = b:sub(off, off + 4 * frames - 1)
    else
      local parts = {}
      for k = 0, frames - 1 do
        local o = off + 4 * (k * nch + c - 1)
        parts[k + 1] = b:sub(o, o + 3)
      end
      chans[c] = table.concat(parts)
    end
  end
  return nch, frames, chans
end

-- Ardour's Lua cannot import audio: the region comes from bouncing silence,
-- and its files (mono float WAVs) get our samples, header kept
local function fill_source(path, samples)
  local fmt, off, size = wav_layout(slurp(path), path)
  if fmt.tag ~= 3 or fmt.bits ~= 32 or fmt.channels ~= 1 or size ~= #samples then
    fail(string.format("unexpected layout of %s: tag %d, %d bits, %d channels, %d bytes for %d", path, fmt.tag, fmt.bits, fmt.channels, size, #samples))
  end
  local f = io.open(path, "r+b") or fail("cannot write " .. path)
  f:seek("set", off - 1)
  f:write(samples)
  f:close()
end

------------------------------------------------------------------------------
-- Export: SimpleExport exports the master bus only, with a preset found in
-- the export search path, which includes $XDG_CONFIG_HOME/ardour7/export.

local FORMAT_ID = "7d3c0a52-1f4e-4c59-a0a8-2b6f5e8d9c11"
local PRESET_ID = "7d3c0a52-1f4e-4c59-a0a8-2b6f5e8d9c12"

local function install_export_preset()
  local dir = env("XDG_CONFIG_HOME", (env("HOME") or "") .. "/.config") .. "/ardour7/export"
  os.execute("mkdir -p '" .. dir .. "'")
  local silence = [[<Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add>]]
  local f = io.open(dir .. "/corvel-test.format", "wb") or fail("cannot write to " .. dir)
  f:write([[<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Corvel test float WAV" id="]] .. FORMAT_ID .. [[" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence><Start>]] .. silence .. [[</Start><End>]] .. silence .. [[</End></Silence>
  </Processing>
</ExportFormatSpecification>
]])
  f:close()
  f = io.open(dir .. "/corvel-test.preset", "wb") or fail("cannot write to " .. dir)
  f:write([[<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="]] .. PRESET_ID .. [[" name="Corvel test float WAV">
  <ExportFormat id="]] .. FORMAT_ID .. [["/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
]])
  f:close()
end

-- Ardour 7.3 can crash destroying an exporter that has run: each is kept
-- until the process ends, and the process ends without destroying it
local exporters = {}

local function export(s, first, last, file)
  if not cfg.outdir then fail("CORVEL_EXPORT_DIR not set") end
  -- an export started at once after loading once came out shifted in time
  settle()
  os.execute("mkdir -p '" .. cfg.outdir .. "'")
  file = file or cfg.stage
  local path = cfg.outdir .. "/" .. file .. ".wav"
  os.remove(path)
  local e = s:simple_export()
  exporters[#exporters + 1] = e
  if not e:set_preset(PRESET_ID) then fail("export preset not found") end
  e:set_folder(cfg.outdir)
  e:set_name(file)
  e:set_range(first, last)
  if not e:check_outputs() then fail("no master bus to export") end
  if not e:run_export() then fail("export failed") end
  if not ARDOUR.LuaAPI.file_test(path, ARDOUR.LuaAPI.FileTest.Exists) then fail("export wrote no " .. path) end
  out(string.format("RESULT stage=%s export=%s start=%d frames=%d", cfg.stage, path, first, last - first))
end

------------------------------------------------------------------------------
-- The plug-in

local function find_control(pi, label)
  local auto = pi:to_automatable()
  -- VST3 parameters and LV2 properties both show up as automation controls
  for p in auto:all_automatable_params():iter() do
    local c = auto:automation_control(p, false)
    if not c:isnil() and c:desc().label == label then return c end
  end
  return nil
end

local function report_plugin(track)
  local proc = track:nth_plugin(0)
  if proc:isnil() then
    out("RESULT stage=" .. cfg.stage .. " plugin=none")
    return
  end
  local pi = proc:to_plugininsert()
  local plug = pi:plugin(0)
  out(string.format("RESULT stage=%s plugin=%s type=%s instances=%d in=%d out=%d plugin_in=%d plugin_out=%d latency=%d strict_io=%s preset=%s",
    cfg.stage, plug:name(), pi:type() == ARDOUR.PluginType.LV2 and "lv2" or pi:type() == ARDOUR.PluginType.VST3 and "vst3" or "other",
    pi:get_count(), proc:input_streams():n_audio(), proc:output_streams():n_audio(),
    pi:natural_input_streams():n_audio(), pi:natural_output_streams():n_audio(), proc:signal_latency(),
    tostring(track:strict_io()), plug:last_preset().label))
  local auto = pi:to_automatable()
  for p in auto:all_automatable_params():iter() do
    local d = auto:automation_control(p, false):desc()
    if d.label ~= "Free Wheeling" and d.label ~= "Enabled" then
      out(string.format("RESULT stage=%s param=%s value=%.9g", cfg.stage, d.label, auto:automation_control(p, false):get_value()))
    end
  end
end

-- Every control but JUCE's and LV2's own, as Ardour shows it:
-- "RESULT control|<tag>|<label>|<lower>|<upper>|<default>|<value>|<toggled>"
local function report_controls(pi, tag)
  local auto = pi:to_automatable()
  for p in auto:all_automatable_params():iter() do
    local c = auto:automation_control(p, false)
    local d = c:desc()
    if d.label ~= "Free Wheeling" and d.label ~= "Enabled" then
      out(string.format("RESULT control|%s|%s|%.9g|%.9g|%.9g|%.9g|%s", tag, d.label, d.lower, d.upper, d.normal,
        c:get_value(), tostring(d.toggled)))
    end
  end
end

-- "Name=value;..." set through Ardour's controls, as a user's hand would
local function set_params(pi, params)
  local wanted = {}
  for item in params:gmatch("[^;]+") do
    local label, value = item:match("^%s*(.-)%s*=%s*(.-)%s*$")
    local v = tonumber(value)
    if not label or not v then fail("bad CORVEL_PARAMS item: " .. item) end
    local c = find_control(pi, label) or fail("no parameter " .. label)
    c:set_value(v, PBD.GroupControlDisposition.NoGroup)
    wanted[label] = v
  end
  return wanted
end

local function insert_plugin(s, track)
  local ptype = cfg.plugin == "lv2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
  local proc = ARDOUR.LuaAPI.new_plugin(s, cfg.plugin == "lv2" and LV2_URI or VST3_NAME, ptype, "")
  if proc:isnil() then fail("Ardour does not know Corvel as " .. cfg.plugin) end
  if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("cannot insert the plug-in") end
  local pi = proc:to_plugininsert()
  local plug = pi:plugin(0)

  -- Corvel ignores a program change before it first ran (a host restoring
  -- a session re-sends one), so let it process a few cycles first
  settle()

  if cfg.preset then
    local rec = plug:preset_by_label(cfg.preset)
    if not rec then fail("no preset " .. cfg.preset) end
    if not plug:load_preset(rec) then fail("cannot load preset " .. cfg.preset) end
    -- a VST3 reports the program's values back to Ardour a little later;
    -- a parameter set before that would be overwritten by them
    settle()
  end
  local wanted = cfg.params and set_params(pi, cfg.params) or {}
  settle()
  for label, v in pairs(wanted) do
    local got = find_control(pi, label):get_value()
    if math.abs(got - v) > 1e-6 then fail(string.format("%s is %.9g, not %.9g", label, got, v)) end
  end
end

------------------------------------------------------------------------------
-- Routing: Ardour connects a new track in a thread of its own, and a session
-- saved before that happened has a track that reaches nothing

local function master_inputs(s)
  local io, names = s:master_out():input(), {}
  for i = 0, io:n_ports():n_audio() - 1 do names[#names + 1] = io:audio(i):name() end
  return names
end

local function wire(s, track)
  track:input():disconnect_all(nil)
  local tout, m = track:output(), master_inputs(s)
  tout:disconnect_all(nil)
  for i = 0, tout:n_ports():n_audio() - 1 do
    if tout:connect(tout:audio(i), m[i + 1], nil) ~= 0 then fail("cannot connect the track to the master") end
  end
end

-- each track output must reach the master input of its number
local function check_wiring(s, track)
  local tout, m = track:output(), master_inputs(s)
  for i = 0, tout:n_ports():n_audio() - 1 do
    local p = tout:audio(i)
    if not p:connected_to(m[i + 1]) then fail("track output " .. (i + 1) .. " does not reach the master") end
  end
end

------------------------------------------------------------------------------
-- Stages

local function load(snapshot)
  local s = load_session(cfg.session, snapshot) or fail("cannot load snapshot " .. snapshot .. " of " .. cfg.session)
  step("session-loaded")
  -- a plug-in Ardour cannot find is kept as a stub that passes no audio
  for missing in s:unknown_processors():iter() do fail("Ardour could not load " .. missing) end
  local route = s:route_by_name(TRACK)
  if route:isnil() then fail("no track " .. TRACK) end
  local track = route:to_track()
  local regions = {}
  for r in track:playlist():region_list():iter() do regions[#regions + 1] = r end
  if #regions ~= 1 then fail("the track holds " .. #regions .. " regions") end
  check_wiring(s, track)
  local first = regions[1]:position():samples()
  return s, track, first, first + regions[1]:length():samples()
end

-- builds the track and its region; returns the region's files
local function make_track(s, nch, frames)
  local track = s:new_audio_track(nch, 2, nil, 1, TRACK, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false):front()
  wire(s, track)
  -- a bypassed panner hands the track's channels to the master unchanged
  -- (a mono track's one channel to both sides)
  track:panner_shell():set_bypassed(true)

  local r = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "signal")
  if r:isnil() or r:to_audioregion():n_channels() ~= nch then fail("cannot bounce a region") end
  local paths = {}
  for c = 0, nch - 1 do paths[c + 1] = r:source(c):to_filesource():path() end
  track:playlist():add_region(r, Temporal.timepos_t(cfg.pos), 1, false, 0, 0, false)
  return paths
end

local function stage_session()
  if not cfg.input then fail("CORVEL_INPUT not set") end
  local nch, frames, chans = read_input(cfg.input)
  -- the track is wired here, not by Ardour's auto-connect thread
  ARDOUR.config():set_input_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)
  ARDOUR.config():set_output_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)
  local s = create_session(cfg.session, name, RATE) or fail("cannot create session " .. cfg.session)
  if s:nominal_sample_rate() ~= RATE then fail("session runs at " .. s:nominal_sample_rate()) end
  -- luasession starts the "None (Dummy)" backend itself
  local backend, block = AudioEngine:current_backend_name(), s:get_block_size()
  step("session-created")
  local paths = make_track(s, nch, frames)
  if s:save_state("", false, false, false, false, false) ~= 0 then fail("cannot save the session") end
  -- Lua must hold no track or region when the session goes
  collectgarbage()
  close_session()
  step("saved")

  -- written only now: a running session may already have read the silence
  for c = 1, nch do fill_source(paths[c], chans[c]) end
  out(string.format("RESULT stage=session channels=%d frames=%d position=%d backend=%s rate=%d block=%d",
    nch, frames, cfg.pos, backend, RATE, block))
end

-- setup saves a snapshot of its own, so that a retry starts again from the
-- session stage's state; reload loads that snapshot
local SETUP_SNAPSHOT = "setup"

local function stage_setup()
  local s, track, first, last = load(name)
  if not track:nth_plugin(0):isnil() then fail("the track already holds a plug-in") end
  -- a track made from Lua does not follow the strict-I/O preference as one
  -- made in the GUI does
  track:set_strict_io(cfg.strict)
  if cfg.plugin ~= "none" then
    insert_plugin(s, track)
    step("plugin-set")
  end
  report_plugin(track)
  -- saved before the export, after which Ardour 7.3 may crash
  if s:save_state(SETUP_SNAPSHOT, false, false, false, false, false) ~= 0 then fail("cannot save the session") end
  step("saved")
  export(s, first, last)
  step("exported")
end

local function stage_reload()
  local s, track, first, last = load(SETUP_SNAPSHOT)
  report_plugin(track)
  export(s, first, last)
  step("exported")
end

local CONTROLS_SNAPSHOT = "controls"

local function stage_controls()
  local s, track, first, last = load(name)
  if not track:nth_plugin(0):isnil() then fail("the track already holds a plug-in") end
  local keep = cfg.params
  cfg.params, cfg.preset = nil, nil
  insert_plugin(s, track)
  local pi = track:nth_plugin(0):to_plugininsert()
  report_controls(pi, "fresh")
  if keep then set_params(pi, keep) end
  settle()
  report_controls(pi, "set")
  if s:save_state(CONTROLS_SNAPSHOT, false, false, false, false, false) ~= 0 then fail("cannot save the session") end
  step("saved")
  export(s, first, last, "set")
end


-- Duplicating a track as Ardour's "Duplicate Tracks" does: a new track from
-- the saved state of this one (here read back from the saved session), its
-- playlist shared. The original is muted, so the export is the copy's alone.
local function duplicate(s, track)
  local snapshot = "duplicate-source"
  if s:save_state(snapshot, false, false, false, false, false) ~= 0 then fail("cannot save the session") end
  local xml = slurp(cfg.session .. "/" .. snapshot .. ".ardour")
  local at = xml:find('<Route [^>]*name="' .. TRACK .. '"')
  local to = at and xml:find("</Route>", at, true)
  if not to then fail("no track " .. TRACK .. " in the saved session") end
  local template = cfg.session .. "/duplicate.template"
  local f = io.open(template, "wb") or fail("cannot write " .. template)
  f:write('<?xml version="1.0" encoding="UTF-8"?>\n' .. xml:sub(at, to + #"</Route>" - 1) .. "\n")
  f:close()
  local copies = s:new_route_from_template(1, ARDOUR.PresentationInfo.max_order, template, TRACK .. "-copy",
    ARDOUR.PlaylistDisposition.SharePlaylist)
  if copies:size() ~= 1 then fail("Ardour made " .. copies:size() .. " copies of the track") end
  local copy = copies:front():to_track()
  wire(s, copy)
  copy:panner_shell():set_bypassed(true)
  track:mute_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  return copy
end

-- The step's name, made a file name.
local function file_for(name) return (name:gsub("[^%w%-]", "_")) end

-- The transport rolled over the start of the region for a second and
-- stopped again: a pass that writes the lanes in Touch or Latch mode.
local function roll_pass(s, first)
  s:request_locate(first, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  settle()
  s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  local t = ARDOUR.LuaAPI.monotonic_time()
  while s:transport_sample() < first + RATE do
    if ARDOUR.LuaAPI.monotonic_time() - t > 10e6 then fail("the transport does not roll") end
    ARDOUR.LuaAPI.usleep(20000)
  end
  s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  settle()
end

-- One step done to the plug-in through Ardour, then exported:
--   reload         nothing: the saved session as it loads
--   old-session    the saved session without the values Ardour keeps of
--                  the LV2's control ports, as a session saved before the
--                  plug-in had them
--   touch, latch   the Gain lane in that mode while the export rolls
--   touch-play,    a pass over the region in Touch or Latch mode, then
--   latch-play     the lane in Play mode: what the pass wrote
--   nudge          Gain moved up by a hundredth of its range, as Ardour's
--                  knobs and keys step
--   reset          Ardour's "reset to defaults"
--   ardour-preset  the settings saved as an Ardour preset, Gain moved to
--                  its lowest, the preset loaded again
--   program=LABEL  a factory preset loaded from Ardour's list
--   duplicate      the track duplicated (see duplicate); the copy exported
local function run_step(s, track, first, last, name)
  local pi = track:nth_plugin(0):to_plugininsert()
  local plug = pi:plugin(0)
  local gain = find_control(pi, "Gain") or fail("no parameter Gain")
  local modes = { touch = ARDOUR.AutoState.Touch, latch = ARDOUR.AutoState.Latch }
  if name == "reload" or name == "old-session" then
    -- as loaded
  elseif modes[name] then
    gain:set_automation_state(modes[name])
  elseif modes[name:match("^(%a+)-play$") or ""] then
    gain:set_automation_state(modes[name:match("^(%a+)-play$")])
    roll_pass(s, first)
    gain:set_automation_state(ARDOUR.AutoState.Play)
  elseif name == "nudge" then
    local d = gain:desc()
    gain:set_value(gain:get_value() + 0.01 * (d.upper - d.lower), PBD.GroupControlDisposition.NoGroup)
  elseif name == "reset" then
    if not pi:reset_parameters_to_default() then fail("Ardour could not reset the plug-in") end
  elseif name == "ardour-preset" then
    local rec = plug:save_preset("Corvel test")
    if not rec or rec.uri == "" then fail("Ardour could not save a preset") end
    gain:set_value(gain:desc().lower, PBD.GroupControlDisposition.NoGroup)
    settle()
    if not plug:load_preset(rec) then fail("cannot load the saved preset") end
  elseif name:match("^program=") then
    local label = name:sub(#"program=" + 1)
    local rec = plug:preset_by_label(label) or fail("no preset " .. label)
    if not plug:load_preset(rec) then fail("cannot load preset " .. label) end
  elseif name == "duplicate" then
    track = duplicate(s, track)
    pi = track:nth_plugin(0):to_plugininsert()
  else
    fail("unknown step " .. name)
  end
  settle()
  report_controls(pi, name)
  export(s, first, last, file_for(name))
end

-- A snapshot as a session saved before the LV2 had control ports: without
-- Ardour's values for them.
local function without_control_ports(snapshot)
  local old = snapshot .. "-old"
  local xml = slurp(cfg.session .. "/" .. snapshot .. ".ardour")
  local stripped, n = xml:gsub('%s*<Port symbol="[%w_]+" value="[^"]*"/>', function(port)
    return (port:find('symbol="freeWheeling"', 1, true) or port:find('symbol="enabled"', 1, true)) and port or ""
  end)
  local f = io.open(cfg.session .. "/" .. old .. ".ardour", "wb") or fail("cannot write the old session")
  f:write(stripped)
  f:close()
  return old
end

local function stage_agree()
  local name = env("CORVEL_STEP") or fail("CORVEL_STEP not set")
  local snapshot = name == "old-session" and without_control_ports(CONTROLS_SNAPSHOT) or CONTROLS_SNAPSHOT
  local s, track, first, last = load(snapshot)
  run_step(s, track, first, last, name)
end

------------------------------------------------------------------------------

step("start")
install_export_preset()
-- Ardour lists a VST3 only from its scan cache, and silently skips a bundle
-- newer than its entry there; the scanner must run before a session starts
if cfg.stage == "reload" or cfg.stage == "agree" or ((cfg.stage == "setup" or cfg.stage == "controls") and cfg.plugin == "vst3") then
  if ARDOUR.LuaAPI.file_test(cfg.vst3, ARDOUR.LuaAPI.FileTest.IsDir) then
    if not os.execute("/usr/lib/ardour7/ardour-vst3-scanner -f -q '" .. cfg.vst3 .. "'") then fail("VST3 scan failed: " .. cfg.vst3) end
    step("vst3-indexed")
  elseif cfg.plugin == "vst3" then
    fail("no VST3 bundle " .. cfg.vst3)
  end
end
if cfg.stage == "session" then stage_session()
elseif cfg.stage == "setup" then stage_setup()
elseif cfg.stage == "reload" then stage_reload()
elseif cfg.stage == "controls" then stage_controls()
elseif cfg.stage == "agree" then stage_agree()
else fail("CORVEL_STAGE must be session, setup, reload, controls or agree") end

out("RESULT done")
-- the session and the exporter stay: all is on disk, and tearing them down
-- can crash Ardour 7.3; the engine stops first (see fail)
AudioEngine:stop()
os.exit(0)
