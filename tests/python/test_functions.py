"""Function objects: keyword matching, dispatch, naming, binding, raw functions, docstrings."""
import builtins
import functools
import os
import sys

import pytest

import functions as m


def argument_error():
    with pytest.raises(TypeError) as info:
        m.no_kw()
    return type(info.value)


ArgumentError = argument_error()


def test_argument_error_class():
    assert ArgumentError.__name__ == "ArgumentError"
    assert ArgumentError.__module__ == "Corvane.Python"
    assert ArgumentError.__mro__[1] is TypeError
    # Every module built with the toolkit names it, whatever the module defines.
    import classes
    import typed_functions
    assert m.ArgumentError is ArgumentError
    assert classes.ArgumentError is typed_functions.ArgumentError is ArgumentError


@pytest.mark.parametrize("call, notes", [
    (lambda: m.kw_xy(1, z=2.5), ["Keyword arguments: z (float)",
                                 "No overload of kw_xy has a keyword named 'z'"]),
    (lambda: m.kw_xy(y=None), ["Keyword arguments: y (NoneType)"]),   # x is missing
    (lambda: m.no_kw(a=1, b="s"), ["Keyword arguments: a (int), b (str)",
                                   "No overload of no_kw has a keyword named 'a'",
                                   "No overload of no_kw has a keyword named 'b'"]),
])
def test_argument_errors_note_the_keyword_arguments(call, notes):
    with pytest.raises(ArgumentError) as info:
        call()
    assert info.value.__notes__ == notes
    # The message itself keeps its form.
    assert str(info.value).startswith("Python argument types in\n")


def test_argument_errors_of_positional_calls_have_no_notes():
    with pytest.raises(ArgumentError) as info:
        m.kw_xy()
    assert not hasattr(info.value, "__notes__")


@pytest.mark.parametrize("call, expected", [
    (lambda: m.kw_xy(1), (1, 1)),
    (lambda: m.kw_xy(1, y=5), (1, 5)),
    (lambda: m.kw_xy(x=1), (1, 1)),
    (lambda: m.kw_xy(y=2, x=3), (3, 2)),
    (lambda: m.kw_xy(1, 2), (1, 2)),
    (lambda: m.kw_y(5), (5, 1)),
    (lambda: m.kw_y(5, y=7), (5, 7)),
    (lambda: m.Keyed(1).fields(), (1, 2)),
    (lambda: m.Keyed(1, second=3).fields(), (1, 3)),
    (lambda: m.Keyed(0, 0).pair(a=1), (1, 1)),
    (lambda: m.Keyed(0, 0).pair(1, b=5), (1, 5)),
    (lambda: m.Keyed(0, 0).last(5), (5, 1)),
    (lambda: m.Keyed(0, 0).last(5, b=7), (5, 7)),
    (lambda: m.Keyed.with_self(a=3, self=m.Keyed(4)), (4, 3)),
    (lambda: m.Keyed.make(x=1), (1, 1)),
    (lambda: m.Keyed(0, 0).make(y=3, x=1), (1, 3)),
])
def test_keywords_and_defaults_reach_the_caller(call, expected):
    assert call() == expected


@pytest.mark.parametrize("call", [
    lambda: m.kw_xy(1, z=2),        # a name no parameter has
    lambda: m.kw_xy(1, x=2),        # a name already given by position
    lambda: m.kw_xy(),              # the first parameter has no default
    lambda: m.kw_xy(1, 2, 3),
    lambda: m.kw_y(y=2),            # the first parameter can only be passed by position
    lambda: m.Keyed(first=1),       # trailing_args: the first is passed by position alone
    lambda: m.Keyed(0, 0).last(a=5),
    lambda: m.no_kw(1, y=2),        # no keyword table at all
    lambda: m.no_kw(x=1, y=2),
    lambda: m.zero_arity(x=1),
])
def test_calls_that_fit_no_overload(call):
    with pytest.raises(ArgumentError):
        call()


def test_argument_error_text_lists_the_whole_chain_newest_first():
    with pytest.raises(ArgumentError) as info:
        m.pick("a", "b", "c")
    assert str(info.value) == (
        "Python argument types in\n"
        "    functions.pick(str, str, str)\n"
        "did not match C++ signature:\n"
        "    pick(int, double)\n"
        "    pick(double)\n"
        "    pick(int)")


def test_argument_error_shows_keywords_and_defaults_but_not_keyword_arguments():
    with pytest.raises(ArgumentError) as info:
        m.short_kw(1, z=3)
    assert str(info.value).endswith("    functions.short_kw(int)\n"
                                    "did not match C++ signature:\n"
                                    "    short_kw(int x, int y=5)")
    with pytest.raises(ArgumentError) as info:
        m.lvalue_param(1, 2)
    assert str(info.value).endswith("    lvalue_param(widget {lvalue})")
    with pytest.raises(ArgumentError) as info:
        m.zero_arity(1)
    assert str(info.value).endswith("    zero_arity(void)")


def refusal(f, *args):
    with pytest.raises(ArgumentError) as info:
        f(*args)
    return str(info.value).splitlines()


def test_argument_error_text_follows_changed_defaults_and_added_overloads():
    # Each refused twice, so that a text kept from the first refusal would show.
    assert refusal(m.list_default)[-1] == refusal(m.list_default)[-1]
    assert refusal(m.list_default)[-1].endswith(" y=[])")
    m.changing_default.append(1)
    try:
        assert refusal(m.list_default)[-1].endswith(" y=[1])")
    finally:
        m.changing_default.clear()

    class Namespace:
        pass

    m.bind(Namespace, "f", None, None)
    one = refusal(Namespace.f)
    assert refusal(Namespace.f) == one and len(one) == 4
    m.bind(Namespace, "f", None, None)
    assert refusal(Namespace.f) == one + one[-1:]


def test_overloads_newest_first_and_by_argument_type():
    assert m.pick(1) == ("int", (1,))
    assert m.pick("s") == ("str", ("s",))
    assert m.pick(1, 2.0) == ("pair", (1, 2.0))


def test_null_with_error_stops_the_search_null_without_falls_through():
    with pytest.raises(LookupError, match="newer"):
        m.stops(1)
    assert m.falls(1) == ("older", (1,))


def test_callables_and_results():
    assert m.lambda_call(21) == 42
    assert m.stateful(1) == 101
    assert m.returns_none(1) is None
    marker = object()
    assert m.returns_handle(marker) is marker
    assert m.returns_raw(marker) is marker
    assert m.zero_arity() == "zero"
    with pytest.raises(IndexError, match="out"):
        m.throws(1)


def test_common_call_leaves_argument_counts_unchanged(refcount):
    a, b = object(), object()
    before = refcount(a), refcount(b)
    for _ in range(100):
        assert m.no_kw(a, b) == (a, b)
        m.kw_xy(a, y=b)
    assert (refcount(a), refcount(b)) == before


def test_attributes_of_bound_and_unbound_functions():
    assert m.kw_xy.__name__ == "kw_xy" == m.kw_xy.func_name
    assert m.kw_xy.__module__ == "functions" == m.kw_xy.func_module
    assert m.kw_xy.__class__ is type(len)
    assert type(m.kw_xy).__name__ == "function"
    assert type(m.kw_xy).__module__ == "Corvane.Python"
    assert m.unbound.__name__ == "<unnamed Corvane.Python function>"
    with pytest.raises(AttributeError, match="^Corvane.Python function __module__ unknown.$"):
        m.unbound.__module__
    with pytest.raises(AttributeError):
        m.kw_xy.__name__ = "other"
    with pytest.raises(TypeError):
        class Sub(type(m.kw_xy)):
            pass


def test_method_binding_through_a_class():
    w = m.Widget()
    assert m.Widget.__dict__["method"] is m.Widget.method  # through the class: itself
    bound = w.method
    assert bound.__self__ is w
    assert bound(3) == (w, 3)
    descriptor = type(m.Widget.__dict__["method"]).__get__
    assert descriptor(m.Widget.method, None, m.Widget) is m.Widget.method


def test_first_name_is_kept_namespace_follows_the_latest_binding():
    assert m.Other.renamed.__name__ == "shared"
    # A method's module is that of the class it was bound in last.
    assert m.Other.renamed.__module__ == m.Other.__module__
    assert m.Other.renamed.__qualname__ == "Other.renamed"


def test_binary_operator_gets_a_not_implemented_fallback():
    w = m.Widget()
    assert w + 1 == ("add-int", (w, 1))
    assert w.__add__("s") is NotImplemented
    with pytest.raises(TypeError):
        w + "s"
    # Not in the operator table, or the name was already there: no fallback.
    with pytest.raises(ArgumentError):
        w.__iadd__("s")
    with pytest.raises(ArgumentError):
        w.__neg__(1)
    with pytest.raises(ArgumentError):
        w.add__("s")
    # The existing function becomes an overload behind the new one.
    assert w.__sub__(2) == ("sub", (w, 2))
    assert w.__sub__("s") == (w, "s")


def new_class(name="C"):
    return type(name, (), {"__module__": "tests"})


def test_binding_over_a_static_method_is_refused():
    cls = new_class("Holder")
    cls.s = staticmethod(len)
    with pytest.raises(RuntimeError) as info:
        m.bind(cls, "s", None, None)
    assert str(info.value) == ("Corvane.Python - All overloads must be exported before calling "
                               "'class_<...>(\"Holder\").staticmethod(\"s\")'")
    assert cls.__dict__["s"] is not None and isinstance(cls.__dict__["s"], staticmethod)


def test_second_binding_chains_and_rebinding_the_same_function_does_not():
    cls = new_class()
    first = m.bind(cls, "g", None, None)
    second = m.bind(cls, "g", None, None)
    assert cls.__dict__["g"] is second
    with pytest.raises(ArgumentError) as info:
        cls.g()
    assert str(info.value).count("g(corvane::python::api::object)") == 2
    m.bind(cls, "g", second, None)
    with pytest.raises(ArgumentError) as info:
        cls.g()
    assert str(info.value).count("g(corvane::python::api::object)") == 2
    assert second.__name__ == first.__name__ == "g"
    assert second.__module__ == "tests"                   # the class's module


def test_binding_a_plain_value_still_sets_its_doc():
    cls = new_class()
    with pytest.raises(AttributeError):
        m.bind(cls, "x", 5, "doc")
    assert cls.x == 5  # bound before the doc was refused


def test_binding_without_a_namespace_dict_fails():
    with pytest.raises(AttributeError):
        m.bind(None, "f", None, None)


def test_raw_function_receives_arguments_untouched():
    assert m.raw(1, 2, a=3) == ((1, 2), {"a": 3})
    assert m.raw(1) == ((1,), {})
    assert m.raw(a=1) == ((), {"a": 1})
    with pytest.raises(ArgumentError):
        m.raw()


def test_a_raw_function_is_given_the_tuple_and_dictionary_python_passes():
    positional, named = (1, 2), {"".join(["na", "me"]): 2, "other": 3}
    args, kwargs = m.raw(*positional, **named)
    assert args is positional and kwargs == named
    assert type(kwargs) is dict
    # Behind an overload that is not raw, it is given a tuple and a dictionary of its own.
    class Namespace:
        pass

    m.bind(Namespace, "r", m.make_raw(), None)
    m.bind(Namespace, "r", None, None)
    args, kwargs = Namespace.r(*positional, **named)
    assert args == positional and kwargs == named
    assert type(args) is tuple and type(kwargs) is dict


# --- the call path ----------------------------------------------------------------------------

# Set by the second run of the suite (tests/CMakeLists.txt): no vectorcall entries.
TP_CALL_ONLY = os.environ.get("CORVANE_PYTHON_TP_CALL_ONLY", "") not in ("", "0")
HAVE_VECTORCALL = 1 << 11   # Py_TPFLAGS_HAVE_VECTORCALL


@pytest.mark.parametrize("f", [m.kw_xy, m.no_kw, m.pick, m.Keyed.pair, m.unbound])
def test_function_objects_have_a_vectorcall_entry_unless_calls_are_left_to_tp_call(f):
    assert m.has_vectorcall_entry(f) is not TP_CALL_ONLY
    assert bool(type(f).__flags__ & HAVE_VECTORCALL) is not TP_CALL_ONLY


def test_raw_functions_have_no_vectorcall_entry():
    assert not m.has_vectorcall_entry(m.raw)


def test_a_caller_written_for_the_tuple_that_throws_releases_its_arguments():
    argument = object()
    before = sys.getrefcount(argument)
    for _ in range(3):
        with pytest.raises(RuntimeError, match="thrown"):
            m.throws_by_hand(argument)
    assert sys.getrefcount(argument) == before


class NamedStr(str):
    pass


# Keyword names as calls bring them: interned at the call site, made at run time (not
# interned), or of a subclass of str; all of them match a parameter by value.
KEYWORD_NAMES = [sys.intern, lambda name: "".join(list(name)), NamedStr]


@pytest.mark.parametrize("name", KEYWORD_NAMES, ids=["interned", "made", "subclass"])
def test_keyword_names_match_by_value(name):
    assert m.kw_long(**{name("first"): 1, name("second"): 3}) == (1, 3)
    assert m.kw_long(5, **{name("second"): 3}) == (5, 3)
    assert m.Keyed(0, 0).pair(**{name("a"): 4}) == (4, 1)
    with pytest.raises(ArgumentError):
        m.kw_long(**{name("frist"): 1})
    with pytest.raises(ArgumentError):
        m.kw_long(1, **{name("first"): 1})   # given by position already


def test_a_keyword_name_that_fails_to_compare_fails_the_call():
    class Raising(str):
        __hash__ = str.__hash__

        def __eq__(self, other):
            raise LookupError("compared")

    with pytest.raises(LookupError, match="compared"):
        m.kw_long(**{Raising("first"): 1})


# A function of n parameters p0..p(n-1), all but p0 with the default -1: beyond the room the
# dispatch keeps on the stack for rearranged arguments, too.
@pytest.mark.parametrize("n", [3, 32, 33, 40])
def test_wide_functions_take_arguments_by_position_keyword_and_default(n):
    f = m.wide(n)
    values = tuple(range(n))
    assert f(*values) == ("wide", values)
    assert f(**{f"p{i}": i for i in reversed(range(n))}) == ("wide", values)
    assert f(7, **{f"p{n - 1}": 9}) == ("wide", (7,) + (-1,) * (n - 2) + (9,))
    with pytest.raises(ArgumentError):
        f(**{f"p{n - 1}": 9})        # p0 has no default
    with pytest.raises(ArgumentError):
        f(*values, p0=0)


# A method reached every way Python has: with the instance first and no bound method, through
# a bound method (which passes the instance in front of the arguments), and through the class.
METHOD_CALLS = [
    lambda k: k.pair(1, b=2),
    lambda k: (lambda bound: bound(1, b=2))(k.pair),
    lambda k: (lambda bound: bound(*[1], **{"b": 2}))(k.pair),
    lambda k: m.Keyed.pair(k, 1, b=2),
    lambda k: functools.partial(m.Keyed.pair, k, b=2)(1),
]


@pytest.mark.parametrize("call", METHOD_CALLS)
def test_methods_are_called_with_the_instance_in_every_way(call):
    keyed = m.Keyed(0, 0)
    before = sys.getrefcount(keyed)
    assert call(keyed) == (1, 2)
    assert sys.getrefcount(keyed) == before


def lines(doc):
    return doc.split("\n")


def test_docstring_of_a_documented_function_with_keywords():
    assert lines(m.add.__doc__) == [
        "",
        "add( (int)a, (int)b) -> int :",
        "    D",
        "",
        "    C++ signature :",
        "        int add(int,int)",
    ]
    assert lines(m.add_positional.__doc__)[1] == "add_positional( (int)arg1, (int)arg2) -> int :"


def test_docstring_lines_are_indented_alike():
    assert lines(m.two_lines.__doc__)[1:4] == [
        "two_lines( (int)arg1) -> int :", "    first line", "    second line"]


@pytest.mark.parametrize("func, py_sig, cpp_sig", [
    (m.folded, "folded( (int)arg1 [, (float)arg2]) -> None", "void folded(int [,double])"),
    (m.all_optional, "all_optional([  (int)arg1]) -> None", "void all_optional([ int])"),
    (m.with_default, "with_default([  (int)x=5]) -> None", "void with_default([ int=5])"),
    (m.raw_doc, "object raw_doc(tuple args, dict kwds)", "object raw_doc(tuple args, dict kwds)"),
])
def test_signature_texts(func, py_sig, cpp_sig):
    doc = lines(func.__doc__)
    assert doc[1].rstrip(" :") == py_sig
    assert doc[-1] == "        " + cpp_sig


def test_overloads_with_different_docs_are_not_folded():
    doc = m.different_docs.__doc__
    assert doc.count("C++ signature :") == 2
    assert doc.index("(int)arg1) -> None :\n    one") > doc.index("(float)arg2) -> None :\n    two")


def test_docstring_options_scopes():
    assert m.user_only.__doc__ == "\njust\nthis"
    assert m.undocumented.__doc__ is None
    assert m.user_only_again.__doc__ == "\nagain"
    assert m.cpp_only.__doc__ == "\nC\n\nC++ signature :\n    void cpp_only(int)"
    assert m.py_only.__doc__ == "\npy_only( (int)arg1) -> None"
    assert m.py_signature_only.__doc__ == "\npy_signature_only( (int)arg1) -> None"
    assert m.signatures_only.__doc__ == (
        "\nsignatures_only( (int)arg1) -> None :\n\n    C++ signature :\n        void signatures_only(int)")
    assert lines(m.back_to_defaults.__doc__)[1] == "back_to_defaults( (int)arg1) -> None :"


def test_doc_assignment_and_deletion():
    f = m.unbound
    assert f.__doc__ is None
    f.__doc__ = "PY signature :hello"
    assert f.__doc__ == "\nNone( (object)arg1) -> object :\n    hello"
    del f.__doc__
    assert f.__doc__ is None


def test_fallback_function_is_left_out_of_the_docstring():
    doc = m.Widget.__add__.__doc__
    assert doc.count("C++ signature :") == 1


def test_help_shows_the_generated_signatures(capsys):
    builtins.help(m)
    out = capsys.readouterr().out
    assert "add( (int)a, (int)b) -> int :" in out
    assert "kw_xy( (object)x [, (object)y=1]) -> object :" in out


# --- faults that must stay fixed -------------------------------------------------------------

def test_rebinding_an_older_overload_into_its_own_chain_is_refused():
    cls = new_class()
    first = m.bind(cls, "g", None, None)
    second = m.bind(cls, "g", None, None)
    with pytest.raises(RuntimeError, match="overload chain"):
        m.bind(cls, "g", first, None)
    # Nothing changed: the chain still ends, calls and docs still terminate.
    assert cls.__dict__["g"] is second
    with pytest.raises(ArgumentError) as info:
        cls.g()
    assert str(info.value).count("g(corvane::python::api::object)") == 2
    assert second.__doc__.count("C++ signature :") == 2


def test_a_chain_cannot_be_joined_to_another_chain_sharing_its_tail():
    left, right = new_class("Left"), new_class("Right")
    shared = m.bind(left, "g", None, None)
    m.bind(right, "g", shared, None)
    on_left = m.bind(left, "g", None, None)    # on_left -> shared
    on_right = m.bind(right, "g", None, None)  # on_right -> shared
    with pytest.raises(RuntimeError, match="overload chain"):
        m.bind(right, "g", on_left, None)
    assert right.__dict__["g"] is on_right
    with pytest.raises(ArgumentError) as info:
        right.g()
    assert str(info.value).count("g(corvane::python::api::object)") == 2


def test_an_operator_bound_in_a_second_class_keeps_one_fallback():
    first, second = new_class("First"), new_class("Second")
    add = m.bind(first, "__add__", None, None)   # add -> fallback
    m.bind(second, "__add__", add, None)         # the same chain, the fallback already in it
    for cls in (first, second):
        with pytest.raises(TypeError):
            cls() + 1                            # every overload declines: NotImplemented
    # The process-wide fallback is still the end of every chain.
    w = m.Widget()
    assert w.__add__("s") is NotImplemented
    assert add.__doc__.count("C++ signature :") == 1


class FailingKey(str):
    """A keyword whose comparison raises, as a dict lookup of another name compares it."""
    __hash__ = str.__hash__

    def __eq__(self, other):
        raise ZeroDivisionError("compared")


@pytest.mark.parametrize("func", [m.kw_xy, m.kw_chain])
@pytest.mark.parametrize("key", ["x", "y"])
def test_a_failing_keyword_lookup_fails_the_call(func, key):
    keywords = {FailingKey(key): 2}
    with pytest.raises(ZeroDivisionError, match="compared"):
        func(**keywords) if key == "x" else func(1, **keywords)


class ComparedKey(str):
    """A keyword that a dict lookup of its own name compares in Python code."""
    __hash__ = str.__hash__

    def __eq__(self, other):
        return str.__eq__(self, other)


def test_a_failing_keyword_lookup_ends_the_call_before_the_next_lookup():
    # The lookup of y fails. Going on to the default of y would look z up with that error still
    # pending, and run ComparedKey.__eq__ with it: a fatal error in a debug interpreter, a
    # SystemError in a release one.
    assert m.kw_xyz(0, **{ComparedKey("z"): 3}) == (0, 1, 3)
    with pytest.raises(ZeroDivisionError, match="compared"):
        m.kw_xyz(0, **{FailingKey("y"): 1, ComparedKey("z"): 2})


def test_first_argument_error_created_while_a_finaliser_mismatches_again():
    # The ArgumentError class is made on the first mismatch of the process. A collection that
    # runs while it is being made can run a finaliser that mismatches too.
    import subprocess
    import textwrap
    script = textwrap.dedent("""
        import gc, sys
        import functions as m

        caught = []

        class Finalised:
            def __init__(self):
                self.me = self
            def __del__(self):
                try:
                    m.no_kw()
                except TypeError as e:
                    caught.append(type(e).__name__)

        gc.disable()
        for _ in range(50):
            Finalised()
        gc.set_threshold(1)
        gc.enable()
        try:
            m.no_kw()
        except TypeError as e:
            outer = type(e)
        gc.collect()
        assert outer.__name__ == "ArgumentError", outer
        assert caught and set(caught) == {"ArgumentError"}, caught
        print("ok", len(caught))
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("ok")


def test_rearranged_arguments_that_a_caller_keeps_stay_intact():
    # The tuple of rearranged arguments is reused by later keyword calls unless the caller kept
    # it; short_kw's caller returns it.
    import gc
    first = m.short_kw(1, y=3)[1]
    second = m.short_kw(2, y=4)[1]
    third = m.short_kw(5)[1]
    assert (first, second, third) == ((1, 3), (2, 4), (5, 5))
    assert first is not second
    assert gc.is_tracked(first)
    # The tuples kept for later calls are not among the collector's objects, whose items any
    # Python code may read.
    for obj in gc.get_objects():
        if type(obj) is tuple:
            repr(obj)
