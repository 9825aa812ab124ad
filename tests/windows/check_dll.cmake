# SPDX-License-Identifier: MIT
# Reads a DLL's export and import tables (objdump -p) and checks them: exactly the interface's
# names are exported, the 29 functions with the ordinals 1 to 29 in the byte-wise order of
# their names, then the extensions in their order (the card-message handler as 30, the barcode
# data check as 31) and the printer handle functions from ZEV_HANDLE_FIRST_ORDINAL on in their
# listed order, with no export by ordinal alone;
# and only system DLLs are imported (the C++ runtime, libgcc and the thread library are
# linked in). Run as: cmake -DLIBRARY=<dll> -DOBJDUMP=<objdump> -P check_dll.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../scripts/interface_names.cmake)

# The ordinals the interface promises, computed from the names. CMake's string sort compares
# bytes, so capitals come before small letters (PrintText before PrinterClose).
set(functions ${ZEV_INTERFACE_FUNCTIONS})
list(SORT functions COMPARE STRING CASE SENSITIVE)
set(expected)
set(ordinal 0)
foreach(name ${functions} ${ZEV_INTERFACE_EXTENSIONS})
  math(EXPR ordinal "${ordinal} + 1")
  list(APPEND expected "${ordinal} ${name}")
endforeach()
math(EXPR ordinal "${ZEV_HANDLE_FIRST_ORDINAL} - 1")
foreach(name ${ZEV_HANDLE_FUNCTIONS})
  math(EXPR ordinal "${ordinal} + 1")
  list(APPEND expected "${ordinal} ${name}")
endforeach()
list(LENGTH expected name_count)
# The address table runs to the highest ordinal; a number not given yet is an empty slot.
set(expected_count ${ordinal})

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed
                ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${errors}")
endif()

# "Ordinal Base B", the count of the export address table, then "[Ordinal/Name Pointer]
# Table" with one "[   i] Name" line per name (its ordinal is i + B), ended by an empty line.
set(base "")
set(addresses "")
set(exported)
set(imports)
set(in_names FALSE)
string(REPLACE "\n" ";" lines "${table}")
foreach(line IN LISTS lines)
  if(line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
    set(base ${CMAKE_MATCH_1})
  elseif(addresses STREQUAL "" AND line MATCHES "^[ \t]+Export Address Table[ \t]+([0-9a-fA-F]+)$")
    set(addresses ${CMAKE_MATCH_1})  # the first is the count, the next the table's address
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]+\\[ *([0-9]+)\\] ([^ \t]+)$")
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
    list(APPEND exported "${ordinal} ${CMAKE_MATCH_2}")
  elseif(in_names AND line STREQUAL "")
    set(in_names FALSE)
  elseif(line MATCHES "DLL Name: ([^ \t]+)")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND imports ${dll})
  endif()
endforeach()
list(REMOVE_DUPLICATES exported)
list(REMOVE_DUPLICATES imports)
list(LENGTH exported count)

set(missing ${expected})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
if(addresses STREQUAL "")
  set(addresses 0)
endif()
math(EXPR address_count "0x${addresses}")
if(missing OR extra OR NOT address_count EQUAL expected_count)
  message(FATAL_ERROR "Exports of ${LIBRARY} differ from the interface.\n"
                      "  ${count} names, ${address_count} ordinals\n"
                      "  missing or misnumbered: ${missing}\n  not in the interface: ${extra}")
endif()

# The DLLs every Windows has: the kernel, window messages, the C library, COM and the
# Windows Imaging Component (image decoding).
set(system_dlls kernel32.dll user32.dll msvcrt.dll ole32.dll windowscodecs.dll)
set(foreign ${imports})
list(REMOVE_ITEM foreign ${system_dlls})
if(foreign OR NOT imports)
  message(FATAL_ERROR "${LIBRARY} imports DLLs that are not the system's.\n"
                      "  not the system's: ${foreign}\n  imports: ${imports}")
endif()
message(STATUS "${LIBRARY}: the interface's ${name_count} names with their ordinals; "
               "imports ${imports}")
