#!/usr/bin/env python3
"""A second start of the application while it runs, as a user would do it.

Under the same infrastructure as e2e.py (a virtual X display, a JACK server
with the dummy driver, a fresh HOME): starts the application, starts it again
with the same HOME, spelled as it is and then through a symbolic link, and
checks that each second copy ends at once without a window and without
touching either settings file or anything else under HOME, while the first
runs on and still saves what it is told; then starts a copy with another HOME
beside the first, which runs normally: the lock is the user's, not the
machine's; and one whose kits folder cannot be made, which runs as well and
says on its standard error that it has no lock.

Usage: second_copy.py APP RENDERER ARTEFACT-DIR
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e  # noqa: E402  (the whole run's helpers: processes, display, JACK, clicks, settings)
from e2e import check, APP_NAME  # noqa: E402

KEPT_KIT = "Kept Roda"
SECOND_COPY_LIMIT = 10      # seconds in which the second copy must have ended


def snapshot(home):
    """Every file and folder under home: path -> (kind, size, mtime in ns, bytes of files)."""
    found = {}
    for folder, dirs, files in os.walk(home):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            content = None
            if name in files and os.path.isfile(path):
                with open(path, "rb") as f:
                    content = f.read()
            found[os.path.relpath(path, home)] = (st.st_mode >> 12, st.st_size, st.st_mtime_ns, content)
    return found


def differences(before, after):
    lines = []
    for path in sorted(set(before) | set(after)):
        if path not in before:
            lines.append(f"created: {path}")
        elif path not in after:
            lines.append(f"removed: {path}")
        elif before[path] != after[path]:
            b, a = before[path], after[path]
            what = "bytes" if b[3] != a[3] else "modification time" if b[2] != a[2] else "kind or size"
            lines.append(f"changed ({what}): {path}")
    return lines


#==============================================================================
class SecondCopyRun(e2e.Run):
    def __init__(self, app, renderer, artefacts):
        super().__init__(app, renderer, os.path.join(artefacts, "second-copy"))
        self.other_home = os.path.join(self.tmp, "other-home")
        os.makedirs(self.other_home)
        self.linked_home = os.path.join(self.tmp, "linked-home")
        os.symlink(self.home, self.linked_home)
        self.lockless_home = os.path.join(self.tmp, "lockless-home")
        os.makedirs(os.path.join(self.lockless_home, ".config"))

    def write_kit_store(self):
        """A store with one saved kit, as the program writes it."""
        folder = os.path.join(self.home, ".config", APP_NAME)
        os.makedirs(folder, exist_ok=True)
        values = [("popnum", "1"), ("kitname0", KEPT_KIT)]
        values += [(f"0tr{t}", e2e.DEFAULT_KEYS[t]) for t in range(8)]
        values += [(f"0note{t}", str(e2e.DEFAULT_NOTES[t])) for t in range(8)]
        with open(self.kit_store, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n')
            for name, value in values:
                f.write(f'  <VALUE name="{name}" val="{value}"/>\n')
            f.write('</PROPERTIES>\n')

    def visible_windows(self):
        return self.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{APP_NAME}$"], ok=False).stdout.split()

    def settled_snapshot(self):
        """The HOME once the running copy has stopped writing to it: the
        wrapper saves its settings a few seconds after a change."""
        previous, stable_since = snapshot(self.home), time.monotonic()
        end = time.monotonic() + 30
        while time.monotonic() < end:
            time.sleep(0.5)
            now = snapshot(self.home)
            if now != previous:
                previous, stable_since = now, time.monotonic()
            elif time.monotonic() - stable_since >= 4.0:
                return now
        raise e2e.StepFailed("the running copy kept writing under HOME for 30 s")

    #==========================================================================
    def step1_start(self):
        self.start_display()
        self.start_jack()
        self.write_wrapper_settings()
        self.write_kit_store()
        self.start_app()
        self.reference_default = self.render("default")
        self.move_mouse_away()
        shot = self.screenshot_of_started_window("started", self.reference_default)
        self.compare_editor(shot, self.reference_default, "the window after start")

    def second_start_ends(self, home):
        """Starts a second copy with home as its HOME while the first runs: it
        must end at once, without a window of its own, and leave everything
        under the first one's HOME as it was."""
        before = self.settled_snapshot()
        check(os.path.isfile(self.kit_store) and os.path.isfile(self.wrapper_settings),
              "the settings files are not both there before the second start")

        saved = dict(self.env)
        self.env.update(HOME=home)
        try:
            second = self.start(f"{APP_NAME}-second", [self.app])
        finally:
            self.env = saved

        windows_seen = 1
        end = time.monotonic() + SECOND_COPY_LIMIT
        while second.poll() is None and time.monotonic() < end:
            windows_seen = max(windows_seen, len(self.visible_windows()))
            time.sleep(0.1)

        if second.poll() is None:
            self.stop(second)
            raise e2e.StepFailed(f"the second copy was still running after {SECOND_COPY_LIMIT} s "
                                 f"({windows_seen} window(s) seen)")
        check(second.returncode == 0, f"the second copy exited with status {second.returncode}")
        check(windows_seen == 1, f"{windows_seen} windows were seen while the second copy ran")

        changed = differences(before, snapshot(self.home))
        check(not changed, "the second copy touched the HOME:\n    " + "\n    ".join(changed))
        check(self.app_process.poll() is None, "the first copy is no longer running")
        check(len(self.visible_windows()) == 1, "the first copy's window is gone")

    def step2_second_copy(self):
        lock = os.path.join(os.path.dirname(self.kit_store), APP_NAME + ".lock")
        check(os.path.isfile(lock), f"the running copy's lock file is not in its kits folder ({lock})")
        self.second_start_ends(self.home)

    def step3_second_copy_through_link(self):
        """The same HOME reached through a symbolic link is the same user."""
        self.second_start_ends(self.linked_home)

    def start_beside(self, name, home):
        """Starts a copy with another HOME while the first runs, and waits for
        its window beside the first one's. It is pointed at a JACK server that
        does not exist, so that stopping it leaves the test's server alone (a
        JACK client stopped abruptly stalls the server for tens of seconds)."""
        saved = dict(self.env)
        self.env.update(HOME=home, JACK_DEFAULT_SERVER=f"zevo4-e2e-none-{os.getpid()}")
        try:
            other = self.start(name, [self.app])
        finally:
            self.env = saved

        try:
            self.wait_for(f"the {name} window beside the first", lambda: len(self.visible_windows()) == 2
                          or other.poll() is not None, 30, 0.2)
            check(other.poll() is None, f"the {name} copy ended (status {other.returncode}) while the first ran")
            time.sleep(1.0)
            check(other.poll() is None and len(self.visible_windows()) == 2,
                  f"the {name} copy did not keep running beside the first")
        finally:
            # Its HOME is of no interest: it is stopped, not closed.
            self.stop(other)

        self.wait_for(f"the {name} window to go", lambda: len(self.visible_windows()) == 1, 15, 0.2)

    def step4_other_user(self):
        """Another HOME is another user: its copy starts while the first runs."""
        self.start_beside(f"{APP_NAME}-other-user", self.other_home)

    def step5_no_lock(self):
        """A HOME whose kits folder cannot be made (a file lies in its place):
        no lock can be had, and the copy starts all the same, saying so."""
        folder = os.path.join(self.lockless_home, ".config", APP_NAME)
        with open(folder, "w") as f:
            f.write("not a folder\n")
        self.start_beside(f"{APP_NAME}-no-lock", self.lockless_home)

        with open(os.path.join(self.logs, f"{APP_NAME}-no-lock.log"), errors="replace") as f:
            said = [line for line in f.read().splitlines() if line.startswith(f"{APP_NAME}: ")]
        lock = os.path.join(folder, APP_NAME + ".lock")
        check(any(lock in line and "Not a directory" in line for line in said),
              f"the copy without a lock did not say so with the lock file's path and the reason; it said {said}")

    def step6_first_still_works(self):
        """The first copy still takes clicks, and saves what they changed."""
        self.click(e2e.mute_button(1))
        self.move_mouse_away()
        self.close_app_with_close_button()
        state = e2e.SavedState(self.wrapper_settings)
        check(state.params.get("ismu1") == 1.0, f'the first copy saved "ismu1" {state.params.get("ismu1")} '
                                                "after its mute button was clicked")
        store = e2e.read_properties(self.kit_store)
        check(store.get("kitname0") == KEPT_KIT, f'the kit store holds "kitname0" {store.get("kitname0")!r}')

    #==========================================================================
    def run(self):
        steps = [
            ("1: start the first copy", self.step1_start),
            ("2: start a second copy with the same HOME: it ends and touches nothing", self.step2_second_copy),
            ("3: start a second copy with the same HOME through a symbolic link: it ends and touches nothing",
             self.step3_second_copy_through_link),
            ("4: a copy with another HOME starts beside the first", self.step4_other_user),
            ("5: a copy whose kits folder cannot be made starts beside the first and says it has no lock",
             self.step5_no_lock),
            ("6: the first copy still responds and saves", self.step6_first_still_works),
        ]
        return self.run_steps(steps)


def main():
    return e2e.run_main(SecondCopyRun, 3, 240)


if __name__ == "__main__":
    sys.exit(main())
