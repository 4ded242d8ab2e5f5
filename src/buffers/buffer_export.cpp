// Exporting C++ memory through the buffer protocol (class_::def_buffer): the bf_getbuffer and
// bf_releasebuffer slots installed on an exposed class, which Python subclasses inherit, and the
// table of the description functions they call. Reading other objects' buffers is in
// buffer.cpp.
#include <corvane/python/buffer.hpp>
#include <corvane/python/class_base.hpp>

#include "../core/exception_translation.hpp"
#include "../core/process_state.hpp"

#include <memory>

namespace corvane::python::objects {

namespace {

// The description function of the class of `instance`, or of the nearest class along its
// method resolution order that has one (a Python subclass inherits its base's slots).
state::buffer_exporter const* exporter_of(PyObject* instance) noexcept {
  auto const& table = state::buffer_exporters();
  PyObject* const mro = Py_TYPE(instance)->tp_mro;
  if (mro == nullptr || !PyTuple_Check(mro)) return nullptr;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
    auto const found = table.find(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i)));
    if (found != table.end()) return &found->second;
  }
  return nullptr;
}

[[noreturn]] void refuse(char const* message, PyObject* instance) {
  PyErr_Format(PyExc_BufferError, message, Py_TYPE(instance)->tp_name);
  throw_error_already_set();
}

bool has(int flags, int wanted) noexcept { return (flags & wanted) == wanted; }

// Fills `view` with the memory the class's function describes for `instance`. The description
// is moved into a block of its own, which view->internal owns until the view is released: the
// shape, strides and format the view points to live in it.
int exporter_getbuffer(PyObject* instance, Py_buffer* view, int flags) {
  view->obj = nullptr;
  return detail::translated(-1, [&] {
    state::buffer_exporter const* const exporter = exporter_of(instance);
    if (exporter == nullptr) refuse("a %.200s exports no buffer", instance);
    auto held = std::make_unique<buffer_info>(exporter->describe(instance, exporter->function));
    buffer_info const& info = *held;
    if (info.ndim != static_cast<Py_ssize_t>(info.shape.size()) ||
        info.ndim != static_cast<Py_ssize_t>(info.strides.size()) || info.itemsize <= 0) {
      refuse("the buffer of a %.200s has shape and strides that do not match its ndim", instance);
    }
    if (has(flags, PyBUF_WRITABLE) && info.readonly) {
      refuse("the buffer of a %.200s is read-only", instance);
    }
    bool const c_order = info.c_contiguous();
    // A consumer that asks for no strides reads the memory in C order.
    if (!has(flags, PyBUF_STRIDES) && !c_order) {
      refuse("the buffer of a %.200s is not C-contiguous", instance);
    }
    if (has(flags, PyBUF_C_CONTIGUOUS) && !c_order) {
      refuse("the buffer of a %.200s is not C-contiguous", instance);
    }
    if (has(flags, PyBUF_F_CONTIGUOUS) && !info.f_contiguous()) {
      refuse("the buffer of a %.200s is not Fortran-contiguous", instance);
    }
    if (has(flags, PyBUF_ANY_CONTIGUOUS) && !c_order && !info.f_contiguous()) {
      refuse("the buffer of a %.200s is not contiguous", instance);
    }
    view->buf = info.ptr;
    view->len = info.size() * info.itemsize;
    view->readonly = info.readonly ? 1 : 0;
    view->itemsize = info.itemsize;
    view->format = has(flags, PyBUF_FORMAT) ? const_cast<char*>(info.format.c_str()) : nullptr;
    // Without its shape a buffer is bytes, one dimension of them (as PyBuffer_FillInfo makes).
    view->ndim = has(flags, PyBUF_ND) || info.ndim == 0 ? static_cast<int>(info.ndim) : 1;
    // A scalar (no dimensions) has neither shape nor strides.
    bool const dimensions = info.ndim > 0;
    view->shape =
        dimensions && has(flags, PyBUF_ND) ? const_cast<Py_ssize_t*>(info.shape.data()) : nullptr;
    view->strides = dimensions && has(flags, PyBUF_STRIDES)
                        ? const_cast<Py_ssize_t*>(info.strides.data())
                        : nullptr;
    view->suboffsets = nullptr;
    view->internal = held.release();
    view->obj = Py_NewRef(instance);  // the view keeps the instance, and so its memory, alive
    return 0;
  });
}

void exporter_releasebuffer(PyObject*, Py_buffer* view) {
  delete static_cast<buffer_info*>(view->internal);
  view->internal = nullptr;
}

}  // namespace

void class_base::install_buffer(buffer_description describe, void const* function,
                                void (*destroy)(void const*)) {
  auto* const cls = reinterpret_cast<PyTypeObject*>(ptr());
  // An exposed class is a heap type: its buffer slots are its own (type's creation pointed
  // tp_as_buffer at them), and subclasses made from now on copy them.
  cls->tp_as_buffer->bf_getbuffer = exporter_getbuffer;
  cls->tp_as_buffer->bf_releasebuffer = exporter_releasebuffer;
  state::buffer_exporter& entry = state::buffer_exporters()[cls];
  if (entry.function != nullptr && entry.destroy != nullptr) entry.destroy(entry.function);
  entry = state::buffer_exporter{describe, function, destroy};
}

}  // namespace corvane::python::objects
