"""A tour of the example modules built with corvane-python."""
import hello

print(f"hello.greeting = {hello.greeting!r}")
print(f"hello.answer = {hello.answer}")
