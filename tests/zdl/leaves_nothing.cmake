# Runs COMMAND (a list), checks its exit status against STATUS, then that no
# process whose command line matches MARK is left (`ps`), within 10 seconds
# of its end: what the plug-in started ended with zdl. MARK is a regular
# expression that does not match itself (this script's own command line).
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status STREQUAL STATUS)
    message(FATAL_ERROR "exit status ${status}, expected ${STATUS}")
endif()
foreach(try RANGE 20)
    execute_process(COMMAND ps -eo stat=,args= OUTPUT_VARIABLE processes)
    string(REPLACE "\n" ";" lines "${processes}")
    set(left "")
    foreach(line IN LISTS lines)
        # A zombie is gone but for its parent's wait.
        if(line MATCHES "${MARK}" AND NOT line MATCHES "^ *Z")
            set(left "${line}")
        endif()
    endforeach()
    if(left STREQUAL "")
        return()
    endif()
    execute_process(COMMAND sleep 0.5)
endforeach()
message(FATAL_ERROR "still running after zdl ended: ${left}")
