#!/usr/bin/env python3
"""Check the 61 percussion recordings: their form, their balance and that
each is a sound of its own.

Usage: check_recordings.py [--limits FILE] [DIR]
                                        (default: resources/ beside tools/)

Form, per recording: a plain RIFF/WAVE file (no trailing bytes, the RIFF
size plus 8 is the file length), format tag 1 (not WAVE_FORMAT_EXTENSIBLE),
16 bits, the expected channel count and sample rate, shorter than its limit,
peak at or below -1 dBFS but clearly audible, not clipped, and sound within
the first millisecond.

Sound, per recording:
  - momentary loudness (K-weighted, of the loudest 400 ms, a file shorter
    than that padded with silence, as it is heard; a mono file counts as
    played on both channels, as the sampler plays it) within 3 LU of the
    median of its family;
  - the sound has died away by its end (45 dB under its loudest 10 ms), or
    its last 150 ms are a fade: falling 4 dB by half way and 20 dB by the
    end, never rising over where they began, so nothing stops while it
    still rings;
  - the hi-hats sit in the centre (left and right within 0.5 dB).
Across the set: no two recordings correlate above 0.7, each pair compared
at every shift from -12 to +12 semitones so a re-pitched copy is caught;
and where the names say low and high, the low one's pitch (its strongest
partial under 5 kHz in its first 250 ms) is at least two semitones under
the high one's.

With --limits, FILE holds "STEM DB" lines, the most the renderer's peak
limiter took off each recording (the renderer writes it); none may be over
4 dB, since more takes the snap off an attack. The files alone cannot tell
that, so without --limits it is not checked.

Prints one row per file, the families' spreads and the most alike pairs;
exits non-zero on any failure. Needs numpy and scipy (Debian python3-numpy,
python3-scipy).
"""

import math
import os
import struct
import sys

import numpy as np
from scipy import fft, signal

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

FAMILIES = {
    "bass drums": ["surdo", "bdrum", "surdob", "alfaia", "bdixexa", "zab1", "zab2"],
    "snares": ["caixa", "snare", "casc", "cmar", "caloop", "sdsamba", "claps", "clap2"],
    "hats and cymbals": ["hh", "openh", "hhhigh", "hhixexa", "hhbaiao", "crash", "prato"],
    "wood and shakers": ["shaker", "castan", "clave", "guiro", "cowguiro", "madeira",
                         "reco", "choc", "pandeiro1"],
    "shells": ["tamborim", "pandeiro2", "panhi", "panlow", "panlow2", "pancap",
               "cuica1", "cuica2", "cajon1", "cajon2", "cajon3", "repique", "atabaq",
               "timbal", "congao", "congac", "bongol", "bongoh", "bongohi",
               "aguidavi1", "aguidavi2"],
    "bells": ["agogo1", "agogo2", "agocapo", "agofun", "agoixe", "agomar", "triloop"],
    "whistles": ["apito", "apito2"],
}
CENTRED = {"hh", "hhixexa", "hhhigh", "openh"}

MAX_PEAK_DBFS = -1.0
MIN_PEAK_DBFS = -30.0
ONSET_DBFS = -50.0
MAX_LEAD_SECONDS = 0.001

LOUDNESS_WINDOW = 0.4
MAX_LOUDNESS_SPREAD = 3.0
FADE_SECONDS = 0.15
FADE_STEP = 0.01
FADE_RISE_DB = 1.0        # the most a step of the fade may rise over its start
FADE_MIDDLE_DB = 4.0      # how far it has fallen half way
FADE_DEPTH_DB = 20.0      # how far it falls over its 150 ms
QUIET_DB = -45.0          # under the loudest 10 ms at the end: died away
# Patterns whose last stroke falls in the last 150 ms by design.
PATTERNS = {"triloop", "caloop"}
MAX_BALANCE_DB = 0.5
MAX_CORRELATION = 0.7
CORRELATION_SECONDS = 0.5
SHIFTS = list(range(-12, 13))
MAX_LAG = 441            # 10 ms
# (low, high): the names (PanL, PanHi, AgoLow, Bongo1, Bongo2, BongoHi) or
# the file names say which is the lower one.
LOW_HIGH = [("panlow", "panhi"), ("panlow2", "panhi"),
            ("agomar", "agogo1"), ("agomar", "agogo2"), ("agomar", "agocapo"),
            ("agomar", "agofun"), ("agomar", "agoixe"),
            ("bongol", "bongoh"), ("bongol", "bongohi")]
PITCH_SECONDS = 0.25
PITCH_BAND = (30.0, 5000.0)   # Hz; jingles and stick clicks lie above it
MIN_ORDER_SEMITONES = 2.0
MAX_LIMIT_DB = 4.0
LIMIT_TOLERANCE_DB = 0.02  # the renderer's figures are rounded to 0.01 dB


def dbfs(x):
    return 20.0 * math.log10(x) if x > 0 else float("-inf")


def power_db(x):
    return 10.0 * math.log10(x) if x > 0 else -200.0


def read_wav(path):
    """Returns (fmt tuple, samples as float array frames x channels, bytes, problems)."""
    problems = []
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None, None, data, ["not a RIFF/WAVE file"]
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
        return None, None, data, problems + ["missing fmt or data chunk"]

    tag, channels, rate, byte_rate, block_align, bits = fmt
    if tag != 1 or bits != 16 or channels not in (1, 2) or len(pcm) % (channels * 2):
        return fmt, None, data, problems
    samples = np.frombuffer(pcm, dtype="<i2").astype(np.float64).reshape(-1, channels) / 32768.0
    return fmt, samples, data, problems


#==============================================================================
def k_weighting(rate):
    """The two K-weighting stages (shelf and high-pass) for any sample rate."""
    # Shelf: +4 dB above about 1.7 kHz.
    f0, gain_db, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10.0 ** (gain_db / 20.0)
    vb = vh ** 0.4996667741545416
    a0 = 1.0 + k / q + k * k
    shelf_b = [(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0]
    shelf_a = [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0]
    # High-pass at about 38 Hz.
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1.0 + k / q + k * k
    hp_b = [1.0, -2.0, 1.0]
    hp_a = [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0]
    return (shelf_b, shelf_a), (hp_b, hp_a)


def loudness(samples, rate):
    """K-weighted loudness (LUFS) of the loudest 400 ms, a shorter sound
    padded with the silence that follows it when played. A mono recording
    counts on both channels, since the sampler plays it on both."""
    (sb, sa), (hb, ha) = k_weighting(rate)
    weighted = signal.lfilter(hb, ha, signal.lfilter(sb, sa, samples, axis=0), axis=0)
    power = np.sum(weighted ** 2, axis=1)
    if samples.shape[1] == 1:
        power = power * 2.0
    window = max(1, int(round(LOUDNESS_WINDOW * rate)))
    if len(power) < window:
        power = np.concatenate((power, np.zeros(window - len(power))))
    sums = np.concatenate(([0.0], np.cumsum(power)))
    best = float(np.max(sums[window:] - sums[:-window])) / window
    return -0.691 + power_db(best)


def envelope_db(samples, rate, step):
    """Mean power over both channels in consecutive windows of STEP seconds."""
    n = max(1, int(round(step * rate)))
    frames = len(samples) // n * n
    power = np.mean(samples[:frames] ** 2, axis=1).reshape(-1, n).mean(axis=1)
    return np.array([power_db(p) for p in power])


def fade_problem(samples, rate):
    env = envelope_db(samples, rate, FADE_STEP)
    steps = int(round(FADE_SECONDS / FADE_STEP))
    if len(env) <= steps:
        return None
    tail = env[-steps - 1:]
    loudest = float(np.max(env))
    if tail[-1] < loudest + QUIET_DB:
        return None
    if np.max(tail[1:]) > tail[0] + FADE_RISE_DB:
        return "rises again in the last %d ms" % (FADE_SECONDS * 1000)
    middle = tail[len(tail) // 2]
    if middle > tail[0] - FADE_MIDDLE_DB or tail[-1] > tail[0] - FADE_DEPTH_DB:
        return "still ringing when it stops: over the last %d ms it falls %.1f dB, by half of them %.1f dB" % (
            FADE_SECONDS * 1000, tail[0] - tail[-1], tail[0] - middle)
    return None


def balance_db(samples):
    if samples.shape[1] != 2:
        return 0.0
    return power_db(float(np.mean(samples[:, 0] ** 2))) - power_db(float(np.mean(samples[:, 1] ** 2)))


def pitch_hz(mono, rate=44100):
    """The strongest partial of the first PITCH_SECONDS, within PITCH_BAND:
    where a drum or a bell sits, as a listener would place it."""
    x = mono[:int(PITCH_SECONDS * rate)]
    size = 1 << 15
    spectrum = np.abs(fft.rfft(x, size))
    freqs = fft.rfftfreq(size, 1.0 / rate)
    band = (freqs >= PITCH_BAND[0]) & (freqs <= PITCH_BAND[1])
    return float(freqs[band][np.argmax(spectrum[band])])


def order_problems(sounds):
    problems = []
    print("low and high (strongest partial):")
    for low, high in LOW_HIGH:
        if low not in sounds or high not in sounds:
            continue
        f_low, f_high = pitch_hz(sounds[low]), pitch_hz(sounds[high])
        apart = 12.0 * math.log2(f_high / f_low)
        print("  %-10s %7.1f Hz  under %-10s %7.1f Hz: %+5.1f st" % (low, f_low, high, f_high, apart))
        if apart < MIN_ORDER_SEMITONES:
            problems.append((low, "pitch %.1f Hz is not %g semitones under %s (%.1f Hz)" % (
                f_low, MIN_ORDER_SEMITONES, high, f_high)))
    return problems


def limit_problems(path):
    figures = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                figures[parts[0]] = float(parts[1])
    problems = [(stem, "the limiter's figure is missing") for stem in STEMS if stem not in figures]
    for stem in STEMS:
        if figures.get(stem, 0.0) > MAX_LIMIT_DB + LIMIT_TOLERANCE_DB:
            problems.append((stem, "the limiter took %.2f dB off, more than %g" % (figures[stem], MAX_LIMIT_DB)))
    if figures:
        most = max(figures, key=figures.get)
        print("limiter: at most %.2f dB (%s)" % (figures[most], most))
    return problems


#==============================================================================
def mono_at_44100(samples, rate):
    mono = np.mean(samples, axis=1)
    if rate != 44100:
        g = math.gcd(44100, rate)
        mono = signal.resample_poly(mono, 44100 // g, rate // g)
    return mono


def shifted(x, semitones):
    """X played SEMITONES lower (slower), so a copy pitched up by that much lines up again."""
    ratio = 2.0 ** (semitones / 12.0)
    n = int(len(x) * ratio)
    return np.interp(np.arange(n) / ratio, np.arange(len(x)), x)


def correlations(sounds):
    """Highest normalised cross-correlation of every pair, over lags up to
    MAX_LAG and every shift of the second sound. Every recording starts at
    its onset, so copies line up within a few milliseconds."""
    names = list(sounds)
    length = int(CORRELATION_SECONDS * 44100)
    size = 1
    while size < length + MAX_LAG:
        size *= 2
    lags = np.r_[0:MAX_LAG + 1, size - MAX_LAG:size]

    def spectrum(x):
        x = x[:length]
        return fft.rfft(x / np.linalg.norm(x), size)

    plain = {name: np.conj(spectrum(sounds[name])) for name in names}
    variants = {name: np.array([spectrum(shifted(sounds[name], s)) for s in SHIFTS]) for name in names}
    result = []
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            cc = fft.irfft(variants[b] * plain[a], size, axis=1, workers=4)[:, lags]
            peaks = np.max(np.abs(cc), axis=1)
            k = int(np.argmax(peaks))
            result.append((float(peaks[k]), a, b, SHIFTS[k]))
    result.sort(reverse=True)
    return result


#==============================================================================
def check_form(stem, fmt, samples, data, problems):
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
    if samples is None or len(samples) == 0:
        problems.append("cannot measure")
        return None

    seconds = len(samples) / float(rate)
    peak = float(np.max(np.abs(samples)))
    onset = np.nonzero(np.max(np.abs(samples), axis=1) >= 10.0 ** (ONSET_DBFS / 20.0))[0]
    lead = onset[0] / float(rate) if len(onset) else seconds

    limit = LONG.get(stem, MAX_SECONDS)
    if seconds >= limit:
        problems.append("%.3f s, not under %.1f s" % (seconds, limit))
    if dbfs(peak) > MAX_PEAK_DBFS:
        problems.append("peak %.2f dBFS above %.1f" % (dbfs(peak), MAX_PEAK_DBFS))
    if dbfs(peak) < MIN_PEAK_DBFS:
        problems.append("peak %.2f dBFS below %.1f (near silent)" % (dbfs(peak), MIN_PEAK_DBFS))
    if lead >= MAX_LEAD_SECONDS:
        problems.append("%.2f ms of leading silence" % (lead * 1000.0))
    if np.min(samples) <= -1.0 or np.max(samples) >= 32767 / 32768.0:
        problems.append("clipped")

    fade = None if stem in PATTERNS else fade_problem(samples, rate)
    if fade:
        problems.append(fade)
    balance = balance_db(samples)
    if stem in CENTRED and abs(balance) > MAX_BALANCE_DB:
        problems.append("not centred: left %.2f dB against right" % balance)
    return (seconds, dbfs(peak), loudness(samples, rate), balance, lead * 1000.0, len(data))


def main(argv):
    args = argv[1:]
    limits = None
    if args[:1] == ["--limits"] and len(args) >= 2:
        limits = args[1]
        args = args[2:]
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.stderr.write(__doc__)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    folder = args[0] if args else os.path.join(os.path.dirname(here), "resources")

    family_of = {stem: family for family, stems in FAMILIES.items() for stem in stems}
    assert sorted(family_of) == sorted(STEMS) and len(family_of) == len(STEMS)

    failures = []
    rows = {}
    sounds = {}
    for stem in STEMS:
        path = os.path.join(folder, stem + ".wav")
        if not os.path.isfile(path):
            failures.append((stem, "missing"))
            continue
        fmt, samples, data, problems = read_wav(path)
        row = check_form(stem, fmt, samples, data, problems) if fmt else None
        failures += [(stem, p) for p in problems]
        if row is not None:
            rows[stem] = row
            sounds[stem] = mono_at_44100(samples, fmt[2])

    extra = sorted(set(f[:-4] for f in os.listdir(folder) if f.endswith(".wav")) - set(STEMS))
    failures += [(stem, "unexpected recording") for stem in extra]

    print("%-10s %-16s %7s %8s %8s %8s %7s %7s" % ("name", "family", "seconds", "peak dB", "LUFS", "L-R dB", "lead ms", "bytes"))
    for stem in STEMS:
        if stem in rows:
            seconds, peak, lufs, balance, lead, size = rows[stem]
            print("%-10s %-16s %7.3f %8.2f %8.2f %+8.2f %7.3f %7d" % (stem, family_of[stem], seconds, peak, lufs, balance, lead, size))

    print()
    for family, stems in FAMILIES.items():
        levels = [(rows[s][2], s) for s in stems if s in rows]
        if not levels:
            continue
        median = float(np.median([l for l, _ in levels]))
        low, high = min(levels), max(levels)
        print("%-16s median %6.2f LUFS, from %+5.2f (%s) to %+5.2f (%s)" % (
            family, median, low[0] - median, low[1], high[0] - median, high[1]))
        for level, stem in levels:
            if abs(level - median) > MAX_LOUDNESS_SPREAD:
                failures.append((stem, "loudness %.2f LUFS is %+.2f LU from the median of the %s" % (level, level - median, family)))

    print()
    pairs = correlations(sounds)
    print("most alike pairs (correlation, pair, shift that lines them up):")
    for value, a, b, shift in pairs[:12]:
        print("  %.3f  %-10s %-10s %+3d st" % (value, a, b, shift))
        if value > MAX_CORRELATION:
            failures.append((a, "correlates %.3f with %s (at %+d semitones)" % (value, b, shift)))
    failures += [(a, "correlates %.3f with %s (at %+d semitones)" % (v, b, s))
                 for v, a, b, s in pairs[12:] if v > MAX_CORRELATION]

    print()
    failures += order_problems(sounds)
    print()
    if limits is not None:
        failures += limit_problems(limits)
    else:
        print("limiter: no figures given (--limits), not checked")

    print()
    for stem, problem in failures:
        print("FAIL %s: %s" % (stem, problem))
    print("%d recordings, %d failures" % (len(rows), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
