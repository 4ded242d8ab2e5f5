# corvane_python_add_module(<name> <sources>...)
#
# Builds the extension module <name> (whose sources use CORVANE_PYTHON_MODULE(<name>)) with the
# interpreter's extension suffix and hidden visibility, linked to the runtime library, with a
# run path that finds the library in the build tree. Like every extension module it does not
# link libpython: the interpreter that imports it provides those symbols.
function(corvane_python_add_module name)
  if(NOT ARGN)
    message(FATAL_ERROR "corvane_python_add_module(${name}) needs at least one source")
  endif()
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE corvane::python)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${CORVANE_PYTHON_EXTENSION_SUFFIX}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$<TARGET_FILE_DIR:corvane_python>")
endfunction()

# Flags shared by the library and every target of the project: warnings and sanitizers.
function(corvane_python_project_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CORVANE_PYTHON_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${CORVANE_PYTHON_SANITIZE}
                           -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${CORVANE_PYTHON_SANITIZE})
  endif()
endfunction()
