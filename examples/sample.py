"""Shows what the built velmoran module offers."""

import velmoran

print("velmoran", velmoran.__version__)
print("exports:", ", ".join(velmoran.__all__))
