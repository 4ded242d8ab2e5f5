// Function objects: the caller interface generated per C++ signature, the signature records
// used for texts, keyword descriptors, and the Python type "Corvane.Python.function" with its
// overload dispatch and namespace binding. The user-facing def() is in def.hpp.
#ifndef CORVANE_PYTHON_FUNCTION_HPP
#define CORVANE_PYTHON_FUNCTION_HPP

#include <corvane/python/object.hpp>

#include <utility>

namespace corvane {
namespace python {

// One entry of a signature: the C++ type's readable name (null ends an array), the Python
// type its converters expect or produce (the getter may be null, or return null), and whether
// the parameter refers to an existing C++ object that the function may change.
struct signature_entry {
  char const* basename;
  PyTypeObject const* (*pytype_f)();
  bool lvalue;
};

// elements[0] is the result, elements[1..n] the parameters; return_entry describes the result
// as converted to Python.
struct signature_info {
  signature_entry const* elements;
  signature_entry const* return_entry;
};

namespace detail {
// A named parameter; default_value is null when it has no default.
struct keyword {
  keyword(char const* name = nullptr) : name(name) {}  // NOLINT
  char const* name;
  handle<> default_value;
};
}  // namespace detail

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

  api::object const& name() const noexcept { return m_name; }
  api::object const& get_namespace() const noexcept { return m_namespace; }
  api::object const& doc() const noexcept { return m_doc; }
  void doc(api::object const& d) { m_doc = d; }

  static void add_to_namespace(api::object const& name_space, char const* name,
                               api::object const& attribute);
  static void add_to_namespace(api::object const& name_space, char const* name,
                               api::object const& attribute, char const* doc);

  // Fields read by the docstring generator and the dispatch.
  py_function m_fn;
  handle<function> m_overloads;
  api::object m_name;
  api::object m_namespace;
  api::object m_doc;
  api::object m_arg_names;
  unsigned m_keyword_value_count;

 private:
  void add_overload(handle<function> const& overload);
  [[noreturn]] void argument_error(PyObject* args, PyObject* keywords) const;
  api::object signature(bool show_return_type) const;
  api::object signatures(bool show_return_type) const;
};

CORVANE_PYTHON_DECL api::object function_object(py_function const& f);
CORVANE_PYTHON_DECL api::object function_object(
    py_function const& f, std::pair<detail::keyword const*, detail::keyword const*> const& keywords);
CORVANE_PYTHON_DECL handle<> function_handle_impl(py_function const& f);

CORVANE_PYTHON_DECL void add_to_namespace(api::object const& name_space, char const* name,
                                          api::object const& attribute);
CORVANE_PYTHON_DECL void add_to_namespace(api::object const& name_space, char const* name,
                                          api::object const& attribute, char const* doc);

}  // namespace objects

namespace detail {
// A function whose caller receives the argument tuple and keyword dictionary untouched.
CORVANE_PYTHON_DECL api::object make_raw_function(objects::py_function f);

// Binds `value` under `name` in the current scope; `doc` may be null.
CORVANE_PYTHON_DECL void scope_setattr_doc(char const* name, api::object const& value,
                                           char const* doc);
}  // namespace detail

}  // namespace python
}  // namespace corvane

#endif
