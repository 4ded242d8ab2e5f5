// Running Python code and importing modules from C++, on the calling thread (which holds the
// interpreter lock). Each returns the Python result and throws error_already_set with the
// Python exception pending when the code raises, does not compile or does not import.
//
//   py::dict ns;
//   py::exec("def twice(x):\n    return 2 * x\n", ns);
//   py::object four = py::eval("twice(2)", ns);
//   py::object path = py::import("os.path");
//
// Namespaces: a `globals` of None (the default) is the globals dict of the Python code running
// now, when Python called into C++, or else a new empty dict of its own for this one call (an
// embedding program calling from main, say); a `locals` of None is `globals`. A dict given is
// used itself, not copied, so what the code defines stays in it.
#ifndef CORVANE_PYTHON_EXEC_HPP
#define CORVANE_PYTHON_EXEC_HPP

#include <corvane/python/object.hpp>
#include <corvane/python/str.hpp>

namespace corvane::python {

// The value of an expression.
CORVANE_PYTHON_DECL object eval(str expression, object globals = object(),
                                object locals = object());
CORVANE_PYTHON_DECL object eval(char const* expression, object globals = object(),
                                object locals = object());

// Statements, as a module runs them; None.
CORVANE_PYTHON_DECL object exec(str code, object globals = object(), object locals = object());
CORVANE_PYTHON_DECL object exec(char const* code, object globals = object(),
                                object locals = object());

// One statement as the interactive interpreter runs it: the value of an expression statement
// goes to sys.displayhook (printed); None.
CORVANE_PYTHON_DECL object exec_statement(str code, object globals = object(),
                                          object locals = object());
CORVANE_PYTHON_DECL object exec_statement(char const* code, object globals = object(),
                                          object locals = object());

// The statements of a source file, named by its path (UTF-8, in the file-system encoding), which
// also names it in tracebacks; None. A file that cannot be opened raises the OSError of the
// failure (FileNotFoundError, IsADirectoryError, ...) naming the file.
CORVANE_PYTHON_DECL object exec_file(str filename, object globals = object(),
                                     object locals = object());
CORVANE_PYTHON_DECL object exec_file(char const* filename, object globals = object(),
                                     object locals = object());

// The module of that name; a dotted name gives the submodule itself.
CORVANE_PYTHON_DECL object import(str name);

}  // namespace corvane::python

#endif
