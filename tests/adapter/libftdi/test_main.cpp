// Test entry for the emulated-USB tests: the preload library sleeps after every forwarded ioctl, and a
// timer slack of 1 ns keeps those sleeps short.
#include <gtest/gtest.h>
#include <sys/prctl.h>

int main(int argc, char** argv) {
  prctl(PR_SET_TIMERSLACK, 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
