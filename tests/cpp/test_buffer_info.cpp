// py::buffer_info as the owner of a requested view: exactly one release of each view, whichever
// of construction, move, move assignment and release() hands it on; and descriptions of C++
// memory, which hold nothing.
#include "python_test.hpp"

#include <corvane/python/buffer.hpp>

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace py = corvane::python;
using corvane_test::refcount;

namespace {

class BufferInfo : public corvane_test::PythonTest {
 protected:
  py::object new_bytearray(char const* text) {
    return py::object(py::detail::new_ref(PyByteArray_FromStringAndSize(text, 3)));
  }
  // Whether the bytearray can change size (it is grown and shrunk back): not while a view of it
  // is held.
  static bool resizable(py::object const& data) {
    Py_ssize_t const size = PyByteArray_GET_SIZE(data.ptr());
    if (PyByteArray_Resize(data.ptr(), size + 1) != 0) {
      PyErr_Clear();
      return false;
    }
    return PyByteArray_Resize(data.ptr(), size) == 0;
  }
};

TEST_F(BufferInfo, MovesHandOnTheViewAndReleaseItOnce) {
  py::object const first = new_bytearray("abc");
  py::object const second = new_bytearray("xyz");
  Py_ssize_t const count = refcount(first.ptr());
  {
    py::buffer_info held = py::buffer(first).request(true);
    EXPECT_EQ(refcount(first.ptr()), count + 1);
    EXPECT_EQ(held.exporter(), first.ptr());
    py::buffer_info moved(std::move(held));
    EXPECT_EQ(held.exporter(), nullptr);
    EXPECT_EQ(refcount(first.ptr()), count + 1);
    EXPECT_FALSE(resizable(first));

    // Assigning over a held view releases it before taking the other one.
    moved = py::buffer(second).request();
    EXPECT_EQ(refcount(first.ptr()), count);
    EXPECT_TRUE(resizable(first));
    EXPECT_FALSE(resizable(second));
    EXPECT_EQ(static_cast<char const*>(moved.ptr)[0], 'x');

    moved.release();
    EXPECT_TRUE(resizable(second));
    moved.release();  // nothing held any more
  }
  EXPECT_EQ(refcount(first.ptr()), count);
  EXPECT_TRUE(resizable(first) && resizable(second));
}

TEST_F(BufferInfo, DescriptionsOfCppMemoryHoldNothing) {
  double values[6] = {};
  py::buffer_info const row_major(values, {2, 3}, {24, 8});
  EXPECT_EQ(row_major.exporter(), nullptr);
  EXPECT_EQ(row_major.format, "d");
  EXPECT_EQ(row_major.ndim, 2);
  EXPECT_EQ(row_major.size(), 6);
  EXPECT_TRUE(row_major.c_contiguous());
  EXPECT_FALSE(row_major.f_contiguous());
  EXPECT_FALSE(row_major.readonly);

  double const* const constant = values;
  py::buffer_info const column_major(constant, {2, 3}, {8, 16});
  EXPECT_TRUE(column_major.readonly);
  EXPECT_TRUE(column_major.f_contiguous());
  EXPECT_FALSE(column_major.c_contiguous());

  std::int16_t shorts[4] = {};
  py::buffer_info const every_other(shorts, {2}, {4});
  EXPECT_EQ(every_other.format, "h");
  EXPECT_FALSE(every_other.c_contiguous() || every_other.f_contiguous());

  EXPECT_THROW(py::buffer_info(values, 8, "d", 2, {2, 3}, {8}), std::invalid_argument);
  EXPECT_THROW(py::buffer_info(values, 0, "d", {2}, {8}), std::invalid_argument);
}

}  // namespace
