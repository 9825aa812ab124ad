# SPDX-License-Identifier: MIT
# The ordinal table of docs/windows.md, made from zev.def (ordinal and name of each export) and
# zev.h (its declaration): checks that the doc's table is the one they give, or with
# -DUPDATE=ON writes it into the doc. The table stands between the lines "<!-- ordinals begin
# -->" and "<!-- ordinals end -->".
# Run as: cmake [-DUPDATE=ON] [-DDEF=<zev.def>] [-DHEADER=<zev.h>] [-DDOC=<windows.md>] -P
#         tests/windows/ordinal_table.cmake      (the defaults are this tree's files)
cmake_minimum_required(VERSION 3.20)
get_filename_component(root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
if(NOT DEF)
  set(DEF ${root}/src/interface/zev.def)
endif()
if(NOT HEADER)
  set(HEADER ${root}/include/zev.h)
endif()
if(NOT DOC)
  set(DOC ${root}/docs/windows.md)
endif()
set(begin_marker "<!-- ordinals begin -->")
set(end_marker "<!-- ordinals end -->")

# The exports, "NAME @ORDINAL" lines after EXPORTS, in the order of their ordinals.
file(STRINGS ${DEF} def_lines)
set(exports)
foreach(line IN LISTS def_lines)
  if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)")
    math(EXPR padded "100000 + ${CMAKE_MATCH_2}")  # sorts as text in the ordinals' order
    list(APPEND exports "${padded} ${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT exports)
  message(FATAL_ERROR "${DEF} exports nothing")
endif()
list(SORT exports)

# Each export's declaration: "ZEV_API <type> ZEV_CALL <name>(<parameters>);", the type on one
# line, the parameters on one or more.
file(READ ${HEADER} header)
set(rows "| Ordinal | Function | Declaration in zev.h |\n|---:|---|---|\n")
set(undeclared)
foreach(export IN LISTS exports)
  string(REPLACE " " ";" fields "${export}")
  list(GET fields 0 padded)
  list(GET fields 1 name)
  math(EXPR ordinal "${padded} - 100000")
  if(header MATCHES "ZEV_API ([^;\n]*) ZEV_CALL ${name}\\(([^)]*)\\);")
    set(declaration "${CMAKE_MATCH_1} ${name}(${CMAKE_MATCH_2})")
    string(REGEX REPLACE "[ \t\n]+" " " declaration "${declaration}")
    string(APPEND rows "| ${ordinal} | `${name}` | `${declaration}` |\n")
  else()
    list(APPEND undeclared ${name})
  endif()
endforeach()
if(undeclared)
  message(FATAL_ERROR "Exports that the header does not declare.\n"
                      "  not declared in ${HEADER}: ${undeclared}\n  exported by ${DEF}")
endif()

# The doc around its table.
file(READ ${DOC} doc)
string(FIND "${doc}" "${begin_marker}\n" begin)
string(FIND "${doc}" "\n${end_marker}" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${DOC} has no ordinal table between \"${begin_marker}\" and "
                      "\"${end_marker}\"")
endif()
string(LENGTH "${begin_marker}\n" marker_length)
math(EXPR table_start "${begin} + ${marker_length}")
math(EXPR table_length "${end} + 1 - ${table_start}")
string(SUBSTRING "${doc}" ${table_start} ${table_length} table)
list(LENGTH exports count)

if(UPDATE)
  string(SUBSTRING "${doc}" 0 ${table_start} before)
  math(EXPR after_start "${end} + 1")
  string(SUBSTRING "${doc}" ${after_start} -1 after)
  file(WRITE ${DOC} "${before}${rows}${after}")
  message(STATUS "${DOC}: the ordinal table written, ${count} exports")
elseif(NOT table STREQUAL rows)
  # The first row that differs, to show what changed.
  string(REGEX REPLACE "\n$" "" want "${rows}")
  string(REGEX REPLACE "\n$" "" have "${table}")
  string(REPLACE "\n" ";" want "${want}")
  string(REPLACE "\n" ";" have "${have}")
  list(LENGTH want want_count)
  list(LENGTH have have_count)
  set(index 0)
  while(index LESS want_count OR index LESS have_count)
    set(wanted "(nothing)")
    set(found "(nothing)")
    if(index LESS want_count)
      list(GET want ${index} wanted)
    endif()
    if(index LESS have_count)
      list(GET have ${index} found)
    endif()
    if(NOT found STREQUAL wanted)
      break()
    endif()
    math(EXPR index "${index} + 1")
  endwhile()
  message(FATAL_ERROR "${DOC}'s ordinal table is not the one zev.def and zev.h give.\n"
                      "  first difference: the doc has \"${found}\"\n"
                      "  where they give   \"${wanted}\"\n"
                      "  cmake -DUPDATE=ON -P tests/windows/ordinal_table.cmake rewrites it")
else()
  message(STATUS "${DOC}: the ordinal table matches zev.def and zev.h, ${count} exports")
endif()
