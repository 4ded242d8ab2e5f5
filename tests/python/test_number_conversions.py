"""Number parameters given NumPy scalars and other objects that convert to numbers, and
parameters marked noconvert(), which take only what their converters accept as it is."""
import pytest

import number_conversions as m


# What each binding tells its converters, by position: "c" may convert, "s" takes only what
# fits as it is. Every call path counts: positional, by keyword, with a default.
@pytest.mark.parametrize("call, expected", [
    (lambda: m.probe3(1, 2, 3), "csc"),
    (lambda: m.probe3(1, 2), "2:sc"),
    (lambda: m.probe3(c=3, b=2, a=1), "csc"),
    (lambda: m.probe3(1, b=2, c=3), "csc"),
    (lambda: m.probe3(1, b=2), "2:sc"),
    (lambda: m.probe_trailing(1, 2, 3), "ccs"),
    (lambda: m.probe_trailing(1, 2, c=3), "ccs"),
    (lambda: m.probe_unmarked(1, 2), "cc"),
    (lambda: m.probe_bare(1), "c"),
    (lambda: m.Probed(1, 2, 3).made, "sc"),
    (lambda: m.Probed(b=3, n=2, a=1).made, "sc"),
    (lambda: m.Probed().method(1, 2), ":cs"),
    (lambda: m.Probed().method(b=1, a=2), ":cs"),
    (lambda: m.Probed(1, 2, 3).self_first(1), "sc:s"),
    (lambda: m.Probed(1, 2, 3).self_first(a=1), "sc:s"),
])
def test_noconvert_positions_reach_the_converters(call, expected):
    assert call() == expected
