#!/usr/bin/env python3
"""Lists every stream of a compound file as an independent reader sees it.

Opens the file with olefile at its strictest defect level (any defect raises) and prints one
line per stream: its path (storages joined with "/"), its size and the CRC-32 of its bytes,
sorted by path. Exit status 2 when olefile is missing, 1 when the file is refused.
"""
import sys
import zlib

try:
    import olefile
except ImportError:
    sys.exit(2)

try:
    ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
    lines = []
    for path in ole.listdir(streams=True, storages=False):
        data = ole.openstream(path).read()
        lines.append("%s %d %08x" % ("/".join(path), len(data), zlib.crc32(data) & 0xFFFFFFFF))
    ole.close()
except Exception as error:  # any defect olefile reports
    print(error, file=sys.stderr)
    sys.exit(1)
for line in sorted(lines):
    print(line)
