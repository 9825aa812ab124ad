# SPDX-License-Identifier: MIT
# Installation: libzev.so with its SONAME links, zev.h, the zev tool and the virtual printer,
# the demo logo, the man pages, a pkg-config file (zev.pc) and a CMake package (zevConfig.cmake
# with the imported target zev::zev). Included by the top-level CMakeLists.txt.
#
# Every file belongs to one of three install components, one per Debian package (debian/):
#   library      libzev1      the shared library and its SONAME link
#   development  libzev-dev   the header, the unversioned link, zev.pc, the CMake package, zev(3)
#   tools        zev-tools    zev, zev-virtual-printer, the demo logo, their man pages, and
#                             zev's bash completion (cli/CMakeLists.txt)
# `cmake --install BUILD --component NAME` installs one of them; without it, all three.
include(CMakePackageConfigHelpers)

set(ZEV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zev)
set(ZEV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS zev EXPORT zevTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zev.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/zev.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT development)

if(TARGET zev_cli)
  install(TARGETS zev_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
if(TARGET zev-virtual-printer)
  install(TARGETS zev-virtual-printer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  # Its man page is made from its own --help, so that it always lists the options it has.
  find_program(ZEV_HELP2MAN help2man)
  if(ZEV_HELP2MAN)
    set(ZEV_PRINTER_MAN ${PROJECT_BINARY_DIR}/zev-virtual-printer.1)
    add_custom_command(
      OUTPUT ${ZEV_PRINTER_MAN}
      COMMAND ${ZEV_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
              --include=${PROJECT_SOURCE_DIR}/docs/zev-virtual-printer.h2m
              --output=${ZEV_PRINTER_MAN} $<TARGET_FILE:zev-virtual-printer>
      DEPENDS zev-virtual-printer ${PROJECT_SOURCE_DIR}/docs/zev-virtual-printer.h2m
      COMMENT "Making the man page zev-virtual-printer(1)")
    add_custom_target(zev_virtual_printer_man ALL DEPENDS ${ZEV_PRINTER_MAN})
    install(FILES ${ZEV_PRINTER_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  else()
    message(STATUS "help2man not found: zev-virtual-printer(1) is not made")
  endif()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/assets/logo.bmp DESTINATION ${CMAKE_INSTALL_DATADIR}/zev
        COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/docs/zev.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tools)

# CMake package: find_package(zev) gives zev::zev.
install(EXPORT zevTargets NAMESPACE zev:: DESTINATION ${ZEV_CMAKE_DIR} FILE zevTargets.cmake
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zevConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zevConfig.cmake
                              INSTALL_DESTINATION ${ZEV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zevConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zevConfig.cmake ${PROJECT_BINARY_DIR}/zevConfigVersion.cmake
        DESTINATION ${ZEV_CMAKE_DIR} COMPONENT development)

# pkg-config: by default the paths are relative to the file's own place, so that an installed
# tree can be moved; a system package (debian/rules) writes the absolute paths of its prefix,
# which pkg-config then leaves out of the flags as the system's own.
option(ZEV_RELOCATABLE_PKGCONFIG "zev.pc finds the prefix relative to its own place" ON)
if(ZEV_RELOCATABLE_PKGCONFIG)
  file(RELATIVE_PATH ZEV_PC_PREFIX /${ZEV_PKGCONFIG_DIR} /)
  string(REGEX REPLACE "/$" "" ZEV_PC_PREFIX "\${pcfiledir}/${ZEV_PC_PREFIX}")
else()
  set(ZEV_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zev.pc.in ${PROJECT_BINARY_DIR}/zev.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zev.pc DESTINATION ${ZEV_PKGCONFIG_DIR} COMPONENT development)
