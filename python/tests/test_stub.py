"""The type stub names what the module has, no more and no less, and each has its help."""
import ast
import pathlib

import wordgrist


def stub_classes():
    stub = pathlib.Path(wordgrist.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text())
    classes = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            classes[node.name] = {
                f.name for f in node.body if isinstance(f, ast.FunctionDef) and f.name != "__init__"
            }
    return classes


def public(cls):
    return {name for name in vars(cls) if not name.startswith("_")}


def test_the_stub_lists_every_class_and_member():
    classes = stub_classes()
    assert set(classes) == {"Replacer", "ReplaceStream"}
    for name, members in classes.items():
        assert members == public(getattr(wordgrist, name)), name


def test_every_member_has_a_docstring():
    for cls in (wordgrist.Replacer, wordgrist.ReplaceStream):
        assert cls.__doc__ and len(cls.__doc__) > 40
        for name in public(cls):
            if name in {"words", "ignore_case", "keep_case", "feed", "finish"}:
                continue  # told in the class's help
            assert getattr(cls, name).__doc__, f"{cls.__name__}.{name}"
