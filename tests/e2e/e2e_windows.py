#!/usr/bin/env python3
"""The Windows application as a user runs it, under Wine.

Starts a virtual X display and a Wine prefix of its own (with a HOME of its
own), runs the Windows unit tests there, then starts Zevo4W.exe over the
settings an earlier version left, compares its window with the editor as the
Windows build paints it, auditions a track into Wine's audio output (a WAV
file, through ALSA's file plugin), saves a kit and mutes a track while it
runs, closes it with the window's close button and checks both settings
files; starts it again, checks that the track is still muted and recalls the
earlier version's kit from the "User Kit" menu; starts it once more and then
a second copy, which must end at once and leave both files alone.

Under Wine the window does not repaint by itself after a click: every
screenshot after one is taken once zevo4_e2e_repaint_window (REPAINTER) has
made the program paint the window anew.

Usage: e2e_windows.py APP.exe RENDERER.exe REPAINTER.exe UNIT-TESTS.exe ARTEFACT-DIR

Everything it starts it stops again: its own processes by their ids, and the
Wine processes of its own prefix with `wineserver -k`.
"""

import ctypes
import glob
import os
import shutil
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  (the Linux run: pictures, settings files, X helpers)
from e2e import check, StepFailed, mute_button, read_properties, SavedState  # noqa: E402

APP_NAME = "Zevo4W"
WRAPPER_KEYS = ("audioSetup", "shouldMuteInput", "filterState", "windowX", "windowY", "lastStateFile")
KIT_NAME = "Wine Roda"
OLD_KIT_NAME = "Old Roda"
OLD_KIT_KEYS = ("Cajon", "Claps", "Agogo1", "Conga1", "Bongo1", "Clave", "Guiro", "Caixa")
OLD_KIT_NOTES = (50, 52, 53, 55, 57, 59, 60, 62)
OLD_WINDOW = (160, 120)

# Seconds of sound that Wine's ALSA driver keeps queued ahead of the device
# at most: 41 to 80 ms were seen on a loaded eight-core machine, and a busy
# two-core one may lag more. The silence before the click is what tells a
# sound caused by it; this only bounds how late it may come.
WINE_QUEUE = 0.5

# Seconds a second start may take to hand over to the running program and
# end: Wine starts it as slowly as the first.
SECOND_START_LIMIT = 20

# Seconds a chosen menu item's menu may take to go under Wine. With no window
# manager, Wine waits about 2 s for each window it hides, and a menu is five:
# the menu and the four strips of its shadow.
MENU_CLOSING_LIMIT = 40


def windows_path(path):
    """Wine's drive Z: is the root of the file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


#==============================================================================
class WindowsRun(e2e.Run):
    def __init__(self, app, renderer, repainter, unit_tests, artefacts):
        super().__init__(app, renderer, os.path.join(artefacts, "windows"))
        self.repainter = os.path.abspath(repainter)
        self.unit_tests = os.path.abspath(unit_tests)
        self.prefix = os.path.join(self.tmp, "wine")
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        ZEVO4_TEST_DISPOSABLE_PROFILE="1")
        for key in ("JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER", "JACK_NO_AUDIO_RESERVATION", "WINESERVER"):
            self.env.pop(key, None)
        self.prefix_made = False

        # Wine's ALSA driver plays into ALSA's default device, which here
        # writes a WAV file at the pace of the null device behind it. The
        # file plugin's header says integer PCM ("format tag 1") whatever the
        # samples are, and 32 bits for floats and integers alike: the plug in
        # front pins the format the file holds to 32-bit floats, which is
        # what Wine's mixer plays anyway, so the samples are read as floats.
        self.audio_out = os.path.join(self.tmp, "wine-output.wav")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.!default {\n    type plug\n    slave {\n        format FLOAT_LE\n'
                    '        pcm {\n            type file\n            slave.pcm "null"\n'
                    f'            file "{self.audio_out}"\n            format "wav"\n        }}\n    }}\n}}\n')

    #==========================================================================
    def make_prefix(self):
        """The first start of Wine makes the prefix, which takes a while."""
        started = time.monotonic()
        r = self.tool(["wine", "wineboot", "--init"], timeout=240, ok=False)
        self.prefix_made = True
        self.tool(["wineserver", "-w"], timeout=120, ok=False)
        check(r.returncode == 0, f"wineboot failed ({r.returncode}): {r.stderr.strip()[-2000:]}")
        roaming = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData", "Roaming"))
        roaming = [r for r in roaming if "/Public/" not in r]
        check(len(roaming) == 1, f"no single roaming application-data folder in the prefix: {roaming}")
        self.roaming = roaming[0]
        self.tool(["wine", "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Audio", "/t", "REG_SZ",
                   "/d", "alsa", "/f"], timeout=60)
        print(f"    Wine prefix made in {time.monotonic() - started:.1f} s", flush=True)

    @property
    def kit_store(self):
        return os.path.join(self.roaming, APP_NAME, APP_NAME + ".settings")

    @property
    def wrapper_settings(self):
        return os.path.join(self.roaming, APP_NAME + ".settings")

    def forget_settings(self):
        shutil.rmtree(os.path.join(self.roaming, APP_NAME), ignore_errors=True)
        if os.path.exists(self.wrapper_settings):
            os.remove(self.wrapper_settings)

    def stop_wine(self):
        if self.prefix_made:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60, capture_output=True)

    #==========================================================================
    def start_app(self):
        self.app_starts += 1
        self.app_process = self.start(f"{APP_NAME}-{self.app_starts}", ["wine", self.app])
        started = time.monotonic()
        r = self.wait_for("the application's window", lambda: self.tool(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{APP_NAME}$"], ok=False).stdout.split(), 60, 0.2)
        self.window = r[0]
        previous = [None]

        def settled():
            g = self.window_geometry()
            same = g == previous[0]
            previous[0] = g
            return same and g is not None and g[2] >= e2e.EDITOR_W and g[3] >= e2e.EDITOR_H

        self.wait_for("the window to settle", settled, 15, 0.3)
        print(f"    window up {time.monotonic() - started:.1f} s after the start", flush=True)

    def check_sanitizer_reports(self):
        pass

    def app_log(self):
        path = os.path.join(self.logs, f"{APP_NAME}-{self.app_starts}.log")
        if not os.path.exists(path):
            return "(no output)"
        with open(path, errors="replace") as f:
            return "\n".join(f.read().splitlines()[-200:]) or "(no output)"

    def render(self, name, state_block=None):
        path = os.path.join(self.shots, f"reference-{name}.png")
        argv = ["wine", self.renderer, windows_path(path)]
        if state_block is not None:
            state_path = os.path.join(self.tmp, f"state-{name}.bin")
            with open(state_path, "wb") as f:
                f.write(state_block)
            argv.append(windows_path(state_path))
        r = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=120)
        check(r.returncode == 0 and os.path.exists(path), f"the editor renderer failed: {r.stdout}{r.stderr}")
        picture = e2e.Picture(path)
        check((picture.width, picture.height) == (e2e.EDITOR_W, e2e.EDITOR_H),
              f"the rendered editor is {picture.width}x{picture.height}")
        return picture

    def open_menu(self, area):
        """Clicks a button that opens a pop-up menu; returns the menu window's
        id and bounds. Wine names the window "menu" and maps the strips of its
        drop shadow as windows of their own beside it."""
        before = set(self.top_level_windows())
        self.click(area)

        def menu():
            found = self.tool(["xdotool", "search", "--onlyvisible", "--name", "^menu$"], ok=False).stdout.split()
            windows = self.top_level_windows()
            new = [(int(k, 16), windows[k]) for k in windows if k not in before]
            return next(((hex(k), v) for k, v in new if str(k) in found), None)

        window, bounds = self.wait_for("the pop-up menu to open", menu, 10, 0.2)
        time.sleep(0.6)
        return window, bounds

    def repaint(self):
        """Makes the program paint its whole window anew (see
        RepaintWindow.cpp: under Wine a click changes the program, not the
        picture). Neither an Expose nor a move off the screen and back does
        it: Wine answers the first from the picture it keeps of the window,
        and after the second leaves the window black until something else
        makes it paint."""
        r = self.tool(["wine", self.repainter, APP_NAME], timeout=60, ok=False)
        check(r.returncode == 0, f"the window could not be repainted: {r.stderr.strip()[-500:]}")

    def repainted_screenshot(self, name, reference=None):
        """A screenshot once the window has been painted anew; with a
        reference, once the editor matches it or a few seconds have passed."""
        self.repaint()
        if reference is None:
            time.sleep(0.5)
            return self.screenshot(name)
        return self.screenshot_of_started_window(name, reference, timeout=5)

    def cover_window(self):
        """Maps a plain X window of this run's own over the program's window."""
        x11, display = self.xtest.x11, self.xtest.display
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                            ctypes.c_ulong]
        x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x, y, w, h = self.window_geometry()
        cover = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), x - 10, y - 10, w + 20, h + 20,
                                        0, 0, 0x336699)
        x11.XMapRaised(display, cover)
        x11.XSync(display, 0)
        self.wait_for("the covering window", lambda: self.stacking_order()[:1] == [cover], 10, 0.1)
        time.sleep(0.3)
        return cover

    def remove_cover_window(self, cover):
        x11 = self.xtest.x11
        x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XDestroyWindow(self.xtest.display, cover)
        x11.XSync(self.xtest.display, 0)

    def stacking_order(self):
        """The top-level windows' ids, the topmost first."""
        r = self.tool(["xwininfo", "-root", "-children"])
        return [int(line.split()[0], 16) for line in r.stdout.splitlines() if line.strip().startswith("0x")]

    def output_format(self):
        """The file's sample rate and where its samples start. The header
        must be the one the file plugin writes for the pinned format: two
        channels of 32 bits, tagged as integer PCM."""
        with open(self.audio_out, "rb") as f:
            header = f.read(64)
        check(header[:4] == b"RIFF" and header[8:16] == b"WAVEfmt ",
              f"{self.audio_out} does not start with a WAV header")
        size = struct.unpack_from("<I", header, 16)[0]
        tag, channels, rate, _, align, bits = struct.unpack_from("<HHIIHH", header, 20)
        start = 20 + size + 8
        check(header[start - 8:start - 4] == b"data", f"{self.audio_out}: no data chunk after the format")
        check((tag, channels, bits, align) == (1, 2, 32, 8),
              f"Wine's output is tagged {tag}/{channels}/{bits}: not what the file plugin writes for "
              "two channels of 32-bit floats")
        return rate, start

    def output_frames(self):
        """How many frames Wine has played so far."""
        if not os.path.exists(self.audio_out) or os.path.getsize(self.audio_out) < 64:
            return 0
        _, start = self.output_format()
        return max(0, os.path.getsize(self.audio_out) - start) // 8

    def read_output(self):
        """Wine's output so far: the file plugin fills in the header's
        lengths only when the device closes, so the frames are counted from
        the file's size."""
        rate, start = self.output_format()
        with open(self.audio_out, "rb") as f:
            data = f.read()[start:]
        count = len(data) // 8 * 2
        samples = struct.unpack(f"<{count}f", data[:count * 4])
        # Integer samples read as floats come out as NaNs, infinities and
        # numbers far beyond full scale.
        wild = next((v for v in samples if not (abs(v) <= 2.0)), None)
        check(wild is None, f"Wine's output holds {wild!r}: not 32-bit float samples")
        return rate, samples[0::2], samples[1::2]

    def timed_click(self, area):
        """A click bracketed by the frames Wine had played just before the
        button was released (buttons act on release) and once the X server
        had the release: press and release go through XTEST from here, as
        xdotool takes too long to start."""
        self.point_at(area)
        self.xtest.button(True)
        time.sleep(0.08)
        before = self.output_frames()
        self.xtest.button(False)
        after = self.output_frames()
        return before, after

    def wait_for_file(self, what, path, condition, timeout):
        def ready():
            try:
                return condition(read_properties(path))
            except (StepFailed, Exception):
                return False
        self.wait_for(what, ready, timeout, 0.5)

    #==========================================================================
    # The steps

    def step1_unit_tests(self):
        self.start_display()
        self.make_prefix()
        log = os.path.join(self.logs, "unit-tests.log")
        with open(log, "wb") as out:
            # In the build's root, where the compiler ran: the tests find
            # their data from their source file's name, relative to there.
            r = subprocess.run(["wine", self.unit_tests, "--gtest_brief=1"], env=self.env, stdout=out,
                               stderr=subprocess.STDOUT, timeout=600,
                               cwd=os.path.dirname(os.path.dirname(self.unit_tests)))
        with open(log, errors="replace") as f:
            text = f.read()
        summary = [line for line in text.splitlines() if line.startswith(("[  PASSED  ]", "[  FAILED  ]", "[==========]"))]
        print("    " + "\n    ".join(summary), flush=True)
        check(r.returncode == 0 and "[  PASSED  ]" in text,
              f"the unit tests failed under Wine ({r.returncode}):\n" + "\n".join(text.splitlines()[-60:]))
        self.forget_settings()

    def step2_window(self):
        self.reference_default = self.render("default")
        self.forget_settings()

        # As an earlier version left it: the wrapper's keys inside the store,
        # beside a saved kit. The first start moves them to the wrapper's file.
        os.makedirs(os.path.dirname(self.kit_store))
        with open(self.kit_store, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                    f'  <VALUE name="popnum" val="1"/>\n  <VALUE name="kitname0" val="{OLD_KIT_NAME}"/>\n'
                    + "".join(f'  <VALUE name="0tr{i}" val="{k}"/>\n' for i, k in enumerate(OLD_KIT_KEYS))
                    + "".join(f'  <VALUE name="0note{i}" val="{n}"/>\n' for i, n in enumerate(OLD_KIT_NOTES))
                    + f'  <VALUE name="windowX" val="{OLD_WINDOW[0]}"/>\n  <VALUE name="windowY" val="{OLD_WINDOW[1]}"/>\n'
                    '  <VALUE name="shouldMuteInput" val="1"/>\n</PROPERTIES>\n')

        self.start_app()
        moved = read_properties(self.wrapper_settings)
        check(moved.get("windowX") == str(OLD_WINDOW[0]) and moved.get("windowY") == str(OLD_WINDOW[1]),
              f"the wrapper's keys did not move to its own file: {sorted(moved)}")
        store = read_properties(self.kit_store)
        check(store.get("kitname0") == OLD_KIT_NAME, "the kit saved by the earlier version left the store")
        stray = [k for k in WRAPPER_KEYS if k in store]
        check(not stray, f"the store still holds the wrapper's keys {stray}")
        wx, wy = self.window_geometry()[:2]
        check(abs(wx - OLD_WINDOW[0]) <= 40 and abs(wy - OLD_WINDOW[1]) <= 40,
              f"the window is at {wx},{wy}, not where the moved settings put it ({OLD_WINDOW})")
        self.move_mouse_away()
        shot = self.screenshot_of_started_window("started", self.reference_default)
        self.compare_editor(shot, self.reference_default, "the window after start")

    def step3_audition(self):
        self.wait_for("Wine's audio output to run", lambda: self.output_frames() > 4096, 20, 0.2)
        before, after = self.timed_click(e2e.track_button(3))
        self.move_mouse_away()
        time.sleep(1.0)
        rate, left, right = self.read_output()
        onset = next((i for i in range(before, len(left)) if abs(left[i]) > e2e.SILENCE or abs(right[i]) > e2e.SILENCE),
                     None)
        check(onset is not None, f"track 3's audition: nothing but silence after the click "
                                 f"(frames {before} to {len(left)}, no sample above {e2e.SILENCE})")

        # Frames in the file before the click were handed to ALSA before it,
        # so they hold no sound. Those after it lag the program by what Wine
        # has queued between the two: the allowance is that queue and the
        # block or two the program itself takes.
        loud = max(max(abs(v) for v in left[:onset]), max(abs(v) for v in right[:onset]))
        check(loud <= e2e.SILENCE, f"track 3's audition: sound (peak {loud:.5f}) before the click, "
                                   f"which came between frames {before} and {after}")
        late = after + int(WINE_QUEUE * rate) + 2 * e2e.BLOCK
        check(onset <= late, f"track 3's audition starts at frame {onset}; the click came between frames "
                             f"{before} and {after} (allowed up to {late})")

        end = min(onset + int(e2e.HIT_LENGTH * rate), len(left))
        check(end - onset >= int(e2e.HIT_LENGTH * rate) // 2, "Wine's output stops right after the hit's onset")
        peak_left = max(abs(v) for v in left[onset:end])
        peak_right = max(abs(v) for v in right[onset:end])
        difference = max(abs(left[i] - right[i]) for i in range(onset, end))
        print(f"    track 3's audition: sound from frame {onset}, {onset - after} after the click "
              f"(between {before} and {after}); peaks {peak_left:.4f} / {peak_right:.4f}", flush=True)
        check(min(peak_left, peak_right) >= e2e.HIT_LEVEL,
              f"track 3's audition peaks at {peak_left:.5f} / {peak_right:.5f}, below {e2e.HIT_LEVEL}")
        check(max(peak_left, peak_right) <= 1.0, f"track 3's audition clips ({peak_left:.4f} / {peak_right:.4f})")
        check(difference <= 1e-3 * max(peak_left, peak_right),
              f"track 3 at pan 0.5: the channels differ (largest difference {difference:.6f}, "
              f"peaks {peak_left:.5f} / {peak_right:.5f})")

    def step4_save_kit_mute_close(self):
        self.click(e2e.UPPER_KIT_PLACE)             # "Save Kit"
        self.click(e2e.KIT_NAME_EDITOR)
        time.sleep(0.3)
        self.tool(["xdotool", "type", "--delay", "60", KIT_NAME])
        time.sleep(0.3)
        self.click(e2e.UPPER_KIT_PLACE)             # "Save"
        self.click(mute_button(1))
        self.move_mouse_away()
        shot = self.repainted_screenshot("kit-saved-track1-muted")
        area = mute_button(1)
        self.locate_editor(shot, self.reference_default)
        d = self.region_differs(self.region(shot, area), (self.reference_default, area[0], area[1]), area)
        check(d > 0.05, "after the click mute button 1 does not look switched on")

        # While it runs, the store reaches the disk a few seconds after the save.
        self.wait_for_file("the saved kit in the store while the program runs", self.kit_store,
                           lambda p: p.get("popnum") == "2" and p.get("kitname1") == KIT_NAME, 20)

        self.close_app_with_close_button()
        self.tool(["wineserver", "-w"], timeout=60, ok=False)

        store = read_properties(self.kit_store)
        check(store.get("popnum") == "2", f'after closing, the store holds "popnum" {store.get("popnum")!r}, not 2')
        check(store.get("kitname0") == OLD_KIT_NAME, f'after closing, the store holds "kitname0" {store.get("kitname0")!r}')
        check(store.get("kitname1") == KIT_NAME, f'after closing, the store holds "kitname1" {store.get("kitname1")!r}')
        for t in range(8):
            check(store.get(f"1tr{t}") == e2e.DEFAULT_KEYS[t], f'the saved kit holds "1tr{t}" {store.get(f"1tr{t}")!r}')
        stray = [k for k in WRAPPER_KEYS if k in store]
        check(not stray, f"the store holds the wrapper's keys {stray}")

        wrapper = read_properties(self.wrapper_settings)
        check("filterState" in wrapper, f'the wrapper\'s file {self.wrapper_settings} holds no "filterState"')
        check("popnum" not in wrapper, "the wrapper's file holds the store's keys")
        self.saved_state = SavedState(self.wrapper_settings)
        check(self.saved_state.params.get("ismu1") == 1.0,
              f'the saved state holds "ismu1" {self.saved_state.params.get("ismu1")}, not muted')

    def step5_restart_recall_kit(self):
        self.start_app()
        self.move_mouse_away()
        restarted = self.render("saved-state", self.saved_state.block)
        area = mute_button(1)
        d = self.region_differs((restarted, area[0], area[1]), (self.reference_default, area[0], area[1]), area)
        check(d > 0.05, "the rendering of the saved state shows mute button 1 as in the default state")
        shot = self.screenshot_of_started_window("restarted", restarted)
        self.compare_editor(shot, restarted, "the window after restart (track 1 muted)")

        window, bounds = self.open_menu(e2e.USER_KIT)
        shot = self.screenshot("user-kit-menu")
        x, y, w, h = bounds
        check(28 <= h <= 80, f"the kit menu is {h} pixels high: not the two saved kits")
        text = e2e.count_near(shot, x, y, w, h, (255, 255, 255), 80)
        check(text >= 20, f"the kit menu shows no text ({text} light pixels)")
        # The earlier version's kit. Its menu goes some ten seconds after the
        # click: Wine, with no window manager, waits about 2 s for each of the
        # five windows it hides (the menu and its four shadow strips).
        chosen = time.monotonic()
        self.choose_menu_item(window, bounds, 1, 2, closing=MENU_CLOSING_LIMIT)
        print(f"    the menu closed {time.monotonic() - chosen:.1f} s after the click", flush=True)
        self.move_mouse_away()

        recalled = ElementTree.fromstring(ElementTree.tostring(self.saved_state.root))
        recalled.set("disKit", OLD_KIT_NAME)
        for t in range(8):
            recalled.set(f"inst{t}", OLD_KIT_KEYS[t])
            recalled.set(f"note{t}", str(OLD_KIT_NOTES[t]))
        reference = self.render("kit-recalled", e2e.encode_state_block(recalled))
        for area, what in ((e2e.KIT_LABEL, "kit label"), (e2e.track_button(1), "instrument button 1")):
            d = self.region_differs((reference, area[0], area[1]), (restarted, area[0], area[1]), area)
            check(d > 0.02, f"the rendering of the recalled kit shows the same {what} as before the recall")
        shot = self.repainted_screenshot("kit-recalled", reference)
        self.compare_editor(shot, reference, "the window after recalling the kit")
        self.recalled_reference = reference

        self.close_app_with_close_button()
        self.tool(["wineserver", "-w"], timeout=60, ok=False)
        state = SavedState(self.wrapper_settings)
        check(state.params.get("ismu1") == 1.0, "track 1 is no longer muted after the restart")
        check(state.kit_label() == OLD_KIT_NAME, f"after recalling the kit the saved label is {state.kit_label()!r}")
        for t in range(1, 9):
            check(state.inst(t) == OLD_KIT_KEYS[t - 1] and state.note(t) == OLD_KIT_NOTES[t - 1],
                  f"after recalling the kit track {t} holds {state.inst(t)!r}, note {state.note(t)}, "
                  f"not the kit's {OLD_KIT_KEYS[t - 1]!r}, note {OLD_KIT_NOTES[t - 1]}")
        store = read_properties(self.kit_store)
        check(store.get("popnum") == "2" and store.get("kitname1") == KIT_NAME, "the kit left the store")

    def step6_second_instance(self):
        self.start_app()
        self.move_mouse_away()
        shot = self.screenshot_of_started_window("started-again", self.recalled_reference)
        self.compare_editor(shot, self.recalled_reference, "the window after another start (the recalled kit)")
        first = self.app_process

        # A window of this run's own over the program's, for the second start
        # to bring the program's in front of.
        cover = self.cover_window()
        try:
            shot = self.screenshot("covered")
            ex, ey = self.editor_origin
            d = e2e.differing_fraction(shot, ex, ey, self.recalled_reference, 0, 0, e2e.EDITOR_W, e2e.EDITOR_H, step=9)
            check(d > 0.5, f"the covering window leaves the editor in view ({d:.1%} of it differs)")

            # Both files as the running program left them, once it has done
            # writing what it writes after a start: a second start reads and
            # writes neither.
            def snapshot():
                found = {}
                for path in (self.kit_store, self.wrapper_settings):
                    with open(path, "rb") as f:
                        found[path] = (f.read(), os.stat(path).st_mtime_ns)
                return found

            previous = [snapshot()]

            def settled():
                time.sleep(1.0)
                now = snapshot()
                same = now == previous[0]
                previous[0] = now
                return same

            self.wait_for("the settings files to settle", settled, 20, 0)
            files = previous[0]

            second = self.start(f"{APP_NAME}-second", ["wine", self.app])
            started = time.monotonic()
            try:
                second.wait(timeout=SECOND_START_LIMIT)
            except subprocess.TimeoutExpired:
                raise StepFailed(f"a second start of {APP_NAME} is still running after {SECOND_START_LIMIT} s "
                                 "with the first one open")
            print(f"    the second start ended after {time.monotonic() - started:.1f} s "
                  f"(status {second.returncode})", flush=True)
            check(first.poll() is None, f"the first {APP_NAME} ended when a second one started")
            windows = self.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{APP_NAME}$"],
                                ok=False).stdout.split()
            check(windows == [self.window], f"after a second start the windows titled {APP_NAME} are {windows}, "
                                            f"not the first one's alone ({self.window})")
            for path, (data, mtime) in files.items():
                with open(path, "rb") as f:
                    check(f.read() == data, f"a second start changed {path}")
                check(os.stat(path).st_mtime_ns == mtime, f"a second start wrote {path} (its time changed)")

            stacked = self.stacking_order()
            check(stacked.index(int(self.window)) < stacked.index(cover),
                  "after a second start the program's window is still behind the covering window")
            shot = self.screenshot_of_started_window("in-front", self.recalled_reference, timeout=5)
            self.compare_editor(shot, self.recalled_reference, "the window brought to the front")
        finally:
            self.remove_cover_window(cover)

        self.close_app_with_close_button()

    #==========================================================================
    def run(self):
        steps = [
            ("1: the unit tests as a Windows program", self.step1_unit_tests),
            ("2: start over an earlier version's settings; the window titled Zevo4W shows the editor "
             "as the build paints it", self.step2_window),
            ("3: audition track 3: heard right after the click, on both channels alike", self.step3_audition),
            ("4: save a kit and mute track 1 while it runs; close with the close button", self.step4_save_kit_mute_close),
            ("5: start again: track 1 still muted; recall the earlier version's kit from the \"User Kit\" "
             "menu; close: the state holds its instruments and notes", self.step5_restart_recall_kit),
            ("6: start again: the recalled kit is back; a second start while it runs ends at once, leaves both "
             "files alone and brings the running window to the front", self.step6_second_instance),
        ]
        return self.run_steps(steps)

    def report_failure(self, name, error):
        # The failure's screenshot shows what the program holds, not what it
        # last painted.
        try:
            if self.app_process is not None and self.app_process.poll() is None and self.window is not None:
                self.repaint()
        except Exception:
            pass
        super().report_failure(name, error)

    def cleanup(self, succeeded):
        if self.xtest is not None:
            self.xtest.close()
        try:
            if self.app_process is not None:
                self.stop(self.app_process)
            self.stop_wine()
        finally:
            self.stop_all()
            if succeeded:
                shutil.rmtree(self.tmp, ignore_errors=True)


def main():
    return e2e.run_main(WindowsRun, 5, 900)


if __name__ == "__main__":
    sys.exit(main())
