// Array records of the library (array_core.hpp): the dtype read from each kind of PEP 3118
// element format, the requirements of order and shape, the references a record holds on its
// source and owner, and NumPy's broadcasting of operand shapes.
#include "python_test.hpp"

#include <corvane/python/array_core.hpp>

#include <string>
#include <vector>

namespace py = corvane::python;
namespace arrays = corvane::python::arrays;
using corvane_test::refcount;
using corvane_test::take_error;

namespace {

class ArrayRecords : public corvane_test::PythonTest {};

// The memory behind every array here: 128 bytes, aligned to 16 for the largest element used,
// complex128. The widest view, with extents {3, 2} and strides {32, 16}, ends at byte 2*32 + 16 +
// 8 = 88, so a new view must be checked against the 128.
alignas(16) double storage[16];

// A memoryview over `storage` whose buffer says `format`, `itemsize` and the extents and byte
// strides given (C order of the item size without strides).
py::object view_of(char const* format, Py_ssize_t itemsize, std::vector<Py_ssize_t> const& shape,
                   std::vector<Py_ssize_t> const& strides = {}) {
  static std::vector<std::vector<Py_ssize_t>> kept;  // the view keeps pointers to them
  // Growing the outer vector moves the inner ones, but their heap arrays stay where they are, so
  // the pointers given to earlier views remain good.
  kept.push_back(shape);
  std::vector<Py_ssize_t> computed = strides;
  if (computed.empty()) {
    computed.resize(shape.size());
    Py_ssize_t step = itemsize;
    // Goes from the last axis to the first: extents {3, 2} of 8-byte items give the strides {16,
    // 8}. The test comes before the decrement, so the unsigned index stops after 0 and an empty
    // shape runs no step.
    for (std::size_t i = shape.size(); i-- > 0;) {
      computed[i] = step;
      step *= shape[i];
    }
  }
  // Must be the second push: below, the last entry but one is taken as the shape and the last as
  // the strides.
  kept.push_back(computed);
  Py_buffer view{};
  view.buf = storage;
  // No exporter: the memoryview keeps nothing alive, which works because storage is static.
  view.obj = nullptr;
  // Bytes of the elements alone, gaps not counted: {3, 2} of 8-byte items is 48, whatever the
  // strides.
  view.len = itemsize;
  for (Py_ssize_t extent : shape) view.len *= extent;
  view.readonly = 0;
  view.itemsize = itemsize;
  view.format = const_cast<char*>(format);
  view.ndim = static_cast<int>(shape.size());
  view.shape = kept[kept.size() - 2].data();
  view.strides = kept.back().data();
  return py::object(py::detail::new_ref(PyMemoryView_FromBuffer(&view)));
}

// Asks for nothing: any dtype, read-only accepted, any order, and -1 with a null shape for any
// number of dimensions. A refusal under it is thus due to the element format.
constexpr arrays::requirements any_array{py::dtype(), false, arrays::order::any, -1, nullptr};

struct format_case {
  char const* format;
  Py_ssize_t itemsize;
  char const* dtype;  // null: no array dtype
};

class ArrayFormat : public corvane_test::PythonTest,
                    public ::testing::WithParamInterface<format_case> {};

}  // namespace

TEST_P(ArrayFormat, GivesItsDtypeOrNone) {
  format_case const& c = GetParam();
  py::object const view = view_of(c.format, c.itemsize, {2});
  arrays::array_record* const record =
      arrays::acquire(view.ptr(), any_array, arrays::conversion::none);
  // Checked before the two outcomes part, since a format that does not fit must give null without
  // an error too.
  EXPECT_FALSE(PyErr_Occurred());
  if (c.dtype == nullptr) {
    EXPECT_EQ(record, nullptr) << c.format;
    return;
  }
  ASSERT_NE(record, nullptr) << c.format;
  EXPECT_STREQ(record->type.name(), c.dtype);
  // The record points at the original memory, so nothing was copied.
  EXPECT_EQ(record->data, static_cast<void*>(storage));
  arrays::drop_reference_holding_lock(record);
}

// The letter and the item size must agree: "d" is float64 with 8 bytes and refused with 4. The two
// conditional cases swap with the machine, so one always has the foreign byte order and one the
// native. A repeat count, a struct and an object pointer have no dtype here.
INSTANTIATE_TEST_SUITE_P(
    Formats, ArrayFormat,
    ::testing::Values(
        format_case{"d", 8, "float64"}, format_case{"@d", 8, "float64"},
        format_case{"=f", 4, "float32"}, format_case{"e", 2, "float16"},
        format_case{"?", 1, "bool"}, format_case{"b", 1, "int8"}, format_case{"B", 1, "uint8"},
        format_case{"h", 2, "int16"}, format_case{"i", 4, "int32"}, format_case{"l", 8, "int64"},
        format_case{"q", 8, "int64"}, format_case{"Q", 8, "uint64"}, format_case{"N", 8, "uint64"},
        format_case{"Zf", 8, "complex64"}, format_case{"Zd", 16, "complex128"},
        // the byte order that is not the machine's, and what arrays do not hold
        format_case{PY_LITTLE_ENDIAN ? ">d" : "<d", 8, nullptr},
        format_case{PY_LITTLE_ENDIAN ? "<d" : ">d", 8, "float64"}, format_case{"O", 8, nullptr},
        format_case{"T{d:x:}", 8, nullptr}, format_case{"2d", 16, nullptr},
        format_case{"d", 4, nullptr}, format_case{"Zi", 8, nullptr}));

TEST_F(ArrayRecords, OrderShapeAndWritabilityAreRequired) {
  // -1 leaves an axis free: any number of rows, but exactly two columns. The requirements hold
  // only a pointer to this array, so it has to outlive the cases.
  std::int64_t const rows_of_two[] = {-1, 2};
  auto required = [&](arrays::order layout, int ndim, std::int64_t const* shape, bool writable) {
    return arrays::requirements{py::dtype::of<double>(), writable, layout, ndim, shape};
  };
  py::object const c_order = view_of("d", 8, {3, 2});
  // Element (i, j) lies at byte 8*i + 24*j, so columns are contiguous and 24 is one column of
  // three doubles. In the next view 16 bytes separate neighbours in a row, which leaves gaps and
  // makes it contiguous in no order.
  py::object const f_order = view_of("d", 8, {3, 2}, {8, 24});
  py::object const strided = view_of("d", 8, {3, 2}, {32, 16});
  py::object const rows_of_three = view_of("d", 8, {2, 3});
  // The sources are borrowed pointers; the four objects above keep the views alive through the
  // loop.
  struct {
    PyObject* source;
    arrays::requirements required;
    bool fits;
  } const cases[] = {
      {c_order.ptr(), required(arrays::order::c, -1, nullptr, true), true},
      {f_order.ptr(), required(arrays::order::c, -1, nullptr, false), false},
      {f_order.ptr(), required(arrays::order::f, -1, nullptr, false), true},
      {f_order.ptr(), required(arrays::order::contiguous, -1, nullptr, false), true},
      {strided.ptr(), required(arrays::order::contiguous, -1, nullptr, false), false},
      {strided.ptr(), required(arrays::order::any, 2, rows_of_two, false), true},
      {c_order.ptr(), required(arrays::order::any, 1, nullptr, false), false},
      {rows_of_three.ptr(), required(arrays::order::any, 2, rows_of_two, false), false},
  };
  for (auto const& c : cases) {
    arrays::array_record* const record =
        arrays::acquire(c.source, c.required, arrays::conversion::none);
    // The number printed on failure is the index of the case in the table, counted from 0.
    EXPECT_EQ(record != nullptr, c.fits) << &c - cases;
    EXPECT_FALSE(PyErr_Occurred());
    if (record != nullptr) arrays::drop_reference_holding_lock(record);
  }
}

TEST_F(ArrayRecords, HoldSourceAndOwnerUntilTheLastReference) {
  py::object const view = view_of("d", 8, {4});
  Py_ssize_t const before = refcount(view.ptr());
  arrays::array_record* const record =
      arrays::acquire(view.ptr(), any_array, arrays::conversion::none);
  ASSERT_NE(record, nullptr);
  // Compared with the count before, not with a fixed number, so the test does not depend on how
  // many references a record takes on its source.
  EXPECT_GT(refcount(view.ptr()), before);
  arrays::add_reference(record);
  arrays::drop_reference(record);  // not the last: nothing goes
  EXPECT_GT(refcount(view.ptr()), before);
  EXPECT_EQ(record->source, view.ptr());
  arrays::drop_reference(record);
  EXPECT_EQ(refcount(view.ptr()), before);

  py::object const owner(py::detail::new_ref(PyList_New(0)));
  Py_ssize_t const shape[] = {2, 3};
  arrays::array_record* const wrapped =
      arrays::wrap_memory(storage, py::dtype::of<double>(), 2, shape, nullptr, true, owner.ptr());
  // One reference is the test's own and one the record's.
  EXPECT_EQ(refcount(owner.ptr()), 2);
  EXPECT_EQ(wrapped->strides[0], 24);  // C order
  EXPECT_EQ(wrapped->strides[1], 8);
  Py_ssize_t const column[] = {2};
  Py_ssize_t const step[] = {24};
  // Starts at the second double and steps by a whole row of 24 bytes: the two elements are
  // storage[1] and storage[4], the second column. The last argument does not ask for read-only,
  // yet the base's flag carries over.
  arrays::array_record* const part =
      arrays::wrap_view(wrapped, storage + 1, py::dtype::of<double>(), 1, column, step, false);
  EXPECT_TRUE(part->readonly);  // of read-only memory
  // Gives up only the test's reference. The view still holds its base, so the base and its hold on
  // the owner remain until the view goes, and dropping the view then releases both.
  arrays::drop_reference(wrapped);
  EXPECT_EQ(refcount(owner.ptr()), 3);  // the view holds the owner and its base record
  arrays::drop_reference(part);
  EXPECT_EQ(refcount(owner.ptr()), 1);
}

TEST_F(ArrayRecords, BroadcastAsNumPyDoes) {
  // Shapes (3, 1) and (4,) are aligned at their last axis and give (3, 4).
  Py_ssize_t const column[] = {3, 1};
  Py_ssize_t const column_strides[] = {8, 8};
  Py_ssize_t const row[] = {4};
  Py_ssize_t const row_strides[] = {16};
  arrays::array_record* const a = arrays::wrap_memory(storage, py::dtype::of<double>(), 2, column,
                                                      column_strides, false, Py_None);
  arrays::array_record* const b =
      arrays::wrap_memory(storage, py::dtype::of<double>(), 1, row, row_strides, false, Py_None);
  arrays::array_record const* const operands[] = {a, b};
  int ndim = 0;
  Py_ssize_t shape[arrays::max_broadcast_dimensions];
  // Strides are packed by operand with the result's ndim for each, here a's two and then b's two.
  // A stretched or absent axis gets stride 0, so the same element is read again: a's {8, 8}
  // becomes {8, 0} and b's {16} becomes {0, 16}.
  Py_ssize_t strides[2 * arrays::max_broadcast_dimensions];
  arrays::broadcast(operands, 2, ndim, shape, strides);
  ASSERT_EQ(ndim, 2);
  EXPECT_EQ(shape[0], 3);
  EXPECT_EQ(shape[1], 4);
  // a along its rows only, b along its columns only
  EXPECT_EQ(std::vector<Py_ssize_t>(strides, strides + 4), (std::vector<Py_ssize_t>{8, 0, 0, 16}));

  Py_ssize_t const three[] = {3};
  arrays::array_record* const c =
      arrays::wrap_memory(storage, py::dtype::of<double>(), 1, three, nullptr, false, Py_None);
  // 4 against 3 cannot be stretched, as neither is 1. The message lists the shapes in the order of
  // the operands, so b comes first.
  arrays::array_record const* const mismatched[] = {b, c};
  EXPECT_THROW(arrays::broadcast(mismatched, 2, ndim, shape, strides), py::error_already_set);
  auto const error = take_error();
  EXPECT_EQ(error.type, PyExc_ValueError);
  EXPECT_EQ(error.message, "operands could not be broadcast together with shapes (4,) (3,)");
  for (arrays::array_record* r : {a, b, c}) arrays::drop_reference(r);
}
