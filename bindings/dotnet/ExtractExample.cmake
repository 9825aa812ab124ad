# SPDX-License-Identifier: MIT
# Writes the first C# block of README.md (between ```csharp and ```) to OUTPUT, so that the
# build compiles the README's example as it stands.
# Usage: cmake -DREADME=README.md -DOUTPUT=Receipt.cs -P ExtractExample.cmake
file(READ "${README}" text)
string(FIND "${text}" "```csharp\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} has no ```csharp block")
endif()
math(EXPR start "${start} + 10")
string(SUBSTRING "${text}" ${start} -1 rest)
string(FIND "${rest}" "\n```" end)
if(end EQUAL -1)
  message(FATAL_ERROR "${README}: the ```csharp block does not end")
endif()
math(EXPR end "${end} + 1")
string(SUBSTRING "${rest}" 0 ${end} code)
file(WRITE "${OUTPUT}" "${code}")
