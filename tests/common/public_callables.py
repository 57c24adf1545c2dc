"""The public callables of a module, for the check that each has a
signature: from any suite, `from common.public_callables import
public_callables`."""

import inspect


def public_callables(module):
    """(dotted name, callable) for every public function and class defined by
    `module`, and every public method, class method, static method, property
    getter and __init__ in those classes' own namespaces."""
    for name in sorted(dir(module)):
        obj = getattr(module, name)
        if name.startswith("_") or getattr(obj, "__module__", None) != module.__name__:
            continue
        if not inspect.isclass(obj):
            if callable(obj):
                yield name, obj
            continue
        yield name, obj
        for member, raw in vars(obj).items():
            if member.startswith("_") and member != "__init__":
                continue
            if isinstance(raw, property):
                yield f"{name}.{member}", raw.fget
            elif isinstance(raw, (classmethod, staticmethod)) or callable(raw):
                yield f"{name}.{member}", getattr(obj, member)


def assert_signatures(test, module, must_find=(), exact=()):
    """Checks, as subtests of `test`, that the walk over `module` finds each
    name of `must_find`, that every public callable it finds has a signature,
    and that each (callable, text) of `exact` has exactly that signature."""
    found = dict(public_callables(module))
    for name in must_find:
        test.assertIn(name, found)
    for name, obj in found.items():
        with test.subTest(name=name):
            inspect.signature(obj)
    for obj, text in exact:
        with test.subTest(obj=getattr(obj, "__qualname__", obj)):
            test.assertEqual(str(inspect.signature(obj)), text)
