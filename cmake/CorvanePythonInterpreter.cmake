# Picks the one CPython 3.11 that everything builds against and every Python test runs
# under. Pass -DPython3_EXECUTABLE=/path/to/python3.11 to choose another one. Without it,
# Debian's own /usr/bin/python3.11 wins over whatever comes first on PATH: that is the
# interpreter python3-dev and python3-pytest belong to. With CORVANE_PYTHON_DEBUG_INTERPRETER
# (the debug-python preset) it is Debian's debug build, /usr/bin/python3.11d (python3.11-dbg),
# and configuring fails unless both that interpreter and the code compiled for it are built
# with Py_DEBUG.
option(CORVANE_PYTHON_DEBUG_INTERPRETER
       "Require a debug build of CPython (Py_DEBUG, Py_REF_DEBUG), by default /usr/bin/python3.11d" OFF)
if(NOT DEFINED Python3_EXECUTABLE)
  if(CORVANE_PYTHON_DEBUG_INTERPRETER AND EXISTS /usr/bin/python3.11d)
    set(Python3_EXECUTABLE /usr/bin/python3.11d CACHE FILEPATH "CPython 3.11 used for building and testing")
  elseif(EXISTS /usr/bin/python3.11)
    set(Python3_EXECUTABLE /usr/bin/python3.11 CACHE FILEPATH "CPython 3.11 used for building and testing")
  endif()
endif()

# GLOBAL: a project that pulls the toolkit in with add_subdirectory sees the same targets.
# Embedding (Python3::Python) is there when the interpreter's embedding library is.
find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Module
             OPTIONAL_COMPONENTS Development.Embed GLOBAL)

# Debian's /usr/include/python3.11d holds its own pyconfig.h and links to the release headers
# for everything else. GCC canonicalises the path of a system header through those links, so
# Python.h's #include "pyconfig.h" would find the release pyconfig.h beside the link's target,
# and code compiled for the debug interpreter would be built without Py_DEBUG. Keeping the
# paths as found makes it pick the pyconfig.h of the directory it was told to search.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(python_target Python3::Module Python3::Python)
    set_property(TARGET ${python_target} APPEND PROPERTY INTERFACE_COMPILE_OPTIONS
                 $<$<COMPILE_LANGUAGE:CXX>:-fno-canonical-system-headers>)
  endforeach()
endif()

# The interpreter and the code compiled against its headers must agree on Py_DEBUG: objects
# of a debug build carry reference-tracing fields that a release build's code does not see.
execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import sys; print(int(hasattr(sys, 'gettotalrefcount')))"
                OUTPUT_VARIABLE interpreter_debug OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CORVANE_PYTHON_INTERPRETER_DEBUG "${interpreter_debug}" CACHE INTERNAL
    "Whether the interpreter is a debug build (has sys.gettotalrefcount)")
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_LIBRARIES Python3::Module)
set(CMAKE_REQUIRED_QUIET ON)
# Checked afresh at every configuration: the interpreter may have changed since the last one.
unset(CORVANE_PYTHON_HEADERS_PY_DEBUG CACHE)
check_cxx_source_compiles([[
#include <Python.h>
#if !defined(Py_DEBUG) || !defined(Py_REF_DEBUG)
#error "compiled without Py_DEBUG"
#endif
int main() { return 0; }
]] CORVANE_PYTHON_HEADERS_PY_DEBUG)
cmake_pop_check_state()
if(CORVANE_PYTHON_HEADERS_PY_DEBUG)
  set(headers_debug 1)
else()
  set(headers_debug 0)
endif()
if(CORVANE_PYTHON_DEBUG_INTERPRETER AND NOT interpreter_debug)
  message(FATAL_ERROR "CORVANE_PYTHON_DEBUG_INTERPRETER needs a debug build of CPython 3.11, and "
          "${Python3_EXECUTABLE} is none (it has no sys.gettotalrefcount). Debian's is "
          "/usr/bin/python3.11d:\n  apt-get install python3.11-dbg")
endif()
if(NOT headers_debug EQUAL interpreter_debug)
  if(interpreter_debug)
    set(mismatch "is a debug build, but code compiled against ${Python3_INCLUDE_DIRS} does not see Py_DEBUG and Py_REF_DEBUG")
  else()
    set(mismatch "is a release build, but code compiled against ${Python3_INCLUDE_DIRS} sees Py_DEBUG")
  endif()
  message(FATAL_ERROR "${Python3_EXECUTABLE} ${mismatch}: its headers and its pyconfig.h do not "
          "belong together (the compiler's output is in CMakeFiles/CMakeError.log).")
endif()

execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"
  OUTPUT_VARIABLE extension_suffix
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT extension_suffix)
  set(extension_suffix ".so")
endif()
# Cached so that corvane_python_add_module finds it from any directory of the build.
set(CORVANE_PYTHON_EXTENSION_SUFFIX "${extension_suffix}" CACHE INTERNAL "Extension module suffix")
if(interpreter_debug)
  set(build_kind "debug build, Py_DEBUG")
else()
  set(build_kind "release build")
endif()
message(STATUS "corvane-python: interpreter ${Python3_EXECUTABLE} (${build_kind}), extension suffix ${CORVANE_PYTHON_EXTENSION_SUFFIX}")
