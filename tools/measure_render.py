#!/usr/bin/env python3
"""Measurements that shape a rendered recording.

Both commands read headerless little-endian 32-bit float samples (sox -t f32)
with CHANNELS (1 or 2) interleaved channels.

  measure_render.py span FILE CHANNELS MAX_SAMPLES
      Prints START LENGTH FADE (all in samples). START is a few samples
      before the first one that rises above ONSET_DB below the peak: the
      attack stays whole while the synthesiser's start-up latency goes.
      LENGTH runs to a little after the last 10 ms that are within TAIL_DB
      of the loudest 10 ms, capped at MAX_SAMPLES. FADE is short where the sound has died
      away by itself and longer where the cap cuts it off.

  measure_render.py level FILE OUT CHANNELS RATE LUFS CEILING_DBFS CENTRE
      Writes to OUT the sound brought to LUFS of momentary loudness (the
      loudest 400 ms, K-weighted; a sound shorter than that counts as
      padded with silence), with a peak limiter holding CEILING_DBFS that
      takes at most MAX_LIMIT_DB off any peak; CENTRE 1 sets both channels
      to the same power first. Prints the gain and the most the limiter
      took off, both in dB. Loudness rather than peak balances a kit: a
      sustained cuica and a clicky castanet with equal peaks do not sound
      equally loud.
"""

import array
import math
import sys

import numpy as np
from scipy import ndimage, signal

ONSET_DB = -50.0
TAIL_DB = -50.0         # under the loudest 10 ms: the sound has ended
RINGING_DB = -40.0      # over this, 150 ms before the end, it still rings
PRE_ROLL = 4            # samples kept before the onset
ENVELOPE_STEP = 441     # 10 ms at 44.1 kHz
TAIL_PAD = 441          # 10 ms
FADE_SPAN = 6615        # 150 ms
NATURAL_FADE = 882      # 20 ms
CUT_FADE = 11025        # 250 ms
LOUDNESS_WINDOW = 0.4   # seconds
LIMITER_LOOKAHEAD = 0.0015
LIMITER_RELEASE = 0.06
LEVEL_ROUNDS = 8
# The most the limiter may take off a peak: enough to round off the stick
# click of a marching drum, not so much that the snap of the attack goes
# (at 8 dB a snare's first milliseconds stood 4 dB less above its body). A
# sound that needs more is left quieter than asked (the check says so).
MAX_LIMIT_DB = 4.0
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


def envelope_db(samples, channels, step):
    """Mean power over the channels in consecutive windows of STEP frames."""
    x = np.asarray(samples, dtype=np.float64).reshape(-1, channels)
    frames = len(x) // step * step
    power = np.mean(x[:frames] ** 2, axis=1).reshape(-1, step).mean(axis=1)
    return 10.0 * np.log10(np.maximum(power, 1e-20))


def span(samples, channels, max_samples):
    frames = frame_magnitudes(samples, channels)
    peak = max(frames)
    onset_level = peak * 10.0 ** (ONSET_DB / 20.0)
    onset = next(i for i, x in enumerate(frames) if x > onset_level)
    start = max(0, onset - PRE_ROLL)

    # The sound ends after the last window that is still within TAIL_DB of
    # the loudest one.
    env = envelope_db(samples[start * channels:], channels, ENVELOPE_STEP)
    loudest = float(np.max(env))
    last = int(np.nonzero(env > loudest + TAIL_DB)[0][-1])
    length = min((last + 1) * ENVELOPE_STEP + TAIL_PAD, max_samples, len(frames) - start)

    # A sound that still rings FADE_SPAN before its end (cut by the cap, or a
    # sample that stops by itself) gets a long fade that sounds like a decay;
    # one that has died away by then only needs the click taken off.
    before_end = (length - FADE_SPAN) // ENVELOPE_STEP
    if before_end >= 0 and env[min(before_end, len(env) - 1)] > loudest + RINGING_DB:
        fade = min(CUT_FADE, length // 2)
    else:
        fade = NATURAL_FADE
    return start, length, min(fade, length)


def k_weighting(rate):
    """The two K-weighting stages (shelf and high-pass) for any sample rate."""
    f0, gain_db, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10.0 ** (gain_db / 20.0)
    vb = vh ** 0.4996667741545416
    a0 = 1.0 + k / q + k * k
    shelf = ([(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
             [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0])
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1.0 + k / q + k * k
    high_pass = ([1.0, -2.0, 1.0], [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0])
    return shelf, high_pass


def loudness(x, rate):
    (sb, sa), (hb, ha) = k_weighting(rate)
    weighted = signal.lfilter(hb, ha, signal.lfilter(sb, sa, x, axis=0), axis=0)
    power = np.sum(weighted ** 2, axis=1)
    if x.shape[1] == 1:
        power = power * 2.0
    # Momentary loudness: a sound shorter than the window is heard as itself
    # followed by silence, so it is averaged over the whole window too and a
    # short hit is not levelled by its own short average.
    window = max(1, int(round(LOUDNESS_WINDOW * rate)))
    if len(power) < window:
        power = np.concatenate((power, np.zeros(window - len(power))))
    sums = np.concatenate(([0.0], np.cumsum(power)))
    best = float(np.max(sums[window:] - sums[:-window])) / window
    return -0.691 + 10.0 * math.log10(max(best, 1e-20))


def limiter_gain(x, rate, ceiling):
    """Per-frame gain (at most 1) that keeps every channel under CEILING:
    it closes over the look-ahead before a peak and opens again slowly."""
    magnitude = np.max(np.abs(x), axis=1)
    needed = np.minimum(1.0, ceiling / np.maximum(magnitude, 1e-12))
    ahead = max(1, int(round(LIMITER_LOOKAHEAD * rate)))
    # Every frame in an averaging window sees the minimum of a window wide
    # enough to hold the frame being averaged, so the average never exceeds
    # what that frame needs.
    lowest = ndimage.minimum_filter1d(needed, 2 * ahead + 1, mode="nearest")
    smooth = ndimage.uniform_filter1d(lowest, ahead | 1, mode="nearest")
    opening = 1.0 - math.exp(-1.0 / (LIMITER_RELEASE * rate))
    gain = np.empty_like(smooth)
    g = 1.0
    for i, target in enumerate(smooth.tolist()):
        g = target if target < g else g + (target - g) * opening
        gain[i] = g
    return np.minimum(gain, needed)


def level(x, rate, lufs, ceiling_db, centre):
    x = np.array(x, dtype=np.float64)
    if centre and x.shape[1] == 2:
        powers = np.mean(x ** 2, axis=0)
        x = x * np.sqrt(np.mean(powers) / powers)
    ceiling = 10.0 ** (ceiling_db / 20.0)
    gain_db = lufs - loudness(x, rate)
    limited = 0.0
    # Aim a little under the cap, so rounding never takes a figure over it.
    cap = MAX_LIMIT_DB - 0.05
    for _ in range(LEVEL_ROUNDS):
        y = x * 10.0 ** (gain_db / 20.0)
        g = limiter_gain(y, rate, ceiling)
        y = y * g[:, None]
        limited = -20.0 * math.log10(float(np.min(g)))
        if limited > MAX_LIMIT_DB:
            gain_db -= limited - cap
            continue
        miss = lufs - loudness(y, rate)
        if abs(miss) < 0.01 or (miss > 0 and limited > cap - 0.01):
            break
        gain_db += miss
    # The limiter's release makes its depth not quite follow the gain: step
    # down until the cap holds, whatever the rounds above left.
    for _ in range(LEVEL_ROUNDS * 8):
        if limited <= MAX_LIMIT_DB:
            break
        gain_db -= 0.05
        y = x * 10.0 ** (gain_db / 20.0)
        g = limiter_gain(y, rate, ceiling)
        y = y * g[:, None]
        limited = -20.0 * math.log10(float(np.min(g)))
    if limited > MAX_LIMIT_DB:
        raise ValueError("the limiter cannot be held to %g dB" % MAX_LIMIT_DB)
    return y, gain_db, limited


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "span" and argv[3] in ("1", "2"):
            channels = int(argv[3])
            print("%d %d %d" % span(read_samples(argv[2], channels), channels, int(argv[4])))
            return 0
        if len(argv) == 9 and argv[1] == "level" and argv[4] in ("1", "2"):
            channels = int(argv[4])
            samples = np.array(read_samples(argv[2], channels), dtype=np.float64).reshape(-1, channels)
            y, gain_db, limited = level(samples, int(argv[5]), float(argv[6]), float(argv[7]), argv[8] == "1")
            with open(argv[3], "wb") as f:
                f.write(y.astype("<f4").tobytes())
            print("%.2f %.2f" % (gain_db, limited))
            return 0
    except ValueError as e:
        sys.stderr.write("measure_render: %s\n" % e)
        return 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
