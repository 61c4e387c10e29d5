#!/usr/bin/env python3
"""Write a one-track Standard MIDI File that plays drum hits on channel 10.

Usage: make_midi.py OUT.mid PROGRAM HOLD_MS EVENTS

PROGRAM is a drum kit number, played on channel 10, or BANK:PROGRAM for a
pitched percussion instrument of the melodic banks, played on channel 1.

EVENTS is a comma-separated list of TIME_MS:KEY:VELOCITY hits, e.g.
"0:64:110,0:54:50". Every hit is held for HOLD_MS before its note-off,
because channel 10 obeys note-offs and a short note would choke sustained
sounds (shakers, whistles). The file ends one second after the last note-off
so the release tail is rendered too.

The timebase is 1000 ticks per quarter at 60 bpm, so one tick is one
millisecond and event times need no conversion.
"""

import struct
import sys

DRUM_CHANNEL = 9  # MIDI channel 10
MELODIC_CHANNEL = 0
TICKS_PER_QUARTER = 1000
MICROSECONDS_PER_QUARTER = 1000000
TAIL_MS = 1000


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def parse_events(text):
    hits = []
    for item in text.split(","):
        parts = item.strip().split(":")
        if len(parts) != 3:
            raise ValueError("event '%s' is not TIME_MS:KEY:VELOCITY" % item)
        time_ms, key, velocity = (int(p) for p in parts)
        if time_ms < 0 or not 0 <= key <= 127 or not 1 <= velocity <= 127:
            raise ValueError("event '%s' is out of range" % item)
        hits.append((time_ms, key, velocity))
    if not hits:
        raise ValueError("no events")
    return hits


def build_track(channel, bank, program, hold_ms, hits):
    # (time, order, bytes): at equal times note-offs go before note-ons so a
    # repeated key is released before it is struck again.
    timed = []
    for time_ms, key, velocity in hits:
        timed.append((time_ms, 1, bytes([0x90 | channel, key, velocity])))
        timed.append((time_ms + hold_ms, 0, bytes([0x80 | channel, key, 0])))
    timed.sort(key=lambda e: (e[0], e[1]))

    data = bytearray()
    data += variable_length(0) + b"\xFF\x51\x03" + MICROSECONDS_PER_QUARTER.to_bytes(3, "big")
    if bank is not None:
        data += variable_length(0) + bytes([0xB0 | channel, 0, bank])
    data += variable_length(0) + bytes([0xC0 | channel, program])

    now = 0
    for time_ms, _, message in timed:
        data += variable_length(time_ms - now) + message
        now = time_ms

    data += variable_length(TAIL_MS) + b"\xFF\x2F\x00"
    return bytes(data)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    out_path, hold_ms, events = argv[1], int(argv[3]), argv[4]
    channel, bank = DRUM_CHANNEL, None
    program = argv[2]
    if ":" in program:
        bank, program = (int(p) for p in program.split(":", 1))
        channel = MELODIC_CHANNEL
    program = int(program)
    if not 0 <= program <= 127 or (bank is not None and not 0 <= bank <= 127) or hold_ms <= 0:
        sys.stderr.write("program and bank must be 0..127 and hold positive\n")
        return 2
    track = build_track(channel, bank, program, hold_ms, parse_events(events))
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_QUARTER)
    with open(out_path, "wb") as f:
        f.write(header + b"MTrk" + struct.pack(">I", len(track)) + track)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
