"""Replacer.replace and count against the model and against the program."""
import pytest

import model
import wordgrist
from conftest import write_word_files

# Bytes that make keys overlap and nest often, with bytes above 0x7F among them; texts and
# replacements hold NUL too, which no key may.
BYTE_ALPHABET = b"ab \xff_."
# Characters of one to four UTF-8 bytes, letters and not.
CHAR_ALPHABET = "ab é€\U0001d11e_."


def random_bytes_case(rng, keys=12, length=600):
    word = lambda n, extra=b"": bytes(rng.choice(BYTE_ALPHABET + extra) for _ in range(n))
    pairs = [(word(rng.randint(0, 5)), word(rng.randint(0, 4), b"\0")) for _ in range(keys)]
    return pairs, word(length, b"\0")


def random_str_case(rng, keys=12, length=600):
    word = lambda n: "".join(rng.choice(CHAR_ALPHABET) for _ in range(n))
    pairs = [(word(rng.randint(0, 5)), word(rng.randint(0, 4))) for _ in range(keys)]
    return pairs, word(length)


@pytest.mark.parametrize("words", [False, True])
@pytest.mark.parametrize("make", [random_bytes_case, random_str_case])
def test_random_cases_replace_as_the_model_does(rng, make, words):
    for _ in range(150):
        pairs, text = make(rng)
        r = wordgrist.Replacer(pairs, words=words)
        expected = model.replace(pairs, text, words)
        got = r.replace(text)
        assert type(got) is type(text)
        assert got == expected, (pairs, text)
        assert r.count(text) == len(model.matches(pairs, text, words)), (pairs, text)


@pytest.mark.parametrize(
    "pairs, text, expected",
    [
        # leftmost, then longest; a key that fails part-way leaves the shorter ones free
        ([("b", "B"), ("c", "C"), ("abd", "X")], "abc", "aBC"),
        ([("a", "1"), ("ab", "2"), ("abc", "3")], "abcab", "32"),
        # the first pair of a key counts; an empty key adds nothing; an empty replacement
        # deletes
        ([("x", "1"), ("x", "2"), ("", "E")], "xx", "11"),
        ([("ab", "")], "aabb", "ab"),
        # replacements are not searched again
        ([("a", "aa"), ("aa", "b")], "a", "aa"),
        # a mapping's items, in its order
        ({"colour": "color", "col": "COL"}, "colour column", "color COLumn"),
        # bytes keys over str text that split no character
        ([(b"\xc3\xa9", b"e")], "caf\u00e9", "cafe"),
        # str keys over bytes text: as UTF-8
        ([("\u00e9", "e")], "caf\u00e9".encode(), b"cafe"),
    ],
)
def test_examples(pairs, text, expected):
    assert wordgrist.Replacer(pairs).replace(text) == expected


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview])
def test_bytes_like_text_gives_bytes(kind):
    r = wordgrist.Replacer([(b"\x01\xff", b"\xff\x00")])
    got = r.replace(kind(b"a\x00\x01\xffb"))
    assert type(got) is bytes and got == b"a\x00\xff\x00b"


def test_large_text_in_one_call():
    # Past the engines' buffers and a key across every boundary of them.
    text = ("colour " * 300000 + "col") * 2
    r = wordgrist.Replacer({"colour": "color", "col": "COL"})
    assert r.replace(text) == ("color " * 300000 + "COL") * 2
    assert r.count(text) == 600002


def test_empty_dictionary_and_empty_text():
    assert wordgrist.Replacer([]).replace("abc") == "abc"
    assert wordgrist.Replacer([("", "x")]).replace(b"abc") == b"abc"
    assert wordgrist.Replacer({"a": "b"}).replace("") == ""
    assert wordgrist.Replacer({"a": "b"}).count(b"") == 0


def test_bytes_keys_that_split_characters_of_str_text_are_refused():
    # The key is the first byte of "é" and would leave half a character behind.
    r = wordgrist.Replacer([(b"\xc3", b"E")])
    with pytest.raises(ValueError, match="not UTF-8"):
        r.replace("caf\u00e9")
    assert r.replace("caf\u00e9".encode()) == b"cafE\xa9"


CASE_LETTERS = "aAbBéÉßẞσΣ ._"


@pytest.mark.parametrize(
    "options, flags",
    [
        ({"ignore_case": True}, ["-i"]),
        ({"keep_case": True}, ["--keep-case"]),
        ({"keep_case": True, "words": True}, ["--keep-case", "--words"]),
    ],
)
def test_letter_case_as_the_program_does(rng, tmp_path, program, options, flags):
    word = lambda n: "".join(rng.choice(CASE_LETTERS) for _ in range(n))
    (tmp_path / "out").mkdir()
    # Each dictionary converts several texts in one run of the program.
    for case in range(6):
        pairs = [(word(rng.randint(1, 4)), word(rng.randint(0, 4))) for _ in range(10)]
        texts = [word(400) for _ in range(5)]
        encoded = [(k.encode(), v.encode()) for k, v in pairs]
        keys, replacements = write_word_files(tmp_path, encoded)
        sources = []
        for i, text in enumerate(texts):
            sources.append(tmp_path / f"{i}.txt")
            sources[-1].write_text(text, encoding="utf-8")
        mask = str(tmp_path / "out" / "*")
        program(*flags, "-I", str(keys), "-O", str(replacements), "-o", mask, *map(str, sources))
        r = wordgrist.Replacer(pairs, **options)
        for source, text in zip(sources, texts):
            expected = (tmp_path / "out" / source.name).read_bytes()
            assert r.replace(text).encode() == expected, (pairs, text)
            assert r.replace(text.encode()) == expected, (pairs, text)


def test_options_are_kept():
    r = wordgrist.Replacer({}, keep_case=True)
    assert (r.words, r.ignore_case, r.keep_case) == (False, True, True)
    r = wordgrist.Replacer({}, words=True)
    assert (r.words, r.ignore_case, r.keep_case) == (True, False, False)
