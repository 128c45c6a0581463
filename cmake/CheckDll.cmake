# Checks the module facts of a built Windows DLL from the outside, the way
# `objdump -p`, `objdump -h` and `nm` show them: the image kind, the export
# directory (its name and its one export), that nothing of a runtime is in
# the image (the entry point is DllMain, nothing imported, no TLS directory,
# no .CRT or .tls section, no static constructors) and the description in the
# version resource.
#
#   cmake -DOBJDUMP=<objdump> -DNM=<nm> -DDLL=<file> -DPROCESSOR=<x86|AMD64>
#         -DDESCRIPTION=<text> -P CheckDll.cmake
foreach(var OBJDUMP NM DLL PROCESSOR DESCRIPTION)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CheckDll.cmake needs -D${var}=...")
    endif()
endforeach()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}"
    OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${err}")
endif()

set(failures "")
macro(expect condition text)
    if(${condition})
        message(STATUS "ok: ${text}")
    else()
        list(APPEND failures "${text}")
        message(STATUS "FAILED: ${text}")
    endif()
endmacro()

# The image: PE32 for i386, PE32+ for x86-64, marked as a DLL.
if(PROCESSOR STREQUAL "x86")
    set(format "pei-i386")
    set(magic "\\(PE32\\)")
    set(kind "PE32")
else()
    set(format "pei-x86-64")
    set(magic "\\(PE32\\+\\)")
    set(kind "PE32+")
endif()
string(REGEX MATCH "file format ${format}\n" has_format "${dump}")
expect(has_format "file format ${format}")
string(REGEX MATCH "Magic[ \t]+[0-9a-f]+[ \t]+${magic}" has_magic "${dump}")
expect(has_magic "optional header magic (${kind})")
string(REGEX MATCH "\n[ \t]+DLL\n" is_dll "${dump}")
expect(is_dll "characteristics include DLL")

# The export directory: named Tamberlo.dll, ordinal base 1, one function by
# one name.
string(FIND "${dump}" "The Export Tables" at)
if(at LESS 0)
    set(exports "")
else()
    string(SUBSTRING "${dump}" ${at} -1 exports)
    string(FIND "${exports}" "PE File Base Relocations" end)
    if(end GREATER 0)
        string(SUBSTRING "${exports}" 0 ${end} exports)
    endif()
endif()
string(REGEX MATCH "\nName[ \t]+[0-9a-f]+ Tamberlo\\.dll\n" has_name "${exports}")
expect(has_name "export directory name Tamberlo.dll")
string(REGEX MATCH "Ordinal Base[ \t]+1\n" base_one "${exports}")
expect(base_one "ordinal base 1")
string(REGEX MATCH "Export Address Table[ \t]+00000001\n" one_function "${exports}")
expect(one_function "one function in the export address table")
string(REGEX MATCH "\\[Name Pointer/Ordinal\\] Table[ \t]+00000001\n" one_name "${exports}")
expect(one_name "one name in the name pointer table")
string(REGEX MATCHALL "\n[ \t]+\\[ *[0-9]+\\] \\+base\\[ *([0-9]+)\\]" ordinals "${exports}")
string(REGEX MATCH "base\\[ *1\\]" at_one "${ordinals}")
list(LENGTH ordinals ordinal_count)
set(ordinal_one FALSE)
if(ordinal_count EQUAL 1 AND at_one)
    set(ordinal_one TRUE)
endif()
expect(ordinal_one "the one export is ordinal 1")
string(FIND "${exports}" "[Ordinal/Name Pointer] Table" names_at)
set(named "")
if(names_at GREATER 0)
    string(SUBSTRING "${exports}" ${names_at} -1 names)
    string(REGEX MATCHALL "\n[ \t]+\\[ *[0-9]+\\] [^\n]+" named "${names}")
    list(TRANSFORM named STRIP)
    list(TRANSFORM named REPLACE "^\\[ *[0-9]+\\] " "")
endif()
set(only_entry FALSE)
if(named STREQUAL "GetZDLFunctions")
    set(only_entry TRUE)
endif()
expect(only_entry "the one exported name is GetZDLFunctions, undecorated (found: ${named})")

# No runtime in the image. The entry point is our DllMain (stdcall,
# _DllMain@12 on i386), not a C runtime's start-up code: the address the
# loader calls is the symbol's.
if(PROCESSOR STREQUAL "x86")
    set(entry_symbol "_DllMain@12")
else()
    set(entry_symbol "DllMain")
endif()
execute_process(COMMAND "${NM}" "${DLL}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${DLL} failed: ${err}")
endif()
# The address of a symbol in the image, or "" when it has no such symbol.
function(symbol_address name out)
    set(address "")
    if(symbols MATCHES "(^|\n)([0-9a-f]+) [A-Za-z] ${name}\n")
        math(EXPR address "0x${CMAKE_MATCH_2}" OUTPUT_FORMAT HEXADECIMAL)
    endif()
    set(${out} "${address}" PARENT_SCOPE)
endfunction()
symbol_address("${entry_symbol}" dllmain)
string(REGEX MATCH "\nAddressOfEntryPoint[ \t]+([0-9a-f]+)" has_entry "${dump}")
set(entry_rva "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nImageBase[ \t]+([0-9a-f]+)" has_base "${dump}")
set(entry "")
if(has_entry AND has_base)
    math(EXPR entry "0x${CMAKE_MATCH_1} + 0x${entry_rva}" OUTPUT_FORMAT HEXADECIMAL)
endif()
set(entry_is_dllmain FALSE)
if(NOT dllmain STREQUAL "" AND entry STREQUAL dllmain)
    set(entry_is_dllmain TRUE)
endif()
expect(entry_is_dllmain
    "entry point is ${entry_symbol} (entry ${entry}, ${entry_symbol} at ${dllmain})")

# Nothing imported: no DLL named, no import address table, no delayed
# imports. GNU ld's PE script always writes the import list's terminating
# null descriptor into .idata, so the import directory may point at that
# and nothing else: the section must then be all zero bytes.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(TRANSFORM imports STRIP)
set(no_imports FALSE)
if(imports STREQUAL "")
    set(no_imports TRUE)
endif()
expect(no_imports "no DLL imported (found: ${imports})")
foreach(entry_line
        "c;Import Address Table Directory"
        "d;Delay Import Directory"
        "9;Thread Storage Directory")
    list(GET entry_line 0 index)
    list(GET entry_line 1 what)
    string(REGEX MATCH "\nEntry ${index} 0+ 0+ ${what}" absent "${dump}")
    expect(absent "no ${what} (data directory entry ${index} empty)")
endforeach()
execute_process(COMMAND "${OBJDUMP}" -h "${DLL}"
    OUTPUT_VARIABLE headers RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -h ${DLL} failed: ${err}")
endif()
# The contents of a section as one string of hex digits, from objdump -s
# (rows of " <address> <up to four words>  <text>"), optionally only
# [start, stop).
function(section_hex section out)
    set(range "")
    if(ARGC GREATER 2)
        set(range "--start-address=${ARGV2}" "--stop-address=${ARGV3}")
    endif()
    execute_process(COMMAND "${OBJDUMP}" -s -j ${section} ${range} "${DLL}"
        OUTPUT_VARIABLE contents RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -s -j ${section} ${DLL} failed: ${err}")
    endif()
    string(REGEX MATCHALL "\n [0-9a-f]+ [0-9a-f ]+  " rows "${contents}")
    list(TRANSFORM rows REPLACE "^\n [0-9a-f]+ " "")
    string(REPLACE ";" "" rows "${rows}")
    string(REPLACE " " "" rows "${rows}")
    set(${out} "${rows}" PARENT_SCOPE)
endfunction()
set(idata_zero TRUE)
if(headers MATCHES "\n +[0-9]+ \\.idata ")
    section_hex(.idata idata)
    if(NOT idata MATCHES "^0+$")
        set(idata_zero FALSE)
    endif()
endif()
expect(idata_zero "the import directory holds only the null terminator")

# No .CRT section (the C runtime's initializer and TLS callback tables) and
# no .tls section.
foreach(section .CRT .tls)
    string(REGEX MATCH "\n +[0-9]+ \\${section} " found "${headers}")
    set(absent TRUE)
    if(found)
        set(absent FALSE)
    endif()
    expect(absent "no ${section} section")
endforeach()

# No static constructors or destructors: the two lists GNU ld builds in
# .text hold only their markers, a word of ones and a word of zeros each.
if(PROCESSOR STREQUAL "x86")
    set(marker "ffffffff00000000")
else()
    set(marker "ffffffffffffffff0000000000000000")
endif()
string(LENGTH "${marker}" digits)
math(EXPR word_bytes "${digits} / 4")
symbol_address(__CTOR_LIST__ ctors)
symbol_address(__DTOR_LIST__ dtors)
set(lists_empty FALSE)
if(NOT ctors STREQUAL "" AND NOT dtors STREQUAL "")
    math(EXPR ctors_end "${ctors} + 2 * ${word_bytes}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR dtors_end "${dtors} + 2 * ${word_bytes}" OUTPUT_FORMAT HEXADECIMAL)
    section_hex(.text lists ${ctors} ${dtors_end})
    if(dtors STREQUAL ctors_end AND lists STREQUAL "${marker}${marker}")
        set(lists_empty TRUE)
    endif()
endif()
expect(lists_empty "no static constructors or destructors (__CTOR_LIST__, __DTOR_LIST__ empty)")
# The description, as FileDescription in the version resource (UTF-16LE).
# Only plain words: stray bytes read as text could hold list separators or
# brackets.
file(STRINGS "${DLL}" texts ENCODING UTF-16LE LENGTH_MINIMUM 4 REGEX "^[A-Za-z0-9 .,_-]+$")
list(FIND texts "FileDescription" key)
set(described FALSE)
if(key GREATER_EQUAL 0)
    math(EXPR value "${key} + 1")
    list(LENGTH texts n)
    if(value LESS n)
        list(GET texts ${value} text)
        if(text STREQUAL DESCRIPTION)
            set(described TRUE)
        endif()
    endif()
endif()
expect(described "version resource FileDescription \"${DESCRIPTION}\"")

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
