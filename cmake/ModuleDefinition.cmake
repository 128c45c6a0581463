# Reads the module definition (LIBRARY, DESCRIPTION, EXPORTS) so that every
# platform's build takes the module name, the exported names and the
# description text from that one file.
#
#   tamberlo_read_module_definition(<file> <prefix>)
#     sets <prefix>_NAME, <prefix>_DESCRIPTION and <prefix>_EXPORTS (a list).
function(tamberlo_read_module_definition file prefix)
    file(STRINGS "${file}" lines)
    set(name "")
    set(description "")
    set(exports "")
    set(in_exports FALSE)
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line MATCHES "^LIBRARY[ \t]+\"?([A-Za-z0-9_.]+)\"?")
            set(name "${CMAKE_MATCH_1}")
            set(in_exports FALSE)
        elseif(line MATCHES "^DESCRIPTION[ \t]+\"([^\"]*)\"")
            set(description "${CMAKE_MATCH_1}")
            set(in_exports FALSE)
        elseif(line STREQUAL "EXPORTS")
            set(in_exports TRUE)
        elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
            list(APPEND exports "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(name STREQUAL "" OR description STREQUAL "" OR exports STREQUAL "")
        message(FATAL_ERROR "${file}: needs LIBRARY, DESCRIPTION and EXPORTS")
    endif()
    set(${prefix}_NAME "${name}" PARENT_SCOPE)
    set(${prefix}_DESCRIPTION "${description}" PARENT_SCOPE)
    set(${prefix}_EXPORTS "${exports}" PARENT_SCOPE)
endfunction()

# Gives an ELF plug-in target the module facts of the definition: its exports
# (a version script hides everything else), its module name as the soname and
# the description text in the .comment section, where
# `readelf -p .comment` shows it.
function(tamberlo_apply_module_definition_elf target prefix)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/module")
    set(globals "")
    foreach(symbol IN LISTS ${prefix}_EXPORTS)
        string(APPEND globals " ${symbol};")
    endforeach()
    file(CONFIGURE OUTPUT "${dir}/exports.map"
         CONTENT "{\n  global:${globals}\n  local: *;\n};\n")
    file(CONFIGURE OUTPUT "${dir}/description.cpp"
         CONTENT "// Generated from the module definition.\n#ident \"${${prefix}_DESCRIPTION}\"\n")
    target_sources(${target} PRIVATE "${dir}/description.cpp")
    target_link_options(${target} PRIVATE
        "LINKER:--version-script=${dir}/exports.map"
        "LINKER:-soname,${${prefix}_NAME}${CMAKE_SHARED_MODULE_SUFFIX}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${dir}/exports.map")
endfunction()

# Gives a Windows DLL target the module facts of the definition. The .def
# file itself names the module and its exports for the linker; GNU ld reads
# its DESCRIPTION line and drops it, so the description text goes into a
# version resource (FileDescription, shown by Windows and by
# `strings -el Tamberlo.dll`), compiled by windres.
function(tamberlo_apply_module_definition_pe target prefix def_file version)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/module")
    set(name "${${prefix}_NAME}")
    set(description "${${prefix}_DESCRIPTION}")
    string(REPLACE "." "," numeric_version "${version}")
    file(CONFIGURE OUTPUT "${dir}/version.rc" @ONLY
         CONTENT [=[// Generated from the module definition.
#include <winver.h>

VS_VERSION_INFO VERSIONINFO
FILEVERSION @numeric_version@,0
PRODUCTVERSION @numeric_version@,0
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_DLL
FILESUBTYPE VFT2_UNKNOWN
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904B0"
        BEGIN
            VALUE "FileDescription", "@description@"
            VALUE "FileVersion", "@version@"
            VALUE "InternalName", "@name@"
            VALUE "OriginalFilename", "@name@.dll"
            VALUE "ProductName", "@name@"
            VALUE "ProductVersion", "@version@"
        END
    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x409, 1200
    END
END
]=])
    target_sources(${target} PRIVATE "${def_file}" "${dir}/version.rc")
endfunction()
