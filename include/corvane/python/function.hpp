// Function objects: the caller interface generated per C++ signature and the Python type
// "Corvane.Python.function" with its overload dispatch and namespace binding. The signature
// records and keyword descriptors are in signature.hpp, the user-facing def() in def.hpp.
#ifndef CORVANE_PYTHON_FUNCTION_HPP
#define CORVANE_PYTHON_FUNCTION_HPP

#include <corvane/python/object.hpp>
#include <corvane/python/signature.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace corvane::python {

namespace objects {

// The type-erased caller of one C++ callable. A null result without a Python error means the
// arguments do not fit this caller, so the next overload is tried.
struct CORVANE_PYTHON_DECL py_function_impl_base {
  py_function_impl_base();
  py_function_impl_base(py_function_impl_base const&);
  py_function_impl_base& operator=(py_function_impl_base const&);
  virtual ~py_function_impl_base();
  virtual PyObject* operator()(PyObject* args, PyObject* keywords) = 0;
  virtual unsigned min_arity() const = 0;
  virtual unsigned max_arity() const;
  virtual signature_info signature() const = 0;
  // The same call with the positional arguments as an array of `count` borrowed references
  // (the call's keywords, if any, already placed by the dispatch). This one packs them into a
  // tuple for operator(), so that a caller written against the tuple works unchanged; the
  // generated callers convert straight from the array.
  virtual PyObject* vectorcall(PyObject* const* args, std::size_t count);
  // The same call honouring the parameters marked noconvert() (noconvert_positions()), which
  // vectorcall() leaves alone: the dispatch calls this one for the overloads of a function that
  // has marks, and the tuple form always, so that calls of the others cost nothing more. This
  // one ignores the marks, as a caller written against the tuple has no converters to tell.
  virtual PyObject* vectorcall_marked(PyObject* const* args, std::size_t count);

  // The parameters whose converters are to accept only what they take without converting
  // (marked noconvert() in the keywords), bit i for the parameter at position i: kept here,
  // beside the caller that reads it, by the function object that owns it.
  std::uint64_t noconvert_positions() const noexcept { return noconvert_positions_; }
  void noconvert_positions(std::uint64_t positions) noexcept { noconvert_positions_ = positions; }

 protected:
  // The tuple form of a caller whose work is its array form: the tuple's items given to
  // vectorcall() through the table of virtual functions, from the library, so that an extension
  // module compiles the caller's body once, in its array form.
  PyObject* call_array_form(PyObject* args);

  std::uint64_t noconvert_positions_ = 0;
};

// Owns one caller. Copying transfers it: the source is left empty.
class py_function {
 public:
  explicit py_function(py_function_impl_base* impl) noexcept : impl_(impl) {}
  py_function(py_function const& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }
  py_function& operator=(py_function const&) = delete;
  ~py_function() { delete impl_; }

  PyObject* operator()(PyObject* args, PyObject* keywords) const {
    return (*impl_)(args, keywords);
  }
  PyObject* operator()(PyObject* const* args, std::size_t count) const {
    return impl_->vectorcall(args, count);
  }
  PyObject* call_marked(PyObject* const* args, std::size_t count) const {
    return impl_->vectorcall_marked(args, count);
  }
  unsigned min_arity() const { return impl_->min_arity(); }
  unsigned max_arity() const { return impl_->max_arity(); }
  signature_info signature() const { return impl_->signature(); }
  py_function_impl_base* get() const noexcept { return impl_; }

 private:
  mutable py_function_impl_base* impl_;
};

// An instance of "Corvane.Python.function". Allocated with new and freed by its type's
// deallocator; holds the caller, the next overload and the Python-visible attributes.
struct CORVANE_PYTHON_DECL function : PyObject {
  function(py_function const& implementation, detail::keyword const* names_and_defaults,
           unsigned num_keywords);
  function(function const& other);
  ~function();

  PyObject* call(PyObject* args, PyObject* keywords) const;

  api::object const& name() const noexcept { return name_; }
  api::object const& get_namespace() const noexcept { return namespace_; }
  api::object const& doc() const noexcept { return doc_; }
  void doc(api::object const& d) { doc_ = d; }

  static void add_to_namespace(api::object const& name_space, char const* name,
                               api::object const& attribute);
  static void add_to_namespace(api::object const& name_space, char const* name,
                               api::object const& attribute, char const* doc);

  // Fields read by the docstring generator and the dispatch.
  py_function fn_;
  handle<function> overloads_;
  api::object name_;
  api::object namespace_;
  api::object doc_;
  api::object arg_names_;
  unsigned keyword_value_count_;
  // The caller's arities, which dispatch needs on every call, read once from the caller (whose
  // arities never change) into what would otherwise be padding; no_arity when one does not
  // fit (a raw function's), and dispatch then asks the caller.
  std::uint16_t min_arity_;
  std::uint16_t max_arity_;
  static constexpr std::uint16_t no_arity = 0xFFFF;
  // The object's vectorcall entry (the type's vectorcall offset points here): the dispatch
  // for calls that pass an argument array, one that honours noconvert() marks when an
  // overload has some; null, which leaves the calls to the type's call slot, for a raw
  // function and when the library was loaded with CORVANE_PYTHON_TP_CALL_ONLY=1.
  PyObject* (*vectorcall_)(PyObject*, PyObject* const*, std::size_t, PyObject*);

 private:
  void add_overload(handle<function> const& overload);
  [[noreturn]] void argument_error(PyObject* args, PyObject* keywords) const;
  api::object signature(bool show_return_type) const;
  api::object signatures(bool show_return_type) const;
};

CORVANE_PYTHON_DECL api::object function_object(py_function const& f);
CORVANE_PYTHON_DECL api::object function_object(
    py_function const& f,
    std::pair<detail::keyword const*, detail::keyword const*> const& keywords);
CORVANE_PYTHON_DECL handle<> function_handle_impl(py_function const& f);

CORVANE_PYTHON_DECL void add_to_namespace(api::object const& name_space, char const* name,
                                          api::object const& attribute);
CORVANE_PYTHON_DECL void add_to_namespace(api::object const& name_space, char const* name,
                                          api::object const& attribute, char const* doc);
// Marks the function object `f` as made from a member function: it takes the instance, and a
// class's static method cannot have it among its overloads.
CORVANE_PYTHON_DECL void mark_instance_function(api::object const& f);

}  // namespace objects

// The class of the TypeError raised when no overload of a function accepts the arguments of a
// call, "Corvane.Python.ArgumentError"; every module built with the toolkit also has it as its
// attribute ArgumentError.
CORVANE_PYTHON_DECL api::object argument_error();

namespace detail {
// A function whose caller receives the argument tuple and keyword dictionary untouched.
CORVANE_PYTHON_DECL api::object make_raw_function(objects::py_function f);

// Binds `value` under `name` in the current scope; `doc` may be null.
CORVANE_PYTHON_DECL void scope_setattr_doc(char const* name, api::object const& value,
                                           char const* doc);
}  // namespace detail

}  // namespace corvane::python

#endif
