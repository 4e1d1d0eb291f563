import os
import random
import subprocess

import pytest


@pytest.fixture
def rng(request):
    # One seed per test, from its name: a failure repeats.
    return random.Random(request.node.name)


@pytest.fixture(scope="session")
def program():
    """Runs the wordgrist program, the reference for what the module must do."""
    exe = os.environ.get("WORDGRIST_EXE")
    if not exe:
        pytest.fail("WORDGRIST_EXE must name the wordgrist program these tests compare with")

    def run(*args):
        result = subprocess.run([exe, *args], capture_output=True)
        assert result.returncode == 0, result.stderr.decode(errors="replace")
        return result

    return run


def write_word_files(folder, pairs):
    """pairs as a key file and a replacement file of NUL-terminated words."""
    keys, replacements = folder / "dict.keys", folder / "dict.repl"
    keys.write_bytes(b"".join(k + b"\0" for k, _ in pairs))
    replacements.write_bytes(b"".join(r + b"\0" for _, r in pairs))
    return keys, replacements
