#!/usr/bin/python3
# A TIFF recording read as other programs read it, page by page: every
# page 8-bit grey, 102 wide, as long as asked but the last, each naming the
# number of its first line, which counts on from the pages before it.
# Prints "PAGES ROWS"; exits non-zero with the reason on any fault.
#
# usage: tiffpages.py FILE PAGE-LINES
import re
import sys

import tifffile

path, page_lines = sys.argv[1], int(sys.argv[2])
rows = 0
with tifffile.TiffFile(path) as tiff:
    pages = list(tiff.pages)
    if not pages:
        sys.exit(f"{path}: no page")
    for index, page in enumerate(pages):
        image = page.asarray()
        if image.dtype.name != "uint8" or image.ndim != 2 or image.shape[1] != 102:
            sys.exit(f"{path}: page {index} is {image.dtype.name} {image.shape}")
        last = index == len(pages) - 1
        if image.shape[0] > page_lines or (not last and image.shape[0] != page_lines):
            sys.exit(f"{path}: page {index} has {image.shape[0]} rows")
        first = re.search(r"^first line: (\d+)$", page.description, re.M)
        if not first or int(first.group(1)) != rows:
            sys.exit(f"{path}: page {index} names its first line {first and first.group(1)}, not {rows}")
        rows += image.shape[0]
print(len(pages), rows)
