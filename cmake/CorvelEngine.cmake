# The engine: plain C++, no JUCE. Double precision with a defined order of
# operations, so contraction into fused multiply-adds is switched off for
# every build of it.

set (CORVEL_ENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../source/framework/qvk_dsp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../source/framework/qvk_dsp_filters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../source/framework/qvk_dsp_oversampling.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../source/framework/qvk_dsp_waveshaper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../source/product/CorvelControls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../source/product/CorvelDesign.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../source/product/CorvelDsp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../source/product/CorvelDspKernels.cpp)

set (CORVEL_WARNINGS -Wall -Wextra -Wshadow)

# Compile options for anything built from the engine's sources or against
# its arithmetic (its tests and benchmark): warnings and no contraction.
# Win64's gcc does not realign the stack for 32- and 64-byte vectors: the
# assembler makes every aligned vector move an unaligned one, which costs
# nothing on the processors that have these sets.
function (corvel_engine_options target)
    target_compile_options (${target} PRIVATE ${CORVEL_WARNINGS} -ffp-contract=off)
    if (WIN32)
        target_compile_options (${target} PRIVATE -Wa,-muse-unaligned-vector-move)
    endif ()
endfunction ()

# corvel_add_engine (name [ROOT folder] [OPTIONS flag...] [DEFINITIONS def...])
# One build of the engine library: the product's, a sanitized one, one
# with a single kernel instruction set. All share sources and warnings.
# ROOT builds another copy of the engine's sources (an earlier version, to
# compare with): every engine source file under its source folder.
function (corvel_add_engine name)
    cmake_parse_arguments (ENGINE "" "ROOT" "OPTIONS;DEFINITIONS" ${ARGN})
    set (root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..)
    set (sources ${CORVEL_ENGINE_SOURCES})
    if (ENGINE_ROOT)
        set (root ${ENGINE_ROOT})
        file (GLOB sources ${root}/source/framework/qvk_dsp*.cpp ${root}/source/product/CorvelDsp*.cpp
            ${root}/source/product/CorvelDesign.cpp ${root}/source/product/CorvelControls.cpp)
    endif ()
    add_library (${name} STATIC ${sources})
    target_include_directories (${name} PUBLIC ${root}/source/framework ${root}/source/product)
    target_link_libraries (${name} PRIVATE Eigen3::Eigen)
    corvel_engine_options (${name})
    target_compile_options (${name} PRIVATE ${ENGINE_OPTIONS})
    target_compile_definitions (${name} PUBLIC ${ENGINE_DEFINITIONS})
    set_target_properties (${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction ()
