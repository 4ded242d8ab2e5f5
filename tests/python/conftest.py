import gc
import os
import sys

import pytest

import leak_check
from leak_check import pytest_addoption  # noqa: F401 - the leak check's options


# A descriptor of the stderr the run started with, which output capture leaves alone.
STDERR = pytest.StashKey[int]()


def pytest_configure(config):
    leak_check.pytest_configure(config)
    # Output capture is off while the run is configured.
    config.stash[STDERR] = os.dup(2)
    # The sanitizer run loads the sanitizer runtime into the interpreter, which is not built
    # with it (tests/CMakeLists.txt): a run marked as sanitized without it would check nothing.
    if os.environ.get("CORVANE_SANITIZED"):
        with open("/proc/self/maps") as maps:
            if "libasan" not in maps.read():
                raise pytest.UsageError(
                    "CORVANE_SANITIZED is set but the AddressSanitizer runtime is not loaded "
                    "into this interpreter (LD_PRELOAD it)")


@pytest.fixture
def uncaptured_stderr(pytestconfig):
    """A file descriptor of the run's own stderr: what is written there shows even when the
    process ends in the middle of a test (faulthandler's reports, say)."""
    return pytestconfig.stash[STDERR]


@pytest.fixture
def refcount():
    """sys.getrefcount after a collection, so that cycles do not hold stray references."""
    def count(obj):
        gc.collect()
        return sys.getrefcount(obj)
    return count
