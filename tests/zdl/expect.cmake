# Runs COMMAND (a list) with INPUT on standard input and checks its exit
# status against STATUS, its standard output against OUTPUT and for the part
# CONTAINS (either "-" when not checked), and standard error for the part
# ERROR when that is given. \n in INPUT and OUTPUT stands for a
# newline. A run that succeeds prints nothing on standard error; one that
# fails prints a message there.
string(REPLACE "\\n" "\n" input "${INPUT}")
string(REPLACE "\\n" "\n" output "${OUTPUT}")
string(RANDOM LENGTH 12 tag)
set(file "${CMAKE_CURRENT_BINARY_DIR}/zdl-input-${tag}")
file(WRITE "${file}" "${input}")
execute_process(COMMAND ${COMMAND} INPUT_FILE "${file}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE "${file}")
message("${out}${err}")
if(NOT status STREQUAL STATUS)
    message(FATAL_ERROR "exit status ${status}, expected ${STATUS}")
endif()
if(NOT OUTPUT STREQUAL "-" AND NOT out STREQUAL output)
    message(FATAL_ERROR "standard output differs from:\n${output}")
endif()
# CONTAINS may be a list: each part must be there.
if(NOT CONTAINS STREQUAL "-")
    foreach(part IN LISTS CONTAINS)
        string(FIND "${out}" "${part}" at)
        if(at LESS 0)
            message(FATAL_ERROR "standard output lacks: ${part}")
        endif()
    endforeach()
endif()
if(DEFINED ERROR AND NOT ERROR STREQUAL "-")
    string(FIND "${err}" "${ERROR}" at)
    if(at LESS 0)
        message(FATAL_ERROR "standard error lacks: ${ERROR}")
    endif()
endif()
if(STATUS STREQUAL "0" AND NOT err STREQUAL "")
    message(FATAL_ERROR "a message on standard error")
endif()
if(STATUS STREQUAL "2" AND NOT err MATCHES "^zdl: ")
    message(FATAL_ERROR "no message on standard error")
endif()
