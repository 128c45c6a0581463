# Runs COMMAND (a list, the plug-in's path last left out) on copies of
# PLUGIN, a PE image, each with one header field overwritten: the DOS
# header's magic and e_lfanew, the PE signature, the file header's machine,
# section count and optional header size, the optional header's magic and
# image and header sizes, and the first section header's sizes and offsets.
# Each run must end with status 0 (the loader took it) or 2 and zdl's
# message, never with a signal or a crash report.
get_filename_component(name "${PLUGIN}" NAME)
set(copy "corrupted-${name}")

# The little-endian number of BYTES bytes at OFFSET of the image.
function(read_number offset bytes out)
    file(READ "${PLUGIN}" hex OFFSET ${offset} LIMIT ${bytes} HEX)
    set(value 0)
    math(EXPR last "${bytes} - 1")
    foreach(i RANGE ${last} 0 -1)
        math(EXPR at "${i} * 2")
        string(SUBSTRING "${hex}" ${at} 2 byte)
        math(EXPR value "${value} * 256 + 0x${byte}")
    endforeach()
    set(${out} ${value} PARENT_SCOPE)
endfunction()

read_number(60 4 pe)
math(EXPR at "${pe} + 20")
read_number(${at} 2 optionalSize)
math(EXPR optional "${pe} + 24")
math(EXPR section "${optional} + ${optionalSize}")
# OFFSET:HEX, the bytes written there (little-endian).
set(patches
    0:5a5a
    60:00000000 60:ffffffff 60:f0ffff7f 60:40000000
    ${pe}:00000000 ${pe}:50450001
    ${pe}+4:0000 ${pe}+4:ffff
    ${pe}+6:0000 ${pe}+6:ffff
    ${pe}+20:0000 ${pe}+20:ffff
    ${optional}:0000
    ${optional}+56:00000000 ${optional}+56:ffffffff
    ${optional}+60:ffffffff
    ${section}+8:ffffffff ${section}+12:ffffffff
    ${section}+16:ffffffff ${section}+20:ffffffff)
set(runs 0)
set(refused 0)
foreach(patch IN LISTS patches)
    string(REPLACE ":" ";" parts "${patch}")
    list(GET parts 0 where)
    list(GET parts 1 hex)
    math(EXPR where "${where}")
    string(LENGTH "${hex}" digits)
    math(EXPR bytes "${digits} / 2")
    string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
    file(COPY_FILE "${PLUGIN}" "${copy}")
    execute_process(COMMAND bash -c "printf '${escaped}' | dd of='${copy}' bs=1 seek=${where} conv=notrunc status=none"
                    RESULT_VARIABLE written)
    if(NOT written STREQUAL "0")
        message(FATAL_ERROR "${patch}: the copy cannot be patched")
    endif()
    execute_process(COMMAND ${COMMAND} "${copy}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    math(EXPR runs "${runs} + 1")
    if(status STREQUAL "2")
        math(EXPR refused "${refused} + 1")
        if(NOT err MATCHES "zdl: ${copy}: ")
            message(FATAL_ERROR "${patch}: status 2 without zdl's message:\n${err}")
        endif()
    elseif(NOT status STREQUAL "0")
        message(FATAL_ERROR "${patch}: status ${status}\n${out}${err}")
    endif()
endforeach()
file(REMOVE "${copy}")
message("${runs} corrupted headers, ${refused} refused with a message")
if(refused LESS 10)
    message(FATAL_ERROR "only ${refused} corrupted headers were refused")
endif()
