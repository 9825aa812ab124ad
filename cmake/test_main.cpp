// SPDX-License-Identifier: MIT
// The main of every test program: googletest, with googlemock's flags.
#include <gmock/gmock.h>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
