// "Corvane.Python.array": the object results are made of. It holds a reference to one array
// record and lends its memory through the buffer protocol (which memoryview and numpy.asarray
// read, without a copy) and through __dlpack__/__dlpack_device__; and to_python(), which turns a
// record into the result object a framework tag asks for. Acquisition is in records.cpp.
#include <corvane/python/errors.hpp>

#include "../core/process_state.hpp"
#include "../core/static_type.hpp"
#include "array_internal.hpp"

#include <new>

namespace corvane::python::arrays {

namespace {

// Python object that keeps one array record alive for whoever borrows its memory. new_array_object
// takes the reference and array_dealloc drops it. Each buffer view and each exported DLPack tensor
// holds a reference to this object rather than to the record, so the memory outlives the last
// consumer without any count of exports being kept here.
struct array_object {
  PyObject_HEAD array_record* record;  // one reference
};

array_record* record_of(PyObject* self) noexcept {
  return reinterpret_cast<array_object*>(self)->record;
}

void array_dealloc(PyObject* self) {
  array_record* const record = record_of(self);
  // The count is atomic, and acq_rel makes writes done under other references visible before the
  // holder of the last one releases the memory. Only the call that sees the old value 1 releases
  // the record.
  if (record != nullptr && record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    release_holding_lock(record);
  }
  Py_TYPE(self)->tp_free(self);
}

// Fills `view` for the buffer protocol, or returns -1 with BufferError set. All refusals come
// before the first write to `view`, so no reference to `self` is taken for a request that fails.
int array_getbuffer(PyObject* self, Py_buffer* view, int flags) {
  array_record const& record = *record_of(self);
  Py_ssize_t const itemsize = static_cast<Py_ssize_t>(record.type.itemsize());
  if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE && record.readonly) {
    PyErr_SetString(PyExc_BufferError, "the array is read-only");
    return -1;
  }
  // Both orders are worked out up front because an array can satisfy both: a packed
  // one-dimensional array is C and Fortran contiguous at once.
  bool const c = is_c_order(record.ndim, record.shape, record.strides, itemsize);
  bool const f = is_f_order(record.ndim, record.shape, record.strides, itemsize);
  // The contiguity flags are masks of several bits that include those of PyBUF_STRIDES, so each is
  // compared with its whole mask. A plain nonzero test would also match a request for strides
  // alone and refuse arrays that need not be contiguous.
  if (((flags & PyBUF_C_CONTIGUOUS) == PyBUF_C_CONTIGUOUS && !c) ||
      ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS && !f) ||
      ((flags & PyBUF_ANY_CONTIGUOUS) == PyBUF_ANY_CONTIGUOUS && !c && !f)) {
    PyErr_SetString(PyExc_BufferError, "the array is not contiguous in the order asked for");
    return -1;
  }
  // A consumer that gets no strides assumes C order. Doubles of shape (2, 3) with byte strides (8,
  // 16) would be read in the wrong sequence, so such a request is refused.
  if ((flags & PyBUF_STRIDES) != PyBUF_STRIDES && !c) {
    PyErr_SetString(PyExc_BufferError, "the array is not C-contiguous and needs strides");
    return -1;
  }
  // Starts at 1 so that an array of no dimensions has one element. Shape (3, 4) of doubles gives
  // 12 elements and a `len` of 96 bytes; an extent of 0 gives 0.
  Py_ssize_t count = 1;
  for (int i = 0; i < record.ndim; ++i) count *= record.shape[i];
  view->buf = record.data;
  // This reference is what keeps `data`, `shape` and `strides` valid, since all three are lent
  // from the record and not copied. PyBuffer_Release drops it.
  view->obj = Py_NewRef(self);
  view->len = count * itemsize;
  view->readonly = record.readonly ? 1 : 0;
  view->itemsize = itemsize;
  view->format = (flags & PyBUF_FORMAT) != 0 ? const_cast<char*>(format_of(record.type)) : nullptr;
  if ((flags & PyBUF_ND) == PyBUF_ND) {
    view->ndim = record.ndim;
    view->shape = const_cast<Py_ssize_t*>(record.shape);
  } else {
    // Without PyBUF_ND the consumer sees one flat run of `len` bytes; the check above has made
    // sure that the elements are packed in C order.
    view->ndim = 1;
    view->shape = nullptr;
  }
  view->strides =
      (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? const_cast<Py_ssize_t*>(record.strides) : nullptr;
  view->suboffsets = nullptr;
  view->internal = nullptr;
  return 0;
}

// The managed tensor of one __dlpack__ call, with its extents and strides (in elements); it
// holds a reference to the array object until the consumer deletes it.
struct exported_tensor {
  DLManagedTensor managed;
  std::int64_t dims[1];  // 2 * ndim, allocated with the rest
};

// The consumer may call this from a thread that does not hold the GIL, so it is taken around the
// reference drop. The block holds the tensor and its dims together and is freed in one piece;
// `managed` can stand for its address because it is the first member.
void exported_tensor_deleter(DLManagedTensor* managed) {
  PyGILState_STATE const locked = PyGILState_Ensure();
  Py_XDECREF(static_cast<PyObject*>(managed->manager_ctx));
  PyGILState_Release(locked);
  ::operator delete(static_cast<void*>(managed));
}

// A capsule that no consumer took deletes its tensor.
void dltensor_capsule_destructor(PyObject* capsule) {
  // A consumer that takes the tensor renames the capsule, by the DLPack convention, so the name
  // tells who must call the deleter. Deleting under any other name would free the tensor twice.
  if (!PyCapsule_IsValid(capsule, "dltensor")) return;  // used: the consumer deletes it
  auto* const managed = static_cast<DLManagedTensor*>(PyCapsule_GetPointer(capsule, "dltensor"));
  if (managed != nullptr && managed->deleter != nullptr) managed->deleter(managed);
}

// Makes a capsule named "dltensor" over the record's own memory. The checks run before the
// allocation, so a refusal has nothing to free. Arguments are accepted and ignored.
PyObject* array_dlpack(PyObject* self, PyObject* const*, Py_ssize_t, PyObject*) {
  array_record const& record = *record_of(self);
  if (record.readonly) {
    PyErr_SetString(PyExc_BufferError,
                    "a read-only array is not exported through DLPack, which cannot say so");
    return nullptr;
  }
  if (record.type.kind() == dtype_kind::boolean) {
    PyErr_SetString(PyExc_BufferError, "DLPack 0.6 has no boolean data type");
    return nullptr;
  }
  Py_ssize_t const itemsize = static_cast<Py_ssize_t>(record.type.itemsize());
  for (int i = 0; i < record.ndim; ++i) {
    // DLPack counts strides in elements, the record in bytes. For 8-byte items a stride of 24
    // becomes 3 and -8 becomes -1, but 12 has no whole-element equivalent and is refused.
    if (record.strides[i] % itemsize != 0) {
      PyErr_SetString(PyExc_BufferError, "strides that are no multiple of the item size");
      return nullptr;
    }
  }
  // Extents and strides share the tail of the block: for ndim 2, dims[0..1] are the shape and
  // dims[2..3] the strides. The one element declared in the struct is counted on top of these.
  std::size_t const bytes = sizeof(exported_tensor) + sizeof(std::int64_t) * 2 * record.ndim;
  auto* const exported = static_cast<exported_tensor*>(::operator new(bytes, std::nothrow));
  if (exported == nullptr) return PyErr_NoMemory();
  std::int64_t* const shape = exported->dims;
  std::int64_t* const strides = exported->dims + record.ndim;
  for (int i = 0; i < record.ndim; ++i) {
    shape[i] = record.shape[i];
    strides[i] = record.strides[i] / itemsize;
  }
  DLManagedTensor& managed = exported->managed;
  managed.dl_tensor.data = record.data;
  managed.dl_tensor.device = DLDevice{kDLCPU, 0};
  managed.dl_tensor.ndim = record.ndim;
  // Floating point is the default case of the switch; booleans were turned away above.
  std::uint8_t code = kDLFloat;
  switch (record.type.kind()) {
    case dtype_kind::signed_integer:
      code = kDLInt;
      break;
    case dtype_kind::unsigned_integer:
      code = kDLUInt;
      break;
    case dtype_kind::complex_floating:
      code = kDLComplex;
      break;
    default:
      break;
  }
  // Bits are those of the whole element, so complex128 is 128, which still fits the 8-bit field.
  managed.dl_tensor.dtype = DLDataType{code, static_cast<std::uint8_t>(record.type.bits()), 1};
  managed.dl_tensor.shape = shape;
  managed.dl_tensor.strides = strides;
  managed.dl_tensor.byte_offset = 0;
  managed.manager_ctx = Py_NewRef(self);
  managed.deleter = exported_tensor_deleter;
  PyObject* const capsule = PyCapsule_New(&managed, "dltensor", dltensor_capsule_destructor);
  // With no capsule there is no destructor to run, so the tensor and its reference to `self` are
  // given up here.
  if (capsule == nullptr) exported_tensor_deleter(&managed);
  return capsule;
}

PyObject* array_dlpack_device(PyObject*, PyObject*) { return Py_BuildValue("(ii)", kDLCPU, 0); }

// No release function is needed: a view allocates nothing, and its one reference is dropped by
// PyBuffer_Release itself.
PyBufferProcs array_buffer_procs = {
    .bf_getbuffer = array_getbuffer,
    .bf_releasebuffer = nullptr,
};

// METH_FASTCALL | METH_KEYWORDS makes Python call array_dlpack with its real four-parameter
// signature; the cast through void (*)() only fits it into the table's pointer type.
PyMethodDef array_methods[] = {
    {"__dlpack__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(array_dlpack)),
     METH_FASTCALL | METH_KEYWORDS,
     "A DLPack capsule of the memory (CPU only; the stream argument is ignored)."},
    {"__dlpack_device__", array_dlpack_device, METH_NOARGS, "(kDLCPU, 0)."},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject array_type = {
    .ob_base = detail::unready_type_header(),  // type, when made ready
    .tp_name = "Corvane.Python.array",
    .tp_basicsize = sizeof(array_object),
    .tp_itemsize = 0,
    .tp_dealloc = array_dealloc,
    .tp_as_buffer = &array_buffer_procs,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Memory of a C++ array result, lent through the buffer protocol and DLPack.",
    .tp_methods = array_methods,
};

// Whether `source` is a NumPy array whose whole memory the record describes.
bool is_whole_numpy_array(array_record* record) {
  auto* const storage = static_cast<record_storage*>(record);
  if (storage->kind != record_storage::holding::buffer) return false;
  PyObject* const ndarray = state::numpy_ndarray.peek();
  return ndarray != nullptr && Py_TYPE(record->source) == reinterpret_cast<PyTypeObject*>(ndarray);
}

}  // namespace

PyObject* new_array_object(array_record* record) {
  if (!detail::make_ready(array_type, PyType_Type, nullptr)) return nullptr;
  array_object* const made = PyObject_New(array_object, &array_type);
  if (made == nullptr) return nullptr;
  // Taken only once the object exists, so a failed allocation leaves the count unchanged. The
  // caller keeps its own reference.
  add_reference(record);
  made->record = record;
  return reinterpret_cast<PyObject*>(made);
}

// Returns a new reference, or null with a Python error set. NumPy gets an ndarray, the dlpack
// target gets the array object itself, whose __dlpack__ the consumer calls, and the other targets
// get a memoryview.
PyObject* to_python(array_record* record, framework target) {
  if (record == nullptr) {
    PyErr_SetString(PyExc_ValueError, "an empty ndarray has no Python object");
    return nullptr;
  }
  if (target == framework::numpy) {
    PyObject* const asarray = numpy_asarray();
    if (asarray == nullptr || numpy_ndarray() == nullptr) {
      try {
        // The C++ exception is caught at once because this function reports failure by null.
        raise_numpy_missing();
      } catch (error_already_set const&) {
        return nullptr;
      }
    }
    // An array that came from NumPy goes back as the same object, so identity is kept and no
    // second ndarray is made over its memory.
    if (is_whole_numpy_array(record)) return Py_NewRef(record->source);
    PyObject* const memory = new_array_object(record);
    if (memory == nullptr) return nullptr;
    PyObject* const array = PyObject_CallOneArg(asarray, memory);
    // The result holds its own reference to the memory it borrows, so ours goes whether or not the
    // call succeeded.
    Py_DECREF(memory);
    return array;
  }
  PyObject* const memory = new_array_object(record);
  if (memory == nullptr || target == framework::dlpack) return memory;
  PyObject* const view = PyMemoryView_FromObject(memory);
  Py_DECREF(memory);
  return view;
}

}  // namespace corvane::python::arrays
