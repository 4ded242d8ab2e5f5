import importlib

import pytest


def test_module_imports_with_its_definitions():
    import module_init
    assert module_init.value == 42
    assert module_init.scope_is_module is True


def test_throwing_init_makes_import_raise_the_translated_exception():
    with pytest.raises(ValueError, match="^x$"):
        importlib.import_module("module_init_fails")
    # A second attempt runs the init function again and fails the same way.
    with pytest.raises(ValueError, match="^x$"):
        importlib.import_module("module_init_fails")
