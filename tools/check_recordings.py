#!/usr/bin/env python3
"""Check the 61 percussion recordings against the form the sampler embeds.

Usage: check_recordings.py [DIR]        (default: resources/ beside tools/)

For every recording: a plain RIFF/WAVE file (no trailing bytes, the RIFF size
plus 8 is the file length), format tag 1 (not WAVE_FORMAT_EXTENSIBLE),
16 bits, the expected channel count and sample rate, shorter than its limit,
peak at or below -1 dBFS but clearly audible, and sound within the first
millisecond. Prints one row per file and exits non-zero on any failure.
"""

import array
import math
import os
import struct
import sys

STEMS = [
    "surdo", "bdrum", "tamborim", "pandeiro1", "pandeiro2", "panhi", "panlow",
    "shaker", "cuica1", "cuica2", "hh", "cajon2", "claps", "reco", "repique",
    "triloop", "surdob", "caixa", "agogo1", "agogo2", "atabaq", "timbal",
    "panlow2", "openh", "congao", "congac", "bongol", "bongoh", "castan",
    "snare", "casc", "clave", "cowguiro", "guiro", "alfaia", "bdixexa", "crash",
    "hhhigh", "hhixexa", "hhbaiao", "cmar", "caloop", "madeira", "agocapo",
    "agofun", "agoixe", "agomar", "aguidavi1", "aguidavi2", "apito", "apito2",
    "bongohi", "cajon1", "cajon3", "zab1", "zab2", "prato", "pancap", "choc",
    "clap2", "sdsamba",
]
MONO = {"surdo", "bdrum", "tamborim", "pandeiro1", "pandeiro2", "shaker",
        "cuica1", "cuica2", "timbal", "alfaia", "crash", "cmar"}
RATE_48K = {"crash"}
LONG = {"crash": 3.2}
MAX_SECONDS = 0.9

MAX_PEAK_DBFS = -1.0
MIN_PEAK_DBFS = -30.0
ONSET_DBFS = -50.0
MAX_LEAD_SECONDS = 0.001


def dbfs(x):
    return 20.0 * math.log10(x) if x > 0 else float("-inf")


def check_file(path, stem):
    problems = []
    with open(path, "rb") as f:
        data = f.read()

    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None, ["not a RIFF/WAVE file"]
    riff_size = struct.unpack_from("<I", data, 4)[0]
    if riff_size + 8 != len(data):
        problems.append("RIFF size %d + 8 != file length %d" % (riff_size, len(data)))

    fmt = None
    pcm = None
    pos = 12
    while pos + 8 <= len(data):
        chunk_id = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        if pos + 8 + size > len(data):
            problems.append("chunk %r runs past the end of the file" % chunk_id)
            break
        body = data[pos + 8:pos + 8 + size]
        if chunk_id == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body, 0)
        elif chunk_id == b"data":
            pcm = body
        pos += 8 + size + (size & 1)
    if fmt is None or pcm is None:
        return None, problems + ["missing fmt or data chunk"]

    tag, channels, rate, byte_rate, block_align, bits = fmt
    want_channels = 1 if stem in MONO else 2
    want_rate = 48000 if stem in RATE_48K else 44100
    if tag != 1:
        problems.append("format tag %d, not 1 (integer PCM)" % tag)
    if bits != 16:
        problems.append("%d bits, not 16" % bits)
    if channels != want_channels:
        problems.append("%d channels, not %d" % (channels, want_channels))
    if rate != want_rate:
        problems.append("%d Hz, not %d" % (rate, want_rate))
    if block_align != channels * 2 or byte_rate != rate * block_align:
        problems.append("inconsistent block align / byte rate")
    if tag != 1 or bits != 16 or channels not in (1, 2) or len(pcm) % block_align:
        return None, problems + ["cannot measure"]

    samples = array.array("h")
    samples.frombytes(pcm)
    if sys.byteorder != "little":
        samples.byteswap()
    frames = len(samples) // channels
    seconds = frames / float(rate)

    peak = max(abs(s) for s in samples) / 32768.0 if samples else 0.0
    rms = math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768.0 if samples else 0.0
    onset_level = 32768.0 * 10.0 ** (ONSET_DBFS / 20.0)
    first = next((i for i, s in enumerate(samples) if abs(s) >= onset_level), None)
    lead = (first // channels) / float(rate) if first is not None else seconds

    limit = LONG.get(stem, MAX_SECONDS)
    if seconds >= limit:
        problems.append("%.3f s, not under %.1f s" % (seconds, limit))
    if dbfs(peak) > MAX_PEAK_DBFS:
        problems.append("peak %.2f dBFS above %.1f" % (dbfs(peak), MAX_PEAK_DBFS))
    if dbfs(peak) < MIN_PEAK_DBFS:
        problems.append("peak %.2f dBFS below %.1f (near silent)" % (dbfs(peak), MIN_PEAK_DBFS))
    if lead >= MAX_LEAD_SECONDS:
        problems.append("%.2f ms of leading silence" % (lead * 1000.0))
    if min(samples) == -32768 or max(samples) == 32767:
        problems.append("clipped")

    row = (stem, channels, rate, seconds, dbfs(peak), dbfs(rms), lead * 1000.0, len(data))
    return row, problems


def main(argv):
    if len(argv) > 2:
        sys.stderr.write(__doc__)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    folder = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(here), "resources")

    passed = 0
    failed = 0
    print("%-10s %2s %6s %7s %8s %8s %7s %7s" % ("name", "ch", "rate", "seconds", "peak dB", "rms dB", "lead ms", "bytes"))
    for stem in STEMS:
        path = os.path.join(folder, stem + ".wav")
        if not os.path.isfile(path):
            print("%-10s MISSING" % stem)
            failed += 1
            continue
        row, problems = check_file(path, stem)
        if row is not None:
            print("%-10s %2d %6d %7.3f %8.2f %8.2f %7.3f %7d" % row)
        for p in problems:
            print("    FAIL %s: %s" % (stem, p))
        if problems:
            failed += 1
        else:
            passed += 1

    extra = sorted(set(f[:-4] for f in os.listdir(folder) if f.endswith(".wav")) - set(STEMS))
    for stem in extra:
        print("    FAIL unexpected recording %s.wav" % stem)
        failed += 1

    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
