import gc
import sys

import pytest


@pytest.fixture
def refcount():
    """sys.getrefcount after a collection, so that cycles do not hold stray references."""
    def count(obj):
        gc.collect()
        return sys.getrefcount(obj)
    return count
