// Scoped switches for generated docstrings: whether functions bound while an object lives
// show the user's docstring, the Python signature and the C++ signature. The destructor
// restores what was in force before.
#ifndef CORVANE_PYTHON_DOCSTRING_OPTIONS_HPP
#define CORVANE_PYTHON_DOCSTRING_OPTIONS_HPP

#include <corvane/python/config.hpp>

namespace corvane::python {

namespace objects {
struct function;
}  // namespace objects

class CORVANE_PYTHON_DECL docstring_options {
 public:
  docstring_options(bool show_all = true);  // NOLINT
  docstring_options(bool show_user_defined, bool show_signatures);
  docstring_options(bool show_user_defined, bool show_py_signatures, bool show_cpp_signatures);
  ~docstring_options();

  docstring_options(docstring_options const&) = delete;
  docstring_options& operator=(docstring_options const&) = delete;

  void enable_user_defined();
  void disable_user_defined();
  void enable_py_signatures();
  void disable_py_signatures();
  void enable_cpp_signatures();
  void disable_cpp_signatures();
  void enable_signatures();
  void disable_signatures();
  void enable_all();
  void disable_all();

 private:
  friend struct objects::function;

  bool previous_show_user_defined_;
  bool previous_show_cpp_signatures_;
  bool previous_show_py_signatures_;

  static volatile bool show_user_defined_;
  static volatile bool show_py_signatures_;
  static volatile bool show_cpp_signatures_;
};

}  // namespace corvane::python

#endif
