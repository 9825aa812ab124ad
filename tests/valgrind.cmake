# SPDX-License-Identifier: MIT
# The memory cycle again, shorter, under valgrind's memcheck: any leak or invalid access
# fails it. Not in sanitizer builds, which valgrind cannot run.
find_program(ZEV_VALGRIND valgrind)
if(ZEV_VALGRIND AND TARGET zev_unit_tests AND NOT ZEV_SANITIZE)
  add_test(NAME cycle_valgrind
           COMMAND ${ZEV_VALGRIND} --tool=memcheck --leak-check=full --error-exitcode=1
                   $<TARGET_FILE:zev_unit_tests> --gtest_filter=CycleTest.*)
  set_tests_properties(cycle_valgrind PROPERTIES LABELS valgrind ENVIRONMENT
                                                 ZEV_CYCLE_ROUNDS=50 TIMEOUT 300)
endif()
