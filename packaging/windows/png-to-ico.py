#!/usr/bin/env python3
"""Wraps a PNG picture (up to 256x256) in a Windows .ico file.

Windows has read PNG-compressed icon images since Vista, so the icon is
the project's own picture as it stands, scaled by Windows where smaller
sizes are needed.
    png-to-ico.py PICTURE.png ICON.ico
"""
import struct
import sys


def main(source, target):
    with open(source, "rb") as file:
        png = file.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        sys.exit(f"{source}: not a PNG picture")
    width, height = struct.unpack(">II", png[16:24])
    if not (1 <= width <= 256 and 1 <= height <= 256):
        sys.exit(f"{source}: {width}x{height} is larger than an icon can be (256x256)")
    header = struct.pack("<HHH", 0, 1, 1)  # reserved, type icon, one image
    # A size of 256 is written as 0; the image starts after this 22-byte header.
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
    with open(target, "wb") as file:
        file.write(header + entry + png)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: png-to-ico.py PICTURE.png ICON.ico")
    main(sys.argv[1], sys.argv[2])
