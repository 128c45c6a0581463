# The same sources give the same bytes, wherever and whenever they are built.
#
# No build path goes into an object: __FILE__, debug information and the
# like name files relative to the source or build folder. A Windows image
# carries no link time (its TimeDateStamp is zero). The dates an archive
# stores come from SOURCE_DATE_EPOCH (cmake/Packaging.cmake).
add_compile_options(
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
if(WIN32)
    add_link_options("LINKER:--no-insert-timestamp")
endif()

# Release binaries keep no symbol table and no debug sections (the static
# runtime's included).
option(TAMBERLO_STRIP "Strip the plug-in and zdl when linking" OFF)
if(TAMBERLO_STRIP)
    add_link_options(-s)
endif()
