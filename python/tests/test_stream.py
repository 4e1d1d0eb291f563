"""The stream: pieces pushed one by one convert as replace() of the whole."""
import io

import pytest

import wordgrist
from test_replace import random_bytes_case, random_str_case


def split(rng, text, pieces):
    cuts = sorted(rng.randrange(len(text) + 1) for _ in range(pieces - 1))
    return [text[a:b] for a, b in zip([0] + cuts, cuts + [len(text)])]


@pytest.mark.parametrize("make", [random_bytes_case, random_str_case])
def test_random_pieces_join_to_replace(rng, make):
    for _ in range(100):
        pairs, text = make(rng)
        r = wordgrist.Replacer(pairs)
        s = r.stream()
        # Pieces of every size, empty ones among them; the same stream twice.
        for _round in range(2):
            out = [s.feed(p) for p in split(rng, text, rng.randint(1, 40))]
            assert all(type(o) is type(text) for o in out)
            out.append(s.finish())
            assert type(out[-1]) is type(text)
            assert text[:0].join(out) == r.replace(text), (pairs, text)
        assert s.replacements == 2 * r.count(text)


def test_pieces_of_str_come_back_as_whole_characters():
    # A key of bytes that begins with the last byte of "\u00e9" keeps that byte undecided
    # while the first is decided: the first waits with it, as half a character is no str.
    r = wordgrist.Replacer([(b"\xa9x", b"Q")])
    s = r.stream()
    assert s.feed("caf\u00e9") == "caf"
    assert s.feed("y") == "\u00e9y"
    assert s.finish() == ""
    assert s.feed("\u00e9") + s.finish() == "\u00e9"
    # Where the key completes, the text is no longer UTF-8.
    assert s.feed("\u00e9") == ""
    with pytest.raises(ValueError, match="not UTF-8"):
        s.feed("x")
    r = wordgrist.Replacer({"\u20ac\u20ac\u20ac": "E"})
    s = r.stream()
    assert s.feed("a\u20ac") + s.feed("\u20ac") + s.feed("b") + s.finish() == "a\u20ac\u20acb"
    assert s.feed("\u20ac\u20ac") + s.feed("\u20ac") + s.finish() == "E"


def test_a_stream_takes_one_kind_until_finished():
    s = wordgrist.Replacer({"a": "b"}).stream()
    assert s.feed("a") == "b"
    with pytest.raises(TypeError, match="takes str until finish"):
        s.feed(b"a")
    assert s.finish() == ""
    assert s.feed(b"a") == b"b"
    with pytest.raises(TypeError, match="must be str or bytes, not int"):
        s.feed(1)


def test_a_stream_outlives_its_replacer_object():
    s = wordgrist.Replacer({"ab": "X"}).stream()
    import gc

    gc.collect()
    assert s.feed("cab") + s.finish() == "cX"


@pytest.mark.parametrize("binary", [True, False])
def test_replace_stream_between_files(tmp_path, rng, binary):
    r = wordgrist.Replacer({"colour": "color", "\u00e9t\u00e9": "summer"})
    text = "".join(rng.choice(["colour ", "\u00e9t\u00e9 ", "col", "\n"]) for _ in range(50000))
    src, dst = tmp_path / "in", tmp_path / "out"
    src.write_text(text, encoding="utf-8")
    mode = "b" if binary else ""
    encoding = None if binary else "utf-8"
    with open(src, "r" + mode, encoding=encoding) as f, open(dst, "w" + mode, encoding=encoding) as g:
        count = r.replace_stream(f, g, chunk_size=rng.randint(1, 5000))
    assert dst.read_text(encoding="utf-8") == r.replace(text)
    assert count == r.count(text)


@pytest.mark.parametrize(
    "src, dst, chunk, error, message",
    [
        (io.BytesIO(b""), io.BytesIO(), 0, ValueError, "chunk_size must be 1 to"),
        (io.BytesIO(b""), io.BytesIO(), "1", TypeError, "chunk_size must be an int"),
        (object(), io.BytesIO(), 10, TypeError, "src must have a read method"),
        (io.BytesIO(b""), object(), 10, TypeError, "dst must have a write method"),
        (io.BytesIO(b"a"), io.StringIO(), 10, TypeError, "string argument expected"),
    ],
)
def test_replace_stream_arguments(src, dst, chunk, error, message):
    with pytest.raises(error, match=message):
        wordgrist.Replacer({"a": "b"}).replace_stream(src, dst, chunk_size=chunk)
