// Build configuration shared by the runtime library and extension modules: the Python
// headers, the export macro and the language level check. Every public header includes it
// first, so Python.h always comes before any standard header, as CPython requires.
#ifndef CORVANE_PYTHON_CONFIG_HPP
#define CORVANE_PYTHON_CONFIG_HPP

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if PY_VERSION_HEX < 0x030B0000 || PY_VERSION_HEX >= 0x030C0000
#error "corvane-python targets CPython 3.11"
#endif

#if __cplusplus < 201703L
#error "corvane-python needs C++17"
#endif

// The library is built with hidden visibility; exactly what carries this macro is exported.
// Extension modules see the same declarations with default visibility, so exception types and
// vtables are shared with the library instead of duplicated per module.
#if defined(_WIN32)
#define CORVANE_PYTHON_DECL
#else
#define CORVANE_PYTHON_DECL __attribute__((visibility("default")))
#endif

#endif
