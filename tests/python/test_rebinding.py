"""One Python class per C++ type in a process (tests/modules/rebinding.cpp and
rebinding_again.cpp): binding a C++ type again, in another module or the same one, is refused,
and the first class goes on working."""
import importlib
import subprocess
import sys

import pytest

import rebinding as m

REFUSAL = ("Corvane.Python - the C++ type {cpp} cannot be bound as '{new}': it is bound already "
           "as '{old}', and a C++ type has one Python class in a process; import the module that "
           "binds it instead of binding it again")


def the_first_bindings_still_work():
    assert type(m.make_gadget()) is m.Gadget and m.make_gadget().size() == 3
    assert m.Gadget().size() == 3
    assert m.mode_off() is m.Mode.off


@pytest.mark.process_state  # a module whose import failed
def test_a_second_module_binding_the_same_type_is_refused():
    with pytest.raises(RuntimeError) as info:
        importlib.import_module("rebinding_again")
    assert str(info.value) == REFUSAL.format(cpp="shared::Gadget", new="rebinding_again.Gadget",
                                             old="rebinding.Gadget")
    assert "rebinding_again" not in sys.modules
    the_first_bindings_still_work()


def test_the_second_module_alone_is_an_ordinary_module():
    code = "import rebinding_again as r; print(r.Gadget().size(), int(r.Mode.off))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["3", "1"]


@pytest.mark.parametrize("what, cpp, new, old", [
    # Called from Python, outside any scope: the new class would have had no module.
    ("class", "shared::Gadget", "Gadget2", "rebinding.Gadget"),
    ("enum", "shared::Mode", "Mode2", "rebinding.Mode"),
])
def test_the_same_module_binding_a_type_twice_is_refused(what, cpp, new, old):
    with pytest.raises(RuntimeError) as info:
        m.bind_again(what)
    assert str(info.value) == REFUSAL.format(cpp=cpp, new=new, old=old)
    assert not hasattr(m, new)
    the_first_bindings_still_work()
