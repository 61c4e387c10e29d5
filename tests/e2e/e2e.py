#!/usr/bin/env python3
"""The application as a user runs it.

Starts a virtual X display and a JACK server of its own, starts the standalone
application with a fresh HOME, clicks it with xdotool, records its output with
jack_capture, closes it with the window's close button and checks what it left
in its settings; then starts it again and checks that everything came back.

Usage: e2e.py APP RENDERER ARTEFACT-DIR

APP is the built standalone application, RENDERER the helper that paints the
editor as this build draws it (the reference for every screenshot), and
ARTEFACT-DIR where the screenshots and recordings of the run are kept.
"""

import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import xml.etree.ElementTree as ElementTree

#==============================================================================
RATE = 44100
BLOCK = 512
APP_NAME = "Zevo4"
EDITOR_W, EDITOR_H = 720, 480
SCREEN_W, SCREEN_H = 1600, 1200

# Signal levels, as linear sample values (full scale 1.0).
SILENCE = 1.0e-4          # about -80 dBFS: anything above is sound
HIT_LEVEL = 5.0e-3        # about -46 dBFS: a tamborim hit peaks well above this
HIT_LENGTH = 0.4          # seconds measured after an onset

# The screen shows the editor as the build paints it, pixel for pixel; the
# limit leaves room for a stray pixel or two, not for a control.
EDITOR_MATCH_LIMIT = 0.0005

# Where the controls sit in the 720 x 480 editor: x, y, width, height.
TRACK_X = (52, 103, 154, 205, 256, 307, 358, 409)
MUTE_X = (64, 114, 166, 217, 268, 318, 369, 418)
NOTE_X = (73, 123, 173, 225, 276, 327, 378, 428)
KNOB_X = (50, 102, 152, 202, 253, 304, 354, 404)


def track_button(track):
    return (TRACK_X[track - 1], 320, 45, 20)


def mute_button(track):
    return (MUTE_X[track - 1], 282, 24, 20)


def note_button(track):
    return (NOTE_X[track - 1], 100, 8, 8)


def pan_knob(track):
    return (KNOB_X[track - 1], 404, 50, 50)


USER_KIT = (593, 160, 70, 20)
UPPER_KIT_PLACE = (593, 230, 70, 20)     # "Save Kit", "Save", "Delete?"
KIT_NAME_EDITOR = (578, 195, 100, 20)
KIT_LABEL = (447, 20, 100, 20)
KIT_PANEL = (578, 120, 100, 170)

DEFAULT_KEYS = ("Surdo", "Bdrum", "Tamb", "PanL", "PanHi", "Shaker", "Cuica1", "Cuica2")
DEFAULT_NOTES = (36, 38, 40, 41, 43, 45, 47, 48)
NOTE_MENU_ITEMS = 49                 # "Default" and 48 note names
CHOSEN_NOTE_ITEM = 8                 # "F#1": MIDI note 42, which no other track uses
CHOSEN_NOTE = 42
KIT_NAME = "E2E Roda"
WHEAT = (245, 222, 179)              # the instrument buttons' text colour


# Thread-sanitizer reports that are not this program's: each is known by
# names that all appear in it.
KNOWN_RACES = (
    # JUCE's JACK device fills its active-channel masks on the message thread
    # after it has started its JACK client, whose process callback already
    # reads them (the memory is the device object itself).
    ("juce::JackAudioIODevice::process", "juce::JackAudioIODeviceType::createDevice"),
)


class StepFailed(Exception):
    pass


class JackServerStopped(StepFailed):
    """A JACK tool got no answer from the run's own server. Under a heavy
    load, jackd 1.9.21 in its synchronous mode can stop its cycle for good
    while every client, the application included, waits for the next one:
    the fault of the test's audio set-up, not of what it tests."""


def check(condition, message):
    if not condition:
        raise StepFailed(message)


#==============================================================================
class Picture:
    """An RGB picture read through ImageMagick (PNG in, binary PPM out)."""

    def __init__(self, path):
        self.path = path
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                              capture_output=True, timeout=60).stdout
        fields, pos = [], 0

        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end

        check(fields[0] == b"P6" and fields[3] == b"255", "unexpected picture format from convert")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.rgb = data[pos + 1:pos + 1 + self.width * self.height * 3]

    def row(self, x, y, w):
        i = (y * self.width + x) * 3
        return self.rgb[i:i + w * 3]


def differing_fraction(a, ax, ay, b, bx, by, w, h, tolerance=24, step=1):
    """The fraction of pixels of a w x h area that differ by more than
    tolerance in any channel between picture a at (ax, ay) and b at (bx, by)."""
    differing = total = 0

    for dy in range(0, h, step):
        ra = a.row(ax, ay + dy, w)
        rb = b.row(bx, by + dy, w)

        if step == 1 and ra == rb:
            total += w
            continue

        for dx in range(0, w, step):
            i = dx * 3
            total += 1
            if (abs(ra[i] - rb[i]) > tolerance or abs(ra[i + 1] - rb[i + 1]) > tolerance
                    or abs(ra[i + 2] - rb[i + 2]) > tolerance):
                differing += 1

    return differing / max(total, 1)


def count_near(picture, x, y, w, h, colour, tolerance):
    n = 0
    for dy in range(h):
        r = picture.row(x, y + dy, w)
        for dx in range(w):
            i = dx * 3
            if (abs(r[i] - colour[0]) <= tolerance and abs(r[i + 1] - colour[1]) <= tolerance
                    and abs(r[i + 2] - colour[2]) <= tolerance):
                n += 1
    return n


#==============================================================================
class Recording:
    """A stereo WAV written by jack_capture; frame i is transport frame i."""

    def __init__(self, path):
        self.path = path

        with open(path, "rb") as f:
            data = f.read()

        check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file")
        pos, fmt, frames = 12, None, None

        while pos + 8 <= len(data):
            chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
            body = data[pos + 8:pos + 8 + size]
            if chunk == b"fmt ":
                fmt = struct.unpack_from("<HHIIHH", body)
                if fmt[0] == 0xFFFE:                       # extensible: the sub-format decides
                    fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
            elif chunk == b"data":
                frames = body
            pos += 8 + size + (size & 1)

        check(fmt is not None and frames is not None, f"{path} has no format or no data")
        tag, channels, rate, _, _, bits = fmt
        check(channels == 2, f"{path} has {channels} channels, not 2")
        check(rate == RATE, f"{path} runs at {rate} Hz, not {RATE}")
        self.rate = rate

        if tag == 3 and bits == 32:
            samples = struct.unpack("<%df" % (len(frames) // 4), frames[:len(frames) // 4 * 4])
        elif tag == 1 and bits == 16:
            samples = [s / 32768.0 for s in struct.unpack("<%dh" % (len(frames) // 2), frames[:len(frames) // 2 * 2])]
        elif tag == 1 and bits == 32:
            samples = [s / 2147483648.0 for s in struct.unpack("<%di" % (len(frames) // 4), frames[:len(frames) // 4 * 4])]
        else:
            raise StepFailed(f"{path}: unsupported sample format {tag}/{bits}")

        self.left = samples[0::2]
        self.right = samples[1::2]

    def __len__(self):
        return len(self.left)

    def peak(self, channel, start, end):
        start, end = max(0, start), min(len(self), end)
        return max((abs(s) for s in channel[start:end]), default=0.0)

    def onset(self, start, end):
        """The first frame in [start, end) where either channel carries sound."""
        for i in range(max(0, start), min(len(self), end)):
            if abs(self.left[i]) > SILENCE or abs(self.right[i]) > SILENCE:
                return i
        return None


#==============================================================================
def decode_juce_base64(text):
    """Inverse of juce::MemoryBlock::toBase64Encoding: "<size>.<chars>", six bits
    per character taken from the block as one little-endian bit stream."""
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    size_text, _, chars = text.partition(".")
    size = int(size_text)
    value, shift = 0, 0

    for c in chars:
        index = alphabet.find(c)
        if index >= 0:
            value |= index << shift
            shift += 6

    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def encode_state_block(root):
    text = ('<?xml version="1.0" encoding="UTF-8"?> ' + ElementTree.tostring(root, encoding="unicode")).encode()
    return b"VC2!" + struct.pack("<I", len(text)) + text + b"\0"


def read_properties(path):
    """The keys of a juce::PropertiesFile in XML form: name -> text or XML element."""
    check(os.path.isfile(path), f"{path} does not exist")
    root = ElementTree.parse(path).getroot()
    check(root.tag == "PROPERTIES", f"{path}: root element is {root.tag}, not PROPERTIES")
    values = {}

    for v in root.findall("VALUE"):
        children = list(v)
        values[v.get("name")] = children[0] if children else v.get("val", "")

    return values


class SavedState:
    """The processor state that the wrapper keeps under "filterState"."""

    def __init__(self, wrapper_settings_path):
        props = read_properties(wrapper_settings_path)
        check("filterState" in props, f'{wrapper_settings_path} holds no "filterState"')
        self.block = decode_juce_base64(props["filterState"])
        check(self.block[:4] == b"VC2!", "the saved state does not start with the binary-XML magic")
        length = struct.unpack_from("<I", self.block, 4)[0]
        check(length == len(self.block) - 9, "the saved state's length field does not match its size")
        self.root = ElementTree.fromstring(self.block[8:8 + length].decode("utf-8"))
        check(self.root.tag == APP_NAME, f"the saved state's root is {self.root.tag}")
        self.params = {p.get("id"): float(p.get("value")) for p in self.root.findall("PARAM")}

    def inst(self, track):
        return self.root.get(f"inst{track - 1}")

    def note(self, track):
        return int(self.root.get(f"note{track - 1}", "0"))

    def kit_label(self):
        return self.root.get("disKit")


#==============================================================================
class XTest:
    """Sends pointer events through the X server's XTEST extension, the way
    xdotool does, but from this process: xdotool takes a few hundred
    milliseconds to start, too coarse to time a click to within an audio
    block. XSync returns once the server has handled the event, so readings
    of the JACK transport taken around it bracket the moment the
    application is told."""

    def __init__(self, display):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11 = x11
        self.display = x11.XOpenDisplay(display.encode())
        check(self.display, f"cannot open the X display {display}")

    def button(self, pressed):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if pressed else 0, 0)
        self.x11.XSync(self.display, 0)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


#==============================================================================
class JackTransport:
    """A JACK client of this process that only runs the transport and reads
    its position. jack_capture records while the transport rolls, from
    transport frame 0, so a frame of the recording is a frame of the JACK
    timeline: a click is placed on it by reading the transport position at
    the moment of the click, whatever the dummy driver's pace against the
    wall clock."""

    NO_START_SERVER, SERVER_NAME = 0x01, 0x04
    STOPPED, ROLLING = 0, 1

    def __init__(self, server_name):
        lib = ctypes.CDLL(ctypes.util.find_library("jack") or "libjack.so.0")
        lib.jack_client_open.restype = ctypes.c_void_p
        lib.jack_client_close.argtypes = [ctypes.c_void_p]
        lib.jack_transport_start.argtypes = [ctypes.c_void_p]
        lib.jack_transport_stop.argtypes = [ctypes.c_void_p]
        lib.jack_transport_locate.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        lib.jack_transport_query.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.jack_get_current_transport_frame.argtypes = [ctypes.c_void_p]
        lib.jack_get_current_transport_frame.restype = ctypes.c_uint32
        self.lib = lib
        status = ctypes.c_int(0)
        self.client = lib.jack_client_open(b"zevo4-e2e-transport", self.NO_START_SERVER | self.SERVER_NAME,
                                           ctypes.byref(status), server_name.encode())
        check(self.client, f"cannot open a JACK client on the server {server_name} (status {status.value})")

    def state(self):
        return self.lib.jack_transport_query(self.client, None)

    def frame(self):
        """The transport frame now, estimated from the wall clock."""
        return self.lib.jack_get_current_transport_frame(self.client)

    def cycle_frame(self):
        """The transport frame at the start of the cycle in progress (the
        "frame" field of jack_position_t). Not estimated, so a late cycle does
        not make it run ahead of the audio."""
        position = ctypes.create_string_buffer(256)
        self.lib.jack_transport_query(self.client, position)
        return struct.unpack_from("<I", position.raw, 20)[0]

    def rewind(self):
        self.lib.jack_transport_stop(self.client)
        self.lib.jack_transport_locate(self.client, 0)

    def start(self):
        self.lib.jack_transport_start(self.client)

    def stop(self):
        self.lib.jack_transport_stop(self.client)

    def close(self):
        if self.client:
            self.lib.jack_client_close(self.client)
            self.client = None


#==============================================================================
class Run:
    def __init__(self, app, renderer, artefacts):
        self.app = os.path.abspath(app)
        self.renderer = os.path.abspath(renderer)
        self.artefacts = os.path.abspath(artefacts)
        self.shots = os.path.join(self.artefacts, "e2e")
        self.tmp = tempfile.mkdtemp(prefix="zevo4-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.logs = os.path.join(self.tmp, "logs")
        os.makedirs(self.home)
        os.makedirs(self.logs)
        shutil.rmtree(self.shots, ignore_errors=True)
        os.makedirs(self.shots)

        self.processes = []          # (name, Popen), everything this run started
        self.app_process = None
        self.app_starts = 0
        self.display = None
        self.xtest = None
        self.transport = None
        self.last_screenshot = None
        self.editor_origin = None
        self.window = None
        self.shot_count = 0

        self.env = dict(os.environ)
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "WAYLAND_DISPLAY", "XAUTHORITY"):
            self.env.pop(key, None)
        self.env.update(HOME=self.home, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        JACK_DEFAULT_SERVER=f"zevo4-e2e-{os.getpid()}",
                        JACK_NO_START_SERVER="1", JACK_NO_AUDIO_RESERVATION="1")
        self.configure_thread_sanitizer()

    def configure_thread_sanitizer(self):
        """Under the thread sanitizer the application goes on after a report and
        exits as usual; the reports are read from its output when it has
        closed (check_sanitizer_reports), so that one known report of JUCE's
        own can be told from the rest."""
        options = [o for o in re.split(r"[:\s]+", self.env.get("TSAN_OPTIONS", ""))
                   if o and not o.startswith(("halt_on_error=", "exitcode="))]
        self.env["TSAN_OPTIONS"] = ":".join(options + ["halt_on_error=0", "exitcode=0"])

    def check_sanitizer_reports(self):
        path = os.path.join(self.logs, f"{APP_NAME}-{self.app_starts}.log")
        with open(path, errors="replace") as f:
            text = f.read()
        reports = re.findall(r"WARNING: ThreadSanitizer:.*?(?:\n=+\n|\Z)", text, re.S)
        unknown = [r for r in reports if not any(all(k in r for k in known) for known in KNOWN_RACES)]
        check(not unknown, f"the thread sanitizer reported {len(unknown)} race(s) in the application:\n"
                           + "\n".join(unknown))

    #==========================================================================
    # Processes

    def start(self, name, argv, **kwargs):
        log = open(os.path.join(self.logs, name + ".log"), "ab")
        p = subprocess.Popen(argv, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, **kwargs)
        log.close()
        self.processes.append((name, p))
        return p

    def stop(self, p, timeout=10):
        """Stops one process this run started, by its id."""
        if p.poll() is None:
            try:
                os.kill(p.pid, signal.SIGTERM)
                p.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.kill(p.pid, signal.SIGKILL)
                p.wait(timeout=timeout)
            except ProcessLookupError:
                pass

    def stop_all(self):
        for name, p in reversed(self.processes):
            # A JACK server that lost a client abruptly waits out its client
            # timeouts before it exits; killed meanwhile, it leaves its entry
            # in the machine's server registry, which holds only a few.
            self.stop(p, timeout=60 if name == "jackd" else 10)

    def backtraces(self, pid):
        """Where every thread of a process that stopped answering stands,
        kept beside the other logs; the file's path, or why there is none."""
        if shutil.which("gdb") is None:
            return "gdb is not installed"
        path = os.path.join(self.logs, f"threads-{pid}.txt")
        with open(path, "w") as out:
            subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                           stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60)
        return path

    def tool(self, argv, timeout=20, ok=True):
        try:
            r = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            # A JACK tool hangs when the server waits on a client that stopped
            # answering: say whether that client is the application, gone.
            app = "not started"
            if self.app_process is not None:
                status = self.app_process.poll()
                app = "running" if status is None else f"exited with status {status}"
                if status is None:
                    app += "; its threads: " + self.backtraces(self.app_process.pid)
            message = f"{' '.join(argv)} did not end within {timeout} s (the application: {app})"
            if argv[0].startswith("jack"):
                raise JackServerStopped(message)
            raise StepFailed(message)
        if ok and r.returncode != 0:
            raise StepFailed(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.strip()}")
        return r

    def wait_for(self, what, condition, timeout, interval=0.1, app_may_exit=False):
        end = time.monotonic() + timeout
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() > end:
                raise StepFailed(f"timed out after {timeout} s waiting for {what}")
            if not app_may_exit and self.app_process is not None and self.app_process.poll() is not None:
                raise StepFailed(f"the application exited with status {self.app_process.returncode} "
                                 f"while waiting for {what}")
            time.sleep(interval)

    def app_log(self):
        path = os.path.join(self.logs, f"{APP_NAME}-{self.app_starts}.log")
        if not os.path.exists(path):
            return "(no output)"
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
        return "\n".join(lines[-200:]) or "(no output)"

    #==========================================================================
    # Servers

    def start_display(self):
        read_end, write_end = os.pipe()
        self.start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                            f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp", "-noreset"],
                   pass_fds=(write_end,))
        os.close(write_end)

        # The server writes the number and then a line break: the pipe stays
        # open until both have come, or the server fails on the second write.
        text, end = b"", time.monotonic() + 20
        while not text.endswith(b"\n") and time.monotonic() < end:
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                break
            text += chunk
        os.close(read_end)
        text = text.decode().strip()
        check(text.isdigit(), "Xvfb did not report a display number within 20 s")
        self.display = ":" + text
        self.env["DISPLAY"] = self.display
        self.xtest = XTest(self.display)

    def start_jack(self):
        self.jackd = self.start("jackd", ["jackd", "--no-realtime", "--sync", "--timeout", "5000", "-d", "dummy", "-r", str(RATE), "-p", str(BLOCK)])
        self.wait_for("the JACK server", lambda: self.jackd.poll() is None and
                      self.tool(["jack_lsp"], ok=False).returncode == 0, 20, 0.2)
        self.transport = JackTransport(self.env["JACK_DEFAULT_SERVER"])

    def jack_ports(self):
        """Port name -> True for an output port, False for an input port."""
        r = self.tool(["jack_lsp", "-p"], ok=False)
        ports, name = {}, None
        for line in r.stdout.splitlines():
            if not line.startswith(("\t", " ")):
                name = line.strip()
            elif "properties:" in line and name:
                ports[name] = "output" in line.split("properties:")[1]
        return ports

    def jack_connections(self):
        """Port name -> the ports it is connected to."""
        r = self.tool(["jack_lsp", "-c"], ok=False)
        links, name = {}, None
        for line in r.stdout.splitlines():
            if not line.startswith((" ", "\t")):
                name = line.strip()
                links[name] = []
            elif name:
                links[name].append(line.strip())
        return links

    #==========================================================================
    # The application

    def write_wrapper_settings(self):
        """The wrapper's own settings, as it would have saved them itself: JACK
        as the device type, the dummy driver's playback ports as the output."""
        config = os.path.join(self.home, ".config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, APP_NAME + ".settings"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                    '  <VALUE name="audioSetup">\n'
                    f'    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""\n'
                    f'                 audioDeviceRate="{RATE}.0" audioDeviceBufferSize="{BLOCK}" audioDeviceOutChans="11"/>\n'
                    '  </VALUE>\n'
                    '</PROPERTIES>\n')

    @property
    def wrapper_settings(self):
        return os.path.join(self.home, ".config", APP_NAME + ".settings")

    @property
    def kit_store(self):
        return os.path.join(self.home, ".config", APP_NAME, APP_NAME + ".settings")

    def start_app(self):
        self.app_starts += 1
        self.app_process = self.start(f"{APP_NAME}-{self.app_starts}", [self.app])

        r = self.wait_for("the application's window", lambda: self.tool(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{APP_NAME}$"], ok=False).stdout.split(), 30, 0.2)
        self.window = r[0]
        self.wait_for("the application's JACK output ports",
                      lambda: len(self.output_ports()) == 2, 30, 0.2)

        # The window settles once its content has its size.
        previous = [None]

        def settled():
            g = self.window_geometry()
            same = g == previous[0]
            previous[0] = g
            return same and g[2] >= EDITOR_W and g[3] >= EDITOR_H

        self.wait_for("the window to settle", settled, 15, 0.3)

    def output_ports(self):
        prefix = APP_NAME + ":"
        return sorted(p for p, is_output in self.jack_ports().items() if p.startswith(prefix) and is_output)

    def window_geometry(self):
        r = self.tool(["xdotool", "getwindowgeometry", "--shell", self.window], ok=False)
        values = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
        try:
            return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except (KeyError, ValueError):
            return None

    def close_app_with_close_button(self):
        """Clicks the close button of the window's title bar, which the wrapper
        draws at the right end above the editor."""
        wx, wy, ww, wh = self.window_geometry()
        ex, ey = self.editor_origin
        border = ex - wx
        title_height = ey - wy - border
        check(title_height > 8, f"no title bar above the editor (editor at {ex},{ey}, window at {wx},{wy})")
        button_width = int(title_height * 1.2)
        x = wx + ww - border - button_width // 2
        y = wy + border + title_height // 2
        self.tool(["xdotool", "mousemove", "--sync", str(x), str(y)])
        time.sleep(0.3)
        self.tool(["xdotool", "click", "1"])
        self.wait_for("the application to exit", lambda: self.app_process.poll() is not None, 30, 0.2,
                      app_may_exit=True)
        check(self.app_process.returncode == 0, f"the application exited with status {self.app_process.returncode}")
        self.app_process = None
        self.check_sanitizer_reports()

    #==========================================================================
    # Screen

    def screenshot(self, name, again=False):
        """Takes a screenshot; again=True takes the previous one anew."""
        if not again:
            self.shot_count += 1
        path = os.path.join(self.shots, f"{self.shot_count:02d}-{name}.png")
        self.tool(["import", "-window", "root", path], timeout=60)
        self.last_screenshot = path
        return Picture(path)

    def screenshot_of_started_window(self, name, reference, timeout=60):
        """A started application paints its window some time after mapping it
        (a sanitizer build takes long): screenshots until the editor is found."""
        end = time.monotonic() + timeout
        shot = self.screenshot(name)
        while True:
            try:
                ex, ey = self.locate_editor(shot, reference)
                if differing_fraction(shot, ex, ey, reference, 0, 0, EDITOR_W, EDITOR_H) <= EDITOR_MATCH_LIMIT:
                    return shot
            except StepFailed:
                if time.monotonic() > end:
                    raise
            if time.monotonic() > end:
                return shot     # found but not alike: the caller's comparison says how
            time.sleep(0.5)
            shot = self.screenshot(name, again=True)

    def render(self, name, state_block=None):
        """The editor as this build paints it, after restoring state_block if given."""
        path = os.path.join(self.shots, f"reference-{name}.png")
        home = tempfile.mkdtemp(prefix="render-home-", dir=self.tmp)
        argv = [self.renderer, path]
        if state_block is not None:
            state_path = os.path.join(self.tmp, f"state-{name}.bin")
            with open(state_path, "wb") as f:
                f.write(state_block)
            argv.append(state_path)
        env = dict(self.env, HOME=home)
        r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60)
        check(r.returncode == 0, f"the editor renderer failed: {r.stdout}{r.stderr}")
        picture = Picture(path)
        check((picture.width, picture.height) == (EDITOR_W, EDITOR_H),
              f"the rendered editor is {picture.width}x{picture.height}")
        return picture

    def move_mouse_away(self):
        self.tool(["xdotool", "mousemove", "--sync", "3", "3"])
        time.sleep(0.4)

    def locate_editor(self, shot, reference):
        """Finds the editor on the screen: where the window geometry puts it
        (the wrapper's frame is equal on the sides and at the bottom, the title
        bar on top), confirmed, or else searched for, against the reference."""
        wx, wy, ww, wh = self.window_geometry()
        side = (ww - EDITOR_W) // 2
        guess = (wx + side, wy + wh - side - EDITOR_H)

        def score(x, y):
            if x < 0 or y < 0 or x + EDITOR_W > shot.width or y + EDITOR_H > shot.height:
                return 1.0
            return differing_fraction(shot, x, y, reference, 0, 0, EDITOR_W, EDITOR_H, step=9)

        best = (score(*guess), guess)
        if best[0] > 0.05:
            for y in range(wy, wy + wh - EDITOR_H + 1):
                for x in range(wx, wx + ww - EDITOR_W + 1):
                    s = score(x, y)
                    if s < best[0]:
                        best = (s, (x, y))

        check(best[0] <= 0.05, f"the editor is not on the screen: best match at {best[1]} differs in "
                               f"{best[0]:.1%} of the sampled pixels (window {wx},{wy} {ww}x{wh})")
        self.editor_origin = best[1]
        return best[1]

    def compare_editor(self, shot, reference, what):
        ex, ey = self.editor_origin
        d = differing_fraction(shot, ex, ey, reference, 0, 0, EDITOR_W, EDITOR_H)
        print(f"    {what}: {d:.3%} of the editor's pixels differ from the rendering", flush=True)
        check(d <= EDITOR_MATCH_LIMIT, f"{what}: the screen differs from the build's own rendering in {d:.2%} "
                                       f"of the editor's pixels (limit {EDITOR_MATCH_LIMIT:.2%})")

    def region(self, shot, area):
        ex, ey = self.editor_origin
        return (shot, ex + area[0], ey + area[1])

    def region_differs(self, a, b, area):
        """Fraction of differing pixels between area of screen shot a (or a reference) and b."""
        return differing_fraction(*a, *b, area[2], area[3])

    def point_at(self, area):
        """Moves the pointer to the middle of an editor area. It arrives with a
        move, as a hand does: a click where the pointer already rests does not
        reach a button that has just been clicked."""
        ex, ey = self.editor_origin
        x, y = ex + area[0] + area[2] // 2, ey + area[1] + area[3] // 2
        self.tool(["xdotool", "mousemove", "--sync", str(x - 2), str(y - 2)])
        self.tool(["xdotool", "mousemove", "--sync", str(x), str(y)])
        time.sleep(0.15)

    def click(self, area):
        """A real click in the middle of an editor area."""
        self.point_at(area)
        self.tool(["xdotool", "click", "1"])

    def timed_click(self, area):
        """A click whose moment is known on the JACK timeline. A button acts
        when the mouse is released; returns the transport frames of the cycles
        in progress just before the release was sent and once the X server
        had it. xdotool needs a few hundred milliseconds to start, so press
        and release go through XTEST from here."""
        self.point_at(area)
        self.xtest.button(True)
        time.sleep(0.08)
        before = self.transport.cycle_frame()
        self.xtest.button(False)
        after = self.transport.cycle_frame()
        return before, after

    def drag_up(self, area, pixels):
        ex, ey = self.editor_origin
        x, y = ex + area[0] + area[2] // 2, ey + area[1] + area[3] // 2
        self.tool(["xdotool", "mousemove", "--sync", str(x), str(y)])
        time.sleep(0.15)
        self.tool(["xdotool", "mousedown", "1"])
        for step in range(1, 11):
            time.sleep(0.05)
            self.tool(["xdotool", "mousemove", "--sync", str(x), str(y - pixels * step // 10)])
        time.sleep(0.1)
        self.tool(["xdotool", "mouseup", "1"])

    def top_level_windows(self):
        """Top-level X windows that are mapped: id -> (x, y, width, height)."""
        r = self.tool(["xwininfo", "-root", "-children"], ok=False)
        found = {}
        for line in r.stdout.splitlines():
            m = re.match(r"\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$", line)
            if not m:
                continue
            info = self.tool(["xwininfo", "-id", m.group(1)], ok=False).stdout
            if "IsViewable" in info:
                found[m.group(1)] = (int(m.group(6)), int(m.group(7)), int(m.group(2)), int(m.group(3)))
        return found

    def open_menu(self, area):
        """Clicks a button that opens a pop-up menu; returns the menu window's id and bounds."""
        before = set(self.top_level_windows())
        self.click(area)

        def menu():
            new = {k: v for k, v in self.top_level_windows().items() if k not in before}
            return next(iter(new.items()), None)

        window, bounds = self.wait_for("the pop-up menu to open", menu, 10, 0.2)
        time.sleep(0.6)     # a menu ignores the mouse for a moment after it opens
        return window, bounds

    def choose_menu_item(self, window, bounds, item, count, closing=10):
        """Clicks item number `item` (1-based, in menu order) of a one-column
        menu of `count` equal items; the menu must close within `closing`
        seconds."""
        x, y, w, h = bounds
        if count == 1:
            item_y = y + h // 2
        else:
            item_height = h // count
            border = (h - item_height * count) // 2
            check(12 <= item_height <= 40, f"the menu of {count} items is {h} pixels high: not one column")
            item_y = y + border + (item - 1) * item_height + item_height // 2
        item_x = x + w // 2
        self.tool(["xdotool", "mousemove", "--sync", str(item_x), str(item_y - 3)])
        time.sleep(0.2)
        self.tool(["xdotool", "mousemove", "--sync", str(item_x), str(item_y)])
        time.sleep(0.3)
        self.tool(["xdotool", "click", "1"])
        self.wait_for("the pop-up menu to close", lambda: window not in self.top_level_windows(), closing, 0.2)

    #==========================================================================
    # Audio

    def record(self, name, seconds, actions):
        """Records the application's two output ports while actions() runs;
        returns the recording and what actions() returned."""
        path = os.path.join(self.shots, f"{name}.wav")
        if os.path.exists(path):
            os.remove(path)

        ports = self.output_ports()
        check(len(ports) == 2, f"the application has {len(ports)} JACK output ports: {ports}")
        self.transport.rewind()
        self.wait_for("the JACK transport to stop", lambda: self.transport.state() == JackTransport.STOPPED, 10, 0.05)

        argv = ["jack_capture", "--daemon", "--jack-transport"]
        for port in ports:
            argv += ["--port", port]
        capture = self.start(f"jack_capture-{name}", argv + [path])

        try:
            def connected():
                links = self.jack_connections()
                return all(any(c.startswith("jack_capture:") for c in links.get(p, ())) for p in ports)

            self.wait_for("jack_capture to connect to the application", connected, 15, 0.1)
            self.transport.start()
            self.wait_for("the JACK transport to roll", lambda: self.transport.state() == JackTransport.ROLLING, 10, 0.02)
            time.sleep(0.5)     # some silence before anything happens
            result = actions()
            self.wait_for("the recording to reach its length", lambda: self.transport.frame() >= seconds * RATE,
                          seconds + 30, 0.05)
            self.transport.stop()
            self.wait_for("jack_capture to finish", lambda: capture.poll() is not None, 30, 0.1)
        finally:
            self.transport.stop()
            self.stop(capture)

        return Recording(path), result

    def check_hit(self, rec, click, what, expect_left=True, expect_right=True):
        """The recording holds one hit that starts right after the click and is
        silent before it. Returns (onset, left peak, right peak)."""
        click_start, click_end = click
        check(click_start > 0, f"{what}: the click came before the recording started")
        onset = rec.onset(0, len(rec))
        check(onset is not None, f"{what}: nothing but silence (no sample above {SILENCE}) after the click")

        # Within a block or two of the click: the note lands at the start of a
        # block, at the earliest the one that was in progress when the click
        # was sent (if the application had not yet rendered it), and normally
        # the one after the block in progress when the click had arrived; one
        # more block is allowed for the application's own reaction.
        early, late = click_start, click_end + 2 * BLOCK
        check(early <= onset <= late,
              f"{what}: the sound starts at frame {onset}, the click was sent between frames "
              f"{click_start} and {click_end} (allowed {early} to {late})")
        check(rec.peak(rec.left, 0, onset) <= SILENCE and rec.peak(rec.right, 0, onset) <= SILENCE,
              f"{what}: sound before the click")

        hit_end = min(onset + int(HIT_LENGTH * RATE), len(rec))
        left, right = rec.peak(rec.left, onset, hit_end), rec.peak(rec.right, onset, hit_end)
        print(f"    {what}: sound from frame {onset}, {onset - click_start} after the start of the block "
              f"in which the click came; peaks left {left:.4f}, right {right:.4f}", flush=True)
        if expect_left:
            check(left >= HIT_LEVEL, f"{what}: left channel peaks at {left:.5f}, below {HIT_LEVEL}")
        else:
            check(left <= SILENCE, f"{what}: left channel carries sound (peak {left:.5f})")
        if expect_right:
            check(right >= HIT_LEVEL, f"{what}: right channel peaks at {right:.5f}, below {HIT_LEVEL}")
        else:
            check(right <= SILENCE, f"{what}: right channel carries sound (peak {right:.5f})")
        return onset, left, right

    #==========================================================================
    # The steps

    def step1_start(self):
        self.start_display()
        self.start_jack()
        self.write_wrapper_settings()
        self.start_app()
        self.reference_default = self.render("default")
        self.move_mouse_away()
        shot = self.screenshot_of_started_window("started", self.reference_default)
        self.compare_editor(shot, self.reference_default, "the window after start")

        # The instrument buttons read the default kit's keys where they belong:
        # each one matches the rendering, has text in the buttons' text colour,
        # and no two read alike.
        crops = []
        for track in range(1, 9):
            area = track_button(track)
            d = self.region_differs(self.region(shot, area), (self.reference_default, area[0], area[1]), area)
            check(d <= 0.01, f"instrument button {track} ({DEFAULT_KEYS[track - 1]}) differs from the "
                             f"rendering in {d:.1%} of its pixels")
            sx, sy = self.region(shot, area)[1:]
            check(count_near(shot, sx, sy, area[2], area[3], WHEAT, 48) >= 5,
                  f"instrument button {track} shows no text")
            crops.append(b"".join(shot.row(sx, sy + r, area[2]) for r in range(area[3])))
        check(len(set(crops)) == 8, "two instrument buttons read alike")

    def step2_audition(self):
        area = track_button(3)
        rec, click = self.record("2-track3-pan-centre", 3, lambda: self.timed_click(area))
        onset, left, right = self.check_hit(rec, click, "track 3 audition")
        hit = range(onset, min(onset + int(HIT_LENGTH * RATE), len(rec)))
        difference = max(abs(rec.left[i] - rec.right[i]) for i in hit)
        check(difference <= 1e-3 * max(left, right),
              f"track 3 at pan 0.5: the channels differ (largest difference {difference:.6f}, "
              f"peaks {left:.5f} / {right:.5f})")
        self.centre_peak = right

        # Half amplitude, measured: the same hit with the pan knob turned fully
        # right puts the whole signal on the right channel, twice as loud.
        self.drag_up(pan_knob(3), 300)
        self.move_mouse_away()
        rec, click = self.record("2-track3-pan-right", 3, lambda: self.timed_click(area))
        _, _, full = self.check_hit(rec, click, "track 3 audition, panned right", expect_left=False)
        ratio = self.centre_peak / full
        check(0.45 <= ratio <= 0.55, f"at pan 0.5 each channel carries {ratio:.3f} of the fully panned "
                                     f"signal, not half")
        self.right_peak = full

    def step3_mute(self):
        inst, mute = track_button(3), mute_button(3)
        self.click(mute)
        self.move_mouse_away()
        shot = self.screenshot("track3-muted")
        d = self.region_differs(self.region(shot, mute), (self.reference_default, mute[0], mute[1]), mute)
        check(d > 0.05, "the mute button of track 3 does not look switched on")

        def actions():
            muted = self.timed_click(inst)
            time.sleep(1.0)
            self.click(mute)           # unmute
            time.sleep(0.5)
            unmuted = self.timed_click(inst)
            time.sleep(0.2)
            return muted, unmuted

        rec, (muted, unmuted) = self.record("3-track3-muted-then-not", 4, actions)
        unmute_at = unmuted[0]
        sound = rec.onset(0, unmute_at)
        check(sound is None, f"track 3 muted: its instrument button still plays (sound at frame {sound}, "
                             f"muted click at frame {muted[0]}, the next click at {unmute_at})")
        self.check_hit(rec, unmuted, "track 3 after unmuting", expect_left=False)

        # A second parameter left changed, for the restart to bring back.
        self.click(mute_button(7))
        self.move_mouse_away()

    def step4_note(self):
        window, bounds = self.open_menu(note_button(3))
        self.screenshot("note-menu")
        self.choose_menu_item(window, bounds, CHOSEN_NOTE_ITEM, NOTE_MENU_ITEMS)
        self.move_mouse_away()
        rec, click = self.record("4-track3-new-note", 3, lambda: self.timed_click(track_button(3)))
        _, _, right = self.check_hit(rec, click, "track 3 audition after the note change", expect_left=False)
        check(0.8 <= right / self.right_peak <= 1.25,
              f"track 3 after the note change peaks at {right:.5f}, before at {self.right_peak:.5f}")

    def step5_save_kit(self):
        self.click(UPPER_KIT_PLACE)                 # "Save Kit"
        self.move_mouse_away()
        naming = self.screenshot("kit-naming")
        d = self.region_differs(self.region(naming, KIT_NAME_EDITOR),
                                (self.reference_default, KIT_NAME_EDITOR[0], KIT_NAME_EDITOR[1]), KIT_NAME_EDITOR)
        check(d > 0.05, "after \"Save Kit\" the kit-name editor is not shown")

        self.click(KIT_NAME_EDITOR)
        time.sleep(0.3)
        self.tool(["xdotool", "type", "--delay", "60", KIT_NAME])
        time.sleep(0.3)
        self.move_mouse_away()
        typed = self.screenshot("kit-name-typed")
        d = self.region_differs(self.region(typed, KIT_NAME_EDITOR), self.region(naming, KIT_NAME_EDITOR),
                                KIT_NAME_EDITOR)
        check(d > 0.02, "the typed kit name does not show in the kit-name editor")

        self.click(UPPER_KIT_PLACE)                 # "Save"
        self.move_mouse_away()
        shot = self.screenshot("kit-saved")
        d = self.region_differs(self.region(shot, KIT_PANEL),
                                (self.reference_default, KIT_PANEL[0], KIT_PANEL[1]), KIT_PANEL)
        check(d <= 0.01, f"after \"Save\" the kit panel is not back to its normal look ({d:.1%} differs)")

    def step6_close(self):
        self.close_app_with_close_button()

        store = read_properties(self.kit_store)
        check(store.get("popnum") == "1", f'the user-kit store holds "popnum" {store.get("popnum")!r}, not 1')
        check(store.get("kitname0") == KIT_NAME,
              f'the user-kit store holds "kitname0" {store.get("kitname0")!r}, not {KIT_NAME!r}')
        for t in range(8):
            check(store.get(f"0tr{t}") == DEFAULT_KEYS[t],
                  f'the saved kit holds "0tr{t}" {store.get(f"0tr{t}")!r}, not {DEFAULT_KEYS[t]!r}')
        check(store.get("0note2") == str(CHOSEN_NOTE),
              f'the saved kit holds "0note2" {store.get("0note2")!r}, not the chosen note {CHOSEN_NOTE}')

        state = SavedState(self.wrapper_settings)
        check(state.note(3) == CHOSEN_NOTE, f"the saved state holds note {state.note(3)} for track 3, "
                                            f"not the chosen {CHOSEN_NOTE}")
        for t in (1, 2, 4, 5, 6, 7, 8):
            check(state.note(t) == DEFAULT_NOTES[t - 1], f"the saved state holds note {state.note(t)} for track {t}")
            check(state.inst(t) == DEFAULT_KEYS[t - 1], f"the saved state holds {state.inst(t)!r} for track {t}")
        check(state.kit_label() == "Samba Lento", f"the saved state holds the kit label {state.kit_label()!r}")
        check(len(state.params) == 43, f"the saved state holds {len(state.params)} parameters, not 43")
        check(abs(state.params.get("pan3", -1) - 1.0) < 1e-6, f'the saved state holds "pan3" {state.params.get("pan3")}')
        check(state.params.get("ismu7") == 1.0, f'the saved state holds "ismu7" {state.params.get("ismu7")}')
        check(state.params.get("ismu3") == 0.0, f'the saved state holds "ismu3" {state.params.get("ismu3")}')
        self.saved_state = state

    def step7_restart(self):
        # Restarted, it looks as the build draws the saved state, which is not
        # what it draws by default (the pan knob and the mute button differ).
        self.start_app()
        reference = self.render("saved-state", self.saved_state.block)
        for area, what in ((pan_knob(3), "pan knob 3"), (mute_button(7), "mute button 7")):
            d = self.region_differs((reference, area[0], area[1]), (self.reference_default, area[0], area[1]), area)
            check(d > 0.02, f"the rendering of the saved state shows {what} as in the default state")
        self.move_mouse_away()
        shot = self.screenshot_of_started_window("restarted", reference)
        self.compare_editor(shot, reference, "the window after restart")
        for area, what in ((pan_knob(3), "pan knob 3"), (mute_button(7), "mute button 7")):
            d = self.region_differs(self.region(shot, area), (reference, area[0], area[1]), area)
            check(d <= 0.01, f"after restart {what} does not show its saved value ({d:.1%} of it differs)")

        # The restored pan is heard: track 3 sounds on the right only.
        rec, click = self.record("7-track3-after-restart", 3, lambda: self.timed_click(track_button(3)))
        _, _, right = self.check_hit(rec, click, "track 3 audition after restart", expect_left=False)
        check(0.8 <= right / self.right_peak <= 1.25,
              f"track 3 after restart peaks at {right:.5f}, before at {self.right_peak:.5f}")

        # Closed again without other changes, it saves what it restored.
        self.close_app_with_close_button()
        again = SavedState(self.wrapper_settings)
        for t in range(1, 9):
            check(again.note(t) == self.saved_state.note(t),
                  f"track {t}'s note did not come back: {again.note(t)}, saved {self.saved_state.note(t)}")
            check(again.inst(t) == self.saved_state.inst(t),
                  f"track {t}'s instrument did not come back: {again.inst(t)!r}, saved {self.saved_state.inst(t)!r}")
        check(again.kit_label() == self.saved_state.kit_label(), f"the kit label did not come back: {again.kit_label()!r}")
        for key, value in self.saved_state.params.items():
            check(abs(again.params.get(key, float("nan")) - value) <= 1e-6 * max(1.0, abs(value)),
                  f'parameter "{key}" did not come back: {again.params.get(key)}, saved {value}')

        # Started once more: "User Kit" lists the saved kit; recalling it puts
        # its name into the kit label.
        self.start_app()
        self.move_mouse_away()
        self.screenshot_of_started_window("restarted-again", reference)
        window, bounds = self.open_menu(USER_KIT)
        self.screenshot("user-kit-menu")
        self.choose_menu_item(window, bounds, 1, 1)
        self.move_mouse_away()

        recalled = ElementTree.fromstring(ElementTree.tostring(self.saved_state.root))
        recalled.set("disKit", KIT_NAME)
        reference_kit = self.render("kit-recalled", encode_state_block(recalled))
        d = self.region_differs((reference_kit, KIT_LABEL[0], KIT_LABEL[1]),
                                (self.reference_default, KIT_LABEL[0], KIT_LABEL[1]), KIT_LABEL)
        check(d > 0.02, "the rendering with the kit's name shows the same kit label as the default")
        shot = self.screenshot("kit-recalled")
        d = self.region_differs(self.region(shot, KIT_LABEL), (reference_kit, KIT_LABEL[0], KIT_LABEL[1]), KIT_LABEL)
        check(d <= 0.01, f"after recalling the kit the kit label does not read {KIT_NAME!r} ({d:.1%} differs)")
        self.compare_editor(shot, reference_kit, "the window after recalling the kit")
        self.final_shot = shot

    def step8_artefacts(self):
        wx, wy, ww, wh = self.window_geometry()
        final = os.path.join(self.artefacts, "e2e-final.png")
        self.tool(["convert", self.final_shot.path, "-crop", f"{ww}x{wh}+{wx}+{wy}", "+repage", final], timeout=60)
        print(f"final screenshot: {final}")

        self.close_app_with_close_button()
        state = SavedState(self.wrapper_settings)
        check(state.kit_label() == KIT_NAME, f"after recalling the kit the saved label is {state.kit_label()!r}")
        check(state.note(3) == CHOSEN_NOTE, f"after recalling the kit track 3's note is {state.note(3)}")

    #==========================================================================
    def run(self):
        steps = [
            ("1: start, window and instrument buttons", self.step1_start),
            ("2: audition track 3, both channels at half amplitude", self.step2_audition),
            ("3: mute track 3: silence; unmute", self.step3_mute),
            ("4: choose track 3's note from its note menu; audition", self.step4_note),
            ("5: save a user kit from the kit panel", self.step5_save_kit),
            ("6: close with the close button; settings and state saved", self.step6_close),
            ("7: start again: state, notes and parameters back; recall the user kit", self.step7_restart),
            ("8: final screenshot", self.step8_artefacts),
        ]
        return self.run_steps(steps)

    def run_steps(self, steps):
        """Runs (name, step) pairs in turn, up to the first that fails; True when all passed."""
        passed = failed = 0
        self.jack_server_stopped = False

        for name, step in steps:
            started = time.monotonic()
            print(f"--- step {name}", flush=True)
            try:
                step()
            except (Exception, KeyboardInterrupt) as e:    # a failed check, a tool that broke, the time limit
                failed += 1
                self.jack_server_stopped = isinstance(e, JackServerStopped)
                self.report_failure(name, e)
                break
            passed += 1
            print(f"    ok ({time.monotonic() - started:.1f} s)", flush=True)

        print(f"{passed} passed, {failed} failed, {len(steps) - passed - failed} skipped")
        return failed == 0

    def report_failure(self, name, error):
        print(f"FAILED at step {name}", flush=True)
        if isinstance(error, StepFailed):
            print(f"    {error}", flush=True)
        elif isinstance(error, KeyboardInterrupt):
            print("    stopped: the run's time limit ran out or it was terminated", flush=True)
        else:
            print(traceback.format_exc(), flush=True)
        try:
            if self.display is not None:
                self.screenshot("failure")
        except Exception:
            pass
        print(f"screenshot: {self.last_screenshot or '(none taken)'}")
        print(f"logs and the test's HOME are kept in {self.tmp}")
        print(f"application output (start {self.app_starts}):\n{self.app_log()}", flush=True)

    def cleanup(self, succeeded):
        if self.xtest is not None:
            self.xtest.close()
        if self.transport is not None:
            self.transport.close()
        self.stop_all()
        if succeeded:
            shutil.rmtree(self.tmp, ignore_errors=True)


def run_main(run_class, arguments, default_time_limit):
    """Runs a whole end-to-end run and cleans up after it, whatever happens;
    the process's exit status."""
    if len(sys.argv) != arguments + 1:
        print(sys.modules["__main__"].__doc__, file=sys.stderr)
        return 2

    def terminated(signum, frame):
        raise KeyboardInterrupt

    # The whole run is bounded too, below the test's own time limit, so that
    # it still stops what it started when something hangs.
    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGALRM, terminated)
    signal.alarm(int(os.environ.get("ZEVO4_E2E_TIME_LIMIT", str(default_time_limit))))

    # A JACK server that stopped its cycle says nothing of the program: the
    # run starts once more from the beginning, with a server, a display and
    # a HOME of its own, the first run's logs kept.
    for attempt in (1, 2):
        run = run_class(*sys.argv[1:])
        succeeded = False
        try:
            succeeded = run.run()
        finally:
            run.cleanup(succeeded)
        if succeeded or not getattr(run, "jack_server_stopped", False) or attempt == 2:
            break
        print("=== the JACK server stopped answering: the run starts again from the beginning", flush=True)

    return 0 if succeeded else 1


def main():
    return run_main(Run, 3, 540)


if __name__ == "__main__":
    sys.exit(main())
