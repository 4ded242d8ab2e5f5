// A second module binding the C++ types of rebinding.cpp (test_rebinding.py): imported after
// that one, it is refused; imported alone, it is an ordinary module.
#include "rebinding_types.hpp"

#include <corvane/python.hpp>

CORVANE_PYTHON_MODULE(rebinding_again) { shared::bind_gadget_and_mode(); }
