// The record a caller of rvalue conversion owns: the stage-1 result followed by storage for the
// value, which a construct step fills. A value built there is destroyed with the record.
#ifndef CORVANE_PYTHON_DETAIL_RVALUE_FROM_PYTHON_DATA_HPP
#define CORVANE_PYTHON_DETAIL_RVALUE_FROM_PYTHON_DATA_HPP

#include <corvane/python/from_python.hpp>

#include <type_traits>

namespace corvane::python::converter {

template <class T>
struct rvalue_from_python_data : rvalue_from_python_stage1_data {
  static_assert(!std::is_reference<T>::value && !std::is_const<T>::value,
                "storage is for the bare value type");

  // Stage 1 of `source` over `converters`, with nothing built yet.
  rvalue_from_python_data(PyObject* source, registration const& converters)
      : rvalue_from_python_stage1_data(rvalue_from_python_stage1(source, converters)) {}

  // A stage-1 result obtained otherwise.
  explicit rvalue_from_python_data(rvalue_from_python_stage1_data const& stage1) noexcept
      : rvalue_from_python_stage1_data(stage1) {}

  // For rvalue_result_from_python: the registration to use, in `accepted`.
  explicit rvalue_from_python_data(registration const& converters) noexcept
      : rvalue_from_python_stage1_data{const_cast<registration*>(&converters), nullptr} {}

  rvalue_from_python_data(rvalue_from_python_data const&) = delete;
  rvalue_from_python_data& operator=(rvalue_from_python_data const&) = delete;

  ~rvalue_from_python_data() {
    // No converter can build an abstract class by value: only a held object is ever found.
    if constexpr (!std::is_abstract<T>::value) {
      if (built()) static_cast<T*>(accepted)->~T();
    }
  }

  // The value was built in this record's storage (rather than found elsewhere).
  bool built() const noexcept { return accepted == static_cast<void const*>(storage); }

  // Stage 2, once: the address of the value. The common case, a construct step still to run,
  // is done right here; the library raises the converter TypeError for a source that does
  // not convert.
  T const& value(PyObject* source, registration const& converters) {
    if (accepted == nullptr) {
      rvalue_from_python_stage2(source, *this, converters);
    } else if (construct != nullptr && !built()) {
      construct(source, this);
    }
    return *static_cast<T const*>(accepted);
  }

  // Where construct steps build, see storage_for.
  alignas(T) unsigned char storage[sizeof(T)];
};

}  // namespace corvane::python::converter

#endif
