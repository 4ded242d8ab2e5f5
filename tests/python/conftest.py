import gc
import os
import sys

import pytest

import leak_check
from leak_check import pytest_addoption  # noqa: F401 - the leak check's options


def pytest_configure(config):
    leak_check.pytest_configure(config)
    # The sanitizer run loads the sanitizer runtime into the interpreter, which is not built
    # with it (tests/CMakeLists.txt): a run marked as sanitized without it would check nothing.
    if os.environ.get("CORVANE_SANITIZED"):
        with open("/proc/self/maps") as maps:
            if "libasan" not in maps.read():
                raise pytest.UsageError(
                    "CORVANE_SANITIZED is set but the AddressSanitizer runtime is not loaded "
                    "into this interpreter (LD_PRELOAD it)")


@pytest.fixture
def refcount():
    """sys.getrefcount after a collection, so that cycles do not hold stray references."""
    def count(obj):
        gc.collect()
        return sys.getrefcount(obj)
    return count
