"""One Replacer used from many threads at once, each getting what it alone would get, and
conversions that let other threads run meanwhile."""
import concurrent.futures
import os
import subprocess
import sys

import pytest

import model
import wordgrist
from test_replace import random_bytes_case, random_str_case
from wordgrist import _wordgrist


def test_many_threads_share_one_replacer(rng):
    keys = ["".join(rng.choice("abcde") for _ in range(rng.randint(1, 6))) for _ in range(300)]
    r = wordgrist.Replacer({k: k.upper() + "\u00e9" for k in keys})
    texts = ["".join(rng.choice("abcde \u00e9") for _ in range(100000)) for _ in range(8)]
    alone = [r.replace(t) for t in texts]
    counts = [r.count(t) for t in texts]

    def work(i):
        text = texts[i % len(texts)]
        data = text.encode() if i % 2 else text
        got = r.replace(data)
        return i, got.decode() if i % 2 else got, r.count(data)

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for i, got, count in pool.map(work, range(64)):
            assert got == alone[i % len(texts)], i
            assert count == counts[i % len(texts)], i


def test_many_threads_convert_files_at_once(tmp_path):
    # Through one Replacer and through several: the converters take turns.
    shared = wordgrist.Replacer({"ab": "X"})
    others = [wordgrist.Replacer({"b": str(i)}) for i in range(4)]
    text = "abcab" * 100000
    src = tmp_path / "in"
    src.write_text(text)

    def work(i):
        r = shared if i % 2 else others[i % 4]
        dst = tmp_path / f"out{i}"
        r.replace_file(src, dst, threads=2)
        return i, dst.read_text(), r.replace(text)

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for i, got, expected in pool.map(work, range(24)):
            assert got == expected, i


def test_a_file_conversion_lets_other_threads_run(tmp_path):
    # The input is a FIFO, which the conversion waits on until a writer comes: the writer
    # is this process's main thread, which can run only while the conversion does not
    # hold the interpreter lock. Holding it, the two would wait for each other for ever;
    # the child process is given a minute.
    fifo, dst = tmp_path / "fifo", tmp_path / "out"
    os.mkfifo(fifo)
    script = f"""
import threading, wordgrist
r = wordgrist.Replacer({{"ab": "X"}})
t = threading.Thread(target=r.replace_file, args=({str(fifo)!r}, {str(dst)!r}))
t.start()
with open({str(fifo)!r}, "w") as f:
    f.write("cab" * 1000)
t.join()
print("converted")
"""
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=60
    )
    assert result.stdout == "converted\n", result.stderr
    assert dst.read_text() == "cX" * 1000


@pytest.fixture
def chunk_bytes():
    """Sets the bytes of a chunk of a conversion on threads, and puts back the size chosen
    by the text's after the test: chunks of a few bytes put seams everywhere in a short
    text."""
    yield lambda size: _wordgrist._set_chunk_bytes(size)
    _wordgrist._set_chunk_bytes(0)


@pytest.mark.parametrize("words", [False, True])
@pytest.mark.parametrize("make", [random_bytes_case, random_str_case])
def test_chunks_on_threads_replace_as_the_model_does(rng, chunk_bytes, make, words):
    for i in range(60):
        pairs, text = make(rng, length=400)
        expected = model.replace(pairs, text, words)
        count = len(model.matches(pairs, text, words))
        r = wordgrist.Replacer(pairs, words=words)
        chunk_bytes(rng.choice([1, 2, 3, 5, 8, 13, 64]))
        threads = rng.choice([2, 3, 8, None])
        got = r.replace(text, threads=threads)
        assert type(got) is type(text)
        assert got == expected, (pairs, text, threads)
        assert r.count(text, threads=threads) == count, (pairs, text, threads)


def test_a_seam_at_every_byte_of_multibyte_characters(chunk_bytes):
    # Keys of two to four UTF-8 bytes, end to end and overlapping, and a chunk size for
    # every offset a seam can take within them and within the text's 13-byte period.
    pairs = [("é€", "E"), ("€\U0001d11e", "\U0001d11e€"), ("\U0001d11e", "g"), ("aé", "")]
    text = "aé€\U0001d11eé€ " * 40
    expected = model.replace(pairs, text)
    r = wordgrist.Replacer(pairs)
    for size in range(1, 27):
        chunk_bytes(size)
        assert r.replace(text, threads=4) == expected, size
        assert r.replace(text.encode(), threads=4) == expected.encode(), size


def test_large_texts_on_threads_as_on_one(rng):
    # Chunks of the size chosen by the text's: many, on every processor, and none.
    keys = ["".join(rng.choice("abc é") for _ in range(rng.randint(1, 8))) for _ in range(200)]
    r = wordgrist.Replacer({k: k[::-1] + "€" for k in keys})
    text = "".join(rng.choice("abc é\n") for _ in range(3_000_000))
    alone = r.replace(text, threads=1)
    assert alone != text
    for threads in (None, 2, 7):
        assert r.replace(text, threads=threads) == alone, threads
        assert r.replace(text.encode(), threads=threads) == alone.encode(), threads
        assert r.count(text, threads=threads) == r.count(text, threads=1), threads


def test_many_threads_convert_chunks_at_once(rng, chunk_bytes):
    # Each call on threads of its own, many calls at once through one Replacer.
    keys = ["".join(rng.choice("abcd") for _ in range(rng.randint(1, 5))) for _ in range(100)]
    r = wordgrist.Replacer({k: "<" + k + "\u00e9>" for k in keys})
    texts = ["".join(rng.choice("abcd \u00e9") for _ in range(30000)) for _ in range(6)]
    alone = [r.replace(t, threads=1) for t in texts]
    chunk_bytes(1000)

    def work(i):
        return i, r.replace(texts[i % len(texts)], threads=1 + i % 5)

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for i, got in pool.map(work, range(48)):
            assert got == alone[i % len(texts)], i


@pytest.mark.parametrize("make", [random_bytes_case, random_str_case])
def test_matches_found_on_threads_are_the_models(rng, chunk_bytes, make):
    for _ in range(40):
        pairs, text = make(rng, length=400)
        r = wordgrist.Replacer(pairs)
        chunk_bytes(rng.choice([1, 3, 16, 100]))
        got = list(r.finditer(text, threads=rng.choice([2, 5, None])))
        assert got == model.matches(pairs, text), (pairs, text)
