import gc
import sys

import pytest

import leak_check
from leak_check import pytest_addoption  # noqa: F401 - the leak check's options


def pytest_configure(config):
    leak_check.pytest_configure(config)


@pytest.fixture
def refcount():
    """sys.getrefcount after a collection, so that cycles do not hold stray references."""
    def count(obj):
        gc.collect()
        return sys.getrefcount(obj)
    return count
