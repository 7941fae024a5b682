# Run after JUCE writes the LV2 bundle's manifest (cmake -P, with MANIFEST set).
#
# JUCE declares the editor's window as not resizable by the user in ui.ttl
# only; some hosts (jalv) read that from the manifest alone, make the window
# resizable, and then never shrink it when the GUI size gets smaller. The same
# statement in the manifest makes them keep the window at the editor's size.
file (READ "${MANIFEST}" text)
string (FIND "${text}" "ui:noUserResize" found)
if (found EQUAL -1)
    string (REGEX REPLACE "(a ui:X11UI ;\n)" "\\1\tlv2:optionalFeature ui:noUserResize ;\n" patched "${text}")
    if (patched STREQUAL text)
        message (FATAL_ERROR "${MANIFEST} has no X11 UI to declare as fixed in size")
    endif ()
    file (WRITE "${MANIFEST}" "${patched}")
endif ()
