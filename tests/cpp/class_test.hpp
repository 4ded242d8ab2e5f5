// Helpers of the class tests: classes made through the metatype the way the class builder
// makes them, Python snippets run among the class types, and a recorder of the interpreter's
// heap blocks (PyMem_Malloc and PyMem_Free) for the holder memory tests.
#ifndef CORVANE_PYTHON_TESTS_CLASS_TEST_HPP
#define CORVANE_PYTHON_TESTS_CLASS_TEST_HPP

#include "python_test.hpp"

#include <corvane/python/class_types.hpp>

#include <cstddef>
#include <vector>

namespace corvane_test {

namespace py = corvane::python;

// A class named `name` with the one base "Corvane.Python.instance", made by calling the
// metatype with (name, bases, namespace). `instance_size` (borrowed; null for none) is put
// into the namespace as "__instance_size__".
inline py::object make_class(char const* name, PyObject* instance_size = nullptr) {
  py::handle<PyTypeObject> metatype = py::objects::class_metatype();
  py::handle<PyTypeObject> base = py::objects::class_type();
  py::object bases(py::detail::new_ref(PyTuple_Pack(1, base.get())));
  py::object ns(py::detail::new_ref(PyDict_New()));
  if (instance_size != nullptr &&
      PyDict_SetItemString(ns.ptr(), "__instance_size__", instance_size) < 0) {
    py::throw_error_already_set();
  }
  return py::object(py::detail::new_ref(PyObject_CallFunction(
      reinterpret_cast<PyObject*>(metatype.get()), "(sOO)", name, bases.ptr(), ns.ptr())));
}

inline py::object make_class(char const* name, std::size_t instance_size) {
  py::object size(py::detail::new_ref(PyLong_FromSize_t(instance_size)));
  return make_class(name, size.ptr());
}

inline py::object new_instance(py::object const& cls) {
  return py::object(py::detail::new_ref(PyObject_CallNoArgs(cls.ptr())));
}

inline Py_ssize_t storage_marker(py::object const& instance) { return Py_SIZE(instance.ptr()); }

// A namespace for snippets: the builtins, Meta (the metatype), Instance (the instance base
// type) and SP (the static-property type).
inline py::object class_namespace() {
  py::object ns(py::detail::new_ref(PyDict_New()));
  PyDict_SetItemString(ns.ptr(), "__builtins__", PyEval_GetBuiltins());
  py::handle<> metatype(py::objects::class_metatype());
  py::handle<> base(py::objects::class_type());
  PyObject* static_property = py::objects::static_data();
  if (!metatype || !base || static_property == nullptr) py::throw_error_already_set();
  PyDict_SetItemString(ns.ptr(), "Meta", metatype.get());
  PyDict_SetItemString(ns.ptr(), "Instance", base.get());
  PyDict_SetItemString(ns.ptr(), "SP", static_property);
  return ns;
}

// Runs `source` in `ns`: ASSERT_TRUE(runs(ns, "...")). A Python exception (a failed assert
// among them) fails it with the exception's traceback and the code in the message.
inline ::testing::AssertionResult runs(py::object const& ns, char const* source) {
  ::testing::AssertionResult result =
      python_succeeded(PyRun_String(source, Py_file_input, ns.ptr(), ns.ptr()));
  if (!result) result << "the code:\n" << source;
  return result;
}

// Records the blocks of the interpreter's PyMem domain while it exists, forwarding every call
// to the allocator it replaced.
class heap_recorder {
 public:
  struct event {
    void* block;
    std::size_t size;  // of an allocation; 0 for a free
    bool freed;
  };

  heap_recorder() {
    PyMem_GetAllocator(PYMEM_DOMAIN_MEM, &original_);
    PyMemAllocatorEx mine{this, &heap_recorder::malloc_, &heap_recorder::calloc_,
                          &heap_recorder::realloc_, &heap_recorder::free_};
    PyMem_SetAllocator(PYMEM_DOMAIN_MEM, &mine);
  }
  ~heap_recorder() { PyMem_SetAllocator(PYMEM_DOMAIN_MEM, &original_); }
  heap_recorder(heap_recorder const&) = delete;
  heap_recorder& operator=(heap_recorder const&) = delete;

  std::vector<event> const& events() const { return events_; }

  // The block and size of the most recent allocation, or {null, 0}.
  event last_allocation() const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
      if (!it->freed) return *it;
    }
    return event{nullptr, 0, false};
  }

  // How often `block` was freed while recording.
  int frees_of(void const* block) const {
    int n = 0;
    for (event const& e : events_) n += (e.block == block && e.freed);
    return n;
  }

 private:
  static void* malloc_(void* self, std::size_t size) {
    auto* r = static_cast<heap_recorder*>(self);
    void* block = r->original_.malloc(r->original_.ctx, size);
    if (block != nullptr) r->events_.push_back(event{block, size, false});
    return block;
  }
  static void* calloc_(void* self, std::size_t count, std::size_t size) {
    auto* r = static_cast<heap_recorder*>(self);
    void* block = r->original_.calloc(r->original_.ctx, count, size);
    if (block != nullptr) r->events_.push_back(event{block, count * size, false});
    return block;
  }
  static void* realloc_(void* self, void* old, std::size_t size) {
    auto* r = static_cast<heap_recorder*>(self);
    void* block = r->original_.realloc(r->original_.ctx, old, size);
    if (block != nullptr) {
      if (old != nullptr) r->events_.push_back(event{old, 0, true});
      r->events_.push_back(event{block, size, false});
    }
    return block;
  }
  static void free_(void* self, void* block) {
    auto* r = static_cast<heap_recorder*>(self);
    if (block != nullptr) r->events_.push_back(event{block, 0, true});
    r->original_.free(r->original_.ctx, block);
  }

  PyMemAllocatorEx original_;
  std::vector<event> events_;
};

}  // namespace corvane_test

#endif
