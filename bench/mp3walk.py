#!/usr/bin/env python3
"""An independent MPEG audio frame walker for the benchmarks.

It shares no code with the project: headers, frame lengths and the Layer III side information are
read straight from ISO/IEC 11172-3 and 13818-3, so that it can judge the project's output beside
the output of other tools.

    mp3walk.py faults FILE     reachability faults of every Layer III frame, as JSON
    mp3walk.py gains FILE      one line per Layer III frame: byte position and its global_gain fields

Reachability: the main data of all Layer III frames forms one byte stream (the areas after each
frame's side information, in file order). A frame's main data starts main_data_begin bytes before
its own area; that start must not lie before the stream's first byte ("before_start") nor inside
the previous frame's main data ("overlap"), and its part2_3_length bits must end within its own
area ("overrun"). A decoder given such a frame reads bytes that belong to no frame or to another
frame's audio.
"""

import json
import sys

# kbit/s by [version is MPEG-1][layer 1..3][index]
_BITRATES = {
    (True, 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    (True, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    (True, 3): [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (False, 1): [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    (False, 2): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
    (False, 3): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
# Hz by version bits (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and sampling_frequency index
_RATES = {0: [11025, 12000, 8000], 2: [22050, 24000, 16000], 3: [44100, 48000, 32000]}


class Frame:
    __slots__ = ("pos", "length", "layer", "mpeg1", "rate", "channels", "info", "mdb", "bits",
                 "area", "gains", "key", "faults")

    def __init__(self):
        self.faults = ()


def parse_header(data, pos):
    """A Frame for a valid header at pos (free format, reserved values and Layer I-III only), or None."""
    if pos + 4 > len(data):
        return None
    h = int.from_bytes(data[pos:pos + 4], "big")
    if h >> 21 != 0x7FF:
        return None
    version = (h >> 19) & 3
    layer = 4 - ((h >> 17) & 3)
    bitrate_index = (h >> 12) & 15
    rate_index = (h >> 10) & 3
    if version == 1 or layer == 4 or bitrate_index in (0, 15) or rate_index == 3:
        return None
    mpeg1 = version == 3
    kbps = _BITRATES[(mpeg1, layer)][bitrate_index]
    rate = _RATES[version][rate_index]
    padding = (h >> 9) & 1
    if layer == 1:
        length = (12000 * kbps // rate + padding) * 4
    elif layer == 3 and not mpeg1:
        length = 72000 * kbps // rate + padding
    else:
        length = 144000 * kbps // rate + padding
    f = Frame()
    f.pos, f.length, f.layer, f.mpeg1, f.rate = pos, length, layer, mpeg1, rate
    f.channels = 1 if (h >> 6) & 3 == 3 else 2
    f.info = False
    f.mdb = f.bits = f.area = 0
    f.gains = ()
    f.key = None
    protected = not (h >> 16) & 1
    if layer == 3:
        side_bytes = (17 if f.channels == 1 else 32) if mpeg1 else (9 if f.channels == 1 else 17)
        start = pos + 4 + (2 if protected else 0)
        if start + side_bytes > len(data) or start + side_bytes > pos + length:
            return None
        side = int.from_bytes(data[start:start + side_bytes], "big")
        total = side_bytes * 8
        if mpeg1:
            f.mdb = side >> (total - 9)
            first_gc = 9 + (5 if f.channels == 1 else 3) + 4 * f.channels
            granules, gc_bits = 2, 59
        else:
            f.mdb = side >> (total - 8)
            first_gc = 8 + (1 if f.channels == 1 else 2)
            granules, gc_bits = 1, 63
        bits = 0
        gains = []
        mask = (1 << (total - first_gc)) - 1  # everything after main_data_begin and private_bits
        for i in range(granules * f.channels):
            o = first_gc + i * gc_bits
            bits += (side >> (total - o - 12)) & 0xFFF
            gains.append((side >> (total - o - 29)) & 0xFF)
            mask &= ~(0xFF << (total - o - 29))
        f.bits, f.gains = bits, tuple(gains)
        f.area = length - 4 - (2 if protected else 0) - side_bytes
        # The frame's identity for matching it across files: version, layer, sample rate and the
        # side information without what an editor may legitimately change (bit rate and padding,
        # main_data_begin, private bits, global_gain).
        f.key = (h & 0xFFFE0C00, side & mask)
        if bits == 0:
            tag = data[start + side_bytes:start + side_bytes + 4]
            f.info = tag in (b"Xing", b"Info") or data[pos + 36:pos + 40] == b"VBRI"
    return f


def _tag_length(data, pos):
    """Bytes of an ID3v2, ID3v1 or APEv2 tag starting at pos, else 0."""
    if data[pos:pos + 3] == b"ID3" and pos + 10 <= len(data):
        size = 0
        for b in data[pos + 6:pos + 10]:
            size = (size << 7) | (b & 0x7F)
        return 10 + size + (10 if data[pos + 5] & 0x10 else 0)
    if data[pos:pos + 8] == b"APETAGEX" and pos + 32 <= len(data):
        size = int.from_bytes(data[pos + 12:pos + 16], "little")
        header = data[pos + 23] & 0x20  # this block is the header: size excludes it
        return size + (32 if header else 0)
    if data[pos:pos + 3] == b"TAG" and pos + 128 <= len(data):
        return 128
    return 0


def walk(data):
    """Every frame of the buffer in order. After a gap a header is taken only when a valid header
    follows it (or the data ends with its frame), as decoders resynchronise."""
    frames = []
    pos = 0
    n = len(data)
    locked = False
    while pos + 4 <= n:
        f = parse_header(data, pos) if data[pos] == 0xFF else None
        if f is not None and pos + f.length <= n:
            if not locked:
                nxt = pos + f.length
                follow = nxt + 4 > n or parse_header(data, nxt) is not None or _tag_length(data, nxt)
                if not follow:
                    f = None
            if f is not None:
                frames.append(f)
                pos += f.length
                locked = True
                continue
        tag = _tag_length(data, pos)
        if tag:
            pos += tag
            locked = False
            continue
        locked = False
        nxt = data.find(b"\xff", pos + 1)
        if nxt < 0:
            break
        pos = nxt
    return frames


def check_reservoir(frames):
    """Marks each Layer III frame's faults; returns counts by kind."""
    counts = {"before_start": 0, "overlap": 0, "overrun": 0}
    held = 0  # bytes of main-data areas before the current frame
    used_end = 0  # end of the previous frame's main data in that byte stream
    for f in frames:
        if f.layer != 3:
            held = used_end = 0  # a decoder starts a fresh reservoir after a foreign frame
            continue
        start = held - f.mdb
        end = start + (f.bits + 7) // 8
        faults = []
        if start < 0:
            faults.append("before_start")
        elif f.bits and start < used_end:
            faults.append("overlap")
        if end > held + f.area:
            faults.append("overrun")
        for kind in faults:
            counts[kind] += 1
        f.faults = tuple(faults)
        held += f.area
        if f.bits:  # a frame without main data claims none of the bytes after it
            used_end = max(end, used_end)
    return counts


def read(path):
    with open(path, "rb") as fh:
        return fh.read()


def fault_report(path):
    frames = walk(read(path))
    counts = check_reservoir(frames)
    layer3 = [f for f in frames if f.layer == 3]
    bad = [i for i, f in enumerate(frames) if f.faults]
    return {
        "file": path,
        "frames": len(frames),
        "layer3_frames": len(layer3),
        "info_frames": sum(1 for f in layer3 if f.info),
        **counts,
        "faulty_frames": len(bad),
        "first_faulty": bad[:10],
    }


def main(argv):
    if len(argv) != 3 or argv[1] not in ("faults", "gains"):
        sys.stderr.write(__doc__)
        return 2
    if argv[1] == "faults":
        print(json.dumps(fault_report(argv[2])))
        return 0
    out = sys.stdout
    for f in walk(read(argv[2])):
        if f.layer == 3:
            out.write("%d\t%s\n" % (f.pos, " ".join(str(g) for g in f.gains)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
