"""Converts a small document, given in the tree's JSON form, and prints the result."""

import json

import velmoran

document = {
    "pandoc-api-version": [1, 23, 1],
    "meta": {},
    "blocks": [
        {"t": "Header", "c": [1, ["greeting", [], []], [{"t": "Str", "c": "Hello"}]]},
        {
            "t": "Para",
            "c": [
                {"t": "Str", "c": "Converted"},
                {"t": "Space"},
                {"t": "Str", "c": "by"},
                {"t": "Space"},
                {"t": "Emph", "c": [{"t": "Str", "c": "velmoran"}]},
                {"t": "Str", "c": "."},
            ],
        },
    ],
}

print("velmoran", velmoran.__version__)
print("formats:", ", ".join(velmoran.formats()))
print(velmoran.convert(json.dumps(document), "json", "json"), end="")
