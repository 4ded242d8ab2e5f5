"""C++ exceptions registered as Python exception classes."""
import pickle

import pytest

import exceptions as m


def test_registered_classes_are_module_attributes_with_their_bases():
    assert m.ParseError.__module__ == "exceptions"
    assert m.ParseError.__qualname__ == "ParseError"
    assert m.ParseError.__doc__ == "A parse failed."
    assert m.ParseError.__mro__[1] is ValueError
    assert m.BadToken.__mro__[1] is m.ParseError
    assert m.Parser.Failure.__qualname__ == "Parser.Failure"
    assert m.Parser.Failure.__module__ == "exceptions"
    assert m.Parser.Failure.__bases__ == (m.ParseError, KeyError)


@pytest.mark.parametrize("kind, cls, message", [
    (0, m.ParseError, "line 3"),
    (1, m.BadToken, "token '}'"),        # the most derived registration wins
    (2, m.Parser.Failure, "plain"),      # what() without std::exception
    (3, RuntimeError, "unregistered"),   # the standard translation
])
def test_thrown_exceptions_reach_python_as_their_class(kind, cls, message):
    with pytest.raises(cls) as info:
        m.fail(kind)
    assert type(info.value) is cls
    assert info.value.args == (message,)


def test_the_error_survives_destructors_that_call_python_on_the_way_out():
    closed = []
    # Each Closer is a temporary that the interpreter releases after the failed call, with its
    # error set; the second call goes through rearranged arguments, released by the library.
    with pytest.raises(m.ParseError, match="^line 3$"):
        m.fail_closing(m.Closer(lambda: closed.append(1)), 0)
    with pytest.raises(m.ParseError, match="^line 3$"):
        m.fail_closing(kind=0, closer=m.Closer(lambda: closed.append(2)))
    assert closed == [1, 2]


def test_python_code_catches_by_base():
    with pytest.raises(ValueError):
        m.fail(1)


def test_cpp_raises_and_sets_the_class():
    with pytest.raises(m.ParseError, match="^by hand$"):
        m.raise_parse_error("by hand")
    with pytest.raises(m.BadToken, match="^set$"):
        m.set_bad_token("set")


def test_an_unregistered_class_is_a_runtime_error():
    with pytest.raises(RuntimeError, match="no Python exception class is registered for the "
                                           "C\\+\\+ type .*never_registered"):
        m.class_of_unregistered()


def test_instances_pickle_by_their_class():
    error = pickle.loads(pickle.dumps(m.ParseError("x")))
    assert type(error) is m.ParseError and error.args == ("x",)
