#!/usr/bin/env python3
# Prints "NAME ROWS" for every section of a scan file: one zlib stream of 36-byte headers
# (name length at 0, name at 1, little-endian body length at 32) each followed by its body of
# CR LF lines, the first of them the declarations.
# With a section name after the file: that section's rows instead, each as "FIELD=value"
# lines in declaration order, the rows separated by an empty line.
import csv
import struct
import sys
import zlib

data = zlib.decompress(open(sys.argv[1], "rb").read())
wanted = sys.argv[2] if len(sys.argv) > 2 else None
pos = 0
while pos + 36 <= len(data):
    n = data[pos]
    name = data[pos + 1:pos + 1 + n].decode("ascii")
    (length,) = struct.unpack_from("<i", data, pos + 32)
    body = data[pos + 36:pos + 36 + length]
    lines = body.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if wanted is None:
        print(name, max(len(lines) - 1, 0))
    elif name == wanted and lines:
        fields = [d.split("=")[0] for d in lines[0].decode("utf-8").split(",")]
        for i, row in enumerate(csv.reader(line.decode("utf-8") for line in lines[1:])):
            if i:
                print()
            for field, value in zip(fields, row):
                print(f"{field}={value}")
    pos += 36 + length
