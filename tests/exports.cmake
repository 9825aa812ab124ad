# SPDX-License-Identifier: MIT
# The exported-symbol test: libzev.so must export exactly the interface's functions and
# carry a SONAME, and debian/libzev1.symbols must list the same names. Included by tests/CMakeLists.txt.
add_test(NAME exports.symbols
         COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:zev> -DNM=${CMAKE_NM}
                 -DREADELF=${CMAKE_READELF}
                 -DSYMBOLS=${PROJECT_SOURCE_DIR}/debian/libzev1.symbols -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_exports.cmake)
set_tests_properties(exports.symbols PROPERTIES LABELS unit)
