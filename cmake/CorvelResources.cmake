# corvel_add_resource_table (target namespace file...)
# One resource table from its files. JUCE's rule watches the list of files,
# not the files: a redrawn picture must rebuild the table too.
function (corvel_add_resource_table target namespace)
    juce_add_binary_data (${target} NAMESPACE ${namespace} HEADER_NAME ${namespace}.h SOURCES ${ARGN})
    set (files)
    foreach (file ${ARGN})
        get_filename_component (file "${file}" ABSOLUTE)
        list (APPEND files "${file}")
    endforeach ()
    add_custom_command (OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode/BinaryData1.cpp"
        APPEND DEPENDS ${files})
    set_target_properties (${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction ()
