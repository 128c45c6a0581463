# Runs COMMAND (a list ending in a function of one argument) on each text of
# TABLE (not_numbers.txt) as a command-line argument and as the second line
# of a batch, and checks that each is refused: exit status 2, "not a number"
# with the quoted text, and nothing on standard output but the first line's
# result. Texts with an escaped byte, the empty text and (in batch) texts
# with a separator are left to the native tests, which can pass them on.
file(STRINGS "${TABLE}" lines)
string(RANDOM LENGTH 12 tag)
set(file "${CMAKE_CURRENT_BINARY_DIR}/zdl-not-numbers-${tag}")
set(failures "")
set(count 0)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^'(.+)'$")
        continue()
    endif()
    set(text "${CMAKE_MATCH_1}")
    if(text MATCHES "\\\\")
        continue()
    endif()
    execute_process(COMMAND ${COMMAND} -- "${text}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${err}" "zdl: not a number: '${text}'" at)
    if(NOT status STREQUAL "2" OR NOT out STREQUAL "" OR NOT at EQUAL 0)
        string(APPEND failures "argument '${text}': exit status ${status}, output '${out}', ${err}\n")
    endif()
    math(EXPR count "${count} + 1")
    if(text MATCHES "[ ,]")
        continue()
    endif()
    file(WRITE "${file}" "1\n${text}\n")
    execute_process(COMMAND ${COMMAND} INPUT_FILE "${file}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status STREQUAL "2" OR NOT out STREQUAL "1\n" OR
       NOT err STREQUAL "zdl: line 2: not a number: '${text}'\n")
        string(APPEND failures "batch line '${text}': exit status ${status}, output '${out}', ${err}\n")
    endif()
endforeach()
file(REMOVE "${file}")
if(count EQUAL 0)
    message(FATAL_ERROR "no texts read from ${TABLE}")
endif()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
message("${count} texts refused")
