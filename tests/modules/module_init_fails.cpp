// A module whose init function throws: importing it raises the translated exception.
#include <corvane/python.hpp>

#include <stdexcept>

CORVANE_PYTHON_MODULE(module_init_fails) { throw std::invalid_argument("x"); }
