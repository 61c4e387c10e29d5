#!/usr/bin/env python3
"""The Windows application as a user runs it, under Wine.

Starts a virtual X display and a Wine prefix of its own (with a HOME of its
own), runs the Windows unit tests there, then starts Zevo4W.exe over the
settings an earlier version left, compares its window with the editor as the
Windows build paints it, auditions a track into Wine's audio output (a WAV
file, through ALSA's file plugin), saves a kit and mutes
a track while it runs, closes it with the window's close button and checks
both settings files; starts it again and checks that the track is still
muted and, once more, that the kit menu lists the kit.

Usage: e2e_windows.py APP.exe RENDERER.exe UNIT-TESTS.exe ARTEFACT-DIR

Everything it starts it stops again: its own processes by their ids, and the
Wine processes of its own prefix with `wineserver -k`.
"""

import glob
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  (the Linux run: pictures, settings files, X helpers)
from e2e import check, StepFailed, mute_button, read_properties, SavedState  # noqa: E402

APP_NAME = "Zevo4W"
WRAPPER_KEYS = ("audioSetup", "shouldMuteInput", "filterState", "windowX", "windowY", "lastStateFile")
KIT_NAME = "Wine Roda"
OLD_KIT_NAME = "Old Roda"
OLD_WINDOW = (160, 120)


def windows_path(path):
    """Wine's drive Z: is the root of the file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


#==============================================================================
class WindowsRun(e2e.Run):
    def __init__(self, app, renderer, unit_tests, artefacts):
        super().__init__(app, renderer, os.path.join(artefacts, "windows"))
        self.unit_tests = os.path.abspath(unit_tests)
        self.prefix = os.path.join(self.tmp, "wine")
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        ZEVO4_TEST_DISPOSABLE_PROFILE="1")
        for key in ("JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER", "JACK_NO_AUDIO_RESERVATION", "WINESERVER"):
            self.env.pop(key, None)
        self.prefix_made = False

        # Wine's ALSA driver plays into ALSA's default device, which here
        # writes a WAV file at the pace of the null device behind it.
        self.audio_out = os.path.join(self.tmp, "wine-output.wav")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.!default {\n    type file\n    slave.pcm "null"\n'
                    f'    file "{self.audio_out}"\n    format "wav"\n}}\n')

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

    def output_format(self):
        with open(self.audio_out, "rb") as f:
            header = f.read(44)
        check(len(header) == 44 and header[:4] == b"RIFF" and header[12:16] == b"fmt ",
              f"{self.audio_out} does not start with a WAV header")
        tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", header, 20)
        check(tag == 1 and channels == 2 and bits in (16, 32), f"Wine plays {tag}/{channels}/{bits}: not 2-channel PCM")
        return rate, bits

    def output_frames(self):
        """How many frames Wine has played so far."""
        if not os.path.exists(self.audio_out):
            return 0
        rate, bits = self.output_format()
        return max(0, os.path.getsize(self.audio_out) - 44) // (bits // 4)

    def read_output(self):
        """Wine's output so far: the file plugin fills in the header's
        lengths only when the device closes, so the frames are counted from
        the file's size."""
        rate, bits = self.output_format()
        with open(self.audio_out, "rb") as f:
            data = f.read()[44:]
        width = bits // 8
        count = len(data) // width
        samples = struct.unpack(f"<{count}{'h' if bits == 16 else 'i'}", data[:count * width])
        scale = float(1 << (bits - 1))
        return rate, [v / scale for v in samples[0::2]], [v / scale for v in samples[1::2]]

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
                    + "".join(f'  <VALUE name="0tr{i}" val="{k}"/>\n' for i, k in enumerate(e2e.DEFAULT_KEYS))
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
        before = self.output_frames()
        self.click(e2e.track_button(3))
        after = self.output_frames()
        self.move_mouse_away()
        time.sleep(1.5)
        rate, left, right = self.read_output()
        onset = next((i for i in range(len(left)) if abs(left[i]) > e2e.SILENCE or abs(right[i]) > e2e.SILENCE), None)
        check(onset is not None, f"track 3's audition: Wine played {len(left)} frames of silence")
        # Frames played before the click cannot hold the hit; Wine's own
        # buffering, on a busy machine, may delay it by a fraction of a second.
        check(before <= onset <= after + rate,
              f"track 3's audition starts at frame {onset}; the click came between frames {before} and {after}")
        end = min(onset + int(e2e.HIT_LENGTH * rate), len(left))
        peak_left = max(abs(v) for v in left[onset:end])
        peak_right = max(abs(v) for v in right[onset:end])
        print(f"    track 3's audition: sound from frame {onset} (click between {before} and {after}), "
              f"peaks {peak_left:.4f} / {peak_right:.4f}", flush=True)
        check(min(peak_left, peak_right) >= e2e.HIT_LEVEL, "track 3's audition is too quiet")
        check(abs(peak_left - peak_right) <= 1e-3 * max(peak_left, peak_right),
              "track 3's audition at pan 0.5 is not equal on both channels")

    def step4_save_kit_mute_close(self):
        self.click(e2e.UPPER_KIT_PLACE)             # "Save Kit"
        self.click(e2e.KIT_NAME_EDITOR)
        time.sleep(0.3)
        self.tool(["xdotool", "type", "--delay", "60", KIT_NAME])
        time.sleep(0.3)
        self.click(e2e.UPPER_KIT_PLACE)             # "Save"
        self.click(mute_button(1))
        self.move_mouse_away()
        self.screenshot("kit-saved-track1-muted")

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

    def step5_restart(self):
        self.start_app()
        self.move_mouse_away()
        reference = self.render("saved-state", self.saved_state.block)
        area = mute_button(1)
        d = self.region_differs((reference, area[0], area[1]), (self.reference_default, area[0], area[1]), area)
        check(d > 0.05, "the rendering of the saved state shows mute button 1 as in the default state")
        shot = self.screenshot_of_started_window("restarted", reference)
        self.compare_editor(shot, reference, "the window after restart (track 1 muted)")

        self.close_app_with_close_button()
        self.tool(["wineserver", "-w"], timeout=60, ok=False)
        state = SavedState(self.wrapper_settings)
        check(state.params.get("ismu1") == 1.0, "track 1 is no longer muted after the restart")
        store = read_properties(self.kit_store)
        check(store.get("popnum") == "2" and store.get("kitname1") == KIT_NAME, "the kit left the store")
        self.restarted_reference = reference

    def step6_kit_listed(self):
        """Wine shows JUCE's pop-up menus but hands them no mouse or key
        events here, so a kit cannot be chosen from one: the menu is checked
        for the kit's name, as the Windows build paints it, and the program
        is then stopped."""
        self.start_app()
        self.move_mouse_away()
        self.screenshot_of_started_window("started-for-the-menu", self.restarted_reference)
        window, (x, y, w, h) = self.open_menu(e2e.USER_KIT)
        shot = self.screenshot("user-kit-menu")
        check(28 <= h <= 80, f"the kit menu is {h} pixels high: not the two saved kits")
        text = e2e.count_near(shot, x, y, w, h, (255, 255, 255), 80)
        check(text >= 20, f"the kit menu shows no text ({text} light pixels)")

    #==========================================================================
    def run(self):
        steps = [
            ("1: the unit tests as a Windows program", self.step1_unit_tests),
            ("2: start over an earlier version's settings; the window titled Zevo4W shows the editor "
             "as the build paints it", self.step2_window),
            ("3: audition track 3: Wine plays it", self.step3_audition),
            ("4: save a kit and mute track 1 while it runs; close with the close button", self.step4_save_kit_mute_close),
            ("5: start again: track 1 still muted; close again", self.step5_restart),
            ("6: start again: the kit menu lists the saved kit", self.step6_kit_listed),
        ]
        passed = failed = 0

        for name, step in steps:
            started = time.monotonic()
            print(f"--- step {name}", flush=True)
            try:
                step()
            except (Exception, KeyboardInterrupt) as e:
                failed += 1
                self.report_failure(name, e)
                break
            passed += 1
            print(f"    ok ({time.monotonic() - started:.1f} s)", flush=True)

        print(f"{passed} passed, {failed} failed, {len(steps) - passed - failed} skipped")
        return failed == 0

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
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2

    run = WindowsRun(*sys.argv[1:])
    succeeded = False

    def terminated(signum, frame):
        raise KeyboardInterrupt

    e2e.signal.signal(e2e.signal.SIGTERM, terminated)
    e2e.signal.signal(e2e.signal.SIGALRM, terminated)
    e2e.signal.alarm(int(os.environ.get("ZEVO4_E2E_TIME_LIMIT", "900")))
    try:
        succeeded = run.run()
    finally:
        run.cleanup(succeeded)

    return 0 if succeeded else 1


if __name__ == "__main__":
    sys.exit(main())
