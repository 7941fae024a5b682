# Tests, tools and fuzzers link the plug-in's shared code, so JUCE compiles
# once. They need its include paths and definitions (JUCE's among them),
# which a static library does not hand on by itself.
function (corvel_use_plugin_code target)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:Corvel,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:Corvel,COMPILE_DEFINITIONS>)
    target_link_libraries (${target} PRIVATE Corvel corvel_dsp juce::juce_recommended_config_flags)
endfunction ()
