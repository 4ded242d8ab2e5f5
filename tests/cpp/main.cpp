// Starts the interpreter once for the C++ tests of this process and stops it at the end.
// Listing the tests (--gtest_list_tests, as CTest's test discovery does) runs no test and
// needs no interpreter, so it starts none.
#include <corvane/python.hpp>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  Py_InitializeEx(0);
  int result = RUN_ALL_TESTS();
  if (Py_FinalizeEx() < 0) result = 1;
  return result;
}
