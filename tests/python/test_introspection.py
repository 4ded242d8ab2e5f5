"""What tools learn about bound functions: inspect signatures, qualified names, reprs and
pickling by reference."""
import inspect
import pickle

import pytest

import classes
import typed_functions as m

P = inspect.Parameter


def params(f):
    return [(p.name, p.kind, p.default, p.annotation)
            for p in inspect.signature(f).parameters.values()]


def test_signature_names_defaults_and_annotations():
    assert params(m.add) == [("a", P.POSITIONAL_OR_KEYWORD, P.empty, int),
                             ("b", P.POSITIONAL_OR_KEYWORD, 1, int)]
    assert inspect.signature(m.add).return_annotation is int
    # Without keywords a parameter is positional-only; a Python object has no annotation.
    assert params(m.mixed) == [("arg1", P.POSITIONAL_ONLY, P.empty, int),
                               ("arg2", P.POSITIONAL_ONLY, P.empty, str),
                               ("arg3", P.POSITIONAL_ONLY, P.empty, P.empty)]
    assert inspect.signature(m.nothing).return_annotation is None
    assert str(inspect.signature(m.scale)) == "(x: float, factor: float = 2.0) -> float"


def test_signature_binds_like_the_call():
    sig = inspect.signature(m.add)
    assert sig.bind(1).arguments == {"a": 1}
    with pytest.raises(TypeError):
        inspect.signature(m.length).bind(s="x")  # positional-only


def test_methods_name_self_and_bound_methods_drop_it():
    sig = inspect.signature(classes.Circle.scale)
    assert list(sig.parameters) == ["self", "by"]
    assert sig.parameters["self"].annotation is classes.Circle
    assert str(inspect.signature(classes.Circle(1.0).scale)) == "(by: float = 2.0) -> None"
    # A static method has no self.
    assert str(inspect.signature(classes.Circle.unit)) == "() -> classes.Circle"


def test_several_overloads_have_no_single_signature():
    with pytest.raises(ValueError, match="kind has 4 overloads"):
        inspect.signature(m.kind)
    overloads = m.kind.__overloads__
    assert [str(s) for s in overloads] == ["(arg1: int, arg2: int, /) -> str",
                                           "(arg1: int, /) -> str",
                                           "(arg1: float, /) -> str",
                                           "(arg1: str, /) -> str"]
    assert m.add.__overloads__ == (inspect.signature(m.add),)


def test_qualname_and_repr():
    assert m.add.__qualname__ == "add"
    assert classes.Circle.scale.__qualname__ == "Circle.scale"
    assert repr(m.add) == "<Corvane.Python.function typed_functions.add>"
    assert repr(classes.Circle.scale) == "<Corvane.Python.function classes.Circle.scale>"
    # The generated docstring keeps its format.
    assert m.add.__doc__.lstrip("\n").startswith("add( (int)a [, (int)b=1]) -> int :")


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("f", [m.add, m.kind, classes.Circle.scale, classes.area_of])
def test_functions_pickle_by_reference(f, protocol):
    assert pickle.loads(pickle.dumps(f, protocol)) is f


def test_a_method_bound_again_under_another_name_goes_by_that_binding():
    import functions
    renamed = functions.Other.renamed  # first bound as Widget.shared
    assert renamed.__qualname__ == "Other.renamed"
    assert list(inspect.signature(renamed).parameters) == ["self"]
    assert renamed.__reduce__() == (getattr, (functions.Other, "renamed"))
