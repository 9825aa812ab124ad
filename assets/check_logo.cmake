# SPDX-License-Identifier: MIT
# Checks that the committed logo is exactly what its generator makes.
# cmake -DGENERATOR=... -DCOMMITTED=... -DOUTPUT=... -P check_logo.cmake
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the logo generator failed: ${result}")
endif()
file(SHA256 ${OUTPUT} made)
file(SHA256 ${COMMITTED} committed)
if(NOT made STREQUAL committed)
  message(FATAL_ERROR "assets/logo.bmp differs from the generator's output; run zev_make_logo")
endif()
