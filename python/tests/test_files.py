"""replace_file: what replace makes, under the command line's guarantees."""
import errno
import os
import pathlib
import subprocess
import sys

import pytest

import wordgrist

PAIRS = {"colour": "color", "centre": "center", "col": "COL", "grey": "gray"}


def leftovers(folder, *expected):
    """Names in folder beyond the expected ones (a temporary left behind would be one)."""
    return sorted(set(os.listdir(folder)) - set(expected))


def big_text(rng, size):
    """About size characters: a random block repeated, with a random cut into each copy so
    that matches fall differently about every boundary of chunks."""
    words = ["colour", "centre", "col", "grey", "the", "a", "column", "\u00e9t\u00e9", "\n"]
    block = " ".join(rng.choice(words) for _ in range(20000))
    return "".join(block[rng.randrange(8) :] for _ in range(size // len(block) + 1))


@pytest.mark.parametrize("threads", [1, 3, None])
def test_the_file_gets_what_replace_makes(rng, tmp_path, threads):
    # Large enough for several chunks, so that many threads convert it.
    text = big_text(rng, 7 << 20).encode()
    src, dst = tmp_path / "in.txt", tmp_path / "out.txt"
    src.write_bytes(text)
    r = wordgrist.Replacer(PAIRS)
    assert r.replace_file(src, dst, threads=threads) == r.count(text)
    assert dst.read_bytes() == r.replace(text)
    assert src.read_bytes() == text
    assert leftovers(tmp_path, "in.txt", "out.txt") == []


@pytest.mark.parametrize(
    "name", [lambda p: p, str, lambda p: os.fsencode(str(p))], ids=["Path", "str", "bytes"]
)
def test_paths_of_every_kind(tmp_path, name):
    src, dst = tmp_path / "in", tmp_path / "out"
    src.write_bytes(b"colour\n")
    wordgrist.Replacer(PAIRS).replace_file(name(src), name(dst))
    assert dst.read_bytes() == b"color\n"


def test_letter_case_as_replace_has_it(tmp_path):
    # Keys equal but for case are one key, the pair given first counting, in files too.
    # The later spelling sorts first as bytes, as the tree holds keys.
    pairs = [("colour", "color"), ("Colour", "colr"), ("\u00c9t\u00e9", "summer")]
    text = "colour COLOUR Colour \u00e9t\u00e9 \u00c9T\u00c9"
    src, dst = tmp_path / "in", tmp_path / "out"
    src.write_text(text, encoding="utf-8")
    for options in ({"ignore_case": True}, {"keep_case": True}):
        r = wordgrist.Replacer(pairs, **options)
        r.replace_file(src, dst)
        assert dst.read_text(encoding="utf-8") == r.replace(text), options


def test_an_empty_dictionary_copies(tmp_path):
    src, dst = tmp_path / "in", tmp_path / "out"
    src.write_bytes(b"\x00\xff abc")
    assert wordgrist.Replacer([]).replace_file(src, dst) == 0
    assert dst.read_bytes() == b"\x00\xff abc"


def test_the_same_replacer_converts_again(tmp_path):
    r = wordgrist.Replacer(PAIRS)
    for i, threads in enumerate([None, 2, 2, 1]):
        src, dst = tmp_path / f"in{i}", tmp_path / f"out{i}"
        src.write_text("grey colour " * (i + 1))
        assert r.replace_file(src, dst, threads=threads) == 2 * (i + 1)
        assert dst.read_text() == "gray color " * (i + 1)


@pytest.mark.parametrize("how", ["itself", "symbolic link", "hard link"])
def test_the_input_is_never_its_output(tmp_path, how):
    src = tmp_path / "in.txt"
    src.write_text("colour")
    dst = src
    if how == "symbolic link":
        dst = tmp_path / "link"
        dst.symlink_to(src)
    elif how == "hard link":
        dst = tmp_path / "link"
        os.link(src, dst)
    with pytest.raises(ValueError, match="is its own output"):
        wordgrist.Replacer(PAIRS).replace_file(src, dst)
    assert src.read_text() == "colour"
    assert leftovers(tmp_path, "in.txt", "link") == []


def test_a_missing_input_leaves_the_output_alone(tmp_path):
    dst = tmp_path / "out"
    dst.write_text("before")
    with pytest.raises(FileNotFoundError) as raised:
        wordgrist.Replacer(PAIRS).replace_file(tmp_path / "missing", dst)
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == str(tmp_path / "missing")
    assert dst.read_text() == "before"


@pytest.mark.parametrize(
    "make_src, dst_name, error",
    [
        (lambda p: p.mkdir(), "out", IsADirectoryError),
        (lambda p: p.write_text("colour"), "no/such/folder/out", FileNotFoundError),
        (lambda p: p.write_text("colour"), "", IsADirectoryError),
    ],
    ids=["input is a folder", "output folder missing", "output is a folder"],
)
def test_failures_leave_nothing(tmp_path, make_src, dst_name, error):
    src = tmp_path / "src"
    make_src(src)
    dst = tmp_path / dst_name if dst_name else tmp_path
    with pytest.raises(error):
        wordgrist.Replacer(PAIRS).replace_file(src, dst)
    assert leftovers(tmp_path, "src") == []


def test_an_output_cut_off_midway_leaves_the_old_file(tmp_path):
    # The file size limit ends the writing part-way (Python ignores SIGXFSZ, so writes
    # fail with EFBIG): the file under the name must stay as it was, with no temporary
    # beside it.
    src, dst = tmp_path / "in", tmp_path / "out"
    src.write_text("colour centre " * 400000)
    dst.write_text("before")
    script = f"""
import errno, resource, wordgrist
resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, resource.RLIM_INFINITY))
try:
    wordgrist.Replacer({PAIRS!r}).replace_file({str(src)!r}, {str(dst)!r}, threads=1)
except OSError as e:
    assert e.errno == errno.EFBIG, e
    assert e.filename == {str(dst)!r}, e
    print("refused")
"""
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "refused\n"
    assert dst.read_text() == "before"
    assert leftovers(tmp_path, "in", "out") == []


def test_a_replacement_with_a_nul_byte_converts_in_memory_only(tmp_path):
    r = wordgrist.Replacer([(b"a", b"\x00")])
    assert r.replace(b"bab") == b"b\x00b"
    src = tmp_path / "in"
    src.write_bytes(b"bab")
    with pytest.raises(ValueError, match="replacement of pair 1 holds a NUL byte"):
        r.replace_file(src, tmp_path / "out")
    assert leftovers(tmp_path, "in") == []
