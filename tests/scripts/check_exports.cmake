# SPDX-License-Identifier: MIT
# Reads the dynamic symbol table of a shared library and checks that the defined symbols are
# exactly the interface's 29 functions, its extensions (the card-message handler, the barcode
# data check) and the printer handle functions, and that the library has a SONAME and is bound
# at load with read-only relocations; with SYMBOLS, also that the Debian package's symbols file
# lists the same names (a name missing there fails the package build).
# Run as: cmake -DLIBRARY=<lib> -DNM=<nm> [-DREADELF=<readelf>] [-DSYMBOLS=<file>] -P ...
include(${CMAKE_CURRENT_LIST_DIR}/interface_names.cmake)
set(expected ${ZEV_INTERFACE_FUNCTIONS} ${ZEV_INTERFACE_EXTENSIONS} ${ZEV_HANDLE_FUNCTIONS})

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

# Lines are "<address> <type> <name>[@@version]"; the version node itself is an absolute
# symbol (type A) and is not an export.
set(exported)
string(REPLACE "\n" ";" lines "${table}")
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^@ ]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND exported ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES exported)

set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  list(LENGTH exported count)
  message(FATAL_ERROR "Exports of ${LIBRARY} differ from the interface (${count} exported).\n"
                      "  missing: ${missing}\n  not in the interface: ${extra}")
endif()

if(SYMBOLS)
  file(STRINGS ${SYMBOLS} symbol_lines REGEX "^ [^ ]+@")
  set(listed)
  foreach(line ${symbol_lines})
    # The version node's own line (ZEV_1.0@ZEV_1.0) names no function.
    if(line MATCHES "^ ([^@ ]+)@")
      set(name ${CMAKE_MATCH_1})
      if(NOT name MATCHES "^ZEV_[0-9.]+$")
        list(APPEND listed ${name})
      endif()
    endif()
  endforeach()
  set(unlisted ${expected})
  list(REMOVE_ITEM unlisted ${listed})
  set(stale ${listed})
  list(REMOVE_ITEM stale ${expected})
  if(unlisted OR stale)
    message(FATAL_ERROR "${SYMBOLS} differs from the interface.\n"
                        "  not listed: ${unlisted}\n  listed but not exported: ${stale}")
  endif()
endif()

if(READELF)
  execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*libzev\\.so\\.[0-9]+")
    message(FATAL_ERROR "${LIBRARY} has no SONAME libzev.so.<major>")
  endif()
  # Lazy binding would leave the registers of a thread's first call to each function, card
  # data among them, on that thread's stack.
  execute_process(COMMAND ${READELF} -lW ${LIBRARY} OUTPUT_VARIABLE segments)
  if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" OR NOT segments MATCHES "GNU_RELRO")
    message(FATAL_ERROR "${LIBRARY} is not linked with -z now and -z relro")
  endif()
endif()
message(STATUS "${LIBRARY}: exactly the interface's symbols, a SONAME, bound at load")
