"""Writes the seed corpus of the call fuzzer (tests/fuzz/corpus) in the input format that
call_fuzzer.cpp describes: one ordinary call of every fuzzed callable, with arguments of the
Python types its signature names (instances of the fuzzed classes for their own: a method's
object constructed, an __init__'s uninitialised), and a few calls aimed at the hard cases
(values at the limits of the integer types, hostile keywords, re-entry, many keywords, Python
subclasses whose overrides misbehave, conversion hooks that raise, collect or change the
container being converted); each of them both through the call slot and, as
"<name>@vectorcall", through the vectorcall protocol.

    PYTHONPATH=build/default/tests/modules /usr/bin/python3.11 tests/fuzz/make_corpus.py

Rewrites the corpus from scratch; run it again when the format or the fuzzed modules change.
"""
import os
import re
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fuzz_support  # noqa: E402

# Value tags and key kinds, as make_value and make_key in call_fuzzer.cpp read them.
NONE, BOOL, SMALL, LIMIT, BYTES_INT, SPECIAL_FLOAT, RAW_FLOAT, COMPLEX, TEXT, BYTES = range(10)
BYTEARRAY, HOSTILE_INT, HOSTILE_FLOAT, HOSTILE_STR, HOSTILE_BYTES, HOSTILE_COMPLEX = range(10, 16)
TUPLE, LIST, CALLABLE, INDEXABLE, COLOUR, DICT, TYPE = range(16, 23)
INSTANCE, HOOKS, CONTAINER = range(23, 26)
CONSTRUCTED, UNINITIALISED, SUBCLASS, SUBCLASS_UNINITIALISED = range(4)
IN_LIST, IN_DICT, IN_SET = range(3)
KEY_NAME, KEY_COPY, KEY_HOSTILE, KEY_HOSTILE_OTHER, KEY_HOSTILE_INT = 0, 2, 3, 4, 5
KEY_INT, KEY_VALUE, KEY_PLAIN, KEY_TEXT = 6, 7, 8, 9
LIMIT_BITS = (0, 7, 8, 15, 16, 31, 32, 53, 63, 64, 65, 127, 128, 1000)
# Flags: how the call is made.
SLOT, SLOT_WITH_DICT, STAR, DICT_SUBCLASS = range(4)
REENTER = 4
VECTORCALL = 8


def small(n):
    return bytes([SMALL, n & 0xFF])


def limit(bits, negative=False, delta=0):
    index = LIMIT_BITS.index(bits)
    return bytes([LIMIT, index + (len(LIMIT_BITS) if negative else 0), delta + 4])


def special_float(index):
    return bytes([SPECIAL_FLOAT, index])


def raw_float(value):
    return bytes([RAW_FLOAT, 0]) + struct.pack("<d", value)


def text(s):
    """ASCII and surrogates only, which is what the seeds need."""
    out = bytes([TEXT, len(s)])
    for c in s:
        point = ord(c)
        if 0x20 <= point < 0x7F:
            out += bytes([0, point - 0x20])
        elif 0xD800 <= point < 0xE000:
            out += bytes([6]) + struct.pack("<H", point - 0xD800)
        else:
            raise ValueError(c)
    return out


def bytes_value(b):
    return bytes([BYTES, len(b)]) + b


def complex_value(real, imag):
    return bytes([COMPLEX]) + raw_float(real)[1:] + raw_float(imag)[1:]


def hostile_int(n, how, meta=False):
    return bytes([HOSTILE_INT, 0, n & 0xFF]) + struct.pack("<H", how) + bytes([meta])


def hostile_complex(real, imag, how, meta=False):
    return (bytes([HOSTILE_COMPLEX]) + raw_float(real)[1:] + raw_float(imag)[1:]
            + struct.pack("<H", how) + bytes([meta]))


def how(**slots):
    """The `how` of a hostile number: two bits per special method."""
    value = 0
    for slot, behaviour in slots.items():
        value |= behaviour << (2 * fuzz_support.SLOTS.index(slot))
    return value


def instance(cls=None, way=CONSTRUCTED, behaviours=0):
    """An instance of the callable's own class (cls None), or of cls."""
    choice = 0 if cls is None else class_choice(cls)
    return bytes([INSTANCE, choice, way]) + struct.pack("<I", behaviours)


def class_choice(cls):
    """The choice byte that picks cls from fuzz_support.CLASSES rather than the owner's class."""
    index = fuzz_support.CLASSES.index(cls)
    return next(c for c in range(160, 256) if c % len(fuzz_support.CLASSES) == index)


def overrides(behaviours):
    """The `how` of a Python subclass instance: {index of the override among the sorted names:
    its behaviour}, three bits each."""
    return sum(b << (3 * i) for i, b in behaviours.items())


def hooks(value, behaviours=0, items=(), delay=0, innermost=False):
    """innermost: at the depth of the items of an argument's items, where it has no items."""
    return (bytes([HOOKS, 0, value & 0xFF]) + struct.pack("<I", behaviours)
            + bytes([delay]) + (b"" if innermost else bytes([len(items)])) + b"".join(items))


def hook_how(**slots):
    value = 0
    for slot, behaviour in slots.items():
        value |= behaviour << (3 * fuzz_support.HOOKS.index(slot))
    return value


def container(kind, items, claim_all=False):
    return bytes([CONTAINER, kind + 3 * claim_all, len(items)]) + b"".join(items)


def call(name, flags=SLOT, positional=(), keywords=()):
    """keywords: (key bytes, value bytes) pairs."""
    out = name.encode() + b"\n" + bytes([flags, len(positional)]) + b"".join(positional)
    out += bytes([len(keywords)])
    for key, value in keywords:
        out += key + value
    return out


def flags_of(seed):
    return seed[seed.index(b"\n") + 1]


def with_vectorcall(seed):
    """The same call through the vectorcall protocol (call() puts the flags after the name)."""
    at = seed.index(b"\n") + 1
    return seed[:at] + bytes([seed[at] | VECTORCALL]) + seed[at + 1:]


def key(kind, name_index, *extra):
    return bytes([kind, name_index]) + bytes(extra)


# Arguments of the Python type a signature names.
TYPICAL = {
    "int": small(7), "bool": bytes([BOOL, 1]), "float": special_float(6),
    "complex": complex_value(1.0, -2.0), "str": text("ab"), "object": bytes([NONE]),
}
_SIGNATURE = re.compile(r"\(([^()]*)\)(\w+)")


def typical_call(name, f, parameters, owner):
    """The first parameter by position, the others by keyword, each of its type; a property's
    target an instance of its class."""
    doc = getattr(f, "__doc__", None) or ""
    types = {}
    for python_type, parameter in _SIGNATURE.findall(doc):
        types.setdefault(parameter, python_type)
    classes = {cls.__name__: cls for cls in fuzz_support.CLASSES}
    own = fuzz_support.CLASSES[owner] if owner >= 0 else None

    def typical(parameter):
        python_type = types.get(parameter)
        if parameter == "target" or (own is not None and python_type == own.__name__):
            way = UNINITIALISED if name.endswith(".__init__") else CONSTRUCTED
            return instance(way=way)
        if python_type in classes:
            return instance(classes[python_type])
        return TYPICAL.get(python_type, small(1))

    if not parameters:
        return call(name, positional=[small(1)])
    values = [typical(p) for p in parameters]
    keywords = [(key(KEY_NAME, i), values[i]) for i in range(1, len(parameters))]
    return call(name, positional=[values[0]], keywords=keywords)


def aimed_seeds():
    """Calls at the hard cases, by hand."""
    seeds = {}
    # integers(a..j) takes every integer type, signed char to unsigned long long: all of them at
    # their limits, then one of them just past its maximum or below its minimum.
    widths = ((7, True), (8, False), (15, True), (16, False), (31, True), (32, False),
              (63, True), (64, False), (63, True), (64, False))
    maxima = [limit(bits, False, -1) for bits, _ in widths]
    minima = [limit(bits, True, 0) if signed else small(0) for bits, signed in widths]
    seeds["limits-max"] = call("fuzzed_calls.integers", positional=maxima)
    seeds["limits-min"] = call("fuzzed_calls.integers", positional=minima)
    for i, (bits, signed) in enumerate(widths):
        over = list(maxima)
        over[i] = limit(bits, False, 0)
        seeds["limits-over-%d" % i] = call("fuzzed_calls.integers", positional=over)
        under = list(minima)
        under[i] = limit(bits, True, -1) if signed else small(-1)
        seeds["limits-under-%d" % i] = call("fuzzed_calls.integers", positional=under)
    seeds["floats"] = call("fuzzed_calls.mixture", positional=[
        bytes([BOOL, 0]), special_float(10), special_float(2), special_float(1),
        complex_value(float("inf"), float("nan")), text("\udc80"), text("\ud800x"),
        bytes_value(b"\xff\xfe"), bytes_value(b"ok"), hostile_int(3, how(index=1, float=2))])
    # A keyword whose comparison raises, for each kind of failure, on a function with defaults.
    # Those that change the dictionary add the keyword of the next parameter to it.
    for behaviour in range(1, 6):
        aimed = (2, 5) if behaviour in (3, 4) else ()
        seeds["hostile-key-%d" % behaviour] = call(
            "fuzzed_calls.all_defaults",
            keywords=[(key(KEY_HOSTILE, 1, behaviour, *aimed), small(2)),
                      (key(KEY_NAME, 0), small(3))])
    seeds["hostile-key-collides"] = call(
        "functions.kw_xy", positional=[small(1)],
        keywords=[(key(KEY_HOSTILE_OTHER, 1, 1, 3, 0, 0x41, 0, 0x42, 0, 0x43), small(2))])
    seeds["int-key-collides"] = call(
        "fuzzed_calls.by_keywords", positional=[small(1)],
        keywords=[(key(KEY_HOSTILE_INT, 1, 5) + struct.pack("<H", how(eq=1)), small(2))])
    seeds["plain-and-copied-keys"] = call(
        "fuzzed_calls.twelve", flags=DICT_SUBCLASS, positional=[bytes([NONE])],
        keywords=[(key(KEY_PLAIN, 1), small(1)), (key(KEY_COPY, 11), text("long")),
                  (key(KEY_INT, 0, 3), small(2)), (key(KEY_TEXT, 0, 1, 0, 10), small(3))])
    seeds["reentry"] = call(
        "fuzzed_calls.pair_double", flags=SLOT | REENTER,
        positional=[bytes([HOSTILE_FLOAT, 6 << 1 | 1]) + struct.pack("<H", how(float=3)) + b"\0"],
        keywords=[(key(KEY_NAME, 1), hostile_int(4, how(float=3, bool=3)))])
    seeds["star-surrogate"] = call("fuzzed_calls.pair_string", flags=STAR,
                                   positional=[text("a\udcff")])
    seeds["huge-int"] = call("fuzzed_calls.by_type",
                             positional=[bytes([BYTES_INT, 39]) + b"\xff" * 39])
    seeds["raw-nested"] = call("fuzzed_calls.raw_sum", positional=[
        bytes([TUPLE, 2, LIST, 1, INDEXABLE, 0, 5, COLOUR, 1]), bytes([DICT, 1, TYPE, 2])],
        keywords=[(key(KEY_NAME, 200), limit(63))])
    seeds["throws"] = call("fuzzed_calls.throws", keywords=[(key(KEY_NAME, 0), small(4))])
    seeds["bad-utf8-result"] = call("fuzzed_calls.as_text", positional=[bytes_value(b"\xc3")])
    seeds["callable-argument"] = call("functions.lambda_call", positional=[bytes([CALLABLE, 0])])
    # Signed overflow in a test module once: typed_functions.add(2147483647, 1).
    seeds["int-sum-overflow"] = call("typed_functions.add", positional=[limit(31, False, -1),
                                                                       small(1)])
    # Instances: uninitialised ones where a C++ object is wanted, overrides that misbehave.
    classes = {cls.__module__ + "." + cls.__name__: cls for cls in fuzz_support.CLASSES}
    seeds["uninitialised-argument"] = call("classes.area_of", positional=[
        instance(classes["classes.Circle"], UNINITIALISED)])
    seeds["uninitialised-subclass"] = call("classes.Circle.scale", positional=[
        instance(way=SUBCLASS_UNINITIALISED), small(2)])
    for behaviour, label in ((1, "raises"), (2, "wrong-type"), (4, "collects")):
        # PyAnimal overrides describe, legs and speak, in that order.
        seeds["override-" + label] = call("ownership.describe", positional=[
            instance(classes["ownership.Animal"], SUBCLASS, overrides({1: behaviour,
                                                                         2: behaviour}))])
    # Conversion hooks: an element that clears, shrinks or grows its list, or collects.
    for behaviour, label in ((5, "clears"), (6, "shrinks"), (7, "grows"), (4, "collects")):
        seeds["hook-%s-vector" % label] = call("containers.vector_int", positional=[
            container(IN_LIST, [small(1), hooks(2, hook_how(index=behaviour)), small(3)])])
    # An element that drops the items before it once they have converted (after the hooks
    # called by the check that comes first): what was made of them must not depend on them.
    for label, target, first in (("views", "containers.nested_views_copied", text("abcdefgh")),
                                 ("vectors", "containers.vector_vector_int", small(1))):
        seeds["hook-clears-later-%s" % label] = call(target, positional=[container(IN_LIST, [
            bytes([LIST, 1]) + first, hooks(1, hook_how(iter=5), [first], delay=1)])])
    # A list left out of a set (it is unhashable), in a cycle with the Hooks object it holds,
    # whose value is an int made for the call; the hook of the argument before collects during
    # the call. The count of that int must not change.
    seeds["hook-collects-left-out"] = call("protocol.binary", positional=[
        small(0), hooks(2, hook_how(eq=4)),
        container(IN_SET, [container(IN_LIST, [hooks(-100, innermost=True)])])])
    seeds["hook-clears-views"] = call("containers.views_copied", positional=[
        container(IN_LIST, [text("abc"), hooks(1, hook_how(iter=5, len=5)), text("de")])])
    seeds["hook-clears-map"] = call("containers.map_string_int", positional=[
        container(IN_DICT, [text("k"), hooks(5, hook_how(index=5, eq=5, hash=5))])])
    seeds["hook-shrinks-set"] = call("containers.set_int", positional=[
        container(IN_SET, [small(1), hooks(2, hook_how(index=6, hash=6)), small(3)])])
    seeds["hook-raises-path"] = call("containers.path", positional=[hooks(3, hook_how(fspath=1))])
    seeds["hook-wrong-bool"] = call("ownership.Car.has_spare.set", positional=[
        instance(), hooks(1, hook_how(bool=2))])
    seeds["protocol-pickle"] = call("protocol.unary", positional=[small(17), instance(
        classes["classes.Bag"])])
    seeds["protocol-add"] = call("protocol.binary", positional=[
        small(6), instance(classes["classes.Circle"]), instance(classes["classes.Circle"], SUBCLASS)])
    # A name new to the process, set and read on an object of a Python class: what keeps it
    # then (the class's shared keys, the type attribute cache) is none of the call's doing.
    seeds["protocol-setattr-new-name"] = call("protocol.setattr", positional=[
        hostile_complex(1.0, 2.0, 0), text("new_attribute"), bytes([NONE])])
    seeds["protocol-getattr-new-name"] = call("protocol.binary", positional=[
        small(fuzz_support.BINARY.index(getattr)), bytes([INDEXABLE, 0, 5]),
        text("absent_attribute")])
    return seeds


def main():
    callables = fuzz_support.discover(os.path.join(HERE, "modules.txt"))
    corpus = os.path.join(HERE, "corpus")
    shutil.rmtree(corpus, ignore_errors=True)
    os.makedirs(corpus)
    seeds = {name: typical_call(name, f, parameters, owner)
             for name, f, parameters, _, owner in callables}
    seeds.update(aimed_seeds())
    # Each of them also through the vectorcall protocol, but for those that call from Python.
    seeds.update({name + "@vectorcall": with_vectorcall(data) for name, data in seeds.items()
                  if flags_of(data) & 3 != STAR})
    for name, data in seeds.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(seeds), corpus))


if __name__ == "__main__":
    main()
