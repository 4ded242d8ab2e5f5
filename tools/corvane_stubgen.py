#!/usr/bin/env python3
"""corvane_stubgen: type stubs (.pyi) for extension modules built with corvane-python.

Usage:

    python3 corvane_stubgen.py MODULE [MODULE ...] -o OUTDIR [--path DIR ...] [--allowlist FILE]

Each MODULE is imported (after the --path directories are put in front of sys.path) and
OUTDIR/MODULE.pyi is written from what the module reports about itself; a dotted name a.b goes
to OUTDIR/a/b.pyi. A module that cannot be imported is reported on stderr and makes the exit
status 1; the others are still written. The script needs nothing but the Python standard
library and the interpreter the modules were built for.

What the stubs hold:

- Functions of the toolkit (objects of type Corvane.Python.function) with the signatures of
  their __overloads__, newest first as the library tries them; several distinct ones become
  @overload definitions. Parameters without keywords are positional-only (before a "/"),
  defaults show as "...", and a parameter or result the library names no Python type for
  (a py::object, say) is Any.
- Classes with their methods, static methods, properties (with a setter where the runtime has
  one), static properties and other class attributes (as ClassVar), operators, __init__
  overloads and nested classes.
- Enumerations (classes derived from Corvane.Python.enum, an int subclass): the values as class
  attributes of the enumeration's type, the class dictionaries `values` and `names` keyed by
  int and str, and values exported into the module as module attributes of that type.
- The toolkit's own types are in no module a stub could import, so a stub declares private
  stand-ins where it needs them: _CorvaneClass for the metatype Corvane.Python.class, named as
  the metaclass of the toolkit's classes, and _CorvaneEnum for the base of enumerations (an int
  with the `name` of the value). The base Corvane.Python.instance is left out.
- Exception classes. Every module has the attribute ArgumentError, the shared class
  Corvane.Python.ArgumentError; its module does not exist, so each stub declares it as
  `class ArgumentError(TypeError)`.
- Other module attributes as `name: type`, classes of other modules as imports, and a module
  the extension made itself (which no import reaches) as a ModuleType.

A class of another module named in a signature is written `othermodule.Class`, with an
`import othermodule`: generate that module's stub as well. The attributes of modules and
classes appear in definition order, so the same module gives the same stub every time.

Two kinds of `# type: ignore` comments go into the stubs. `[misc]` on each overload: the
overloads are in the order the library tries them, in which a type checker may call one
unreachable (a C++ bool parameter also takes None; a raw fallback takes anything) or two
overlapping with different results, while it still resolves calls against all of them in
order. `[override]` on methods a base class defines too: the C++ types of an operator such as
__eq__ are narrower than object's.

The internal attributes of the toolkit's classes (__instance_size__, __safe_for_unpickling__,
__getstate_manages_dict__, __reduce__) are left out, as are the bookkeeping attributes of
every class (__module__, __dict__, __weakref__, __doc__, ...). mypy's stubtest ignores
__reduce__ by itself; for the others, --allowlist FILE writes the stubtest allowlist the
stubs need: a regular expression per module and internal attribute found in its classes, such
as `shapes\\..*\\.__instance_size__`. Checking the stubs:

    MYPYPATH=OUTDIR python3 -m mypy.stubtest --allowlist FILE MODULE...
"""

from __future__ import annotations

import argparse
import builtins
import importlib
import inspect
import keyword
import os
import re
import sys
import traceback
import types
from typing import Any

TOOLKIT_MODULE = "Corvane.Python"
# Private stand-ins for the toolkit's types that stubs name and no module exports: the metatype
# of its classes, and the base of its enumerations, an int whose named values know their name.
METACLASS_STAND_IN = "_CorvaneClass"
ENUM_STAND_IN = "_CorvaneEnum"
# Their lines, with the builtin names they use in braces.
STAND_INS = {
    METACLASS_STAND_IN: [
        "# Stands in for Corvane.Python.class, the metatype of the toolkit's classes.",
        f"class {METACLASS_STAND_IN}({{type}}): ...",
    ],
    ENUM_STAND_IN: [
        "# Stands in for Corvane.Python.enum, the base of the toolkit's enumerations.",
        f"class {ENUM_STAND_IN}({{int}}):",
        "    @{property}",
        "    def name(self) -> {str}: ...",
    ],
}

# Attributes the toolkit's classes carry for the library's own use. stubtest ignores
# __reduce__ by itself; the others need the allowlist.
TOOLKIT_CLASS_INTERNALS = frozenset(
    {"__instance_size__", "__safe_for_unpickling__", "__getstate_manages_dict__", "__reduce__"}
)
STUBTEST_IGNORES = frozenset({"__reduce__"})
# Attributes of any class that stubs do not declare.
CLASS_BOOKKEEPING = frozenset({"__module__", "__dict__", "__weakref__", "__doc__", "__qualname__",
                               "__slots__", "__annotations__", "__orig_bases__", "__parameters__"})
# Methods every class may define as it likes: a type checker compares them with no base's.
UNCHECKED_OVERRIDES = frozenset({"__init__", "__new__", "__init_subclass__"})
# Objects written as functions wherever they are (other callables are typed attributes).
FUNCTION_TYPES = (types.FunctionType, types.BuiltinFunctionType, types.MethodType,
                  types.WrapperDescriptorType, types.MethodDescriptorType)

EMPTY = inspect.Parameter.empty


# --- what the toolkit's objects are ------------------------------------------------------------
# Always by the real type: a toolkit function claims builtin_function_or_method as its __class__.


def _is_toolkit_type(t: Any, name: str) -> bool:
    return getattr(t, "__module__", None) == TOOLKIT_MODULE and getattr(t, "__name__", None) == name


def _derives_from_toolkit(t: type, name: str) -> bool:
    return any(_is_toolkit_type(base, name) for base in t.__mro__)


def is_toolkit_function(obj: Any) -> bool:
    return _derives_from_toolkit(type(obj), "function")


def is_static_property(obj: Any) -> bool:
    return _derives_from_toolkit(type(obj), "StaticProperty")


def is_enum_class(cls: type) -> bool:
    return _derives_from_toolkit(cls, "enum") and not _is_toolkit_type(cls, "enum")


def is_toolkit_metatype(meta: type) -> bool:
    return _derives_from_toolkit(meta, "class")


def _is_function(obj: Any) -> bool:
    return is_toolkit_function(obj) or isinstance(obj, FUNCTION_TYPES)


def _signatures(obj: Any) -> list[inspect.Signature] | None:
    """The signatures of a callable in the order its overloads are tried; None if unknown."""
    if is_toolkit_function(obj):
        return list(obj.__overloads__)
    try:
        return [inspect.signature(obj)]
    except (TypeError, ValueError):
        return None


def _lookup(root: Any, qualname: str) -> Any:
    for part in qualname.split("."):
        root = getattr(root, part, None)
        if root is None:
            return None
    return root


def _is_name(text: str) -> bool:
    return text.isidentifier() and not keyword.iskeyword(text)


def _is_dunder(name: str) -> bool:
    return len(name) > 4 and name.startswith("__") and name.endswith("__")


# --- names and imports -------------------------------------------------------------------------


class Scope:
    """The names that hide builtin and typing names where a reference is written (the module's
    own, and in a class body those of the classes around it) and, in a class body, the names of
    that class, which also hide the module's classes."""

    def __init__(self, names: frozenset[str], class_names: frozenset[str] = frozenset()):
        self.names = names
        self.class_names = class_names

    def __contains__(self, name: str) -> bool:
        return name in self.names

    def inside(self, class_names: frozenset[str]) -> Scope:
        return Scope(self.names | class_names, class_names)


class Namer:
    """Writes references to classes and typing names, collecting the imports they need."""

    def __init__(self, module: types.ModuleType, local_names: dict[int, str]):
        self.module = module
        self.local_names = local_names  # id of a class defined in the stub -> its dotted name
        self.imports: set[str] = set()  # "module" or "module as name"
        self.from_imports: dict[str, set[str]] = {}

    def typing(self, name: str, scope: Scope) -> str:
        return self.imported("typing", name, scope)

    def imported(self, module_name: str, name: str, scope: Scope) -> str:
        """A name of a standard module, imported by name unless the stub's own names hide it."""
        if name in scope:
            self.imports.add(module_name)
            return f"{module_name}.{name}"
        self.from_imports.setdefault(module_name, set()).add(name)
        return name

    def builtin(self, name: str, scope: Scope) -> str:
        if name in scope:
            self.imports.add("builtins")
            return f"builtins.{name}"
        return name

    def re_export(self, module_name: str, name: str) -> None:
        self.from_imports.setdefault(module_name, set()).add(f"{name} as {name}")

    def class_ref(self, cls: type, scope: Scope) -> str | None:
        """How the stub names a class, or None when it cannot."""
        if cls is type(None):
            return "None"
        local = self.local_names.get(id(cls))
        if local is not None:
            if local.split(".")[0] in scope.class_names:
                # A name of the class body hides the module's class: go through the module.
                self.imports.add(self.module.__name__)
                return f"{self.module.__name__}.{local}"
            return local
        module_name = getattr(cls, "__module__", None)
        qualname = getattr(cls, "__qualname__", None)
        if not isinstance(module_name, str) or not isinstance(qualname, str):
            return None
        if module_name == "builtins" and getattr(builtins, qualname, None) is cls:
            return self.builtin(qualname, scope)
        home = sys.modules.get(module_name)
        if module_name == self.module.__name__ or _lookup(home, qualname) is not cls:
            return None
        self.imports.add(module_name)
        return f"{module_name}.{qualname}"

    def annotation(self, annotation: Any, scope: Scope) -> str:
        """A parameter's or result's annotation: None (no result), a class, or Any."""
        if annotation is None:
            return "None"
        if isinstance(annotation, type) and annotation is not EMPTY:
            ref = self.class_ref(annotation, scope)
            if ref is not None:
                return ref
        return self.typing("Any", scope)

    def value_type(self, value: Any, scope: Scope) -> str:
        return self.annotation(type(value), scope)

    def import_lines(self) -> list[str]:
        lines = [f"import {name}" for name in sorted(self.imports)]
        for module, names in sorted(self.from_imports.items()):
            lines.append(f"from {module} import {', '.join(sorted(names))}")
        return lines


# --- which classes the stub defines -------------------------------------------------------------


class ClassPlan:
    """A class the stub defines, under the dotted name `path` from the module, with the classes
    defined in its body."""

    def __init__(self, cls: type, path: str):
        self.cls = cls
        self.path = path
        self.nested: dict[str, ClassPlan] = {}


def _defines_here(module: types.ModuleType, cls: type, name: str) -> bool:
    """Whether the module attribute `name` holding the class is defined in the stub: the class
    is at home there, or it has no home a stub could import it from (the toolkit's classes)."""
    if cls.__module__ == module.__name__ and cls.__qualname__ == name:
        return True
    if _lookup(sys.modules.get(cls.__module__), cls.__qualname__) is cls:
        return False  # an import, or an alias of a class defined elsewhere in this stub
    return True


def plan_classes(module: types.ModuleType) -> tuple[dict[str, ClassPlan], dict[int, str]]:
    """The classes the stub defines, by module attribute, and the dotted name of each."""
    local_names: dict[int, str] = {}

    def plan(cls: type, path: str) -> ClassPlan:
        local_names[id(cls)] = path
        result = ClassPlan(cls, path)
        for name, value in vars(cls).items():
            if (isinstance(value, type) and _is_name(name) and id(value) not in local_names
                    and value.__qualname__ == f"{cls.__qualname__}.{name}"):
                result.nested[name] = plan(value, f"{path}.{name}")
        return result

    plans: dict[str, ClassPlan] = {}
    for name, value in vars(module).items():
        if (isinstance(value, type) and _is_name(name) and not _is_dunder(name)
                and id(value) not in local_names and _defines_here(module, value, name)):
            plans[name] = plan(value, name)
    return plans, local_names


# --- writing -----------------------------------------------------------------------------------


class StubWriter:
    """The stub of one imported module."""

    def __init__(self, module: types.ModuleType):
        self.module = module
        self.plans, local_names = plan_classes(module)
        self.namer = Namer(module, local_names)
        self.module_scope = Scope(frozenset(n for n in vars(module) if not _is_dunder(n)))
        self.stand_ins: set[str] = set()
        self.internals_left_out: set[str] = set()  # what the allowlist must cover

    # Functions.

    def parameters(self, signature: inspect.Signature, scope: Scope, method: bool) -> str | None:
        """The parameter list of a signature. The first parameter of a method is the instance,
        whose type is left to the type checker. None when a name cannot be written."""
        params = list(signature.parameters.values())
        parts: list[str] = []
        keyword_only = False
        for index, p in enumerate(params):
            if not _is_name(p.name):
                return None
            instance = method and index == 0 and p.kind in (p.POSITIONAL_ONLY,
                                                            p.POSITIONAL_OR_KEYWORD)
            if p.kind is p.VAR_POSITIONAL:
                keyword_only = True
                text = f"*{p.name}"
            elif p.kind is p.VAR_KEYWORD:
                text = f"**{p.name}"
            else:
                if p.kind is p.KEYWORD_ONLY and not keyword_only:
                    parts.append("*")
                    keyword_only = True
                text = p.name
            if not instance:
                text += ": " + self.namer.annotation(p.annotation, scope)
            if p.default is not EMPTY:
                text += " = ..."
            parts.append(text)
            last_positional_only = p.kind is p.POSITIONAL_ONLY and (
                index + 1 == len(params) or params[index + 1].kind is not p.POSITIONAL_ONLY)
            # Not after a lone self: the instance is never passed by keyword anyway.
            if last_positional_only and not (instance and p.name == "self"):
                parts.append("/")
        return ", ".join(parts)

    def function(self, name: str, obj: Any, scope: Scope, indent: str, decorator: str = "",
                 method: bool = False, result: str = "") -> list[str]:
        """A def, or an @overload def for each distinct signature."""
        rendered: list[str] = []
        for signature in _signatures(obj) or []:
            params = self.parameters(signature, scope, method)
            if params is None:
                rendered = []
                break
            returns = result or self.namer.annotation(signature.return_annotation, scope)
            text = f"def {name}({params}) -> {returns}: ..."
            if text not in rendered:
                rendered.append(text)
        if not rendered:
            any_type = self.namer.typing("Any", scope)
            params = ("self, " if method else "") + f"*args: {any_type}, **kwargs: {any_type}"
            rendered = [f"def {name}({params}) -> {result or any_type}: ..."]
        decorators = [indent + decorator] if decorator else []
        if len(rendered) == 1:
            return decorators + [indent + rendered[0]]
        overload = indent + "@" + self.namer.typing("overload", scope)
        lines: list[str] = []
        for text in rendered:
            lines += [overload] + decorators + [_ignoring(indent + text, "misc")]
        return lines

    # Classes.

    def bases(self, cls: type, scope: Scope) -> list[str]:
        """The bases of a class statement, and its metaclass where no base brings it."""
        names: list[str] = []
        written: list[type] = []

        def add(base: type) -> None:
            if base is object:
                return
            ref = self.namer.class_ref(base, scope)
            if ref is None and _is_toolkit_type(base, "enum"):
                self.stand_ins.add(ENUM_STAND_IN)
                names.append(ENUM_STAND_IN)
            elif ref is None and base.__module__ == TOOLKIT_MODULE:
                # Another base of the library's own (instance): its bases stand in for it.
                for inner in base.__bases__:
                    add(inner)
            elif ref is not None and ref not in names:
                names.append(ref)
                written.append(base)

        for base in cls.__bases__:
            add(base)
        meta = type(cls)
        # A base from another module's stub brings that stub's stand-in, which must not meet ours.
        if meta is not type and not any(issubclass(type(base), meta) for base in written):
            meta_ref = self.namer.class_ref(meta, scope)
            if meta_ref is None and is_toolkit_metatype(meta):
                self.stand_ins.add(METACLASS_STAND_IN)
                meta_ref = METACLASS_STAND_IN
            if meta_ref is not None:
                names.append(f"metaclass={meta_ref}")
        return names

    def class_block(self, plan: ClassPlan, name: str, outer: Scope, indent: str) -> list[str]:
        cls = plan.cls
        bases = self.bases(cls, outer)
        header = f"{indent}class {name}" + (f"({', '.join(bases)})" if bases else "") + ":"
        scope = outer.inside(frozenset(n for n in vars(cls) if _is_name(n)))
        inner = indent + "    "
        inherited = {n for base in cls.__mro__[1:] for n in vars(base)} - UNCHECKED_OVERRIDES
        body: list[list[str]] = []
        for attr, value in vars(cls).items():
            if attr in CLASS_BOOKKEEPING:
                continue
            if attr in TOOLKIT_CLASS_INTERNALS:
                if attr not in STUBTEST_IGNORES:
                    self.internals_left_out.add(attr)
                continue
            if not _is_name(attr):
                body.append([f"{inner}# {attr!r} is not a name a stub can declare"])
            elif attr in plan.nested:
                body.append(self.class_block(plan.nested[attr], attr, scope, inner))
            elif is_enum_class(cls) and attr in ("values", "names") and isinstance(value, dict):
                key = self.namer.builtin("int" if attr == "values" else "str", scope)
                mapping = f"{self.namer.builtin('dict', scope)}[{key}, {plan.path}]"
                body.append([f"{inner}{attr}: {self.namer.typing('ClassVar', scope)}[{mapping}]"])
            else:
                block = self.member(attr, value, scope, inner)
                if attr in inherited:
                    block = [_ignoring(line, "override") for line in block]
                body.append(block)
        if not body:
            return [header + " ..."]
        return [header] + _joined(body)

    def member(self, name: str, value: Any, scope: Scope, indent: str) -> list[str]:
        """A class attribute other than a nested class."""
        def classvar(of: str) -> list[str]:
            return [f"{indent}{name}: {self.namer.typing('ClassVar', scope)}[{of}]"]

        staticmethod_ = "@" + self.namer.builtin("staticmethod", scope)
        if _is_function(value):
            signatures = _signatures(value)
            if signatures and all(not s.parameters for s in signatures):
                # Nothing receives the instance: callable through the class only.
                return self.function(name, value, scope, indent, staticmethod_)
            return self.function(name, value, scope, indent, method=True,
                                 result="None" if name == "__init__" else "")
        if isinstance(value, staticmethod):
            return self.function(name, value.__func__, scope, indent, staticmethod_)
        if isinstance(value, classmethod):
            return self.function(name, value.__func__, scope, indent,
                                 "@" + self.namer.builtin("classmethod", scope), method=True)
        if is_static_property(value):
            return classvar(self.accessor_type(value.fget, scope, setter=False))
        if isinstance(value, property):
            return self.property_block(name, value, scope, indent)
        if isinstance(value, type):
            ref = self.namer.class_ref(value, scope)
            if ref is not None:
                return [f"{indent}{name} = {ref}"]
            return classvar(self.namer.builtin("type", scope))
        if name == "__hash__" and value is None:
            # Unhashable (a class that binds __eq__ alone), written as typeshed writes it:
            # object's __hash__ is a method, which None replaces.
            return [classvar("None")[0] + IGNORE_MARK + "assignment]"]
        return classvar(self.namer.value_type(value, scope))

    def accessor_type(self, function: Any, scope: Scope, setter: bool) -> str:
        """The type of a property: its getter's result, or its setter's last parameter."""
        signatures = _signatures(function) if function is not None else None
        if signatures and len(signatures) == 1:
            if not setter:
                return self.namer.annotation(signatures[0].return_annotation, scope)
            params = list(signatures[0].parameters.values())
            if params:
                return self.namer.annotation(params[-1].annotation, scope)
        return self.namer.typing("Any", scope)

    def property_block(self, name: str, value: property, scope: Scope, indent: str) -> list[str]:
        value_type = self.accessor_type(value.fget, scope, setter=False)
        lines = [f"{indent}@{self.namer.builtin('property', scope)}",
                 f"{indent}def {name}(self) -> {value_type}: ..."]
        if value.fset is not None:
            value_type = self.accessor_type(value.fset, scope, setter=True)
            lines += [f"{indent}@{name}.setter",
                      f"{indent}def {name}(self, value: {value_type}) -> None: ..."]
        if value.fdel is not None:
            lines += [f"{indent}@{name}.deleter", f"{indent}def {name}(self) -> None: ..."]
        return lines

    # The module.

    def module_member(self, name: str, value: Any) -> list[str]:
        scope = self.module_scope
        if name in self.plans:
            return self.class_block(self.plans[name], name, scope, "")
        if _is_function(value):
            return self.function(name, value, scope, "")
        if isinstance(value, types.ModuleType):
            if sys.modules.get(value.__name__) is value:
                self.namer.imports.add(value.__name__ + ("" if value.__name__ == name
                                                          else f" as {name}"))
                return []
            # A module the extension made, which no import reaches: a stub cannot describe it.
            return [f"{name}: {self.namer.imported('types', 'ModuleType', scope)}"]
        if isinstance(value, type):
            home = sys.modules.get(value.__module__)
            if value.__qualname__ == name and getattr(home, name, None) is value:
                # A class of another module, exported here under its own name: stubtest checks
                # it here as well.
                self.namer.re_export(value.__module__, name)
                self.internals_left_out |= _internals(value)
                return []
            ref = self.namer.class_ref(value, scope)
            return [f"{name} = {ref}" if ref else f"{name}: {self.namer.builtin('type', scope)}"]
        return [f"{name}: {self.namer.value_type(value, scope)}"]

    def write(self) -> str:
        blocks: list[list[str]] = []
        for name, value in vars(self.module).items():
            if _is_dunder(name):
                continue
            if not _is_name(name):
                blocks.append([f"# {name!r} is not a name a stub can declare"])
                continue
            block = self.module_member(name, value)
            if block:
                blocks.append(block)
        # Before the imports, which the stand-ins may add to (builtins hidden by the module).
        stand_ins: list[str] = []
        for name in sorted(self.stand_ins):
            builtin_names = {b: self.namer.builtin(b, self.module_scope)
                             for b in ("type", "int", "property", "str")}
            stand_ins += [line.format(**builtin_names) for line in STAND_INS[name]] + [""]
        head = [f"# Stubs for the module {self.module.__name__}, written by corvane_stubgen from",
                "# what the built module reports about itself.", ""]
        imports = self.namer.import_lines()
        if imports:
            head += imports + [""]
        exported = getattr(self.module, "__all__", None)
        if isinstance(exported, (list, tuple)) and all(isinstance(n, str) for n in exported):
            head += [f"__all__ = {list(exported)!r}", ""]
        return "\n".join(head + stand_ins + _joined(blocks)).rstrip() + "\n"


def _internals(cls: type) -> set[str]:
    """The internal attributes of the class and the classes nested in it that need the allowlist."""
    found = set(vars(cls)) & (TOOLKIT_CLASS_INTERNALS - STUBTEST_IGNORES)
    for name, value in vars(cls).items():
        if isinstance(value, type) and value.__qualname__ == f"{cls.__qualname__}.{name}":
            found |= _internals(value)
    return found


def _joined(blocks: list[list[str]]) -> list[str]:
    """Blocks of lines in order: classes and blocks of several lines (overloads, properties)
    set apart by blank lines, runs of one-line definitions together."""
    def apart(block: list[str]) -> bool:
        return len(block) > 1 or block[0].lstrip().startswith("class ")

    lines: list[str] = []
    for i, block in enumerate(blocks):
        if i > 0 and (apart(block) or apart(blocks[i - 1])):
            lines.append("")
        lines += block
    return lines


IGNORE_MARK = "  # type: ignore["


def _ignoring(line: str, code: str) -> str:
    """A def line with an error code added to its ignore comment; other lines as they are."""
    if not line.lstrip().startswith("def "):
        return line
    text, mark, codes = line.partition(IGNORE_MARK)
    known = set(codes.rstrip("]").split(", ")) if mark else set()
    return text + IGNORE_MARK + ", ".join(sorted(known | {code})) + "]"


# --- entry points ------------------------------------------------------------------------------


def stub_and_allowlist(module: types.ModuleType) -> tuple[str, list[str]]:
    """The stub of an imported module, and the stubtest allowlist entries it needs: one regular
    expression for each internal attribute left out of its classes."""
    writer = StubWriter(module)
    text = writer.write()
    prefix = re.escape(module.__name__)
    entries = [f"{prefix}\\..*\\.{re.escape(name)}" for name in sorted(writer.internals_left_out)]
    return text, entries


def stub_text(module: types.ModuleType) -> str:
    """The stub of an imported module."""
    return stub_and_allowlist(module)[0]


def stub_path(outdir: str, module_name: str) -> str:
    return os.path.join(outdir, *module_name.split(".")) + ".pyi"


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="corvane_stubgen",
        description="Writes OUTDIR/MODULE.pyi for extension modules built with corvane-python.")
    parser.add_argument("modules", nargs="+", metavar="MODULE", help="the modules to describe")
    parser.add_argument("-o", "--output", required=True, metavar="OUTDIR",
                        help="where the stubs go")
    parser.add_argument("--path", action="append", default=[], metavar="DIR",
                        help="a directory put in front of sys.path before importing (repeatable)")
    parser.add_argument("--allowlist", metavar="FILE",
                        help="also write the stubtest allowlist for the toolkit's internal class "
                             "attributes the stubs leave out")
    args = parser.parse_args(argv)
    sys.path[:0] = [os.path.abspath(p) for p in args.path]

    failed = False
    allowlist: list[str] = []
    for name in args.modules:
        try:
            module = importlib.import_module(name)
        except BaseException as error:  # an import can raise anything, SystemExit included
            if isinstance(error, KeyboardInterrupt):
                raise
            failed = True
            reason = traceback.format_exception_only(type(error), error)[-1].strip()
            print(f"corvane_stubgen: cannot import {name}: {reason}", file=sys.stderr)
            continue
        text, entries = stub_and_allowlist(module)
        path = stub_path(args.output, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        allowlist += entries
    if args.allowlist:
        with open(args.allowlist, "w", encoding="utf-8") as out:
            out.write("# Internal attributes of corvane-python classes, left out of the stubs.\n")
            out.write("".join(entry + "\n" for entry in allowlist))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
