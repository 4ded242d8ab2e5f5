"""A tour of the example modules built with corvane-python."""
import hello

print("hello.answer =", hello.answer)
print("hello.greet('world') ->", repr(hello.greet("world")))
print("hello.greet('world', greeting='Bonjour') ->", repr(hello.greet("world", greeting="Bonjour")))
print("hello.ratio(7, 2) ->", hello.ratio(7, 2))
try:
    hello.ratio(1, 0)
except ValueError as error:
    print("hello.ratio(1, 0) raised ValueError:", error)
try:
    hello.greet()
except TypeError as error:
    print(f"hello.greet() raised {type(error).__name__}:")
    print("   ", str(error).replace("\n", "\n    "))
print("hello.count_args(1, 2, x=3) ->", hello.count_args(1, 2, x=3))
print()
print("The generated docstring of hello.greet:")
print(hello.greet.__doc__)

import greet

print("greet.greet('you', times=2) ->", repr(greet.greet("you", times=2)))
try:
    greet.greet("you", times=2**40)
except OverflowError as error:
    print("greet.greet('you', times=2**40) raised OverflowError:", error)
print("The generated docstring of greet.greet:")
print(greet.greet.__doc__)

import pickle

import shapes

print()
c = shapes.Circle(r=2.0)
print("shapes.Circle(r=2.0) ->", repr(c), "area", round(c.area(), 3), "diameter", c.diameter)
c.diameter = 10
print("after c.diameter = 10:", c, "; c + Circle() ->", c + shapes.Circle())
picture = shapes.Picture()
picture.add(c)
picture.add(shapes.Rectangle(width=3, height=4))
picture.add(shapes.unit_square())
print("picture.total_area() ->", round(picture.total_area(), 3))
print("picture.largest() is c ->", picture.largest() is c)
r = pickle.loads(pickle.dumps(shapes.Rectangle(2, 5)))
print("a pickled Rectangle comes back as", type(r).__name__, r.width, r.height)
try:
    shapes.Shape()
except RuntimeError as error:
    print("shapes.Shape() raised RuntimeError:", error)
print()
picture.fill = shapes.Fill.hatched
print("picture.fill ->", repr(picture.fill), "; an int too:", picture.fill == 2,
      "; exported as shapes.hatched:", shapes.hatched is shapes.Fill.hatched)
print("shapes.Fill.values ->", shapes.Fill.values)
print("shapes.ink(picture) ->", round(shapes.ink(picture), 3), "; with Fill.outline ->",
      round(shapes.ink(picture, shapes.Fill.outline), 3))
print("a pickled Fill.solid is Fill.solid ->",
      pickle.loads(pickle.dumps(shapes.Fill.solid)) is shapes.Fill.solid)
try:
    shapes.ink(picture, 1)
except TypeError as error:
    print(f"shapes.ink(picture, 1) raised {type(error).__name__}: only Fill values convert")
print()
print("help(shapes.Circle.scale):")
print(shapes.Circle.scale.__doc__)
print("help(shapes.ink):")
print(shapes.ink.__doc__)

import threading
import time

import tasks


class AddOne(tasks.Task):
    def name(self):
        return "add one"

    def run(self, input):
        return input + 1


class Square(tasks.Task):                   # keeps the C++ default name()
    def run(self, input):
        return input * input


print()
pipeline = tasks.Pipeline()
for task in (AddOne(), tasks.Doubler(), Square()):
    pipeline.add(task)                      # Python objects kept alive by C++
print("pipeline:", pipeline.names())
print("pipeline.run(3) ->", pipeline.run(3), "(C++ calling Python overrides)")
stats = pipeline.stats()
del pipeline                                # stats still refers into it, and keeps it alive
print("stats.runs, stats.last ->", stats.runs, stats.last)
start = time.perf_counter()
threads = [threading.Thread(target=tasks.crunch, args=(200,)) for _ in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(f"two crunch(200) calls on two threads took {time.perf_counter() - start:.2f} s")

import numpy as np

import imaging

print()
rgb = np.zeros((4, 6, 3), dtype=np.uint8)
rgb[:, 3:] = (255, 128, 0)                  # the right half orange
gray = imaging.to_gray(rgb)                 # the image's memory, read in place
print("imaging.to_gray(rgb) ->", gray.dtype, gray.shape, "row 0:", gray[0].round(3).tolist())
blurred = imaging.box_blur(gray, radius=1)  # float32 in, a new float32 array out
print("imaging.box_blur(gray, radius=1), row 0:", blurred[0].round(3).tolist())
imaging.normalize(blurred)                  # changes the caller's array in place
print("after imaging.normalize(blurred), row 0:", blurred[0].round(3).tolist())
try:
    imaging.normalize(np.zeros((2, 2)))     # float64: a copy would not reach the caller
except TypeError as error:
    print(f"imaging.normalize(float64 array) raised {type(error).__name__}:")
    print("   ", str(error).replace("\n", "\n    "))
counts = imaging.histogram(rgb)             # the C++ vector, owned by the result
print("imaging.histogram(rgb): levels 0, 128, 255 ->", counts[[0, 128, 255]].tolist())
