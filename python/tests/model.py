"""The replacing rule, plainly: the reference the module is checked against.

At each position the keys that begin there are tried from the longest; the first pair of a
key counts; empty keys are ignored; replacements are not searched again. With words, a key
counts only where it neither starts nor ends inside a word. It runs on bytes and on str
alike: a str is matched by characters, which for UTF-8 text is the same as by bytes, and its
positions are character positions.
"""


def _is_word(unit):
    # A byte of bytes is an int; a character of str is a str of one. Word bytes are ASCII
    # letters, digits, '_' and 0x80-0xFF, so every character beyond ASCII, whose UTF-8
    # bytes are all 0x80 or above, is a word character.
    code = unit if isinstance(unit, int) else ord(unit)
    return (
        ord("a") <= code <= ord("z")
        or ord("A") <= code <= ord("Z")
        or ord("0") <= code <= ord("9")
        or code == ord("_")
        or code >= 0x80
    )


def _whole_word(text, start, end):
    if _is_word(text[start]) and start > 0 and _is_word(text[start - 1]):
        return False
    if _is_word(text[end - 1]) and end < len(text) and _is_word(text[end]):
        return False
    return True


def matches(pairs, text, words=False):
    """The replacements, in order, as (start, end, key, replacement)."""
    first = {}
    for key, replacement in pairs:
        if key and key not in first:
            first[key] = replacement
    longest_first = sorted(first, key=len, reverse=True)
    found = []
    i = 0
    while i < len(text):
        for key in longest_first:
            end = i + len(key)
            if text.startswith(key, i) and (not words or _whole_word(text, i, end)):
                found.append((i, end, key, first[key]))
                i = end
                break
        else:
            i += 1
    return found


def replace(pairs, text, words=False):
    out = []
    at = 0
    for start, end, _, replacement in matches(pairs, text, words):
        out.append(text[at:start])
        out.append(replacement)
        at = end
    out.append(text[at:])
    return text[:0].join(out)
