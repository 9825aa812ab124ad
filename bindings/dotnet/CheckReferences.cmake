# SPDX-License-Identifier: MIT
# Fails unless ASSEMBLY references netstandard 2.0.0.0 (public key token cc7b13ffcd2ddd51)
# alone and says it targets .NETStandard 2.0, as monodis reads its metadata.
# Usage: cmake -DMONODIS=monodis -DASSEMBLY=Zev.Net.dll -P CheckReferences.cmake
execute_process(COMMAND ${MONODIS} --assemblyref ${ASSEMBLY} OUTPUT_VARIABLE references
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "monodis --assemblyref ${ASSEMBLY} failed")
endif()
string(REGEX MATCHALL "Name=[^\n]*" names "${references}")
string(REGEX MATCHALL "Version=[^\n]*" versions "${references}")
if(NOT names STREQUAL "Name=netstandard" OR NOT versions STREQUAL "Version=2.0.0.0"
   OR NOT references MATCHES "CC 7B 13 FF CD 2D DD 51")
  message(FATAL_ERROR "${ASSEMBLY} must reference netstandard 2.0.0.0 alone:\n${references}")
endif()
execute_process(COMMAND ${MONODIS} ${ASSEMBLY} OUTPUT_VARIABLE code RESULT_VARIABLE failed)
if(failed OR NOT code MATCHES "TargetFrameworkAttribute[^\n]*\n[^\n]*NETStandard,\n[^\n]*// Version=v2\\.0")
  message(FATAL_ERROR "${ASSEMBLY} does not name .NETStandard 2.0 as its target framework")
endif()
message(STATUS "${ASSEMBLY}: ${names} ${versions}")
