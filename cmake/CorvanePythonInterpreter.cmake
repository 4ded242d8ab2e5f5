# Picks the one CPython 3.11 that everything builds against and every Python test runs
# under. Pass -DPython3_EXECUTABLE=/path/to/python3.11 to choose another one. Without it,
# Debian's own /usr/bin/python3.11 wins over whatever comes first on PATH: that is the
# interpreter python3-dev and python3-pytest belong to.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3.11)
  set(Python3_EXECUTABLE /usr/bin/python3.11 CACHE FILEPATH "CPython 3.11 used for building and testing")
endif()

# GLOBAL: a project that pulls the toolkit in with add_subdirectory sees the same targets.
# Embedding (Python3::Python) is there when the interpreter's embedding library is.
find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Module
             OPTIONAL_COMPONENTS Development.Embed GLOBAL)

execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"
  OUTPUT_VARIABLE extension_suffix
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT extension_suffix)
  set(extension_suffix ".so")
endif()
# Cached so that corvane_python_add_module finds it from any directory of the build.
set(CORVANE_PYTHON_EXTENSION_SUFFIX "${extension_suffix}" CACHE INTERNAL "Extension module suffix")
message(STATUS "corvane-python: interpreter ${Python3_EXECUTABLE}, extension suffix ${CORVANE_PYTHON_EXTENSION_SUFFIX}")
