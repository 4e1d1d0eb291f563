"""Rewrite text by a dictionary of keys and replacements, at the engine's speed.

    >>> import wordgrist
    >>> r = wordgrist.Replacer({"colour": "color", "centre": "center"})
    >>> r.replace("the colour of the centre")
    'the color of the center'

Where keys compete, the one that begins earliest wins and, at one position, the longest.
See help(wordgrist.Replacer).
"""
from ._wordgrist import Replacer, ReplaceStream, __version__

__all__ = ["Replacer", "ReplaceStream", "__version__"]
