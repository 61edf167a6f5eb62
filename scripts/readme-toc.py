#!/usr/bin/env python3
"""Writes the README's table of contents (between <!-- toc --> and
<!-- /toc -->) from its second- and third-level headings, as GitHub makes
their anchors."""
import re
import sys
from pathlib import Path

path = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "README.md")
text = path.read_text()
start, end = text.index("<!-- toc -->") + len("<!-- toc -->"), text.index("<!-- /toc -->")
lines, seen = [], {}
for m in re.finditer(r"^(##|###) (.+)$", text[end:], re.M):
    title = m.group(2).strip()
    anchor = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
    n = seen.get(anchor, 0)
    seen[anchor] = n + 1
    anchor = anchor if n == 0 else f"{anchor}-{n}"
    lines.append(f"{'  ' if m.group(1) == '###' else ''}- [{title}](#{anchor})")
path.write_text(text[:start] + "\n" + "\n".join(lines) + "\n" + text[end:])
