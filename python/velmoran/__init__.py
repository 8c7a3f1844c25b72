# Document conversion through one in-memory document tree. The package is a thin shell
# around the extension module: its names, its __all__ and its (empty) docstring.

from velmoran._velmoran import *  # noqa: F401,F403
from velmoran._velmoran import __all__, __doc__, __version__  # noqa: F401
