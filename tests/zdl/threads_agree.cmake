# Runs a batch of LINES generated lines through COMMAND (a list) once on one
# thread and once on three (ZDL_THREADS), and checks that both succeed with
# one result per line and the same output: the input spans several of zdl's
# blocks, so the workers compute them at once and the writer must keep their
# order.
# A thousand lines, then copies of them that differ in the first digits, so
# that blocks out of order would show.
set(chunk "")
foreach(i RANGE 0 999)
    math(EXPR part "${i} % 97")
    string(APPEND chunk "@${i}.${part} ${part}e-3\n")
endforeach()
set(input "")
math(EXPR copies "${LINES} / 1000 - 1")
foreach(copy RANGE 1 ${copies})
    string(REPLACE "@" "${copy}" numbered "${chunk}")
    string(APPEND input "${numbered}")
endforeach()
string(REPLACE "@" "-" numbered "${chunk}")
string(APPEND input "${numbered}")
string(RANDOM LENGTH 12 tag)
set(file "${CMAKE_CURRENT_BINARY_DIR}/zdl-threads-${tag}")
file(WRITE "${file}" "${input}")
foreach(threads 1 3)
    set(ENV{ZDL_THREADS} ${threads})
    execute_process(COMMAND ${COMMAND} INPUT_FILE "${file}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out${threads} ERROR_VARIABLE err)
    if(NOT status STREQUAL "0" OR NOT err STREQUAL "")
        file(REMOVE "${file}")
        message(FATAL_ERROR "ZDL_THREADS=${threads}: exit status ${status}: ${err}")
    endif()
endforeach()
file(REMOVE "${file}")
string(REGEX MATCHALL "\n" newlines "${out1}")
list(LENGTH newlines results)
if(NOT results EQUAL LINES)
    message(FATAL_ERROR "${results} results for ${LINES} lines")
endif()
if(NOT out1 STREQUAL out3)
    message(FATAL_ERROR "three threads give other output than one")
endif()
message("${LINES} lines, the same ${results} results on one and on three threads")
