// Deliberate leaks, for the tests that prove the leak checks catch them (test_leaks.py): a
// reference the function was never given, and a heap block nobody points to any more.
#include <corvane/python.hpp>

#include <cstddef>

namespace py = corvane::python;

namespace {

// Where the lost block was last seen: a store the compiler cannot drop, so the allocation
// happens, and then no pointer to it is left anywhere.
char* volatile last_block = nullptr;

}  // namespace

CORVANE_PYTHON_MODULE(leaks) {
  // Returns its argument with one reference too many, so the argument is never freed.
  py::def("keep_reference", [](py::object o) {
    Py_INCREF(o.ptr());
    return o;
  });
  // Allocates `size` bytes with new[] and forgets them; returns the first byte written.
  py::def("lose_heap_block", [](std::size_t size) {
    last_block = new char[size];
    last_block[0] = 7;
    int const first = last_block[0];
    last_block = nullptr;
    return first;
  });
}
