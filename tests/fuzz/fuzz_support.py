"""The Python side of the call fuzzer (call_fuzzer.cpp): which callables it calls, the hostile
objects it passes them, and the text that describes a call when it is a finding.

Hostile objects misbehave only while `armed` is true, which the fuzzer sets for the duration of
one call: building the arguments and keyword dictionaries, and describing them, sees ordinary
objects. A hostile method is told what to do by two bits of the object's `how` per method:
0 behave as the base type does, 1 raise Raised, 2 return an object of the wrong type,
3 call the fuzzed function again (at most REENTRY_DEPTH deep) and then behave normally.
"""
import enum
import re
import sys

armed = False
current = None  # (callable, args, kwargs) of the call under way, for re-entry; None: no re-entry
depth = 0
REENTRY_DEPTH = 2

# Filled by the fuzzer: its own builtin module's raw call, PyObject_Call(f, args, kwargs).
call_raw = None


class Raised(Exception):
    """What hostile methods raise."""


class Truthless:
    """A comparison result that cannot be told true or false."""

    def __bool__(self):
        raise Raised("__bool__ of a comparison result")


def reenter():
    global depth
    if current is None or depth >= REENTRY_DEPTH:
        return
    depth += 1
    try:
        call_raw(*current)
    except SystemError:
        raise  # an inconsistent nested call: let the outer call report it
    except Exception:  # noqa: BLE001 - every other outcome of the nested call is fine
        pass
    finally:
        depth -= 1


# --- numbers and text whose special methods misbehave ---------------------------------------

SLOTS = ("index", "float", "bool", "eq", "hash", "int", "complex", "len")
WRONG = {
    "index": "not an int", "float": 1, "bool": 2, "eq": Truthless(), "hash": "not a hash",
    "int": 1.5, "complex": "not a complex", "len": -1,
}


def _hostile_method(slot, normal):
    shift = 2 * SLOTS.index(slot)

    def method(self, *args):
        how = (self._how >> shift) & 3 if armed else 0
        if how == 1:
            raise Raised("__%s__" % slot)
        if how == 2:
            return WRONG[slot]
        if how == 3:
            reenter()
        return normal(self, *args)

    method.__name__ = "__%s__" % slot
    return method


def _hostile_class(name, base, normals, metaclass=type):
    namespace = {}
    for slot, normal in normals.items():
        namespace["__%s__" % slot] = _hostile_method(slot, normal)
    # The hash a dictionary stores is taken while disarmed; _hash, when set, replaces it, so a
    # key can collide with a keyword name it does not equal.
    base_hash = normals["hash"]

    def hash_(self):
        return self._hash if self._hash is not None else base_hash(self)

    namespace["__hash__"] = _hostile_method("hash", lambda self: hash_(self))

    def repr_(self):
        return "%s(%s, how=%#x%s)" % (name, base.__repr__(self), self._how,
                                      "" if self._hash is None else ", hash=%d" % self._hash)

    namespace["__repr__"] = repr_
    return metaclass(name, (base,), namespace)


class Meta(type):
    """A metatype of its own: the library's quick answers hold for classes made by `type` only."""


def _normals_of(base):
    normals = {
        "eq": base.__eq__,
        "hash": base.__hash__,
    }
    if base is int:
        normals.update(index=int.__index__, float=int.__float__, bool=int.__bool__,
                       int=int.__int__, complex=lambda self: complex(int(self)))
    elif base is float:
        normals.update(index=lambda self: int(self) if self == self and abs(self) != float("inf")
                       else 0, float=float.__float__, bool=float.__bool__, int=float.__int__,
                       complex=lambda self: complex(float(self)))
    elif base is complex:
        normals.update(float=lambda self: self.real, bool=complex.__bool__,
                       complex=lambda self: complex(self.real, self.imag))
    elif base in (str, bytes):
        normals.update(index=base.__len__, len=base.__len__,
                       float=lambda self: float(len(self)), bool=lambda self: len(self) != 0)
    return normals


HOSTILE = {}
for _base in (int, float, complex, str, bytes):
    for _meta in (type, Meta):
        _name = "Hostile" + _base.__name__.capitalize() + ("Meta" if _meta is Meta else "")
        HOSTILE[_base, _meta] = _hostile_class(_name, _base, _normals_of(_base), _meta)
        globals()[_name] = HOSTILE[_base, _meta]


def hostile(base, value, how, meta=False, hash_value=None):
    """An instance of the hostile subclass of `base` equal to `value`."""
    obj = HOSTILE[base, Meta if meta else type](value)
    obj._how = how
    obj._hash = hash_value
    return obj


class Indexable:
    """No number, but it converts to one the way numbers do."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __float__(self):
        return float(self.value)

    def __repr__(self):
        return "Indexable(%r)" % self.value


class Colour(enum.IntEnum):
    RED = 3
    BIG = 2**70


class PlainKey(str):
    """A str subclass that behaves as str: a keyword given with it names the parameter."""


class DictSubclass(dict):
    pass


class HostileKey(str):
    """A keyword whose comparison misbehaves while armed, as `how` says:
    0 compares as str, 1 raises, 2 returns an object whose truth raises, 3 adds the entry
    `extra` to `target` (the keyword dictionary it is in; once, and only when that name is not
    there yet) and then raises, 4 adds it and
    compares as str, 5 equals everything. Its hash is `hash_value` when given."""

    __slots__ = ("how", "hash_value", "target", "extra", "done")

    def __hash__(self):
        return self.hash_value if self.hash_value is not None else str.__hash__(self)

    def __eq__(self, other):
        if armed:
            if self.how == 1:
                raise Raised("__eq__ of a keyword")
            if self.how == 2:
                return Truthless()
            if self.how in (3, 4) and self.target is not None and not self.done:
                self.done = True
                # Only a new entry: replacing one would release a value of the call.
                self.target.setdefault(*self.extra)
                if self.how == 3:
                    raise Raised("__eq__ of a keyword, after changing the dictionary")
            if self.how == 5:
                return True
        return str.__eq__(self, other)

    def __ne__(self, other):
        result = self.__eq__(other)
        return result if isinstance(result, Truthless) else not result

    def __repr__(self):
        return "HostileKey(%s, how=%d%s)" % (str.__repr__(self), self.how,
                                             "" if self.hash_value is None
                                             else ", hash=%d" % self.hash_value)


def hostile_key(text, how, hash_value=None):
    key = HostileKey(text)
    key.how = how
    key.hash_value = hash_value
    key.target = None
    key.extra = None
    key.done = False
    return key


def aim(key, target, extra_name, extra_value):
    """Makes a HostileKey of how 3 or 4 change `target` when it is compared."""
    key.target = target
    key.extra = (extra_name, extra_value)


def star(f, args, kwargs):
    """The call as Python code writes it: f(*args, **kwargs)."""
    return f(*args, **kwargs)


# --- the callables ----------------------------------------------------------------------------

# Parameter names in generated signatures: "(int)x" or "(int)x=1".
_PARAMETER = re.compile(r"\([^()]*\)(\w+)")
GENERIC_NAMES = ("x", "y", "a", "b", "self", "value", "arg1", "arg2", "kwargs", "args", "")


def read_module_list(path):
    """[(module, excluded names)] from the list of fuzzed modules."""
    modules = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                modules.append((line[0], set(line[1:])))
    return modules


def _parameter_names(f):
    doc = getattr(f, "__doc__", None)
    names = []
    if isinstance(doc, str):
        for name in _PARAMETER.findall(doc):
            if name not in names:
                names.append(name)
    return tuple(names)


def _is_library_function(obj):
    return type(obj).__name__ == "function" and type(obj).__module__ == "Corvane.Python"


def _names_its_keywords(f):
    """Whether a call of f that succeeds must have had keywords that name its parameters:
    a function of the library with a signature in its docstring and no raw overload."""
    doc = getattr(f, "__doc__", None)
    return (_is_library_function(f) and isinstance(doc, str) and bool(_PARAMETER.search(doc))
            and "(tuple args, dict kwds)" not in doc)


def discover(path):
    """The fuzzed callables, in a fixed order: (qualified name, callable, parameter names,
    whether its keywords must name parameters).

    Each listed module contributes its public callables (functions of the library, built-in
    functions, classes other than exception classes) and the library's functions in the dictionaries of its classes, less
    the names excluded beside it (by "name" or "Class.name")."""
    found = []
    for module_name, excluded in read_module_list(path):
        module = __import__(module_name)
        for name, value in sorted(vars(module).items()):
            if name.startswith("__") or name in excluded or not callable(value):
                continue
            # Exception classes (every module's ArgumentError among them) are the interpreter's
            # code: its exception constructor reports a dict subclass of keywords as SystemError.
            if isinstance(value, type) and issubclass(value, BaseException):
                continue
            found.append((module_name + "." + name, value, _parameter_names(value),
                          _names_its_keywords(value)))
            if isinstance(value, type) and value.__module__ != "builtins":
                for attr, member in sorted(vars(value).items()):
                    if isinstance(member, (staticmethod, classmethod)):
                        member = member.__func__
                    if (_is_library_function(member)
                            and name + "." + attr not in excluded):
                        found.append((module_name + "." + name + "." + attr, member,
                                      _parameter_names(member), _names_its_keywords(member)))
    return found


def all_names(callables):
    names = set(GENERIC_NAMES)
    for _, _, parameters, _ in callables:
        names.update(parameters)
    return tuple(sorted(names))


def describe(qualified_name, args, kwargs):
    """The call as Python source, with the hostile objects' own reprs."""
    parts = [repr(a) for a in args]
    if kwargs is not None:
        parts.append("**{%s}" % ", ".join("%r: %r" % item for item in kwargs.items()))
        parts.append("(keywords: %s)" % type(kwargs).__name__)
    return "%s(%s)" % (qualified_name, ", ".join(parts))


sys.setrecursionlimit(max(sys.getrecursionlimit(), 200))
