"""finditer: the replacements replace makes, where it makes them."""
import pytest

import model
import wordgrist
from test_replace import random_bytes_case, random_str_case


@pytest.mark.parametrize("words", [False, True])
@pytest.mark.parametrize("make", [random_bytes_case, random_str_case])
def test_random_cases_find_what_the_model_finds(rng, make, words):
    # For str, the model runs on the characters themselves: its positions are the
    # character positions finditer must give, through the multi-byte ones.
    for _ in range(150):
        pairs, text = make(rng)
        got = list(wordgrist.Replacer(pairs, words=words).finditer(text))
        assert got == model.matches(pairs, text, words), (pairs, text)
        assert all(type(k) is type(text) and type(v) is type(text) for _, _, k, v in got)


@pytest.mark.parametrize("options", [{}, {"ignore_case": True}, {"keep_case": True}])
def test_the_matches_rebuild_what_replace_makes(rng, options):
    letters = "aAbBéÉßσΣ €."
    word = lambda n: "".join(rng.choice(letters) for _ in range(n))
    for _ in range(100):
        pairs = [(word(rng.randint(1, 3)), word(rng.randint(0, 3))) for _ in range(8)]
        text = word(300)
        r = wordgrist.Replacer(pairs, **options)
        out, at = [], 0
        for start, end, key, replacement in r.finditer(text):
            assert start >= at and end > start
            assert key.casefold() == text[start:end].casefold() or not options
            if not options:
                assert key == text[start:end]
            out += [text[at:start], replacement]
            at = end
        out.append(text[at:])
        assert "".join(out) == r.replace(text), (pairs, text)


def test_keys_as_the_dictionary_spells_them_replacements_as_written():
    r = wordgrist.Replacer({"colour": "color"}, keep_case=True)
    assert list(r.finditer("Colour COLOUR")) == [
        (0, 6, "colour", "Color"),
        (7, 13, "colour", "COLOR"),
    ]


def test_a_bytes_key_inside_a_character_of_str_text_is_refused():
    r = wordgrist.Replacer([(b"\xa9", b"x")])  # the last byte of "é"
    with pytest.raises(ValueError, match="inside a character"):
        list(r.finditer("caf\u00e9"))
    assert list(r.finditer("caf\u00e9".encode())) == [(4, 5, b"\xa9", b"x")]


def test_nothing_found():
    assert list(wordgrist.Replacer({"x": "y"}).finditer("abc")) == []
    assert list(wordgrist.Replacer([]).finditer(b"")) == []


def test_the_iterator_is_lazy_and_outlives_its_replacer_object():
    text = "ab" * 1000
    it = wordgrist.Replacer({"a": "x"}).finditer(text)
    assert iter(it) is it
    assert next(it) == (0, 1, "a", "x")
    # The text may go too: the iterator keeps what it needs.
    del text
    import gc

    gc.collect()
    assert sum(1 for _ in it) == 999
    with pytest.raises(StopIteration):
        next(it)
