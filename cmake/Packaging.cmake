# What a release holds, for `cmake --install` and CPack alike: one folder
#
#   Tamberlo.dll or Tamberlo.so, zdl or zdl.exe, include/zdl.h,
#   examples/host.c, README.md, LICENSE
#
# and its archive, Tamberlo-<version>-<platform>.zip (Windows) or .tar.gz,
# whose entries all lie in the folder Tamberlo-<version>-<platform>/.

if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(tamberlo_platform windows-x86)
    else()
        set(tamberlo_platform windows-x64)
    endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(tamberlo_platform linux-x86-64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(tamberlo_platform linux-x86)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(tamberlo_platform linux-arm64)
else()
    set(tamberlo_platform "linux-${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(TAMBERLO_PLATFORM "${tamberlo_platform}" CACHE STRING "Platform part of the release archive's name")

# A module library is a LIBRARY on every platform, the DLL included.
install(TARGETS Tamberlo LIBRARY DESTINATION . COMPONENT release)
install(TARGETS zdl RUNTIME DESTINATION . COMPONENT release)
install(FILES include/zdl.h DESTINATION include COMPONENT release)
install(FILES examples/host.c DESTINATION examples COMPONENT release)
install(FILES README.md LICENSE DESTINATION . COMPONENT release)

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${TAMBERLO_PLATFORM}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES OFF)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
