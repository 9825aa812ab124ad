# Installation: libzev.so with its SONAME links, zev.h, the zev tool and the virtual printer,
# the demo logo, the man pages, a pkg-config file (zev.pc) and a CMake package (zevConfig.cmake
# with the imported target zev::zev). Included by the top-level CMakeLists.txt.
include(CMakePackageConfigHelpers)

set(ZEV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zev)
set(ZEV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS zev EXPORT zevTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zev.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET zev_cli)
  install(TARGETS zev_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET zev-virtual-printer)
  install(TARGETS zev-virtual-printer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/assets/logo.bmp DESTINATION ${CMAKE_INSTALL_DATADIR}/zev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/zev.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/zev.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

# CMake package: find_package(zev) gives zev::zev.
install(EXPORT zevTargets NAMESPACE zev:: DESTINATION ${ZEV_CMAKE_DIR} FILE zevTargets.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zevConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zevConfig.cmake
                              INSTALL_DESTINATION ${ZEV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zevConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zevConfig.cmake ${PROJECT_BINARY_DIR}/zevConfigVersion.cmake
        DESTINATION ${ZEV_CMAKE_DIR})

# pkg-config: the paths are relative to the file's own place, so that an installed tree can
# be moved.
file(RELATIVE_PATH ZEV_PC_TO_PREFIX /${ZEV_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" ZEV_PC_TO_PREFIX "${ZEV_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zev.pc.in ${PROJECT_BINARY_DIR}/zev.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zev.pc DESTINATION ${ZEV_PKGCONFIG_DIR})
