#!/usr/bin/env python3
# Prints "NAME ROWS" for every section of a scan file: one zlib stream of 36-byte headers
# (name length at 0, name at 1, little-endian body length at 32) each followed by its body of
# CR LF lines, the first of them the declarations.
import struct
import sys
import zlib

data = zlib.decompress(open(sys.argv[1], "rb").read())
pos = 0
while pos + 36 <= len(data):
    n = data[pos]
    name = data[pos + 1:pos + 1 + n].decode("ascii")
    (length,) = struct.unpack_from("<i", data, pos + 32)
    body = data[pos + 36:pos + 36 + length]
    lines = body.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    print(name, max(len(lines) - 1, 0))
    pos += 36 + length
