"""Document conversion through one in-memory document tree."""

from velmoran._velmoran import *  # noqa: F401,F403
from velmoran._velmoran import __all__, __version__  # noqa: F401
