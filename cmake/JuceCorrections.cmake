# Corrections to JUCE 7.0.5's plug-in wrappers, each an allocation on the
# audio thread. Each writes a corrected copy of one JUCE source into the
# build folder and builds that instead; each applies only while JUCE's
# source still has the fault, so a JUCE that fixed it is used as it is.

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

# The LV2 wrapper resizes its buffer to each run's length keeping the
# content, which reallocates whenever a run is longer than the one before
# (hosts vary their runs' lengths). Nothing in it needs keeping: the inputs
# are copied in, the rest held the last run's output. Without keeping, the
# allocation made at preparation serves every run up to its size. The
# wrapper's whole source is swapped for the copy.
corvel_correct_juce_source ("${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp"
    "${juceOverlay}/juce_LV2_Client.cpp"
    "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);"
    "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), false, false, true);" lv2Corrected)
if (lv2Corrected AND TARGET juce_audio_plugin_client_LV2)
    get_target_property (sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
    list (TRANSFORM sources REPLACE ".*/juce_audio_plugin_client_LV2\\.cpp$" "${juceOverlay}/juce_LV2_Client.cpp")
    set_target_properties (juce_audio_plugin_client_LV2 PROPERTIES INTERFACE_SOURCES "${sources}")
endif ()
