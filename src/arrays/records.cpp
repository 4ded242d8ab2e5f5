// Records of acquired arrays: acquisition from a PEP 3118 buffer or a __dlpack__ tensor under a
// parameter's requirements, the one conversion through NumPy, records for C++ memory and for
// views, and their release. The array object that results are made of is in array_object.cpp,
// the notes on refused arguments in refusals.cpp.
#include <corvane/python/errors.hpp>

#include "../core/process_state.hpp"
#include "array_internal.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace corvane::python::arrays {

namespace {

// Stands in for the shape and strides of a zero-dimensional buffer, so that those pointers are not
// null. Its value is not read, as loops over zero dimensions do not run.
constexpr Py_ssize_t no_dims = 0;

// Walks from the last axis to the first, giving byte strides. Shape (2, 3) with 8-byte elements
// gives 8 for the last axis, then 8 * 3 = 24 for the first.
void fill_c_strides(int ndim, Py_ssize_t const* shape, Py_ssize_t* strides,
                    Py_ssize_t itemsize) noexcept {
  Py_ssize_t stride = itemsize;
  for (int i = ndim - 1; i >= 0; --i) {
    strides[i] = stride;
    // An extent of 0 counts as 1, so that the strides before it do not collapse to 0: shape (2, 0,
    // 4) with 8-byte elements gives (32, 32, 8).
    stride *= shape[i] > 0 ? shape[i] : 1;
  }
}

// The mirror of fill_c_strides, from the first axis on: shape (2, 3) with 8-byte elements gives
// (8, 16).
void fill_f_strides(int ndim, Py_ssize_t const* shape, Py_ssize_t* strides,
                    Py_ssize_t itemsize) noexcept {
  Py_ssize_t stride = itemsize;
  for (int i = 0; i < ndim; ++i) {
    strides[i] = stride;
    stride *= shape[i] > 0 ? shape[i] : 1;
  }
}

// Gives a record back to the free list, or to the heap once the list is full.
void recycle(record_storage* record) noexcept {
  // The dimensions live on the heap only when reserve_dimensions found the inline block too small.
  // Going back to the inline block here is what lets new_record reuse a spare record without
  // touching dims.
  if (record->dims != record->inline_dims) {
    delete[] record->dims;
    record->dims = record->inline_dims;
  }
  // Dropped without a decrement: the caller has taken over the reference, or none was taken yet.
  record->source = nullptr;
  if (state::spare_array_record_count < state::spare_array_record_limit) {
    record->next_free = state::spare_array_records;
    state::spare_array_records = record;
    ++state::spare_array_record_count;
  } else {
    delete record;
  }
}

// Releases what a record holds and recycles it; the thread holds the interpreter lock.
void release_locked(array_record* base) noexcept {
  auto* const record = static_cast<record_storage*>(base);
  // Read before recycle, which clears the field and may delete the record. The reference is
  // dropped last, because the source's destructor can run Python code, and that code may itself
  // acquire or release arrays.
  PyObject* const source = record->source;
  switch (record->kind) {
    case record_storage::holding::buffer:
      PyBuffer_Release(&record->buffer);
      break;
    case record_storage::holding::tensor:
      // DLPack lets a producer leave the deleter null when there is nothing to free.
      if (record->tensor->deleter != nullptr) record->tensor->deleter(record->tensor);
      record->tensor = nullptr;
      break;
    case record_storage::holding::view:
      // A view owns one reference to its base. If it was the last, the base goes the same way, and
      // a chain of views unwinds through this recursion.
      if (record->base->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        release_locked(record->base);
      }
      record->base = nullptr;
      break;
    // Memory of this kind is kept alive by the source alone, so the decrement at the end is all it
    // needs.
    case record_storage::holding::owner:
      break;
  }
  recycle(record);
  Py_XDECREF(source);
}

// Whether a record meets the requirements, and if not why (the reason is set).
bool fits(array_record const& record, requirements const& required,
          refusal_reason& reason) noexcept {
  // A vector also taken as a column (n, 1) or a row (1, n): its extent is on that axis.
  bool const as_vector = required.ndim == 1 && required.vector_axis >= 0 && record.ndim == 2 &&
                         record.shape[1 - required.vector_axis] == 1;
  // The checks run from what no copy can mend to what one can. When dtype or order is the reason
  // given, the dimensions, shape and writability are already known to fit, and acquire relies on
  // that.
  if (required.ndim >= 0 && record.ndim != required.ndim && !as_vector) {
    reason = refusal_reason::ndim;
    return false;
  }
  if (required.shape != nullptr) {
    for (int i = 0; i < required.ndim; ++i) {
      Py_ssize_t const extent = as_vector ? record.shape[required.vector_axis] : record.shape[i];
      // A negative required extent accepts whatever length is given.
      if (required.shape[i] >= 0 && extent != required.shape[i]) {
        reason = refusal_reason::shape;
        return false;
      }
    }
  }
  if (required.writable && record.readonly) {
    reason = refusal_reason::read_only;
    return false;
  }
  // An element format without a dtype is refused even if the parameter names no dtype.
  if (!record.type.is_valid()) {
    reason = refusal_reason::unsupported_format;
    return false;
  }
  if (required.type.is_valid() && record.type != required.type) {
    reason = refusal_reason::dtype_no_convert;
    return false;
  }
  Py_ssize_t const itemsize = static_cast<Py_ssize_t>(record.type.itemsize());
  // Order is judged on the record's own dimensions, so a column or row taken as a vector is tested
  // as the two-dimensional array it is.
  bool const misordered = [&] {
    switch (required.layout) {
      case order::any:
        return false;
      case order::c:
        return !is_c_order(record.ndim, record.shape, record.strides, itemsize);
      case order::f:
        return !is_f_order(record.ndim, record.shape, record.strides, itemsize);
      case order::contiguous:
        return !is_c_order(record.ndim, record.shape, record.strides, itemsize) &&
               !is_f_order(record.ndim, record.shape, record.strides, itemsize);
    }
    return false;
  }();
  if (misordered) {
    reason = refusal_reason::order_no_convert;
    return false;
  }
  return true;
}

// The shape, strides and format are borrowed from the record. The facts must therefore reach
// note_refusal, which copies them, before the record is released.
refusal_facts facts_of(array_record const& record, refusal_reason reason) noexcept {
  refusal_facts facts{};
  facts.reason = reason;
  facts.given_type = record.type;
  facts.ndim = record.ndim;
  facts.shape = record.shape;
  facts.strides = record.strides;
  facts.readonly = record.readonly;
  facts.device = 1;
  if (!record.type.is_valid()) {
    auto const& storage = static_cast<record_storage const&>(record);
    // Only a buffer carries a format string. With it the message can quote the elements' format,
    // as there is no dtype name to show.
    if (storage.kind == record_storage::holding::buffer) facts.format = storage.buffer.format;
  }
  return facts;
}

void note_plain(PyObject* source, requirements const& required, refusal_reason reason,
                int device = 1) noexcept {
  refusal_facts facts{};
  facts.reason = reason;
  // A negative count makes refusal_sentence describe no array, so the null shape and strides are
  // not read.
  facts.ndim = -1;
  facts.device = device;
  note_refusal(source, required, facts);
}

// The record of `source`'s buffer, whatever it holds; null with no error when it exports none
// (an exporter's error is cleared: it does not fit).
// A writable parameter asks for writable memory, as the protocol wants of a writer; an exporter
// that refuses is asked again for read-only memory, which the parameter then refuses saying so.
record_storage* buffer_record(PyObject* source, bool writable = false) noexcept {
  record_storage* const record = new_record();
  // Without writable the first request is skipped and only the read-only one is made. That one may
  // still return writable memory, which is why readonly is taken from the view and not from the
  // request.
  if (!writable || PyObject_GetBuffer(source, &record->buffer, PyBUF_RECORDS) != 0) {
    if (writable) PyErr_Clear();
    if (PyObject_GetBuffer(source, &record->buffer, PyBUF_RECORDS_RO) != 0) {
      PyErr_Clear();
      // Recycled rather than released: no buffer is held, and the record has no source yet.
      recycle(record);
      return nullptr;
    }
  }
  // The buffer is filled in place and stays there, because an exporter may point shape and strides
  // into the Py_buffer itself, as PyBuffer_FillInfo does for bytes. A record must not be copied or
  // moved while it holds one.
  Py_buffer const& view = record->buffer;
  record->kind = record_storage::holding::buffer;
  record->data = view.buf;
  record->ndim = view.ndim;
  record->readonly = view.readonly != 0;
  record->type = dtype_of_format(view.format, view.itemsize);
  record->source = Py_NewRef(source);
  if (view.ndim == 0) {
    record->shape = &no_dims;
    record->strides = &no_dims;
  } else if (view.strides != nullptr) {
    // Borrowed from the exporter, and valid until PyBuffer_Release in release_locked.
    record->shape = view.shape;
    record->strides = view.strides;
  } else {
    // The block holds the ndim extents first and the ndim strides after them, the layout used for
    // tensors and wrapped memory too.
    reserve_dimensions(*record, view.ndim);
    std::memcpy(record->dims, view.shape, sizeof(Py_ssize_t) * view.ndim);
    fill_c_strides(view.ndim, view.shape, record->dims + view.ndim, view.itemsize);
    record->shape = view.shape;
    record->strides = record->dims + view.ndim;
  }
  return record;
}

// The device (DLDeviceType) __dlpack_device__ names, or kDLCPU when it cannot tell.
int dlpack_device(PyObject* source) noexcept {
  PyObject* const name = state::dlpack_device_method_name.get(
      [] { return PyUnicode_InternFromString("__dlpack_device__"); });
  if (name == nullptr) {
    PyErr_Clear();
    return kDLCPU;
  }
  PyObject* const device = PyObject_CallMethodNoArgs(source, name);
  if (device == nullptr) {
    PyErr_Clear();
    return kDLCPU;
  }
  long type = kDLCPU;
  if (PyTuple_Check(device) && PyTuple_GET_SIZE(device) >= 1) {
    type = PyLong_AsLong(PyTuple_GET_ITEM(device, 0));
    if (type == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      type = kDLCPU;
    }
  }
  Py_DECREF(device);
  return static_cast<int>(type);
}

// The record of `source`'s DLPack tensor: null with no error when it has no __dlpack__ (or
// `device` set when it lives elsewhere than on the CPU). The capsule is renamed
// "used_dltensor", so that only the record deletes the tensor.
record_storage* tensor_record(PyObject* source, bool& has_dlpack, int& device) noexcept {
  has_dlpack = false;
  PyObject* const name =
      state::dlpack_method_name.get([] { return PyUnicode_InternFromString("__dlpack__"); });
  if (name == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  PyObject* const method = PyObject_GetAttr(source, name);
  if (method == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  has_dlpack = true;
  device = dlpack_device(source);
  // Asked before __dlpack__ is called, so that a tensor on another device is turned down without
  // the producer having to export it.
  if (device != kDLCPU) {
    Py_DECREF(method);
    return nullptr;
  }
  PyObject* const capsule = PyObject_CallNoArgs(method);
  Py_DECREF(method);
  if (capsule == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  // The name must match exactly: a capsule already consumed, or one of another kind, gives null
  // and an error. Until the rename succeeds the tensor still belongs to the capsule, whose
  // destructor disposes of it.
  auto* const tensor = static_cast<DLManagedTensor*>(PyCapsule_GetPointer(capsule, "dltensor"));
  if (tensor == nullptr || PyCapsule_SetName(capsule, "used_dltensor") != 0) {
    PyErr_Clear();
    Py_DECREF(capsule);
    return nullptr;
  }
  Py_DECREF(capsule);  // its destructor leaves a used tensor alone

  // From here on the record owns the tensor, and release_locked is the way to give it up.
  record_storage* const record = new_record();
  DLTensor const& t = tensor->dl_tensor;
  record->kind = record_storage::holding::tensor;
  record->tensor = tensor;
  record->data = static_cast<char*>(t.data) + t.byte_offset;
  record->ndim = t.ndim;
  record->readonly = false;  // DLPack 0.6 has no read-only tensors
  record->type = dtype_of_dlpack(t.dtype);
  record->source = Py_NewRef(source);
  reserve_dimensions(*record, t.ndim);
  Py_ssize_t* const shape = record->dims;
  Py_ssize_t* const strides = record->dims + t.ndim;
  // DLPack gives widths in bits, rounded up here to whole bytes: 32 bits and 1 lane give (32 + 7)
  // / 8 = 4, and a single bit gives 1.
  Py_ssize_t const itemsize = (t.dtype.bits * t.dtype.lanes + 7) / 8;
  for (int i = 0; i < t.ndim; ++i) shape[i] = static_cast<Py_ssize_t>(t.shape[i]);
  // Null strides mean C order in DLPack. Strides that are given count elements, while records
  // count bytes, so a stride of 3 over 4-byte elements becomes 12.
  if (t.strides == nullptr) {
    fill_c_strides(t.ndim, shape, strides, itemsize);
  } else {
    for (int i = 0; i < t.ndim; ++i) strides[i] = static_cast<Py_ssize_t>(t.strides[i]) * itemsize;
  }
  record->shape = shape;
  record->strides = strides;
  // The tensor has the last word on its device, since dlpack_device falls back to the CPU on
  // errors. The type is copied out first because releasing the record deletes the tensor that t
  // refers to.
  if (t.device.device_type != kDLCPU) {
    device = t.device.device_type;
    release_locked(record);
    return nullptr;
  }
  return record;
}

// The copy NumPy makes of `record` (whose source is `source`) in the required dtype and order:
// a record of the copy, or null with the reason noted.
array_record* converted(PyObject* source, record_storage* record, requirements const& required) {
  PyObject* const asarray = numpy_asarray();
  if (asarray == nullptr) {
    PyErr_Clear();
    refusal_facts facts = facts_of(*record, refusal_reason::no_numpy);
    note_refusal(source, required, facts);
    release_locked(record);
    return nullptr;
  }
  // A tensor is handed to NumPy as the library's array object, whose buffer NumPy reads.
  PyObject* const input = record->kind == record_storage::holding::tensor ? new_array_object(record)
                                                                          : Py_NewRef(source);
  PyObject* copy = nullptr;
  if (input != nullptr) {
    // The arguments are asarray's object, dtype and order. A null name becomes None in
    // Py_BuildValue, which keeps the element type, and "K" keeps the order. A parameter that takes
    // either contiguous order is given C.
    PyObject* const args =
        Py_BuildValue("(Oss)", input, required.type.is_valid() ? required.type.name() : nullptr,
                      required.layout == order::f                                           ? "F"
                      : required.layout == order::c || required.layout == order::contiguous ? "C"
                                                                                            : "K");
    if (args != nullptr) {
      copy = PyObject_Call(asarray, args, nullptr);
      Py_DECREF(args);
    }
    Py_DECREF(input);
  }
  if (copy == nullptr) {
    // The facts still point into the record, so the refusal is noted before this function's
    // reference goes. The count is tested because an array object made for a tensor may hold the
    // record as well.
    PyErr_Clear();
    refusal_facts facts = facts_of(*record, refusal_reason::conversion_failed);
    note_refusal(source, required, facts);
    if (record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) release_locked(record);
    return nullptr;
  }
  // NumPy may have kept the array object made for a tensor (a view rather than a copy, for an
  // element format only it reads), which then holds the record too.
  if (record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) release_locked(record);
  // The new record takes its own reference to the copy, so dropping this one leaves the memory
  // alive.
  record_storage* const result = buffer_record(copy);
  Py_DECREF(copy);
  refusal_reason again = refusal_reason::conversion_failed;
  // The copy is checked like an argument, since NumPy may return something that still does not
  // fit. The detailed reason is discarded, and the note speaks of the conversion of the original
  // argument.
  if (result == nullptr || !fits(*result, required, again)) {
    note_plain(source, required, refusal_reason::conversion_failed);
    if (result != nullptr) release_locked(result);
    return nullptr;
  }
  return result;
}

}  // namespace

// Outside a conversion pass nothing counts as converted. Within one, arguments are matched by
// identity, not by equality.
bool is_converted_argument(PyObject* source) noexcept {
  state::array_conversion_state const& conversions = state::array_conversion;
  if (!conversions.pass) return false;
  if (conversions.count > state::array_conversion_argument_capacity) {
    return true;  // too many to keep: every argument of the pass may be converted
  }
  for (std::size_t i = 0; i < conversions.count; ++i) {
    if (conversions.arguments[i] == source) return true;
  }
  return false;
}

// One block serves shape and strides, hence twice ndim. Meant for a record fresh from new_record:
// a heap block already in dims would be overwritten without being freed.
void reserve_dimensions(record_storage& record, int ndim) {
  if (ndim > inline_dimensions) record.dims = new Py_ssize_t[2 * static_cast<std::size_t>(ndim)];
}

// Hands out a record with one reference, which belongs to the caller. The kind starts as owner
// with no source, so a record given up early has nothing to release. Data, type, shape and strides
// are not reset and must be filled in.
record_storage* new_record() {
  record_storage* record = state::spare_array_records;
  if (record != nullptr) {
    state::spare_array_records = record->next_free;
    --state::spare_array_record_count;
  } else {
    record = new record_storage();
    record->dims = record->inline_dims;
  }
  record->references.store(1, std::memory_order_relaxed);
  record->source = nullptr;
  record->tensor = nullptr;
  record->base = nullptr;
  record->next_free = nullptr;
  record->kind = record_storage::holding::owner;
  return record;
}

namespace {

// Each attribute has its own cache, named by the template argument, and they share the cached
// module. NumPy is imported on the first request only. Null means that the import or the lookup
// failed, with the Python error left set for the caller.
template <detail::cached_object& Kept>
PyObject* numpy_attribute(char const* name) {
  if (PyObject* const made = Kept.peek()) return made;
  PyObject* const numpy = state::numpy_module.get([] { return PyImport_ImportModule("numpy"); });
  if (numpy == nullptr) return nullptr;
  return Kept.get([numpy, name] { return PyObject_GetAttrString(numpy, name); });
}

}  // namespace

PyObject* numpy_asarray() { return numpy_attribute<state::numpy_asarray>("asarray"); }
PyObject* numpy_empty() { return numpy_attribute<state::numpy_empty>("empty"); }
PyObject* numpy_zeros() { return numpy_attribute<state::numpy_zeros>("zeros"); }
PyObject* numpy_ndarray() { return numpy_attribute<state::numpy_ndarray>("ndarray"); }

// Expects the failed import's error to be pending. It is fetched before the new one is set, and
// normalized so that %S prints an exception object's message. The references are dropped only
// after the text is made.
void raise_numpy_missing() {
  PyObject *kind, *value, *traceback;
  PyErr_Fetch(&kind, &value, &traceback);
  PyErr_NormalizeException(&kind, &value, &traceback);
  PyErr_Format(PyExc_ImportError, "this result is a NumPy array, and numpy cannot be imported (%S)",
               value != nullptr ? value : Py_None);
  Py_XDECREF(kind);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  throw_error_already_set();
}

// Returns a record with one reference, or null with a refusal noted and no Python error set, so
// that an overload can fail quietly and the next be tried. A buffer is preferred, and __dlpack__
// is asked only when there is none.
array_record* acquire(PyObject* source, requirements const& required, conversion mode) {
  record_storage* record = nullptr;
  if (PyObject_CheckBuffer(source)) record = buffer_record(source, required.writable);
  if (record == nullptr) {
    bool has_dlpack = false;
    int device = kDLCPU;
    record = tensor_record(source, has_dlpack, device);
    if (record == nullptr) {
      note_plain(
          source, required,
          has_dlpack && device != kDLCPU ? refusal_reason::not_cpu : refusal_reason::not_an_array,
          device);
      return nullptr;
    }
  }
  // Bytes are as much signed as unsigned ones.
  if (required.type == dtype(dtype_kind::signed_integer, 8) &&
      record->type == dtype(dtype_kind::unsigned_integer, 8) &&
      (PyBytes_Check(source) || PyByteArray_Check(source))) {
    // The bytes are reinterpreted in place, without a copy: 255 is then read as -1. Done before
    // fits, which would otherwise report a differing dtype.
    record->type = required.type;
  }
  refusal_reason reason = refusal_reason::not_an_array;
  if (fits(*record, required, reason)) return record;

  // Only the element type and the memory order are mended by a copy, and only for a parameter
  // that does not write: the changes would not reach the argument.
  bool const mendable = reason == refusal_reason::dtype_no_convert ||
                        reason == refusal_reason::order_no_convert ||
                        (reason == refusal_reason::unsupported_format && required.type.is_valid());
  bool convert = mode == conversion::allowed;
  // In deferred mode an argument is converted only when the running pass lists it. Otherwise the
  // flag is set, so that conversion_pass::wanted can ask for a second try, and this attempt
  // refuses.
  if (mode == conversion::deferred && mendable && !required.writable) {
    convert = is_converted_argument(source);
    if (!convert) {
      state::array_conversion.deferred = true;
      reason = refusal_reason::deferred;
    }
  }
  if (mendable && convert && !required.writable) {
    return converted(source, record, required);
  }
  // Allowing conversion would not help a writable parameter, so the reason is changed from one
  // that blames noconvert. In mode none the original reason stands.
  if (mendable && mode != conversion::none && required.writable) {
    reason = refusal_reason::writable_copy;
  }
  refusal_facts const facts = facts_of(*record, reason);
  note_refusal(source, required, facts);
  release_locked(record);
  return nullptr;
}

// Decides whether the caller may copy a record that its parameter cannot view directly, and notes
// the refusal if not. The record stays the caller's in both cases. The modes work as in acquire,
// and copies says whether the parameter can take a copy at all.
bool may_copy(PyObject* source, array_record const& record, requirements const& shown,
              conversion mode, bool copies) noexcept {
  refusal_reason reason = refusal_reason::strides;
  if (fits(record, shown, reason)) reason = refusal_reason::strides;
  // Only order and strides are open to a copy here. Any other reason found by fits, such as a
  // differing shape, is noted unchanged.
  bool const mendable =
      reason == refusal_reason::order_no_convert || reason == refusal_reason::strides;
  if (mendable && copies) {
    if (mode == conversion::allowed) return true;
    if (mode == conversion::deferred) {
      if (is_converted_argument(source)) return true;
      state::array_conversion.deferred = true;
      reason = refusal_reason::deferred;
    } else {
      reason = refusal_reason::order_no_convert;
    }
  } else if (mendable && shown.writable) {
    reason = refusal_reason::writable_copy;
  } else if (mendable) {
    reason = refusal_reason::strides;
  }
  note_refusal(source, shown, facts_of(record, reason));
  return false;
}

void raise_refused(PyObject* source, requirements const& required, conversion mode) {
  // The acquisition is repeated for its side effect: its failure leaves a fresh note from which
  // the message is built. The source may have changed since the refusal, so success is handled
  // too.
  array_record* const record = acquire(source, required, mode);
  if (record != nullptr) {
    release_locked(record);
    PyErr_Format(PyExc_TypeError, "a %s fits %s after all", Py_TYPE(source)->tp_name,
                 type_text(required, framework::none));
    throw_error_already_set();
  }
  std::string message;
  PyThreadState* const thread = PyThreadState_Get();
  // Searched from the newest note back, as older ones on the same source may come from other
  // parameters.
  for (std::size_t k = state::array_refusal_count; k-- > 0;) {
    refusal_note const& note = state::array_refusals[k];
    if (note.thread == thread && note.source == source) {
      message = refusal_sentence(required, note.facts);
      break;
    }
  }
  // The message is already a string of its own, so the notes can go and will not turn up in a
  // later error.
  forget_refusals();
  PyErr_Format(PyExc_TypeError, "%s is not an array that fits: %s", Py_TYPE(source)->tp_name,
               message.c_str());
  throw_error_already_set();
}

void release(array_record* record) noexcept {
  // An array destroyed after the interpreter ended (a static of a module) lets its source go
  // with the interpreter.
  if (Py_IsInitialized() == 0) return;
  // The last reference may be dropped on a thread without the interpreter lock, so it is taken
  // here. Taking it again on a thread that holds it is allowed.
  PyGILState_STATE const locked = PyGILState_Ensure();
  release_locked(record);
  PyGILState_Release(locked);
}

void release_holding_lock(array_record* record) noexcept { release_locked(record); }

// Shape and strides are copied into the record, so the caller's arrays may be temporary. The
// memory is not copied: the owner, of which a reference is kept, must keep it alive. Strides are
// in bytes, and null means C order.
array_record* wrap_memory(void* data, dtype type, int ndim, Py_ssize_t const* shape,
                          Py_ssize_t const* strides, bool readonly, PyObject* owner) {
  record_storage* const record = new_record();
  record->kind = record_storage::holding::owner;
  record->data = data;
  record->ndim = ndim;
  record->type = type;
  record->readonly = readonly;
  reserve_dimensions(*record, ndim);
  if (ndim > 0) std::memcpy(record->dims, shape, sizeof(Py_ssize_t) * ndim);
  if (strides != nullptr && ndim > 0) {
    std::memcpy(record->dims + ndim, strides, sizeof(Py_ssize_t) * ndim);
  } else {
    fill_c_strides(ndim, shape, record->dims + ndim, static_cast<Py_ssize_t>(type.itemsize()));
  }
  record->shape = record->dims;
  record->strides = record->dims + ndim;
  record->source = Py_NewRef(owner);
  return record;
}

// A view of read-only memory is read-only whatever the caller asks. Beyond the source, it holds a
// reference to the base record, so that a buffer or tensor is not given back while the view still
// points into it.
array_record* wrap_view(array_record* base, void* data, dtype type, int ndim,
                        Py_ssize_t const* shape, Py_ssize_t const* strides, bool readonly) {
  array_record* const record =
      wrap_memory(data, type, ndim, shape, strides, readonly || base->readonly, base->source);
  auto* const storage = static_cast<record_storage*>(record);
  storage->kind = record_storage::holding::view;
  add_reference(base);
  storage->base = base;
  return record;
}

array_record* new_array(dtype type, int ndim, Py_ssize_t const* shape, order layout, bool zeroed,
                        framework target) {
  // The product starts at 1, so an array without dimensions has one element, and an extent of 0
  // makes it empty.
  Py_ssize_t count = 1;
  for (int i = 0; i < ndim; ++i) {
    if (shape[i] < 0) {
      PyErr_SetString(PyExc_ValueError, "negative dimensions are not allowed");
      throw_error_already_set();
    }
    count *= shape[i];
  }
  if (target == framework::numpy) {
    PyObject* const make = zeroed ? numpy_zeros() : numpy_empty();
    if (make == nullptr) raise_numpy_missing();
    PyObject* const dims = PyTuple_New(ndim);
    if (dims == nullptr) throw_error_already_set();
    for (int i = 0; i < ndim; ++i) {
      PyObject* const extent = PyLong_FromSsize_t(shape[i]);
      if (extent == nullptr) {
        Py_DECREF(dims);
        throw_error_already_set();
      }
      PyTuple_SET_ITEM(dims, i, extent);
    }
    // N hands the reference to dims over to the call, so it is not released here. A layout other
    // than F is made in C order.
    PyObject* const array =
        PyObject_CallFunction(make, "Nss", dims, type.name(), layout == order::f ? "F" : "C");
    if (array == nullptr) throw_error_already_set();
    record_storage* const record = buffer_record(array);
    Py_DECREF(array);
    if (record == nullptr) {
      PyErr_SetString(PyExc_BufferError, "the new NumPy array exports no buffer");
      throw_error_already_set();
    }
    return record;
  }
  // Memory of the library's own: a bytearray nobody else sees holds it.
  Py_ssize_t const bytes = count * static_cast<Py_ssize_t>(type.itemsize());
  // A null source leaves the bytes unset, so zeroing is a separate step below. Shape (2, 3) with
  // 8-byte elements takes 6 * 8 = 48 bytes. The data pointer holds as long as the bytearray is not
  // resized.
  PyObject* const block = PyByteArray_FromStringAndSize(nullptr, bytes);
  if (block == nullptr) throw_error_already_set();
  void* const data = PyByteArray_AS_STRING(block);
  if (zeroed && bytes != 0) std::memset(data, 0, static_cast<std::size_t>(bytes));
  Py_ssize_t strides[32];
  Py_ssize_t* const stride_block = ndim <= 32 ? strides : new Py_ssize_t[ndim];
  if (layout == order::f) {
    fill_f_strides(ndim, shape, stride_block, static_cast<Py_ssize_t>(type.itemsize()));
  } else {
    fill_c_strides(ndim, shape, stride_block, static_cast<Py_ssize_t>(type.itemsize()));
  }
  // wrap_memory copies the strides and takes its own reference to the block, so both can be let go
  // right after.
  array_record* const record = wrap_memory(data, type, ndim, shape, stride_block, false, block);
  if (stride_block != strides) delete[] stride_block;
  Py_DECREF(block);
  return record;
}

}  // namespace corvane::python::arrays

namespace corvane::python::arrays {

// Shapes are aligned at their last axes and axes of extent 1 are stretched, as NumPy does. (3, 1)
// with (4,) gives (3, 4). The caller's shape needs room for the resulting dimensions, and strides
// for one row of that many entries per operand.
void broadcast(array_record const* const* operands, std::size_t n, int& ndim, Py_ssize_t* shape,
               Py_ssize_t* strides) {
  int out = 0;
  for (std::size_t k = 0; k < n; ++k) out = std::max(out, operands[k]->ndim);
  if (out > max_broadcast_dimensions) {
    PyErr_Format(PyExc_ValueError, "more than %d dimensions do not broadcast",
                 max_broadcast_dimensions);
    throw_error_already_set();
  }
  for (int d = 0; d < out; ++d) shape[d] = 1;
  for (std::size_t k = 0; k < n; ++k) {
    array_record const& operand = *operands[k];
    int const offset = out - operand.ndim;
    for (int d = 0; d < operand.ndim; ++d) {
      Py_ssize_t const extent = operand.shape[d];
      Py_ssize_t& result = shape[offset + d];
      // Each result extent starts at 1 and takes the first other extent met, after which the rest
      // must equal it or be 1. An extent of 0 with 1 gives 0, while 0 with 3 is an error.
      if (extent == result || extent == 1) continue;
      if (result != 1) {
        std::string shapes;
        for (std::size_t j = 0; j < n; ++j) {
          if (j != 0) shapes += ' ';
          shapes += '(';
          for (int e = 0; e < operands[j]->ndim; ++e) {
            if (e != 0) shapes += ',';
            shapes += std::to_string(operands[j]->shape[e]);
          }
          if (operands[j]->ndim == 1) shapes += ',';
          shapes += ')';
        }
        PyErr_Format(PyExc_ValueError, "operands could not be broadcast together with shapes %s",
                     shapes.c_str());
        throw_error_already_set();
      }
      result = extent;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    array_record const& operand = *operands[k];
    int const offset = out - operand.ndim;
    Py_ssize_t* const row = strides + k * static_cast<std::size_t>(out);
    for (int d = 0; d < out; ++d) {
      int const own = d - offset;
      // A stride of 0 repeats the one element along a stretched or absent axis. With 8-byte
      // elements in C order, (3, 1) gets the row (8, 0) and (4,) gets (0, 8).
      row[d] = own < 0 || operand.shape[own] == 1 ? 0 : operand.strides[own];
    }
  }
  ndim = out;
}

}  // namespace corvane::python::arrays
