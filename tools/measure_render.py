#!/usr/bin/env python3
"""Measurements that shape a rendered recording.

Both commands read headerless little-endian 32-bit float samples (sox -t f32)
with CHANNELS (1 or 2) interleaved channels.

  measure_render.py span FILE CHANNELS MAX_SAMPLES
      Prints START LENGTH FADE (all in samples). START is a few samples
      before the first one that rises above ONSET_DB below the peak: the
      attack stays whole while the synthesiser's start-up latency goes.
      LENGTH runs to a little after the last sample above TAIL_DB below the
      peak, capped at MAX_SAMPLES. FADE is short where the sound has died
      away by itself and longer where the cap cuts it off.

  measure_render.py gain FILE CHANNELS RATE LOUDNESS_DBFS CEILING_DBFS
      Prints the gain in dB that brings the loudest 50 ms of the sound to
      LOUDNESS_DBFS (RMS over both channels), unless that would lift the
      peak above CEILING_DBFS, in which case the peak decides. Short-term
      RMS rather than peak balances a kit: a sustained cuica and a clicky
      castanet with equal peaks do not sound equally loud.
"""

import array
import math
import sys

ONSET_DB = -50.0
TAIL_DB = -60.0
PRE_ROLL = 4            # samples kept before the onset
TAIL_PAD = 220          # 5 ms at 44.1 kHz
NATURAL_FADE = 220      # 5 ms
CUT_FADE = 1323         # 30 ms
LOUDNESS_WINDOW = 0.05  # seconds
# A key the kit leaves empty renders nothing or only a whisper; the renders
# of real instruments peak between -35 and -15 dBFS.
MIN_RENDER_PEAK_DB = -60.0


def read_samples(path, channels):
    if sys.byteorder != "little":
        raise ValueError("big-endian hosts are not supported")
    samples = array.array("f")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    if len(samples) % channels:
        raise ValueError("%s: partial frame at the end" % path)
    if not samples or max(map(abs, samples)) <= 10.0 ** (MIN_RENDER_PEAK_DB / 20.0):
        raise ValueError("%s is silent or nearly so" % path)
    return samples


def frame_magnitudes(samples, channels):
    """Per frame, the magnitude of the louder channel."""
    if channels == 1:
        return [abs(x) for x in samples]
    return [max(abs(a), abs(b)) for a, b in zip(samples[0::2], samples[1::2])]


def frame_powers(samples, channels):
    """Per frame, the mean square over the channels."""
    if channels == 1:
        return [x * x for x in samples]
    return [(a * a + b * b) * 0.5 for a, b in zip(samples[0::2], samples[1::2])]


def span(samples, channels, max_samples):
    frames = frame_magnitudes(samples, channels)
    peak = max(frames)
    onset_level = peak * 10.0 ** (ONSET_DB / 20.0)
    tail_level = peak * 10.0 ** (TAIL_DB / 20.0)
    onset = next(i for i, x in enumerate(frames) if x > onset_level)
    last = next(i for i in range(len(frames) - 1, -1, -1) if frames[i] > tail_level)

    start = max(0, onset - PRE_ROLL)
    length = last + 1 + TAIL_PAD - start
    fade = NATURAL_FADE
    if length > max_samples:
        length = max_samples
        fade = CUT_FADE
    length = min(length, len(frames) - start)
    fade = min(fade, length)
    return start, length, fade


def loudest_window_db(samples, channels, rate):
    powers = frame_powers(samples, channels)
    window = max(1, min(len(powers), int(LOUDNESS_WINDOW * rate)))
    # Running sums drift in floating point; integrate exactly on a fixed grid.
    scaled = [int(p * 2.0 ** 40) for p in powers]
    total = sum(scaled[:window])
    best = total
    for i in range(window, len(scaled)):
        total += scaled[i] - scaled[i - window]
        if total > best:
            best = total
    return 10.0 * math.log10(best / 2.0 ** 40 / window)


def gain(samples, channels, rate, loudness_db, ceiling_db):
    peak_db = 20.0 * math.log10(max(map(abs, samples)))
    return min(loudness_db - loudest_window_db(samples, channels, rate), ceiling_db - peak_db)


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "span" and argv[3] in ("1", "2"):
            channels = int(argv[3])
            print("%d %d %d" % span(read_samples(argv[2], channels), channels, int(argv[4])))
            return 0
        if len(argv) == 7 and argv[1] == "gain" and argv[3] in ("1", "2"):
            channels = int(argv[3])
            samples = read_samples(argv[2], channels)
            print("%.4f" % gain(samples, channels, int(argv[4]), float(argv[5]), float(argv[6])))
            return 0
    except ValueError as e:
        sys.stderr.write("measure_render: %s\n" % e)
        return 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
