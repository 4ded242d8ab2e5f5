# Install rules: the runtime library (with its SONAME), the headers, the CMake package
# (find_package(corvane_python CONFIG) gives corvane::python and corvane_python_add_module), a
# pkg-config file (corvane-python) and the stub generator. Components: Runtime (the shared
# library alone) and Development (everything else), which the Debian packages follow.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CORVANE_PYTHON_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/corvane_python")
# Read by corvane_python_add_module for the install run path of modules of the same project.
set(CORVANE_PYTHON_INSTALL_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}" CACHE INTERNAL
    "Where the runtime library is installed")

set_target_properties(corvane_python PROPERTIES EXPORT_NAME python)
install(TARGETS corvane_python EXPORT corvane_python_targets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    COMPONENT Runtime NAMELINK_COMPONENT Development)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/corvane"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT Development)
install(EXPORT corvane_python_targets NAMESPACE corvane::
  DESTINATION "${CORVANE_PYTHON_CMAKE_DIR}" COMPONENT Development)

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/corvane_pythonConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/corvane_pythonConfig.cmake"
  INSTALL_DESTINATION "${CORVANE_PYTHON_CMAKE_DIR}"
  PATH_VARS CMAKE_INSTALL_BINDIR)
# 0.x releases may break compatibility at each minor version.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/corvane_pythonConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/corvane_pythonConfig.cmake"
    "${PROJECT_BINARY_DIR}/corvane_pythonConfigVersion.cmake"
    "${PROJECT_SOURCE_DIR}/cmake/CorvanePython.cmake"
    "${PROJECT_SOURCE_DIR}/cmake/CorvanePythonInterpreter.cmake"
  DESTINATION "${CORVANE_PYTHON_CMAKE_DIR}" COMPONENT Development)

# The pkg-config file names its prefix relative to its own directory: the tree may move.
set(pkgconfig_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH pkgconfig_to_prefix "${CMAKE_INSTALL_PREFIX}/${pkgconfig_dir}"
     "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" pkgconfig_to_prefix "${pkgconfig_to_prefix}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/corvane-python.pc.in"
               "${PROJECT_BINARY_DIR}/corvane-python.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/corvane-python.pc"
  DESTINATION "${pkgconfig_dir}" COMPONENT Development)

install(PROGRAMS "${PROJECT_SOURCE_DIR}/tools/corvane_stubgen.py"
  DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME corvane-python-stubgen COMPONENT Development)
