"""Bad arguments raise TypeError or ValueError that say what is wrong; none crashes."""
import pytest

import wordgrist


class NotAPath:
    pass


@pytest.mark.parametrize(
    "pairs, error, message",
    [
        (5, TypeError, "mapping or an iterable .* not int"),
        (None, TypeError, "not NoneType"),
        ("ab", TypeError, "not str"),
        (b"ab", TypeError, "not bytes"),
        ([("a",)], ValueError, "pair 1 has 1 items"),
        ([("a", "b"), ("a", "b", "c")], ValueError, "pair 2 has 3 items"),
        ([("a", "b"), "ab"], TypeError, "pair 2 must be a .* not str"),
        ([("a", "b"), 7], TypeError, "pair 2 must be a .* not int"),
        ([(1, "b")], TypeError, "the key of pair 1 must be str or bytes, not int"),
        ({"a": None}, TypeError, "the replacement of pair 1 must be str or bytes, not NoneType"),
        ([("a\0b", "x")], ValueError, "the key of pair 1 holds a NUL byte"),
        ([(b"\0", b"x")], ValueError, "the key of pair 1 holds a NUL byte"),
        ([("\ud800", "x")], UnicodeEncodeError, "surrogates"),
    ],
)
def test_bad_pairs(pairs, error, message):
    with pytest.raises(error, match=message):
        wordgrist.Replacer(pairs)


def test_an_error_raised_by_the_pairs_passes_through():
    def pairs():
        yield ("a", "b")
        raise KeyError("from the generator")

    with pytest.raises(KeyError, match="from the generator"):
        wordgrist.Replacer(pairs())


def test_options_are_keywords_only():
    with pytest.raises(TypeError):
        wordgrist.Replacer({}, True)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda r: r.replace(3), TypeError, "text must be str or bytes, not int"),
        (lambda r: r.replace(None), TypeError, "not NoneType"),
        (lambda r: r.replace(["a"]), TypeError, "not list"),
        (lambda r: r.replace("\udc80"), UnicodeEncodeError, "surrogates"),
        (lambda r: r.count(1.5), TypeError, "not float"),
        (lambda r: r.replace_file(3, "x"), TypeError, "src must be a path"),
        (lambda r: r.replace_file("x", NotAPath()), TypeError, "dst must be a path"),
        (lambda r: r.replace_file("", "x"), ValueError, "src is empty"),
        (lambda r: r.replace_file("x", "y", threads=0), ValueError, "threads must be 1 to 1024"),
        (lambda r: r.replace_file("x", "y", threads=1025), ValueError, "threads must be 1 to"),
        (lambda r: r.replace_file("x", "y", threads=-1), ValueError, "threads must be 1 to"),
        (lambda r: r.replace_file("x", "y", threads=2**70), ValueError, "threads must be 1 to"),
        (lambda r: r.replace_file("x", "y", threads="2"), TypeError, "threads must be an int"),
        (lambda r: r.replace_file("x", "y", threads=True), TypeError, "threads must be an int"),
        (lambda r: r.replace_file("x\0", "y"), ValueError, "null"),
        (lambda r: r.replace("a", threads=0), ValueError, "threads must be 1 to 1024"),
        (lambda r: r.replace(b"a", threads=1025), ValueError, "threads must be 1 to"),
        (lambda r: r.count("a", threads=-1), ValueError, "threads must be 1 to"),
        (lambda r: r.replace("a", threads=2.0), TypeError, "threads must be an int"),
        (lambda r: r.count("a", threads=False), TypeError, "threads must be an int"),
        (lambda r: r.replace("a", 2), TypeError, "incompatible"),
    ],
)
def test_bad_arguments(call, error, message):
    r = wordgrist.Replacer({"a": "b"})
    with pytest.raises(error, match=message):
        call(r)
