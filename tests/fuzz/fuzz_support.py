"""The Python side of the call fuzzer (call_fuzzer.cpp): which callables it calls, the hostile
objects it passes them, and the text that describes a call when it is a finding.

Hostile objects misbehave only while `armed` is true, which the fuzzer sets for the duration of
one call: building the arguments and keyword dictionaries, and describing them, sees ordinary
objects. A hostile method is told what to do by two bits of the object's `how` per method:
0 behave as the base type does, 1 raise Raised, 2 return an object of the wrong type,
3 call the fuzzed function again (at most REENTRY_DEPTH deep) and then behave normally.

Instances of the fuzzed modules' classes come four ways: constructed, uninitialised (made by
`Cls.__new__(Cls)`, their `__init__` never run), and both of those of a Python subclass whose
overrides of the class's methods misbehave. Hooks objects are no number, text or container, but
convert to one through their hooks (`__index__`, `__float__`, `__bool__`, `__iter__`,
`__len__`, `__hash__`, `__eq__`, `__fspath__`, `__getitem__`), which misbehave as their `how`
says, three bits per hook: besides raising, a wrong type and re-entry, they run the collector or
change the container they are an element of while it is converted.
"""
import copy
import enum
import gc
import operator
import pickle
import re
import sys
import types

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


# The names of the attributes of a Python class's instances go, while there is room for them,
# into keys the class shares among its instances, and stay there, held by the class where no
# traversal of an instance finds them. protocol.setattr sets text made for a call as a name,
# whose references the fuzzer counts: the classes here have their shared keys filled in advance,
# so that such a name goes into the instance's own dictionary and dies with it.
SHARED_KEYS = 30  # the interpreter's most names in a class's shared keys
_MANAGED_DICT = 1 << 4  # Py_TPFLAGS_MANAGED_DICT: instances that may use the shared keys


def fill_shared_keys(cls):
    if not cls.__flags__ & _MANAGED_DICT:
        return
    try:
        obj = cls.__new__(cls)
        # The attributes hostile objects and subclass instances are given first, kept inline.
        for name in ("_how", "_hash", *("_filled%d" % i for i in range(SHARED_KEYS))):
            setattr(obj, name, None)
    except Exception:  # noqa: BLE001 - a class that takes no attributes has no shared keys
        pass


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


# --- objects whose conversion hooks misbehave -------------------------------------------------

HOOKS = ("index", "float", "bool", "iter", "len", "hash", "eq", "fspath", "getitem")
# A hook's behaviour, three bits of `how` per hook.
(NORMAL, RAISE, WRONG_TYPE, REENTER, COLLECT, CLEAR, SHRINK, GROW) = range(8)
HOOK_WRONG = {
    "index": 1.5, "float": "not a float", "bool": 2, "iter": 3, "len": "not a length",
    "hash": 2.5, "eq": Truthless(), "fspath": 4, "getitem": None,
}


def _change(container, behaviour):
    """What a hook does to the container it is an element of: clear it, drop its first item, or
    add one. The items dropped are released: a conversion must not rely on them staying."""
    if isinstance(container, list):
        if behaviour == CLEAR:
            container.clear()
        elif behaviour == SHRINK:
            del container[:1]
        else:
            container.append(len(container))
    elif isinstance(container, dict):
        if behaviour == CLEAR:
            container.clear()
        elif behaviour == SHRINK:
            if container:
                del container[next(iter(container))]
        else:
            container[object()] = 0
    elif isinstance(container, set):
        if behaviour == CLEAR:
            container.clear()
        elif behaviour == SHRINK:
            if container:
                container.pop()
        else:
            container.add(object())


def _hook(slot, normal):
    shift = 3 * HOOKS.index(slot)

    def method(self, *args):
        behaviour = (self.how >> shift) & 7 if armed else NORMAL
        if behaviour == RAISE:
            raise Raised("__%s__ of a Hooks object" % slot)
        if behaviour == WRONG_TYPE:
            return HOOK_WRONG[slot]
        if behaviour == REENTER:
            reenter()
        elif behaviour == COLLECT:
            gc.collect()
        elif behaviour >= CLEAR and self.delay > 0:
            self.delay -= 1  # not yet: a conversion's check first, say, then its conversion
        elif behaviour >= CLEAR and self.container is not None:
            container, self.container = self.container, None  # once: drops the cycle too
            _change(container, behaviour)
        elif behaviour >= CLEAR and not self.changed:  # its own items then, once
            self.changed = True
            _change(self.items, behaviour)
        return normal(self, *args)

    method.__name__ = "__%s__" % slot
    return method


class Hooks:
    """An object that converts to a number, text, a path or a sequence only through its hooks.
    Its value is `value`, its items `items`; `container` is the container it is in, if any:
    the hooks that change a container change that one, or else its own items, once, after
    `delay` calls of such hooks that do nothing."""

    __slots__ = ("value", "items", "how", "delay", "container", "changed", "__weakref__")

    def __repr__(self):
        return "Hooks(%r, items=%r, how=%#x, delay=%d%s)" % (
            self.value, self.items, self.how, self.delay,
            "" if self.container is None else ", contained")


def _hooks_eq(self, other):
    return self.value == (other.value if isinstance(other, Hooks) else other)


for _slot, _normal in {
        "index": lambda self: self.value,
        "float": lambda self: float(self.value),
        "bool": lambda self: self.value != 0,
        "iter": lambda self: iter(self.items),
        "len": lambda self: len(self.items),
        "hash": lambda self: hash(self.value),
        "eq": _hooks_eq,
        "fspath": lambda self: "p%d" % self.value,
        "getitem": lambda self, i: self.items[i],
}.items():
    setattr(Hooks, "__%s__" % _slot, _hook(_slot, _normal))
Hooks.__int__ = Hooks.__index__


def hooks(value, how, delay, items):
    obj = Hooks()
    obj.value = value
    obj.how = how
    obj.delay = delay
    obj.items = list(items)
    obj.container = None
    obj.changed = False
    return obj


def contain(kind, items, claim_all):
    """A list, dict (each item a key, and its value) or set of `items`, whose Hooks elements
    change it when their hooks say so: those not in a container yet, or, with `claim_all`, all
    of them down to the items of items."""
    if kind == 0:
        container = list(items)
    elif kind == 1:
        container = {}
        for item in items:
            try:
                container[item] = item
            except Exception:  # noqa: BLE001 - an unhashable item is left out
                pass
    else:
        container = set()
        for item in items:
            try:
                container.add(item)
            except Exception:  # noqa: BLE001
                pass
    for item in items:
        for element in (item, *(item if isinstance(item, (list, tuple)) else ())):
            if isinstance(element, Hooks) and (claim_all or element.container is None):
                element.container = container
    return container


# --- instances of the fuzzed classes ----------------------------------------------------------

CLASSES = []  # the fuzzed modules' classes, filled by discover
_RECIPES = {}  # class -> the arguments that construct one, or None
_SUBCLASSES = {}  # class -> its Python subclass with misbehaving overrides, or None
# Arguments tried, in order, for a constructed instance.
CONSTRUCTIONS = ((), (1,), (0,), (1.0,), (1, 2), (1.0, 2.0), ("a",))
OVERRIDE_WRONG = object()  # what an override returns when it returns the wrong type


def _recipe(cls):
    if cls not in _RECIPES:
        _RECIPES[cls] = None
        for args in CONSTRUCTIONS:
            try:
                cls(*args)
            except Exception:  # noqa: BLE001 - the next arguments then
                continue
            _RECIPES[cls] = args
            break
    return _RECIPES[cls]


def _override(cls, name, index):
    """An override of cls's method `name` that misbehaves as the instance's `_how` says:
    raise, return the wrong type or None, re-enter, collect, or call cls's own."""
    shift = 3 * (index % 10)

    def method(self, *args, **kwargs):
        behaviour = (getattr(self, "_how", 0) >> shift) & 7 if armed else NORMAL
        if behaviour in (RAISE, SHRINK):
            raise Raised("override %s.%s" % (cls.__name__, name))
        if behaviour in (WRONG_TYPE, GROW):
            return OVERRIDE_WRONG
        if behaviour == CLEAR:
            return None
        if behaviour == REENTER:
            reenter()
        elif behaviour == COLLECT:
            gc.collect()
        return getattr(cls, name)(self, *args, **kwargs)

    method.__name__ = name
    return method


def _subclass(cls):
    """A Python subclass of cls overriding each of the library's methods of its bases; None
    when cls cannot be subclassed."""
    if cls not in _SUBCLASSES:
        names = sorted({name for base in cls.__mro__ for name, member in vars(base).items()
                        if _is_library_function(member) and name not in ("__init__", "__new__")
                        and name not in ("__getstate__", "__setstate__", "__reduce__")})
        namespace = {name: _override(cls, name, index) for index, name in enumerate(names)}
        try:
            _SUBCLASSES[cls] = type("Py" + cls.__name__, (cls,), namespace)
            fill_shared_keys(_SUBCLASSES[cls])
        except Exception:  # noqa: BLE001 - a class that takes no subclass
            _SUBCLASSES[cls] = None
    return _SUBCLASSES[cls]


def instance(owner, choice, way, how):
    """An instance of the class that owns the callable (`owner`, an index in CLASSES, or -1)
    mostly, else of any fuzzed class: way 0 constructed, 1 uninitialised, 2 and 3 the same of
    its Python subclass, whose overrides behave as `how` says (three bits each)."""
    if not CLASSES:
        return None
    cls = CLASSES[owner] if owner >= 0 and choice < 160 else CLASSES[choice % len(CLASSES)]
    if way >= 2:
        cls = _subclass(cls) or cls
    args = _recipe(cls)
    if way % 2 == 0 and args is not None:
        made = cls(*args)
    else:
        made = cls.__new__(cls)
    if cls not in CLASSES:  # the subclass, whose overrides read _how
        try:
            made._how = how
        except Exception:  # noqa: BLE001 - no attribute dictionary
            pass
    return made


for _cls in (*HOSTILE.values(), Indexable, PlainKey, DictSubclass, Truthless):
    fill_shared_keys(_cls)


# --- the interpreter's protocols on the fuzzed objects ----------------------------------------

def _shared(target):
    """Whether target is shared by every call (a class, module or function, of the fuzzed
    modules or the interpreter's, an enumeration's value): changing its attributes would change
    the calls after."""
    return (isinstance(target, (type, types.ModuleType, types.FunctionType,
                                types.BuiltinFunctionType, types.MethodType, enum.Enum))
            or _is_library_function(target))


def _unshared(target):
    if _shared(target):
        raise TypeError("the fuzzer changes no attribute of %r" % (target,))
    return target


def setter(x, name, value):
    setattr(_unshared(x), name, value)


def deleter(x, name):
    delattr(_unshared(x), name)


UNARY = (repr, str, hash, bool, len, iter, operator.neg, operator.pos, operator.abs,
         operator.invert, operator.index, int, float, copy.copy, copy.deepcopy, dir, vars,
         lambda x: pickle.loads(pickle.dumps(x)), lambda x: list(zip(range(64), x)))
BINARY = (operator.eq, operator.ne, operator.lt, operator.le, operator.gt, operator.ge,
          operator.add, operator.sub, operator.mul, operator.truediv, operator.iadd,
          operator.imul, operator.contains, operator.getitem, operator.delitem, getattr,
          hasattr, deleter, isinstance)


def unary(which, x):
    """The interpreter's operation `which` (an index in UNARY) on x."""
    return UNARY[which % len(UNARY)](x)


def binary(which, x, y):
    """The interpreter's operation `which` (an index in BINARY) on x and y."""
    return BINARY[which % len(BINARY)](x, y)


PROTOCOL = (("protocol.unary", unary, ("which", "x")),
            ("protocol.binary", binary, ("which", "x", "y")),
            ("protocol.setattr", setter, ("x", "name", "value")))


def _property_callables(qualified, cls, attr):
    """Reading, assigning and deleting the property `attr` of instances of cls (and of cls
    itself, for static properties), as callables of (target[, value])."""
    def get(target):
        return getattr(target, attr)

    static = type(vars(cls)[attr]).__name__ == "StaticProperty"

    def set_(target, value):
        # A static property's setter runs when it is assigned through the class too.
        setattr(target if static and target is cls else _unshared(target), attr, value)

    def delete(target):
        delattr(_unshared(target), attr)

    return [(qualified + ".get", get, ("target",)), (qualified + ".set", set_, ("target", "value")),
            (qualified + ".delete", delete, ("target",))]


# --- the callables ----------------------------------------------------------------------------

# Parameter names in generated signatures: "(int)x" or "(int)x=1".
_PARAMETER = re.compile(r"\([^()]*\)(\w+)")
GENERIC_NAMES = ("x", "y", "a", "b", "self", "value", "arg1", "arg2", "kwargs", "args", "")


def read_module_list(path):
    """[(module, excluded names)] from the list of fuzzed modules, where a module may take
    several lines."""
    modules = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                modules.setdefault(line[0], set()).update(line[1:])
    return list(modules.items())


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
    whether its keywords must name parameters, the index in CLASSES of the class it belongs
    to or -1).

    Each listed module contributes its public callables (functions of the library, built-in
    functions, classes other than exception classes), the library's functions in the
    dictionaries of its classes, and reading, assigning and deleting their properties, less
    the names excluded beside it (by "name" or "Class.name"); then come the interpreter's
    protocols (protocol.*), which take instances of the classes too."""
    found = []
    del CLASSES[:]
    for module_name, excluded in read_module_list(path):
        module = __import__(module_name)
        for name, value in sorted(vars(module).items()):
            if name.startswith("__") or name in excluded or not callable(value):
                continue
            # Exception classes (every module's ArgumentError among them) are the interpreter's
            # code: its exception constructor reports a dict subclass of keywords as SystemError.
            if isinstance(value, type) and issubclass(value, BaseException):
                continue
            owner = -1
            if isinstance(value, type) and value.__module__ != "builtins":
                owner = len(CLASSES)
                CLASSES.append(value)
            found.append((module_name + "." + name, value, _parameter_names(value),
                          _names_its_keywords(value), owner))
            if owner < 0:
                continue
            for attr, member in sorted(vars(value).items()):
                qualified = module_name + "." + name + "." + attr
                if name + "." + attr in excluded:
                    continue
                if isinstance(member, (staticmethod, classmethod)):
                    member = member.__func__
                if _is_library_function(member):
                    found.append((qualified, member, _parameter_names(member),
                                  _names_its_keywords(member), owner))
                elif isinstance(member, property):
                    found.extend(entry + (False, owner)
                                 for entry in _property_callables(qualified, value, attr))
    found.extend(entry + (False, -1) for entry in PROTOCOL)
    return found


def all_names(callables):
    names = set(GENERIC_NAMES)
    for _, _, parameters, _, _ in callables:
        names.update(parameters)
    return tuple(sorted(names))


def _repr(obj):
    try:
        return repr(obj)
    except Exception:  # noqa: BLE001 - an uninitialised instance's, say
        return "<%s object whose repr raises>" % type(obj).__qualname__


def describe(qualified_name, args, kwargs):
    """The call as Python source, with the hostile objects' own reprs."""
    parts = [_repr(a) for a in args]
    if kwargs is not None:
        parts.append("**{%s}" % ", ".join("%s: %s" % (_repr(k), _repr(v))
                                          for k, v in kwargs.items()))
        parts.append("(keywords: %s)" % type(kwargs).__name__)
    return "%s(%s)" % (qualified_name, ", ".join(parts))


sys.setrecursionlimit(max(sys.getrecursionlimit(), 200))
