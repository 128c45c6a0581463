# Runs COMMAND (a list) and checks that it succeeds, prints nothing on
# standard error and prints exactly the contents of EXPECTED (line ends
# compared without the carriage return a Windows C runtime adds). The Wine
# wrapper's note that it creates its prefix does not count as a message.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
string(REPLACE "\r\n" "\n" out "${out}")
string(REGEX REPLACE "(^|\n)wine-run[.]sh: [^\n]*\n" "\\1" err "${err}")
file(READ "${EXPECTED}" expected)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "exit status ${status}")
endif()
if(NOT err STREQUAL "")
    message(FATAL_ERROR "a message on standard error")
endif()
if(NOT out STREQUAL expected)
    message(FATAL_ERROR "standard output differs from ${EXPECTED}")
endif()
