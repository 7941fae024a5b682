# Corrections to JUCE 7.0.5's plug-in wrappers. Each writes a corrected copy
# of one JUCE source into the build folder and builds that instead.

set (juceOverlay "${CMAKE_CURRENT_BINARY_DIR}/juce-overlay")

# corvel_correct_juce_source (original copy from to found)
# Copies a JUCE source with `from` replaced by `to`; `found` says whether it
# was there.
function (corvel_correct_juce_source original copy from to found)
    file (READ "${original}" text)
    string (FIND "${text}" "${from}" at)
    if (at EQUAL -1)
        set (${found} FALSE PARENT_SCOPE)
        return ()
    endif ()
    string (REPLACE "${from}" "${to}" text "${text}")
    file (WRITE "${copy}.new" "${text}")
    configure_file ("${copy}.new" "${copy}" COPYONLY)
    set (${found} TRUE PARENT_SCOPE)
endfunction ()

# The VST3 wrapper copies each bus's channel mapping, and the vector in it,
# on every block. It includes the header by its module path, so the copy
# goes first on the VST3 target's include path.
corvel_correct_juce_source ("${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h"
    "${juceOverlay}/juce_audio_processors/format_types/juce_VST3Common.h"
    "const auto mapping = map[busIndex];" "const auto& mapping = map[busIndex];" vst3Corrected)
if (vst3Corrected AND TARGET Corvel_VST3)
    target_include_directories (Corvel_VST3 BEFORE PRIVATE "${juceOverlay}")
endif ()

# JUCE 7.0.5's LV2 client, corrected by cmake/JuceLv2Client.patch (made
# against JUCE's file with its line ends as Unix ones):
# - the parameters are control input ports in their own units (dB, on/off;
#   source/framework/qvk_lv2_controls.h), which LV2 hosts show, save and
#   automate as they do a native plug-in's; JUCE's properties, which Ardour 7
#   shows as 0 and writes back as such, are gone. The editor tells the host
#   of its moves through the UI, and the factory presets set the ports;
# - options a host gets slightly wrong (integers of the wrong size, no
#   maximum block length) no longer stop the plug-in from loading; a run
#   longer than the prepared length goes in parts;
# - a run longer than the one before no longer reallocates the buffer on
#   the audio thread;
# - the manifest declares the UI fixed in size, for hosts that read no more.
# Unlike the corrections above, the plug-in needs this one: a JUCE whose
# client the patch does not fit stops the configuration.
set (lv2Client "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
set (lv2Patch "${CMAKE_CURRENT_LIST_DIR}/JuceLv2Client.patch")
if (TARGET juce_audio_plugin_client_LV2)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${lv2Patch}" "${lv2Client}")
    file (READ "${lv2Client}" text)
    string (REPLACE "\r\n" "\n" text "${text}")
    file (WRITE "${juceOverlay}/juce_LV2_Client.original.cpp" "${text}")
    execute_process (
        COMMAND patch --quiet --batch --forward "--output=${juceOverlay}/juce_LV2_Client.cpp.new"
                "${juceOverlay}/juce_LV2_Client.original.cpp" "${lv2Patch}"
        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if (failed)
        message (FATAL_ERROR "cmake/JuceLv2Client.patch does not fit ${lv2Client}:\n${output}")
    endif ()
    configure_file ("${juceOverlay}/juce_LV2_Client.cpp.new" "${juceOverlay}/juce_LV2_Client.cpp" COPYONLY)

    get_target_property (sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
    list (TRANSFORM sources REPLACE ".*/juce_audio_plugin_client_LV2\\.cpp$" "${juceOverlay}/juce_LV2_Client.cpp")
    set_target_properties (juce_audio_plugin_client_LV2 PROPERTIES INTERFACE_SOURCES "${sources}")
endif ()
