// The constructors that every typed wrapper (dict, list, tuple, str, long_, slice) has beside
// its own: adopting a reference to any object. The wrapper's methods then work on that object
// as they do on a subclass of the wrapper's type.
#ifndef CORVANE_PYTHON_DETAIL_TYPED_WRAPPER_HPP
#define CORVANE_PYTHON_DETAIL_TYPED_WRAPPER_HPP

#include <corvane/python/handle.hpp>

#include <utility>

namespace corvane::python::detail {

// Marks the wrapper's calls of the base's own constructors, which users never call.
struct construct_base_t {};
constexpr construct_base_t construct_base{};

template <class Base>
class typed_wrapper : public Base {
 public:
  // py::borrowed(p), or one of the reference tags; a null pointer in py::borrowed or in a new
  // reference throws error_already_set.
  explicit typed_wrapper(borrowed_t<PyObject> p) : Base(borrowed_ref(expect_non_null(p.ptr))) {}
  explicit typed_wrapper(borrowed_reference p) : Base(p) {}
  explicit typed_wrapper(new_reference p) : Base(p) {}
  explicit typed_wrapper(new_non_null_reference p) : Base(p) {}

 protected:
  // The base's own constructors, for the wrapper's.
  typed_wrapper() = default;
  template <class... A>
  explicit typed_wrapper(construct_base_t, A&&... arguments)
      : Base(std::forward<A>(arguments)...) {}
};

}  // namespace corvane::python::detail

#endif
