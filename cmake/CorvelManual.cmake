# The user manual, Corvel.pdf, from docs/manual/Corvel.md with Debian's
# pandoc and WeasyPrint. Dated by the last commit (or SOURCE_DATE_EPOCH), so
# the same sources give the same bytes.

find_program (PANDOC pandoc REQUIRED)
find_program (WEASYPRINT weasyprint REQUIRED)

set (manualSource ${CMAKE_CURRENT_LIST_DIR}/../docs/manual/Corvel.md)
set (CORVEL_MANUAL ${CMAKE_BINARY_DIR}/Corvel.pdf)

if (DEFINED ENV{SOURCE_DATE_EPOCH})
    set (manualEpoch $ENV{SOURCE_DATE_EPOCH})
else ()
    execute_process (COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/..
                     OUTPUT_VARIABLE manualEpoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if (NOT manualEpoch)
        set (manualEpoch 0)
    endif ()
endif ()

file (GLOB manualPictures ${CMAKE_CURRENT_LIST_DIR}/../docs/*.png)
add_custom_command (OUTPUT ${CORVEL_MANUAL}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${manualEpoch}
            ${PANDOC} ${manualSource} --from markdown-smart --standalone --metadata title=Corvel --metadata lang=en
            --self-contained --css manual.css --pdf-engine=${WEASYPRINT} -o ${CORVEL_MANUAL}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/../docs/manual
    DEPENDS ${manualSource} ${CMAKE_CURRENT_LIST_DIR}/../docs/manual/manual.css ${manualPictures}
    COMMENT "Writing the manual, Corvel.pdf"
    VERBATIM)
add_custom_target (corvel_manual ALL DEPENDS ${CORVEL_MANUAL})
