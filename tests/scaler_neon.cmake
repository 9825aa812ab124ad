# SPDX-License-Identifier: MIT
# The scaler's NEON loops built for 64-bit ARM by Debian's cross compiler, where it is
# installed: the machines that run the suite cannot run them, but they must build, warning
# free, and hold the loads that split dots by colour.
find_program(ZEV_AARCH64_CXX aarch64-linux-gnu-g++)
find_program(ZEV_AARCH64_OBJDUMP aarch64-linux-gnu-objdump)
if(ZEV_AARCH64_CXX AND ZEV_AARCH64_OBJDUMP)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/scaler_kernels_neon.aarch64.o)
  add_test(NAME scaler.neon_builds
           COMMAND sh -c "\"$0\" -std=c++20 -O3 -Wall -Wextra -Wpedantic -Wshadow -Werror \
-I\"$1/include\" -I\"$1/src\" -c \"$1/src/platform/scaler_kernels_neon.cpp\" -o \"$2\" && \
\"$3\" -d \"$2\" | grep -q 'ld3'"
                   ${ZEV_AARCH64_CXX} ${PROJECT_SOURCE_DIR} ${object} ${ZEV_AARCH64_OBJDUMP})
  set_tests_properties(scaler.neon_builds PROPERTIES LABELS unit)
endif()
