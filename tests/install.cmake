# SPDX-License-Identifier: MIT
# The installed tree: install into a temporary prefix, build the example program against it
# with pkg-config and with find_package(zev), and run it (printing and one card read through
# the card-message handler) and the installed zev tool against the installed virtual
# printer. Sanitizer builds skip it: a plain C program cannot link their library.
if(NOT ZEV_SANITIZE AND TARGET zev_cli AND TARGET zev-virtual-printer)
  add_test(NAME install.package
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/install_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER})
  set_tests_properties(install.package PROPERTIES LABELS "integration;install" TIMEOUT 300)
endif()
