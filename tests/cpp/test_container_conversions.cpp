// The heap allocations of the standard container conversions (<corvane/python/stl/vector.hpp>):
// a list converts into a vector with the vector's own buffer as its only C++ allocation, a
// vector into a list with none, and a refused list with none; views of a tuple's strs need no
// more than their vector.
#include "allocation_counter.hpp"
#include "python_test.hpp"

#include <corvane/python/stl/string_view.hpp>
#include <corvane/python/stl/vector.hpp>

#include <string_view>
#include <vector>

namespace py = corvane::python;
namespace cv = corvane::python::converter;

namespace {

class ContainerConversions : public corvane_test::PythonTest {};

py::object floats(int n) {
  py::object list(py::detail::new_ref(PyList_New(n)));
  for (int i = 0; i < n; ++i) PyList_SET_ITEM(list.ptr(), i, PyFloat_FromDouble(0.5 * i));
  return list;
}

TEST_F(ContainerConversions, AListOfFloatsAllocatesOnlyTheVector) {
  py::object const list = floats(1000);
  {
    cv::arg_from_python<std::vector<double> const&> warm(list.ptr());  // first use: statics
    ASSERT_TRUE(warm.convertible());
  }
  corvane_test::allocation_counter allocations;
  cv::arg_from_python<std::vector<double> const&> converted(list.ptr());
  ASSERT_TRUE(converted.convertible());
  std::vector<double> const values = converted();
  EXPECT_EQ(allocations.count(), 1);
  ASSERT_EQ(values.size(), 1000u);
  EXPECT_EQ(values[999], 499.5);
}

// Views of a tuple's strs: the tuple keeps the text, and nothing else is kept for them.
TEST_F(ContainerConversions, ATupleOfStrsBecomesViewsAllocatingOnlyTheVector) {
  py::object const tuple = py::make_tuple("first word", "second word", "third word");
  {
    cv::arg_from_python<std::vector<std::string_view> const&> warm(tuple.ptr());
    ASSERT_TRUE(warm.convertible());
  }
  corvane_test::allocation_counter allocations;
  cv::arg_from_python<std::vector<std::string_view> const&> converted(tuple.ptr());
  ASSERT_TRUE(converted.convertible());
  std::vector<std::string_view> const views = converted();
  EXPECT_EQ(allocations.count(), 1);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[2], "third word");
}

TEST_F(ContainerConversions, AVectorBecomesAListWithoutCppAllocations) {
  std::vector<double> const values(1000, 2.5);
  corvane_test::allocation_counter allocations;
  py::handle<> const list(cv::to_python_value<std::vector<double>>::convert(values));
  EXPECT_EQ(allocations.count(), 0);
  ASSERT_TRUE(PyList_CheckExact(list.get()));
  EXPECT_EQ(PyList_GET_SIZE(list.get()), 1000);
}

TEST_F(ContainerConversions, ARefusedListAllocatesNothingAndLeavesNoError) {
  py::object const list = floats(100);
  PyList_Append(list.ptr(), py::object("not a number").ptr());
  corvane_test::allocation_counter allocations;
  cv::arg_from_python<std::vector<double>> converted(list.ptr());
  EXPECT_FALSE(converted.convertible());
  EXPECT_EQ(allocations.count(), 0);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

}  // namespace
