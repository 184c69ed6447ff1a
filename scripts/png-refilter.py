#!/usr/bin/env python3
"""Re-encodes the image data of 8-bit PNG files with one filter type on every
row (none unless told otherwise), in place, keeping every other chunk. The
pixels stay the same (checked before a file is replaced): the point is the
decoding, which the Paeth rows an encoder picks make twice as slow, and the
window manager asks for every size of the program's icon as its window opens.
For the icon's flat colours no filter also compresses best.

    png-refilter.py [--filter 0..4] FILE...
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Bytes per pixel of an 8-bit image by colour type.
BYTES_PER_PIXEL = {0: 1, 2: 3, 4: 2, 6: 4}


def chunks(data):
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    pos = len(SIGNATURE)
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        yield kind, data[pos + 8 : pos + 8 + length]
        pos += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(stream, width, height, bpp):
    stride = width * bpp
    rows, prior, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = stream[pos], bytearray(stream[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
            elif kind != 0:
                raise ValueError("unknown filter type %d" % kind)
        rows.append(bytes(line))
        prior = line
    return rows


def refilter(rows, bpp, kind):
    out, prior = bytearray(), bytes(len(rows[0]))
    for line in rows:
        out.append(kind)
        for i, x in enumerate(line):
            a = line[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            out.append((x - predictor) & 0xFF)
        prior = line
    return bytes(out)


def convert(path, kind):
    data = open(path, "rb").read()
    parts = list(chunks(data))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", parts[0][1])
    if depth != 8 or colour not in BYTES_PER_PIXEL or interlace:
        raise ValueError("only 8-bit, non-palette, non-interlaced images")
    bpp = BYTES_PER_PIXEL[colour]
    pixels = unfilter(zlib.decompress(b"".join(b for k, b in parts if k == b"IDAT")), width,
                      height, bpp)
    encoded = zlib.compress(refilter(pixels, bpp, kind), 9)
    if unfilter(zlib.decompress(encoded), width, height, bpp) != pixels:
        raise ValueError("re-encoding changed the pixels")
    out, wrote = [SIGNATURE], False
    for k, body in parts:
        if k == b"IDAT":
            if not wrote:
                out.append(chunk(b"IDAT", encoded))
                wrote = True
        else:
            out.append(chunk(k, body))
    open(path, "wb").write(b"".join(out))


def main(args):
    kind = 0
    if args[:1] == ["--filter"]:
        kind, args = int(args[1]), args[2:]
    if not args or kind not in range(5):
        sys.exit(__doc__)
    for path in args:
        try:
            convert(path, kind)
        except (OSError, ValueError, zlib.error) as e:
            sys.exit("%s: %s" % (path, e))


if __name__ == "__main__":
    main(sys.argv[1:])
