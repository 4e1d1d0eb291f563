import os
from typing import Iterable, Mapping, Tuple, Union

_Text = Union[str, bytes]
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__version__: str

class Replacer:
    def __init__(
        self,
        pairs: Union[Mapping[_Text, _Text], Iterable[Tuple[_Text, _Text]]],
        *,
        words: bool = False,
        ignore_case: bool = False,
        keep_case: bool = False,
    ) -> None: ...
    @property
    def words(self) -> bool: ...
    @property
    def ignore_case(self) -> bool: ...
    @property
    def keep_case(self) -> bool: ...
    def replace(self, text: _Text) -> _Text: ...
    def count(self, text: Union[str, bytes]) -> int: ...
    def replace_file(self, src: _Path, dst: _Path, *, threads: int | None = None) -> int: ...
