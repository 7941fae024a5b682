# Tests, tools and fuzzers link the plug-in's shared code, so JUCE compiles
# once. They need its include paths and definitions (JUCE's among them),
# which a static library does not hand on by itself.
function (corvel_use_plugin_code target)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:Corvel,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:Corvel,COMPILE_DEFINITIONS>)
    target_link_libraries (${target} PRIVATE Corvel corvel_dsp juce::juce_recommended_config_flags)
endfunction ()

# corvel_add_plugin_host (target PRODUCT_NAME name)
# A program with JUCE compiled as a plug-in host that loads the bundles this
# build makes, from where they are built.
function (corvel_add_plugin_host target)
    juce_add_console_app (${target} ${ARGN})
    target_compile_definitions (${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        CORVEL_VST3_PATH="${CMAKE_BINARY_DIR}/Corvel_artefacts/$<CONFIG>/VST3/Corvel.vst3"
        CORVEL_STANDALONE_PATH="${CMAKE_BINARY_DIR}/Corvel_artefacts/$<CONFIG>/Standalone/Corvel"
        CORVEL_LV2_FOLDER="${CMAKE_BINARY_DIR}/Corvel_artefacts/$<CONFIG>/LV2"
        CORVEL_LV2_URI="${CORVEL_LV2_URI}")
    target_link_libraries (${target} PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_extra
        juce::juce_recommended_config_flags
        X11::X11)
    add_dependencies (${target} Corvel_VST3 Corvel_LV2)
endfunction ()
