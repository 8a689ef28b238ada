#!/usr/bin/python3
"""Reads the photo-library import script and prints the path its import
line names, decoding the AppleScript string literal by the language's rules
(a backslash escapes \\, ", n, r and t). Fails when the script is not the
four expected lines or the literal is not one well-formed string.

    applescript_string.py SCRIPT
"""
import re
import sys

ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}


def main():
    lines = open(sys.argv[1], encoding="utf-8", newline="").read().split("\n")
    assert lines[0] == '  tell application "iPhoto"  ', lines
    assert lines[1] == "activate" and lines[3] == "end tell" and lines[4:] == [""], lines
    m = re.fullmatch(r'import from "((?:[^"\\]|\\.)*)"  ', lines[2], re.S)
    assert m, lines[2]
    sys.stdout.buffer.write(re.sub(r"\\(.)", lambda x: ESCAPES[x.group(1)], m.group(1), flags=re.S).encode())


if __name__ == "__main__":
    main()
