#!/usr/bin/env python3
"""Checks that every relative link of the project's Markdown documents names a file or
folder that exists, and that a #fragment into a Markdown document names one of its
headings: `check-links.py [FILE.md...]`, by default every tracked *.md file (or every *.md
outside build folders where there is no git history). Links to web addresses are not
followed."""

import os
import re
import subprocess
import sys

# [text](target) and ![alt](target), the target up to white space or ")"; code spans and
# fenced blocks are left out first, since they show links rather than make them.
LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^(```|~~~).*?^\1", re.M | re.S)
CODE = re.compile(r"`[^`\n]*`")


def anchors(path):
    """The fragments of a document's headings, spelled as GitHub spells them."""
    with open(path, encoding="utf-8") as f:
        text = FENCE.sub("", f.read())
    seen = {}
    found = set()
    for heading in re.findall(r"^#{1,6}\s+(.*?)\s*#*\s*$", text, re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else f"{slug}-{n}")
    return found


def documents(root):
    try:
        out = subprocess.run(["git", "-c", "safe.directory=*", "-C", root, "ls-files", "-z", "--cached",
                              "--others", "--exclude-standard", "*.md"],
                             check=True, capture_output=True, text=True).stdout
        names = [n for n in out.split("\0") if n]
        if names:
            return names
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith("build") and not d.startswith(".")]
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files if f.endswith(".md")]
    return sorted(found)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.chdir(root)
    bad = 0
    for doc in sys.argv[1:] or documents(root):
        with open(doc, encoding="utf-8") as f:
            text = CODE.sub("", FENCE.sub("", f.read()))
        for target in LINK.findall(text):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue
            name, _, fragment = target.partition("#")
            path = os.path.normpath(os.path.join(os.path.dirname(doc), name)) if name else doc
            if not os.path.exists(path):
                print(f"{doc}: link to {target}: no such file", file=sys.stderr)
                bad = 1
            elif fragment and path.endswith(".md") and fragment not in anchors(path):
                print(f"{doc}: link to {target}: no such heading", file=sys.stderr)
                bad = 1
    sys.exit(bad)


if __name__ == "__main__":
    main()
