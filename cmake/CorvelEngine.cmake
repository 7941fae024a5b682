# The engine: plain C++, no JUCE. Double precision with a defined order of
# operations, so contraction into fused multiply-adds is switched off for
# every build of it.

set (CORVEL_ENGINE_FRAMEWORK_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../source/framework/qvk_dsp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../source/framework/qvk_dsp_filters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../source/framework/qvk_dsp_oversampling.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../source/framework/qvk_dsp_waveshaper.cpp)
set (CORVEL_ENGINE_SOURCES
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
    if (ENGINE_ROOT)
        # An earlier version is built as it was: one library, both folders.
        set (root ${ENGINE_ROOT})
        file (GLOB sources ${root}/source/framework/qvk_dsp*.cpp ${root}/source/product/CorvelDsp*.cpp
            ${root}/source/product/CorvelDesign.cpp ${root}/source/product/CorvelControls.cpp)
        add_library (${name} STATIC ${sources})
        target_include_directories (${name} PUBLIC ${root}/source/framework ${root}/source/product)
        set (parts ${name})
    else ()
        # The framework's part sees only its own folder: a product header
        # included there does not compile.
        set (root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..)
        add_library (${name}_framework STATIC ${CORVEL_ENGINE_FRAMEWORK_SOURCES})
        target_include_directories (${name}_framework PUBLIC ${root}/source/framework)
        add_library (${name} STATIC ${CORVEL_ENGINE_SOURCES})
        target_include_directories (${name} PUBLIC ${root}/source/product)
        target_link_libraries (${name} PUBLIC ${name}_framework)
        set (parts ${name}_framework ${name})
    endif ()
    foreach (part ${parts})
        target_link_libraries (${part} PRIVATE Eigen3::Eigen)
        corvel_engine_options (${part})
        target_compile_options (${part} PRIVATE ${ENGINE_OPTIONS})
        target_compile_definitions (${part} PUBLIC ${ENGINE_DEFINITIONS})
        set_target_properties (${part} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endforeach ()
endfunction ()
