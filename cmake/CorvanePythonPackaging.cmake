# Debian packages (cpack -G DEB in a build configured with CMAKE_INSTALL_PREFIX=/usr, as the
# package preset is): libcorvane-python<soversion> with the shared library, and
# libcorvane-python-dev with the headers, the CMake and pkg-config files and the stub
# generator. The runtime package's library dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME corvane-python)
set(CPACK_PACKAGE_VENDOR "corvane-python")
set(CPACK_PACKAGE_CONTACT "corvane-python maintainers <maintainers@corvane-python.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C++ toolkit for CPython 3.11 extension modules")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

set(corvane_runtime_package "libcorvane-python${PROJECT_VERSION_MAJOR}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${corvane_runtime_package}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The library takes the interpreter's symbols from the process that loads it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libpython3.11 (>= 3.11) | python3.11 (>= 3.11)")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Runtime library of corvane-python, shared by every extension module built with it")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcorvane-python-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${corvane_runtime_package} (= ${PROJECT_VERSION}), python3.11-dev, python3.11")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Headers, CMake package, pkg-config file and stub generator of corvane-python")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "cmake (>= 3.25), g++ (>= 4:12)")
# Packages carry stripped binaries; the build tree keeps its debug information.
set(CPACK_STRIP_FILES ON)
include(CPack)
