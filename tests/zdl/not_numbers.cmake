# Runs COMMAND (a list ending in a function of one argument) on TEXT as a
# command-line argument and as the second line of a batch (when it holds no
# separator), and checks that it is refused both ways: exit status 2,
# "not a number" with the quoted text, and nothing on standard output but
# the first line's result.
execute_process(COMMAND ${COMMAND} -- "${TEXT}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("argument: exit status ${status}, output '${out}', ${err}")
string(FIND "${err}" "zdl: not a number: '${TEXT}'" at)
if(NOT status STREQUAL "2" OR NOT out STREQUAL "" OR NOT at EQUAL 0)
    message(FATAL_ERROR "the argument '${TEXT}' is not refused as not a number")
endif()
if(TEXT MATCHES "[ ,]")
    return()
endif()
string(RANDOM LENGTH 12 tag)
set(file "${CMAKE_CURRENT_BINARY_DIR}/zdl-not-number-${tag}")
file(WRITE "${file}" "1\n${TEXT}\n")
execute_process(COMMAND ${COMMAND} INPUT_FILE "${file}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE "${file}")
message("batch: exit status ${status}, output '${out}', ${err}")
if(NOT status STREQUAL "2" OR NOT out STREQUAL "1\n" OR
   NOT err STREQUAL "zdl: line 2: not a number: '${TEXT}'\n")
    message(FATAL_ERROR "the batch line '${TEXT}' is not refused as not a number")
endif()
