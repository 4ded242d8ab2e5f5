# Picks the one CPython 3.11 that everything builds against and every Python test runs
# under. Pass -DPython3_EXECUTABLE=/path/to/python3.11 to choose another one. Without it,
# Debian's own /usr/bin/python3.11 wins over whatever comes first on PATH: that is the
# interpreter python3-dev and python3-pytest belong to.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3.11)
  set(Python3_EXECUTABLE /usr/bin/python3.11 CACHE FILEPATH "CPython 3.11 used for building and testing")
endif()

find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Module Development.Embed)

execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"
  OUTPUT_VARIABLE CORVANE_PYTHON_EXTENSION_SUFFIX
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT CORVANE_PYTHON_EXTENSION_SUFFIX)
  set(CORVANE_PYTHON_EXTENSION_SUFFIX ".so")
endif()
message(STATUS "corvane-python: interpreter ${Python3_EXECUTABLE}, extension suffix ${CORVANE_PYTHON_EXTENSION_SUFFIX}")
