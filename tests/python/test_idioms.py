"""Idioms of other toolkits with an equivalent here (tests/modules/idioms.cpp): keywords written
"x"_a, py::cast<T>, py::isinstance<T> and py::print."""
import contextlib
import io

import pytest

import idioms


def test_keywords_written_as_literals_name_and_default_the_parameters():
    assert idioms.add(1) == 3
    assert idioms.add(b=5, a=1) == 6
    assert "add( (int)a [, (int)b=2]) -> int" in idioms.add.__doc__
    with pytest.raises(TypeError):
        idioms.add(1, c=2)


def test_cast_converts_as_a_parameter_does_and_raises_the_conversions_error():
    assert idioms.cast_int(7) == 7
    assert idioms.cast_string("text") == "text"
    with pytest.raises(TypeError):
        idioms.cast_int("7")
    with pytest.raises(OverflowError):
        idioms.cast_int(2**40)


def test_cast_to_a_reference_or_pointer_reaches_the_object_inside_the_instance():
    counter = idioms.Derived()
    idioms.bump(counter)
    idioms.bump(counter)
    assert counter.count == 2
    assert idioms.is_null(None) and not idioms.is_null(counter)
    with pytest.raises(TypeError):
        idioms.bump(object())


class PyCounter(idioms.Counter):
    pass


@pytest.mark.parametrize("value, expected", [
    (idioms.Counter(), ["Counter", "object"]),
    (idioms.Derived(), ["Counter", "Derived", "object"]),
    (PyCounter(), ["Counter", "object"]),
    ([1], ["list", "object"]),
    ({}, ["dict", "object"]),
    ("s", ["str", "object"]),
    (b"b", ["bytes", "object"]),
    (3, ["object"]),
])
def test_isinstance_asks_the_exposed_class_or_the_wrappers_type(value, expected):
    assert idioms.kinds(value) == expected


def test_print_writes_to_the_current_stdout_as_pythons_print_does():
    captured = io.StringIO()
    with contextlib.redirect_stdout(captured):
        idioms.report(3, "items")
    assert captured.getvalue() == "count 3 items 2.5\na-b|\n\n"
    with pytest.raises(ValueError, match="needs a value"):
        idioms.report_without_value()
