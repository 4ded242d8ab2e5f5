// Starts the interpreter once for every C++ test and stops it at the end.
#include <corvane/python.hpp>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Py_InitializeEx(0);
  int result = RUN_ALL_TESTS();
  if (Py_FinalizeEx() < 0) result = 1;
  return result;
}
