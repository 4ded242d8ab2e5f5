"""A module that does not include the standard container headers still binds functions with
container parameters and results, and its other functions work; the containers have no
conversions there (tests/modules/containers_absent.cpp)."""
import pytest

import containers_absent as m


def test_other_functions_work():
    assert m.twice(21) == 42


def test_a_container_parameter_fits_no_argument():
    with pytest.raises(TypeError) as raised:
        m.count([1, 2])
    assert type(raised.value).__name__ == "ArgumentError"
    assert "count(std::vector<int, std::allocator<int> >)" in str(raised.value)


@pytest.mark.parametrize("function, cpp_type", [
    (m.numbers, "std::vector<int, std::allocator<int> >"),
    (m.table, "std::map<std::string, int, std::less<std::string >, "
              "std::allocator<std::pair<std::string const, int> > >"),
])
def test_a_container_result_has_no_conversion(function, cpp_type):
    with pytest.raises(TypeError) as raised:
        function()
    assert str(raised.value) == f"No to_python (by-value) converter found for C++ type: {cpp_type}"
