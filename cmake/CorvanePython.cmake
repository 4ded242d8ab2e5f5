# corvane_python_add_module(<name> [STUBS] [LTO] [STRIP] <sources>...)
#
# Builds the extension module <name> (whose sources use CORVANE_PYTHON_MODULE(<name>)) with the
# interpreter's extension suffix and hidden visibility, linked to the runtime library. Like
# every extension module it does not link libpython: the interpreter that imports it provides
# those symbols. Without a build type it is compiled with -O2, as the library is.
#
#   STUBS  after each build, writes <name>.pyi beside the module: the module's functions (with
#          their overloads), classes, enums and attributes, for editors and type checkers. The
#          stub file's path is the target's CORVANE_PYTHON_STUB_FILE property.
#   LTO    link-time optimisation of the module's own code (an error when the compiler
#          cannot do it).
#   STRIP  strips the symbol tables and debug information of the module in Release and
#          MinSizeRel builds.
#
# Run paths: in the build tree the module finds the runtime library relative to its own
# directory ($ORIGIN), so a build tree keeps working when it moves as a whole; installed, it
# finds it where the toolkit is installed (nothing is added for the system's library
# directories, which the loader searches anyway).
function(corvane_python_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STUBS;LTO;STRIP" "" "")
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "corvane_python_add_module(${name}) needs at least one source")
  endif()
  add_library(${name} MODULE ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE corvane::python)
  _corvane_python_default_optimisation(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${CORVANE_PYTHON_EXTENSION_SUFFIX}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH_USE_ORIGIN ON
    INSTALL_RPATH_USE_LINK_PATH ON)
  _corvane_python_install_rpath(${name})

  if(arg_LTO)
    include(CheckIPOSupported)
    check_ipo_supported(RESULT supported OUTPUT reason LANGUAGES CXX)
    if(NOT supported)
      message(FATAL_ERROR "corvane_python_add_module(${name} LTO): the compiler cannot do "
                          "link-time optimisation: ${reason}")
    endif()
    set_target_properties(${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
  if(arg_STRIP)
    target_link_options(${name} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()
  if(arg_STUBS)
    _corvane_python_stubs(${name})
  endif()
endfunction()

# The install run path of a module whose runtime library is built in the same project: where
# the library's install rules put it, unless that is a directory the loader searches anyway.
# (For an installed toolkit, INSTALL_RPATH_USE_LINK_PATH names the library's directory.)
function(_corvane_python_install_rpath name)
  get_target_property(imported corvane::python IMPORTED)
  if(imported OR NOT DEFINED CORVANE_PYTHON_INSTALL_LIBDIR)
    return()
  endif()
  if(NOT CORVANE_PYTHON_INSTALL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES AND
     NOT CORVANE_PYTHON_INSTALL_LIBDIR IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "${CORVANE_PYTHON_INSTALL_LIBDIR}")
  endif()
endfunction()

# A post-build step that imports the new module and writes its stub file beside it.
function(_corvane_python_stubs name)
  if(NOT CORVANE_PYTHON_STUBGEN)
    message(FATAL_ERROR "corvane_python_add_module(${name} STUBS): the stub generator is missing")
  endif()
  set(stub "$<TARGET_FILE_DIR:${name}>/${name}.pyi")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${Python3_EXECUTABLE}" "${CORVANE_PYTHON_STUBGEN}" ${name}
            --path "$<TARGET_FILE_DIR:${name}>" -o "$<TARGET_FILE_DIR:${name}>"
    COMMENT "Writing the stubs of ${name}"
    VERBATIM)
  set_target_properties(${name} PROPERTIES CORVANE_PYTHON_STUB_FILE "${stub}")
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
