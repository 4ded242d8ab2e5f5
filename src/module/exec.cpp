// Running code and importing: eval, exec, exec_statement and exec_file with their namespace
// defaults, and import. Module initialisation is in init_module.cpp.
#include <corvane/python/dict.hpp>
#include <corvane/python/exec.hpp>
#include <corvane/python/from_python.hpp>

#include "../converter/builtin_converters.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace corvane::python {

namespace {

using python::detail::borrowed_ref;
using python::detail::new_ref;

// No globals: those of the Python code running now, else a fresh dict. No locals: the globals.
void apply_namespace_defaults(object& globals, object& locals) {
  if (globals.is_none()) {
    PyObject* const running = PyEval_GetGlobals();
    globals = running != nullptr ? object(borrowed_ref(running)) : object(dict());
  }
  if (locals.is_none()) locals = globals;
}

object run_text(char const* text, int start, object globals, object locals) {
  apply_namespace_defaults(globals, locals);
  return object(new_ref(PyRun_StringFlags(text, start, globals.ptr(), locals.ptr(), nullptr)));
}

// The UTF-8 text of a str, through the conversion registered for char. A str with a NUL inside
// is refused: its text would end there, and the code, file name or module name be another.
char const* text_of(str const& s) {
  PyObject* const source = s.ptr();
  auto const* text = static_cast<char const*>(
      converter::get_lvalue_from_python(source, converter::char_converters));
  if (text == nullptr) {
    if (PyErr_Occurred() != nullptr) PyErr_Clear();  // a declined check may leave one
    converter::throw_no_pointer_from_python(source, converter::char_converters);
  }
  if (PyUnicode_Check(source)) {
    Py_ssize_t size = 0;
    if (PyUnicode_AsUTF8AndSize(source, &size) == text &&
        std::strlen(text) != static_cast<std::size_t>(size)) {
      PyErr_SetString(PyExc_ValueError, "embedded null character");
      throw_error_already_set();
    }
  }
  return text;
}

[[noreturn]] void raise_os_error(int error, object const& name) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
  throw_error_already_set();
}

// The file, opened for reading as text; the OSError of the failure otherwise. A directory opens
// but reads as nothing at all: it is refused as a read of it is.
std::FILE* open_source(char const* filename) {
  object const name(new_ref(Py_BuildValue("s", filename)));
  PyObject* path = nullptr;
  if (PyUnicode_FSConverter(name.ptr(), &path) == 0) throw_error_already_set();
  object const encoded(python::detail::new_non_null_ref(path));
  std::FILE* const file = std::fopen(PyBytes_AsString(encoded.ptr()), "r");
  if (file == nullptr) raise_os_error(errno, name);
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    raise_os_error(EISDIR, name);
  }
  return file;
}

}  // namespace

object eval(char const* expression, object globals, object locals) {
  return run_text(expression, Py_eval_input, std::move(globals), std::move(locals));
}

object exec(char const* code, object globals, object locals) {
  return run_text(code, Py_file_input, std::move(globals), std::move(locals));
}

object exec_statement(char const* code, object globals, object locals) {
  return run_text(code, Py_single_input, std::move(globals), std::move(locals));
}

object exec_file(char const* filename, object globals, object locals) {
  apply_namespace_defaults(globals, locals);
  std::FILE* const file = open_source(filename);
  PyObject* const result =
      PyRun_FileExFlags(file, filename, Py_file_input, globals.ptr(), locals.ptr(), 0, nullptr);
  std::fclose(file);
  return object(new_ref(result));
}

object eval(str expression, object globals, object locals) {
  return eval(text_of(expression), std::move(globals), std::move(locals));
}

object exec(str code, object globals, object locals) {
  return exec(text_of(code), std::move(globals), std::move(locals));
}

object exec_statement(str code, object globals, object locals) {
  return exec_statement(text_of(code), std::move(globals), std::move(locals));
}

object exec_file(str filename, object globals, object locals) {
  return exec_file(text_of(filename), std::move(globals), std::move(locals));
}

object import(str name) { return object(new_ref(PyImport_ImportModule(text_of(name)))); }

}  // namespace corvane::python
