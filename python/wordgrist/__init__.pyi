import os
from typing import IO, Iterable, Iterator, Mapping, Optional, Tuple, Union, overload

_Text = Union[str, bytes]
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Bytes = Union[bytes, bytearray, memoryview]

__version__: str

class ReplaceStream:
    @overload
    def feed(self, piece: str) -> str: ...
    @overload
    def feed(self, piece: _Bytes) -> bytes: ...
    def finish(self) -> _Text: ...
    @property
    def replacements(self) -> int: ...

class Replacer:
    def __init__(
        self,
        pairs: Union[Mapping[_Text, _Text], Iterable[Tuple[_Text, _Text]]],
        *,
        words: bool = False,
        ignore_case: bool = False,
        keep_case: bool = False,
    ) -> None: ...
    @staticmethod
    def from_pairs_file(
        path: _Path, *, words: bool = False, ignore_case: bool = False, keep_case: bool = False
    ) -> "Replacer": ...
    @staticmethod
    def from_word_files(
        keys: _Path,
        replacements: _Path,
        *,
        words: bool = False,
        ignore_case: bool = False,
        keep_case: bool = False,
    ) -> "Replacer": ...
    @property
    def words(self) -> bool: ...
    @property
    def ignore_case(self) -> bool: ...
    @property
    def keep_case(self) -> bool: ...
    @overload
    def replace(self, text: str, *, threads: Optional[int] = None) -> str: ...
    @overload
    def replace(self, text: _Bytes, *, threads: Optional[int] = None) -> bytes: ...
    def count(self, text: Union[str, _Bytes], *, threads: Optional[int] = None) -> int: ...
    @overload
    def finditer(
        self, text: str, *, threads: Optional[int] = None
    ) -> Iterator[Tuple[int, int, str, str]]: ...
    @overload
    def finditer(
        self, text: _Bytes, *, threads: Optional[int] = None
    ) -> Iterator[Tuple[int, int, bytes, bytes]]: ...
    def stream(self) -> ReplaceStream: ...
    def replace_stream(
        self, src: Union[IO[str], IO[bytes]], dst: Union[IO[str], IO[bytes]], *, chunk_size: int = ...
    ) -> int: ...
    def replace_file(self, src: _Path, dst: _Path, *, threads: Optional[int] = None) -> int: ...
