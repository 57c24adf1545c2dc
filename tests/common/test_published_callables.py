"""Callables published by common/'s helpers, seen through the test module
`shape_probe`: signatures, help(), argument errors, classes made with type()
and arguments passed through to a host base class."""

import datetime
import inspect
import json
import pickle
import pydoc
import unittest

import shape_probe
from public_callables import assert_signatures
from shape_probe import TaggedDecoder, Vault

SECRET = b"sk-live-5f1e0c"


class SignatureTest(unittest.TestCase):
    def test_every_kind_has_a_signature_a_name_and_a_qualname(self):
        vault = Vault(SECRET)
        cases = [
            # callable, signature, __qualname__ of the native function
            (Vault, "(secret, level=65, *, label=None)", None),
            (Vault.__init__, "(self, secret, level=65, *, label=None)", "Vault.__init__"),
            (Vault.combine, "(self, *parts, sep='-')", "Vault.combine"),
            (vault.combine, "(*parts, sep='-')", "Vault.combine"),
            (Vault.create, "(secret, level=65)", "Vault.create"),
            (Vault.check_level, "(level)", "Vault.check_level"),
            (Vault.level_name.fget, "(self)", "Vault.level_name"),
            (Vault.__repr__, "(self)", "Vault.__repr__"),
            (TaggedDecoder, "(*args, **kwargs)", None),
            (TaggedDecoder.__init__, "(self, /, *args, **kwargs)", "TaggedDecoder.__init__"),
            (shape_probe.count_call, "()", "count_call"),
            (shape_probe.echo, "(value, /, **options)", "echo"),
        ]
        for obj, signature, qualname in cases:
            with self.subTest(obj=obj):
                self.assertEqual(str(inspect.signature(obj)), signature)
                if qualname is None:
                    continue
                function = getattr(obj, "__func__", obj)
                self.assertEqual(function.__qualname__, qualname)
                self.assertEqual(function.__name__, qualname.rpartition(".")[2])
                self.assertEqual(function.__module__, "shape_probe")
                self.assertEqual(type(function).__module__, "shape_probe")  # text, as tools that walk types expect

    def test_every_public_callable_has_a_signature(self):
        assert_signatures(self, shape_probe, ("Vault.level_name", "TaggedDecoder.__init__"))

    def test_a_default_without_a_literal_form_is_shown_by_its_name(self):
        self.assertEqual(Vault.create.__func__.__text_signature__, "(cls, secret, level=LEVEL_65)")
        default = inspect.signature(Vault.create).parameters["level"].default
        self.assertIs(default, shape_probe.LEVEL_65)

    def test_docs_reach_functions_and_properties(self):
        self.assertEqual(Vault.combine.__doc__, "The label and the parts, joined by sep.")
        self.assertEqual(Vault.level_name.__doc__, "The level as 'L' and its number.")
        self.assertEqual(Vault.create.__doc__, "A vault made by the class it is called on.")
        self.assertIsNone(Vault.__repr__.__doc__)


class ParameterListTest(unittest.TestCase):
    def test_lists_become_signatures_the_host_reads(self):
        cases = [
            ("every kind", "(self, a, b=2, /, c='x', *rest, d, e=None, **options)"),
            ("literals", "(t=True, f=1.5, b=b'\\x00', s=\"it's\")"),
            ("bare star", "(*, k)"),
        ]
        for which, text in cases:
            with self.subTest(which=which):
                self.assertEqual(shape_probe.parameter_list(which), text)
                exec(f"def check{text}: pass", {})

    def test_lists_the_host_would_refuse_are_refused_when_published(self):
        for which in ["duplicate", "required after default", "star without names", "star then catch-all",
                      "after catch-all", "slash first", "object default", "same catch-all names"]:
            with self.subTest(which=which):
                with self.assertRaisesRegex(RuntimeError, "^parameter list: "):
                    shape_probe.parameter_list(which)


class HelpTest(unittest.TestCase):
    def test_help_shows_each_kind_under_its_own_name(self):
        text = pydoc.render_doc(Vault, renderer=pydoc.plaintext)
        for line in [
            "Vault(secret, level=65, *, label=None)",
            "__init__(self, secret, level=65, *, label=None)",
            "Keeps the secret, its level and a label.",
            "combine(self, *parts, sep='-')",
            "create(secret, level=65)",
            "check_level(level)",
            "level_name",
            "Holds a secret; shows its level, never the secret.",
        ]:
            with self.subTest(line=line):
                self.assertIn(line, text)
        self.assertNotIn("(...)", text)
        self.assertNotIn("= init", text)

    def test_help_of_the_module_lists_its_functions(self):
        text = pydoc.render_doc(shape_probe, renderer=pydoc.plaintext)
        self.assertIn("echo(value, /, **options)", text)
        self.assertIn("How many times this module object was asked.", text)


class ArgumentErrorTest(unittest.TestCase):
    """One form: a TypeError that names the callable, never a value."""

    def test_refusals_name_the_callable_and_the_parameter(self):
        wrong = "notanint-77c1"
        cases = [
            (lambda: Vault(SECRET, wrong), "Vault.__init__() argument 'level' must be int, not str"),
            (lambda: Vault(), "Vault.__init__() missing 1 required positional argument: 'secret'"),
            (lambda: Vault(SECRET, 65, wrong), "Vault.__init__() takes from 2 to 3 positional arguments but 4 were given"),
            (lambda: Vault(SECRET, colour=wrong), "Vault.__init__() got an unexpected keyword argument 'colour'"),
            (lambda: Vault(SECRET, secret=SECRET), "Vault.__init__() got multiple values for argument 'secret'"),
            (lambda: Vault.create(), "Vault.create() missing 1 required positional argument: 'secret'"),
            (lambda: Vault.check_level(wrong), "Vault.check_level() argument 'level' must be int, not str"),
            (lambda: Vault(SECRET).combine(sep=wrong, label=SECRET), "Vault.combine() got an unexpected keyword argument 'label'"),
            (lambda: shape_probe.echo(), "echo() missing 1 required positional argument: 'value'"),
            (lambda: shape_probe.count_call(wrong), "count_call() takes 0 positional arguments but 1 was given"),
            (lambda: shape_probe.fail(SECRET), "fail() argument 'how' must be str, not bytes"),
            (lambda: Vault.__init__(), "Vault.__init__() missing 2 required positional arguments: 'self' and 'secret'"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(TypeError) as caught:
                    call()
                text = str(caught.exception)
                self.assertEqual(text, message)
                self.assertNotIn(SECRET.decode(), text)
                self.assertNotIn(wrong, text)

    def test_keyword_only_and_positional_only_are_kept(self):
        with self.assertRaisesRegex(TypeError, r"^Vault.__init__\(\) takes from 2 to 3 positional"):
            Vault(SECRET, 65, "label")
        # A positional-only name is free for the catch-all keywords.
        self.assertEqual(shape_probe.echo(1, value=2), (1, {"value": 2}))


class ClassShapeTest(unittest.TestCase):
    def test_instances_bind_like_functions_of_the_host_language(self):
        vault = Vault(SECRET, 44, label="v")
        self.assertEqual(vault.combine("a", "b", sep="+"), "v+a+b")
        self.assertEqual(Vault.combine(vault, "a"), "v-a")
        self.assertIs(vault.combine.__self__, vault)
        self.assertEqual(repr(vault), "Vault(level=44)")
        self.assertEqual(vault.level_name, "L44")
        self.assertIs(Vault.check_level(87), True)

    def test_subclasses_reach_the_native_constructor_and_class_methods(self):
        class Labelled(Vault):
            def __init__(self, secret, level):
                super().__init__(secret, level, label="sub")

            def combine(self, *parts, sep="-"):
                return "sub:" + super().combine(*parts, sep=sep)

        made = Labelled.create(SECRET, 44)
        self.assertIs(type(made), Labelled)
        self.assertEqual(made.level, 44)
        self.assertEqual(made.combine("x"), "sub:sub-x")

    def test_instances_keep_a_dict_and_classes_take_new_attributes(self):
        vault = Vault(SECRET)
        vault.extra = 1
        self.assertEqual(vars(vault)["extra"], 1)
        self.assertEqual(vars(vault)["level"], 65)

        class Local(Vault):
            pass

        Local.combine = lambda self, *parts, sep="-": "replaced"
        self.assertEqual(Local(SECRET).combine(), "replaced")
        with self.assertRaises(AttributeError):
            vault.level_name = "L1"

    def test_class_namespace_holds_the_host_wrappers(self):
        namespace = vars(Vault)
        self.assertIsInstance(namespace["create"], classmethod)
        self.assertIsInstance(namespace["check_level"], staticmethod)
        self.assertIsInstance(namespace["level_name"], property)

    def test_a_dataclass_takes_the_builders_namespace(self):
        Pair = shape_probe.Pair
        self.assertEqual([Pair(2).total, Pair(2, 5).total], [4, 7])
        self.assertEqual(Pair(1), Pair(1, 1))
        self.assertEqual(str(inspect.signature(Pair)), "(right: int, left: int = None) -> None")
        self.assertEqual(Pair.__post_init__.__qualname__, "Pair.__post_init__")

    def test_functions_pickle_by_reference(self):
        for function in (shape_probe.count_call, Vault.combine):
            with self.subTest(function=function):
                self.assertIs(pickle.loads(pickle.dumps(function)), function)


class NativeValueTest(unittest.TestCase):
    def test_each_instance_owns_its_native_value(self):
        first, second = shape_probe.Tally(), shape_probe.Tally(10)
        self.assertEqual([first.add(2), first.add(3), second.add(1)], [2, 5, 11])

        class Doubling(shape_probe.Tally):
            def add(self, amount):
                return super().add(2 * amount)

        self.assertEqual(Doubling(1).add(4), 9)

    def test_an_attribute_replaced_by_another_object_is_refused(self):
        tally = shape_probe.Tally()
        # A capsule of another kind is refused like any other object.
        for replacement in (SECRET, object(), datetime.datetime_CAPI):
            with self.subTest(replacement=type(replacement)):
                tally._counter = replacement
                with self.assertRaises(TypeError) as caught:
                    tally.add(1)
                self.assertRegex(str(caught.exception), r"^Tally._counter holds no native value, but '\w+'$")


class PassThroughTest(unittest.TestCase):
    def test_constructor_hands_every_argument_to_the_host_base(self):
        self.assertEqual(json.loads('{"a": {"b": 1}}', cls=TaggedDecoder),
                         {"a": {"b": 1, "tagged": True}, "tagged": True})
        decoder = TaggedDecoder(parse_int=str, strict=False)
        self.assertEqual(decoder.decode('{"n": 5, "s": "a\tb"}'), {"n": "5", "s": "a\tb", "tagged": True})
        self.assertEqual(TaggedDecoder(object_hook=dict).decode('{"a": 1}'), {"a": 1})

    def test_the_host_base_refuses_what_it_does_not_take(self):
        with self.assertRaises(TypeError) as caught:
            TaggedDecoder(SECRET)
        self.assertIn("JSONDecoder.__init__()", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
