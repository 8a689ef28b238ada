#!/usr/bin/python3
"""Reads a presets web page with Python's own HTML parser and prints what a
reader of the page sees, one fact a line with tabs between its fields: the
heading, every image (source with its %-escapes decoded, alt text, size),
the captions under the pictures, the counts of the page table's rows and
cells, the cells of each row in order, of bytes above 127, of line feeds.

    web_page_read.py PAGE
"""
import sys
import urllib.parse
from html.parser import HTMLParser


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.images, self.captions, self.heading = [], [], ""
        self.rows = self.cells = 0
        self.row_cells = []
        self._in_caption = self._in_heading = False
        self._text = ""
        self._depth = 0  # tables open; the page's own table is depth 1

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "img":
            self.images.append({"src": urllib.parse.unquote(a.get("src", "")), "raw_src": a.get("src", ""),
                                "alt": a.get("alt"), "width": int(a["width"]), "height": int(a["height"])})
        elif tag == "font" and a.get("size") == "3":
            self._in_caption, self._text = True, ""
        elif tag == "font" and a.get("size") == "4":
            self._in_heading, self._text = True, ""
        elif tag == "table":
            self._depth += 1
        elif tag == "tr" and self._depth == 1:
            self.rows += 1
            self.row_cells.append(0)
        elif tag == "td" and self._depth == 1 and a.get("width") == "20%":
            self.cells += 1
            if self.row_cells:
                self.row_cells[-1] += 1

    def handle_endtag(self, tag):
        if tag == "table":
            self._depth -= 1
        if tag == "font" and self._in_caption:
            self.captions.append(self._text)
            self._in_caption = False
        elif tag == "font" and self._in_heading:
            self.heading = self._text.strip()
            self._in_heading = False

    def handle_data(self, data):
        if self._in_caption or self._in_heading:
            self._text += data


def main():
    raw = open(sys.argv[1], "rb").read()
    page = Page()
    page.feed(raw.decode("latin-1"))
    page.close()
    lines = ["heading\t" + page.heading]
    lines += ["image\t%s\t%s\t%dx%d" % (i["src"], i["alt"] or "", i["width"], i["height"]) for i in page.images]
    lines += ["caption\t" + c for c in page.captions]
    lines += ["rows\t%d" % page.rows, "cells\t%d" % page.cells,
              "row_cells\t" + " ".join(str(n) for n in page.row_cells), "bytes_over_127\t%d" % sum(b > 127 for b in raw),
              "line_feeds\t%d" % raw.count(b"\n")]
    sys.stdout.buffer.write(("\n".join(lines) + "\n").encode())


if __name__ == "__main__":
    main()
