# corvane_python_add_module(<name> <sources>...)
#
# Builds the extension module <name> (whose sources use CORVANE_PYTHON_MODULE(<name>)) with the
# interpreter's extension suffix and hidden visibility, linked to the runtime library, with a
# run path that finds the library in the build tree. Like every extension module it does not
# link libpython: the interpreter that imports it provides those symbols. Without a build type
# it is compiled with -O2, as the library is.
function(corvane_python_add_module name)
  if(NOT ARGN)
    message(FATAL_ERROR "corvane_python_add_module(${name}) needs at least one source")
  endif()
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE corvane::python)
  _corvane_python_default_optimisation(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${CORVANE_PYTHON_EXTENSION_SUFFIX}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$<TARGET_FILE_DIR:corvane_python>")
endfunction()

# A build without a build type (CMAKE_BUILD_TYPE empty, as in a project that sets none) gets
# no -O at all from CMake: the toolkit's targets get -O2 then, unless the flags of the project
# already choose a level. A build type that is set keeps its own flags.
function(_corvane_python_default_optimisation target)
  if(NOT CMAKE_CXX_FLAGS MATCHES "(^| )-O")
    target_compile_options(${target} PRIVATE $<$<CONFIG:>:-O2>)
  endif()
endfunction()

# Flags shared by the library and every target of the project: warnings, sanitizers and the
# optimisation of a build without a build type.
function(corvane_python_project_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  _corvane_python_default_optimisation(${target})
  if(CORVANE_PYTHON_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${CORVANE_PYTHON_SANITIZE}
                           -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${CORVANE_PYTHON_SANITIZE})
  endif()
endfunction()
