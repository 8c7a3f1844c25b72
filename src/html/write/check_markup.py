"""Parses the writer's output strictly: argv[1] as XHTML under one root, argv[2] as HTML5."""
import sys
import xml.dom.minidom

import html5lib

with open(sys.argv[1], encoding="utf-8") as f:
    xml.dom.minidom.parseString("<root>" + f.read() + "</root>")
with open(sys.argv[2], encoding="utf-8") as f:
    html5lib.HTMLParser(strict=True).parseFragment(f.read())
