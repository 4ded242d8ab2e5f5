"""The stub generator, tools/corvane_stubgen.py, on the test modules: what the stubs say about
functions, overloads, classes, properties, operators, exceptions, enumerations and module
attributes; that they are valid Python, written the same way every time; the command line; what
mypy makes of calls through them, and what stubtest says of stubs the checks of the test modules
do not reach. The stub of every test module is checked with stubtest as stubs/<name>
(tests/CMakeLists.txt)."""
import ast
import importlib
import importlib.util
import os
import subprocess
import sys
import textwrap
import types
from pathlib import Path

import pytest

GENERATOR = Path(__file__).resolve().parents[2] / "tools" / "corvane_stubgen.py"
MODULE_SOURCES = Path(__file__).resolve().parents[1] / "modules"
# Every test module but those whose imports fail here on purpose: the first always, the second
# after rebinding's, which binds its C++ types first (stubs/rebinding_again checks it alone).
MODULES = sorted(source.stem for source in MODULE_SOURCES.glob("*.cpp")
                 if source.stem not in {"module_init_fails", "rebinding_again"})

spec = importlib.util.spec_from_file_location("corvane_stubgen", GENERATOR)
stubgen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(stubgen)


def stub(name):
    return stubgen.stub_text(importlib.import_module(name))


def lines(text):
    return text.splitlines()


def block(text, *path):
    """The source of the class at the dotted path in the stub (nested classes by several names)."""
    tree = ast.parse(text)
    body = tree.body
    node = None
    for name in path:
        node = next(n for n in body if isinstance(n, ast.ClassDef) and n.name == name)
        body = node.body
    return textwrap.dedent(ast.get_source_segment(text, node, padded=True)) + "\n"


def run(*args, env=None):
    return subprocess.run([sys.executable, str(GENERATOR), *map(str, args)], capture_output=True,
                          text=True, env=env)


# --- functions -------------------------------------------------------------------------------

def test_functions_keywords_defaults_positional_only_and_results():
    text = lines(stub("typed_functions"))
    for line in ["def add(a: int, b: int = ...) -> int: ...",
                 "def length(arg1: str, /) -> int: ...",
                 "def mixed(arg1: int, arg2: str, arg3: Any, /) -> Any: ...",  # py::object
                 "def nothing(arg1: int, /) -> None: ...",
                 "def conjugate(arg1: complex, /) -> complex: ...",
                 "from typing import Any, overload"]:
        assert line in text


def test_overloads_in_the_order_they_are_tried():
    text = stub("typed_functions")
    assert textwrap.dedent("""\
        @overload
        def kind(arg1: int, arg2: int, /) -> str: ...  # type: ignore[misc]
        @overload
        def kind(arg1: int, /) -> str: ...  # type: ignore[misc]
        @overload
        def kind(arg1: float, /) -> str: ...  # type: ignore[misc]
        @overload
        def kind(arg1: str, /) -> str: ...  # type: ignore[misc]
        """) in text


def test_identical_overloads_are_one_definition():
    # A virtual with its default, and two bindings of one signature.
    assert "    def speak(self) -> str: ..." in lines(block(stub("ownership"), "Animal"))
    text = lines(stub("functions"))
    stops = [i for i, line in enumerate(text) if line.startswith("def stops")]
    assert [text[i] for i in stops] == ["def stops(arg1: int, /) -> None: ..."]
    assert text[stops[0] - 1] != "@overload"


def test_raw_functions_take_anything():
    assert "def raw(*args: Any, **kwargs: Any) -> Any: ..." in lines(stub("functions"))


def test_builtin_names_hidden_by_the_module_are_written_through_builtins():
    # conversion_properties defines functions named int, float and bool.
    text = lines(stub("conversion_properties"))
    assert "import builtins" in text
    assert "def int(value: builtins.int) -> builtins.int: ..." in text
    assert "def bool(value: builtins.bool) -> builtins.bool: ..." in text
    assert "def text(value: str) -> str: ..." in text  # str is not hidden


def test_the_stand_ins_name_hidden_builtins_through_builtins_too():
    module = types.ModuleType("levels")
    exec("import enums\nclass Level(enums.I8.__mro__[1]): ...\ndef int(): ...\n", module.__dict__)
    text = stubgen.stub_text(module)
    assert block(text, "_CorvaneEnum").startswith("class _CorvaneEnum(builtins.int):\n")
    assert "import builtins" in lines(text)


# --- classes ---------------------------------------------------------------------------------

def test_class_statements_bases_and_metaclass():
    text = stub("classes")
    assert "class _CorvaneClass(type): ..." in lines(text)
    # The metaclass is named where no base brings it.
    assert block(text, "Shape").startswith("class Shape(metaclass=_CorvaneClass):")
    assert block(text, "Circle").startswith("class Circle(Shape):")
    assert block(text, "Both").startswith("class Both(Left, Right):")
    assert block(text, "D").startswith("class D(B1, B2):")


@pytest.mark.parametrize("expected", [
    # __init__ overloads, newest first; the instance passes by position only.
    """\
    @overload
    def __init__(self) -> None: ...  # type: ignore[misc]
    @overload
    def __init__(self, r: float) -> None: ...  # type: ignore[misc]
    """,
    "def scale(self, by: float = ...) -> None: ...\n",
    # A property with a setter, and a static property of the class.
    """\
    @property
    def diameter(self) -> float: ...
    @diameter.setter
    def diameter(self, value: float) -> None: ...
    """,
    "count: ClassVar[int]\n",
    """\
    @staticmethod
    def unit() -> Circle: ...
    """,
    # Operators, also reflected, unary and in-place; the comparison narrows object's.
    "def __add__(self, arg2: Circle, /) -> Circle: ...\n",
    "def __eq__(self, arg2: Circle, /) -> bool: ...  # type: ignore[override]\n",
    # Equality without a hash: unhashable, and None where object has a method.
    "__hash__: ClassVar[None]  # type: ignore[assignment]\n",
    "def __gt__(self, arg2: float, /) -> bool: ...  # type: ignore[override]\n",
    "def __rmul__(self, arg2: float, /) -> Circle: ...\n",
    "def __neg__(self) -> Circle: ...\n",
    "def __iadd__(self, arg2: Circle, /) -> Any: ...\n",
    "def __str__(self) -> str: ...  # type: ignore[override]\n",
    "sides: ClassVar[int]\n",  # a class attribute
])
def test_circle_members(expected):
    body = textwrap.indent(textwrap.dedent(expected), "    ")
    assert body in block(stub("classes"), "Circle")


def test_read_only_properties_have_no_setter():
    shape = block(stub("classes"), "Shape")
    assert "    @property\n    def id(self) -> int: ...\n" in shape
    assert ".setter" not in shape


def test_internal_attributes_are_left_out_and_pickling_methods_kept():
    bag = block(stub("classes"), "Bag")
    for internal in ["__instance_size__", "__safe_for_unpickling__", "__getstate_manages_dict__",
                     "__reduce__", "__module__", "__doc__"]:
        assert internal not in bag
    assert "    def __getstate__(self) -> Any: ...  # type: ignore[override]\n" in bag
    assert "    def __setstate__(self, arg2: Any, /) -> None: ...\n" in bag


def test_a_class_that_cannot_be_instantiated_keeps_an_open_init():
    assert "    def __init__(self, *args: Any, **kwargs: Any) -> None: ...\n" in block(
        stub("classes"), "Shape")


def test_plain_python_classes_holding_toolkit_functions():
    widget = block(stub("functions"), "Widget")
    assert widget.startswith("class Widget:")
    assert "    def method(self, arg2: Any, /) -> Any: ...\n" in widget
    # The instance's annotation (here int, from the bindings) is left to the type checker.
    assert "    def __neg__(self) -> None: ...\n" in widget
    assert "    @staticmethod\n    def static_one(arg1: Any, /) -> Any: ...\n" in widget


def test_static_properties_of_classes_made_through_the_metatype():
    assert "    counter: ClassVar[int]\n" in block(stub("instances"), "Stored")


# --- exceptions and module attributes ----------------------------------------------------------

def test_exception_classes_and_nested_classes():
    text = stub("exceptions")
    assert {"class ArgumentError(TypeError): ...", "class ParseError(ValueError): ...",
            "class BadToken(ParseError): ..."} <= set(lines(text))
    assert block(text, "Parser", "Failure") == "class Failure(ParseError, KeyError): ...\n"


def test_module_attributes_have_their_types():
    text = lines(stub("module_init"))
    assert "scope_is_module: bool" in text
    assert "value: int" in text


# A pure Python module naming classes of the classes module, with a class whose method name
# hides one of its own module's classes.
USES_CLASSES = """\
import classes
from classes import Circle

__all__ = ["Circle", "Car", "Engine", "grow"]

class Engine: ...

class Car:
    def Engine(self) -> Engine: ...
    def wheel(self) -> classes.Circle: ...

def grow(c: classes.Circle, by: float) -> classes.Shape: ...
"""


@pytest.fixture
def uses_classes(tmp_path):
    source = tmp_path / "classes_src"
    source.mkdir()
    (source / "uses_classes.py").write_text(USES_CLASSES)
    sys.path.insert(0, str(source))
    yield source
    sys.path.remove(str(source))
    sys.modules.pop("uses_classes", None)
    sys.path_importer_cache.pop(str(source), None)  # the finder of a directory that is gone


def test_classes_of_other_modules_are_imported(uses_classes):
    text = stub("uses_classes")
    assert {"import classes", "from classes import Circle as Circle",
            "def grow(c: classes.Circle, by: float) -> classes.Shape: ...",
            "__all__ = ['Circle', 'Car', 'Engine', 'grow']"} <= set(lines(text))
    assert "    def wheel(self) -> classes.Circle: ...\n" in block(text, "Car")


def test_a_class_hidden_by_a_name_of_a_class_body_is_named_through_its_module(uses_classes):
    text = stub("uses_classes")
    assert "import uses_classes" in lines(text)
    assert "    def Engine(self) -> uses_classes.Engine: ...\n" in block(text, "Car")


# --- the output as a whole -----------------------------------------------------------------------

@pytest.mark.parametrize("name", MODULES)
def test_stubs_are_valid_python(name):
    compile(stub(name), f"{name}.pyi", "exec", flags=ast.PyCF_ONLY_AST)


def test_the_command_writes_the_same_stubs_in_every_process(tmp_path):
    outputs = []
    for seed in ("1", "2"):
        out = tmp_path / seed
        result = run(*MODULES, "-o", out, env={**os.environ, "PYTHONHASHSEED": seed})
        assert result.returncode == 0, result.stderr
        outputs.append({name: (out / f"{name}.pyi").read_text() for name in MODULES})
    assert outputs[0] == outputs[1]
    assert outputs[0]["classes"] == stub("classes")


def test_the_command_reports_modules_that_do_not_import(tmp_path):
    result = run("module_init_fails", "module_init", "no_such_module", "-o", tmp_path)
    assert result.returncode == 1
    assert result.stderr.splitlines() == [
        "corvane_stubgen: cannot import module_init_fails: ValueError: x",
        "corvane_stubgen: cannot import no_such_module: "
        "ModuleNotFoundError: No module named 'no_such_module'"]
    assert sorted(os.listdir(tmp_path)) == ["module_init.pyi"]  # the others are still written


def test_the_allowlist_names_the_internal_attributes_the_stubs_leave_out(tmp_path):
    result = run("classes", "module_init", "-o", tmp_path, "--allowlist", tmp_path / "allow.txt")
    assert result.returncode == 0, result.stderr
    entries = [line for line in lines((tmp_path / "allow.txt").read_text())
               if not line.startswith("#")]
    assert entries == [r"classes\..*\.__getstate_manages_dict__",
                       r"classes\..*\.__instance_size__",
                       r"classes\..*\.__safe_for_unpickling__"]


# What a type checker makes of calls through the stubs: stubtest compares no overloads (the
# functions have no single signature), so mypy resolves some calls here.
USAGE = """\
import classes, enums, typed_functions
reveal_type(typed_functions.kind(1, 2))
reveal_type(typed_functions.add(1, b=2))
typed_functions.length(arg1="text")
reveal_type(classes.Circle(r=2.0) + classes.Circle())
reveal_type(classes.Circle.count)
reveal_type(classes.Circle.unit().diameter)
classes.Circle().scale("twice")
reveal_type(enums.I8.lo.name)
reveal_type(enums.I8.values[0])
"""


def test_a_type_checker_resolves_calls_through_the_stubs(tmp_path):
    pytest.importorskip("mypy")
    stubs = tmp_path / "stubs"
    result = run("classes", "enums", "typed_functions", "-o", stubs)
    assert result.returncode == 0, result.stderr
    (tmp_path / "usage.py").write_text(USAGE)
    check = subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache"),
         "--no-error-summary", "--no-color-output", "usage.py"],
        cwd=tmp_path, env={**os.environ, "MYPYPATH": str(stubs)}, capture_output=True, text=True)
    assert [line for line in lines(check.stdout) if line.startswith("usage.py")] == [
        'usage.py:2: note: Revealed type is "builtins.str"',
        'usage.py:3: note: Revealed type is "builtins.int"',
        'usage.py:4: error: Unexpected keyword argument "arg1" for "length"  [call-arg]',
        'usage.py:5: note: Revealed type is "classes.Circle"',
        'usage.py:6: note: Revealed type is "builtins.int"',
        'usage.py:7: note: Revealed type is "builtins.float"',
        'usage.py:8: error: Argument 1 to "scale" of "Circle" has incompatible type "str"; '
        'expected "float"  [arg-type]',
        'usage.py:9: note: Revealed type is "builtins.str"',
        'usage.py:10: note: Revealed type is "enums.I8"']


# --- enums ------------------------------------------------------------------------------------
# enums.colors is a module the extension makes and no import reaches; a shim module that puts it
# in its own place lets stubtest import it by its name.

def test_enums_have_their_values_and_dictionaries():
    text = stub("enums")
    assert block(text, "I8") == textwrap.dedent("""\
        class I8(_CorvaneEnum):
            values: ClassVar[dict[int, I8]]
            names: ClassVar[dict[str, I8]]
            lo: ClassVar[I8]
            zero: ClassVar[I8]
            hi: ClassVar[I8]
        """)
    # The stand-in for the enumerations' base gives values their name.
    assert block(text, "_CorvaneEnum") == textwrap.dedent("""\
        class _CorvaneEnum(int):
            @property
            def name(self) -> str: ...
        """)
    assert "def echo_I8(arg1: I8, /) -> I8: ..." in lines(text)
    assert "colors: ModuleType" in lines(text)  # a stub cannot describe the module in it


def test_exported_values_are_module_attributes_of_the_enumeration():
    enums = importlib.import_module("enums")
    text = stubgen.stub_text(enums.colors)
    module_lines = lines(text)
    exported = module_lines.index("red: Color")
    assert module_lines[exported + 1] == "green: Color"
    assert "    def default_color(self) -> Color: ...\n" in block(text, "Pen")


@pytest.fixture
def colors_module(tmp_path):
    source = tmp_path / "colors_src"
    source.mkdir()
    (source / "colors.py").write_text(
        "import sys\nimport enums\nsys.modules[__name__] = enums.colors\n")
    return source


def test_stubtest_accepts_the_stubs_of_exported_enumerations_and_of_other_modules_classes(
        colors_module, uses_classes, tmp_path):
    pytest.importorskip("mypy.stubtest")
    stubs = tmp_path / "stubs"
    # uses_classes.pyi imports classes.pyi, which stubs/classes checks.
    for result in [run("classes", "-o", stubs),
                   run("colors", "uses_classes", "-o", stubs, "--path", colors_module, "--path",
                       uses_classes, "--allowlist", stubs / "allowlist.txt")]:
        assert result.returncode == 0, result.stderr
    # The class exported from classes has its internal attributes in uses_classes too.
    assert r"uses_classes\..*\.__instance_size__" in lines((stubs / "allowlist.txt").read_text())
    built = os.path.dirname(importlib.import_module("classes").__file__)
    path = os.pathsep.join([str(colors_module), str(uses_classes), built])
    check = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "--allowlist", "allowlist.txt", "colors",
         "uses_classes"],
        cwd=stubs, env={**os.environ, "PYTHONPATH": path, "MYPYPATH": str(stubs)},
        capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
