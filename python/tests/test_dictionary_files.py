"""from_pairs_file and from_word_files read files as the program does and say what it says."""
import subprocess
import warnings

import pytest

import wordgrist
from conftest import write_word_files

SAMPLE = b"colour centre a\tb \\ \xc3\xa9t\xc3\xa9 \xff\x01 Colour COLOUR line\r\nend x\n"

PAIRS_FILES = [
    b"colour\tcolor\ncentre\tcenter\n",
    b"\xef\xbb\xbfcolour\tcolor\r\n\r\ncentre\tcenter",  # a byte-order mark, CRLF, no last LF
    b"a\\tb\tTAB\n\\\\\tBACKSLASH\n\\xff\\x01\tHIGH\ne\\n\t\\r\n",
    b"colour\t\ncolour\tsecond\n\tempty key\n",  # an empty replacement deletes; first counts
    b"Colour\tA\ncolour\tB\n",  # with letter case ignored, the first in file order
    b"colour\tA\nColour\tB\n",  # even where the later sorts first
    b"a\tb\nno tab here\n",
    b"a\tb\tc\n",
    b"a\\q\tb\n",
    b"a\\x00\tb\n",
    b"a\0\tb\n",
    b"k" * 256 + b"\tb\n",
    b"",
]


@pytest.mark.parametrize("flags", [[], ["-i"]], ids=["", "-i"])
@pytest.mark.parametrize("content", PAIRS_FILES, ids=range(len(PAIRS_FILES)))
def test_pairs_files_as_the_program_reads_them(tmp_path, content, flags):
    pairs, text, out = tmp_path / "dict.tsv", tmp_path / "in.txt", tmp_path / "out.txt"
    pairs.write_bytes(content)
    text.write_bytes(SAMPLE)
    run = subprocess.run(
        [program_path(), *flags, "--pairs", str(pairs), "-o", str(out), str(text)],
        capture_output=True,
    )
    options = {"ignore_case": True} if flags else {}
    if out.exists():
        r = wordgrist.Replacer.from_pairs_file(pairs, **options)
        assert r.replace(SAMPLE) == out.read_bytes()
    else:
        message = run.stderr.decode().strip().removeprefix("wordgrist: ")
        with pytest.raises(ValueError) as raised:
            wordgrist.Replacer.from_pairs_file(pairs, **options)
        assert str(raised.value) == message


def program_path():
    import os

    return os.environ["WORDGRIST_EXE"]


@pytest.mark.parametrize(
    "keys, replacements",
    [
        (b"colour\0centre\0", b"color\0center\0"),
        (b"a\0\0b\0", b"x\0y\0z\0"),  # an empty key; a replacement without a key
        (b"a\0b\0c\0", b"x\0y\0"),  # a key without a replacement
        (b"a\0b", b"x\0y\0"),  # the last key without its NUL
        (b"a\0" + b"k" * 255 + b"\0", b"x\0y\0"),  # 255 bytes: a key
        (b"a\0" + b"k" * 256 + b"\0", b"x\0y\0"),  # 256: too long
        (b"a\0b\0", b"x\0" + b"r" * 256 + b"\0"),
        (b"", b""),
    ],
)
def test_word_files_as_the_program_reads_them(tmp_path, keys, replacements):
    key_file, replacement_file = tmp_path / "k", tmp_path / "r"
    key_file.write_bytes(keys)
    replacement_file.write_bytes(replacements)
    text, out = tmp_path / "in.txt", tmp_path / "out.txt"
    text.write_bytes(b"a b c colour centre " + b"k" * 255)
    run = subprocess.run(
        [program_path(), "-I", str(key_file), "-O", str(replacement_file), "-o", str(out),
         str(text)],
        capture_output=True,
    )
    said = [line.removeprefix("wordgrist: ") for line in run.stderr.decode().splitlines()]
    if out.exists():
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            r = wordgrist.Replacer.from_word_files(key_file, replacement_file)
        assert r.replace(text.read_bytes()) == out.read_bytes()
        assert [str(w.message) for w in caught] == said
        assert all(w.category is UserWarning for w in caught)
    else:
        with pytest.raises(ValueError) as raised:
            wordgrist.Replacer.from_word_files(key_file, replacement_file)
        assert str(raised.value) in said


def test_files_that_cannot_be_opened(tmp_path):
    (tmp_path / "k").write_bytes(b"a\0")
    with pytest.raises(FileNotFoundError) as raised:
        wordgrist.Replacer.from_pairs_file(tmp_path / "missing.tsv")
    assert raised.value.filename == str(tmp_path / "missing.tsv")
    with pytest.raises(FileNotFoundError):
        wordgrist.Replacer.from_word_files(tmp_path / "k", tmp_path / "missing")
    with pytest.raises(IsADirectoryError):
        wordgrist.Replacer.from_pairs_file(tmp_path)
    with pytest.raises(TypeError, match="path must be a path"):
        wordgrist.Replacer.from_pairs_file(3)


def test_options_apply_to_a_loaded_dictionary(tmp_path):
    pairs = tmp_path / "dict.tsv"
    pairs.write_bytes(b"colour\tcolor\n")
    r = wordgrist.Replacer.from_pairs_file(pairs, words=True, keep_case=True)
    assert r.replace("Colour colours COLOUR") == "Color colours COLOR"
