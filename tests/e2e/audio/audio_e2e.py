#!/usr/bin/env python3
"""Audio scenarios under Wine: what patcher.exe plays, captured through ALSA's
file plugin, against xmrender's WAV output; xmrender's win32 build against
the native one, and what it plays live against what it renders.

usage: audio_e2e.py [options] SCENARIO      (audio_e2e.py --list names them)

Wine plays through winealsa to ALSA's "default" device; a HOME of the
scenario's own holds an .asoundrc that makes that device a file plugin piping
into pace.py, which writes the stream to cap.raw at the real rate. WINEPREFIX
is passed explicitly, so Wine still finds the test prefix under that HOME.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "fixtures", "ips"))
import ipsfix  # noqa: E402
import uidrive  # noqa: E402

BYTES_PER_SECOND = 192000
MIN_SECONDS = 20


class Failed(Exception):
    pass


class Skip(Exception):
    pass


def expect(what, got, want):
    if got != want:
        raise Failed("%s: got %r, want %r" % (what, got, want))


def log(text):
    print("  " + text, flush=True)


class Scenario(uidrive.Workdir):
    def __init__(self, args, name):
        super().__init__(args.work, name, args.build_root)
        self.args = args
        os.makedirs(os.path.join(self.dir, "home"))
        self.capture = self.path("cap.raw")
        self.driver = None
        self.exe, self.start_dir = ["Song.exe"], []
        self.immutable = []
        self.busy = []
        if not os.path.isdir(os.environ.get("WINEPREFIX", "")):
            raise Skip("no Wine prefix in WINEPREFIX")
        with open(self.path("home", ".asoundrc"), "w") as f:
            f.write('pcm.!default { type file slave.pcm "null" file "|python3 %s %s" format "raw" }\n'
                    % (os.path.join(HERE, "pace.py"), self.capture))
        # Under the scenario's HOME, Wine finds its prefix only through WINEPREFIX.
        os.environ["WINEPREFIX"] = os.path.abspath(os.environ["WINEPREFIX"])
        os.environ["HOME"] = self.path("home")
        # winealsa, not winepulse: the capture is ALSA's default device.
        overrides = os.environ.get("WINEDLLOVERRIDES", "")
        os.environ["WINEDLLOVERRIDES"] = (overrides + ";" if overrides else "") + "winepulse.drv=d"

    def module(self, name):
        with open(os.path.join(self.args.modules, name), "rb") as f:
            return f.read()

    def shipped_copy(self, module=None):
        """Song.exe beside an optional companion Song.xm."""
        exe = open(self.args.patcher, "rb").read()
        self.write("Song.exe", exe + ipsfix.ips([(0, b"\x00", None)]))
        if module is not None:
            self.write("Song.xm", module)

    def embedded_copy(self, module, text):
        """A copy made with make --embed, named as a browser names a second
        download, alone in a folder of its own; started from another one."""
        os.makedirs(self.path("ship"))
        os.makedirs(self.path("elsewhere"))
        self.write("song.xm", module)
        self.write("notes.txt", text)
        self.write("p.ips", ipsfix.ips([(0, b"\x00", None)]))
        run = subprocess.run(["wine", self.args.stubsmith, "make", "--ips", self.win("p.ips"), "-o",
                              self.win("ship", "Fix.exe"), "--stub", self.win_path(self.args.patcher), "--info",
                              self.win("notes.txt"), "--music", self.win("song.xm"), "--embed"],
                             capture_output=True, encoding="latin-1")
        if run.returncode != 0:
            raise Failed("stubsmith make --embed: %s" % run.stderr)
        os.rename(self.path("ship", "Fix.exe"), self.path("ship", "Fix (1).exe"))
        expect("files beside the copy", os.listdir(self.path("ship")), ["Fix (1).exe"])
        self.exe, self.start_dir = ["ship", "Fix (1).exe"], ["elsewhere"]

    def win_path(self, path):
        return uidrive.wine_path(path, self.build_root)

    def start(self):
        self.driver = uidrive.Driver(self.args.driver, log=log)
        self.driver("start", self.win(*self.exe), self.win(*self.start_dir))

    def finish(self):
        self.driver("close")
        expect("exit code", self.driver.one("exit", "20000"), "0")

    def captured(self):
        """The captured stream, once the device of the ended program has closed."""
        last, stable = -1, 0
        for _ in range(100):
            size = os.path.getsize(self.capture) if os.path.exists(self.capture) else -1
            stable = stable + 1 if size == last else 0
            if stable >= 5:
                break
            last = size
            time.sleep(0.1)
        if not os.path.exists(self.capture):
            return None
        with open(self.capture, "rb") as f:
            return f.read()

    def xmrender(self, module_name, seconds):
        out = self.path("ref.wav")
        subprocess.run(["wine", self.args.xmrender, "--seconds", str(seconds), self.win(module_name),
                        self.win("ref.wav")], check=True, stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read()[44:]

    def keep_cores_busy(self):
        # At the lowest priority: on Windows the player's worker is time-critical
        # and normal-priority work cannot starve it. Wine does not pass that
        # priority on to Linux, so load at equal priority would measure Linux's
        # fair share among equals on a 2-core machine, not the program.
        for _ in range(os.cpu_count() or 1):
            self.busy.append(subprocess.Popen(["nice", "-n", "19", sys.executable, "-c", "while True: pass"]))

    def cleanup(self):
        for p in self.busy:
            p.kill()
        if self.driver:
            self.driver.close()
        for p in self.immutable:
            subprocess.run(["chattr", "-i", p], stderr=subprocess.DEVNULL)


def first_sound(stream):
    for i in range(0, len(stream) - 3, 4):
        if stream[i:i + 4] != b"\0\0\0\0":
            return i
    return None


def from_first_sound(capture, reference):
    """Both streams from their first non-silent frame, and where the capture's is."""
    if capture is None:
        raise Failed("nothing was captured: did Wine use winealsa?")
    c0, r0 = first_sound(capture), first_sound(reference)
    if c0 is None:
        raise Failed("the capture is silent (%d bytes)" % len(capture))
    return capture[c0:], reference[r0:], c0


def compare_streams(capture, reference):
    """From the first non-silent frame on, the capture must equal the reference;
    the last second is left out (the process ends while the device plays)."""
    cap, ref, c0 = from_first_sound(capture, reference)
    n = min(len(cap) - BYTES_PER_SECOND, len(ref)) // 4 * 4
    log("captured %.1f s of sound after %.2f s of silence; comparing %.1f s"
        % (len(cap) / BYTES_PER_SECOND, c0 / BYTES_PER_SECOND, n / BYTES_PER_SECOND))
    if n < MIN_SECONDS * BYTES_PER_SECOND:
        raise Failed("only %.1f s to compare" % (n / BYTES_PER_SECOND))
    if cap[:n] == ref[:n]:
        return
    bad = next(i for i in range(0, n, 4) if cap[i:i + 4] != ref[i:i + 4])
    frame = bad // 4
    where = ref.find(cap[bad:bad + 4096])
    hint = "" if where < 0 else " (the capture continues with the reference's frame %d: %s)" % (
        where // 4, "a repeat" if where < bad else "a gap")
    raise Failed("first difference at frame %d (%.3f s)%s" % (frame, frame / 48000, hint))


def real_modules(s):
    return sorted(glob.glob(os.path.join(os.environ.get("PATCHER_XM_DIR") or s.args.real_modules, "*.xm")))


def sound_captured(s):
    """Seconds of sound in the capture so far, from its first non-silent frame."""
    try:
        with open(s.capture, "rb") as f:
            stream = f.read()
    except OSError:
        return 0
    start = first_sound(stream)
    return 0 if start is None else (len(stream) - start) / BYTES_PER_SECOND


def play_and_capture(s, module_path, seconds, busy=False, embedded_text=None, readonly=False):
    module_name = os.path.basename(module_path)
    shutil.copy(module_path, s.path(module_name))
    with open(module_path, "rb") as f:
        module = f.read()
    if embedded_text is None:
        s.shipped_copy(module)
    else:
        s.embedded_copy(module, embedded_text)
    if readonly:
        if subprocess.run(["chattr", "+i", s.path("Song.xm")], stderr=subprocess.DEVNULL).returncode:
            raise Skip("this file system cannot make a file immutable (chattr +i)")
        s.immutable.append(s.path("Song.xm"))
    if busy:
        s.keep_cores_busy()
    s.start()
    expect("caption", s.driver.one("window", "20000"), "Song" if embedded_text is None else "Fix (1)")
    if embedded_text is not None:
        expect("memo", s.driver.one("text", "Edit"), embedded_text.decode("latin-1"))
    # Plays for the time asked and, where a loaded machine opened the device
    # late, on until the capture holds enough sound to compare (within a minute more).
    end = time.monotonic() + seconds
    while time.monotonic() < end or (sound_captured(s) < MIN_SECONDS + 2 and time.monotonic() < end + 60):
        s.driver("click", "Button:About...")
        s.driver("dialog", "10000")
        time.sleep(0.7)
        s.driver("answer", "OK")
        time.sleep(0.7)
    s.finish()
    for p in s.busy:
        p.kill()
    compare_streams(s.captured(), s.xmrender(module_name, seconds + 30))


def capture(s):
    """A real module when the test script fetched some, else the generated one."""
    real = real_modules(s)
    play_and_capture(s, real[0] if real else os.path.join(s.args.modules, "tones.xm"), MIN_SECONDS + 5)


def planted_winmm(s):
    """A winmm.dll beside the copy, with the order Windows has for a DLL that
    is no KnownDLL (the program's folder first): it must not load, and the
    music still plays."""
    planted = s.path("winmm.dll")
    shutil.copy(s.args.planted, planted)
    os.environ["WINEDLLOVERRIDES"] += ";winmm=n,b"
    play_and_capture(s, os.path.join(s.args.modules, "tones.xm"), MIN_SECONDS + 5)
    if os.path.exists(s.path("planted.txt")):
        raise Failed("the planted winmm.dll was loaded: it left planted.txt")
    # The marker is no dead letter: the same DLL, run on purpose, leaves it.
    subprocess.run(["wine", "rundll32", s.win("winmm.dll") + ",Touch"], check=True)
    if not os.path.exists(s.path("planted.txt")):
        raise Failed("the planted winmm.dll left no marker even when run on purpose")


def capture_busy(s):
    play_and_capture(s, os.path.join(s.args.modules, "busy32.xm"), MIN_SECONDS + 5, busy=True)


EMBEDDED_TEXT = b" Carried inside the copy:\r\n no Fix.txt beside it.\r\n"


def embedded_capture(s):
    """Alone, renamed and started from another folder, the copy shows its own
    text and plays its own module."""
    real = real_modules(s)
    play_and_capture(s, real[0] if real else os.path.join(s.args.modules, "tones.xm"), MIN_SECONDS + 5,
                     embedded_text=EMBEDDED_TEXT)


def silent(s, module, name, prepare=None, check_window=None):
    if prepare:
        prepare()
    else:
        s.shipped_copy(module)
    s.start()
    s.driver.one("window", "20000")
    if check_window:
        check_window()
    try:
        title, text = s.driver("dialog", "2500")
        raise Failed("%s: unexpected message %r: %r" % (name, title, text))
    except uidrive.DriverError:
        pass
    s.finish()
    stream = s.captured()
    if stream is not None and first_sound(stream) is not None:
        raise Failed("%s: %d bytes of sound captured" % (name, len(stream)))


def no_module(s):
    silent(s, None, "no module")


def empty_module(s):
    silent(s, b"", "empty module")


def not_a_module(s):
    silent(s, b"This is a text file, not a module.\r\n" * 20, "not an XM module")


def embedded_companions_win(s):
    """Companion files in the start folder come first: their text shows, and
    their module (not one the player accepts) leaves the copy silent."""
    def prepare():
        s.embedded_copy(s.module("tones.xm"), EMBEDDED_TEXT)
        s.write("elsewhere/Fix (1).txt", b"the companion text")
        s.write("elsewhere/Fix (1).xm", b"This is a text file, not a module.\r\n" * 20)

    def memo_is_the_companion():
        expect("memo", s.driver.one("text", "Edit"), "the companion text")

    silent(s, None, "companions beside an embedded copy", prepare, memo_is_the_companion)


def readonly_module(s):
    """A module nobody may write plays like any other: it is opened for reading only."""
    play_and_capture(s, os.path.join(s.args.modules, "tones.xm"), MIN_SECONDS + 5, readonly=True)


def player_win32(s):
    """MusicStart and MusicStop over the real device, the worker as a Win32 thread."""
    run = subprocess.run(["wine", s.args.player_test], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         encoding="latin-1", cwd=s.dir)
    for line in run.stdout.splitlines():
        if line.startswith("[") and ("OK" in line or "FAILED" in line or "PASSED" in line):
            log(line)
    if run.returncode != 0:
        print(run.stdout)
        raise Failed("player_win32_test exited with %d" % run.returncode)


def xmrender_same(s):
    native = os.path.join(s.args.native, "tools", "xmrender", "xmrender")
    if not os.access(native, os.X_OK):
        raise Skip("no native xmrender at %s (set PATCHER_NATIVE_BUILD)" % native)
    modules = sorted(glob.glob(os.path.join(s.args.modules, "*.xm")))
    modules += real_modules(s)
    for module in modules:
        for options in (["--seconds", "30"], ["--stop-at-end", "--seconds", "120"]):
            name = os.path.basename(module)
            shutil.copy(module, s.path("in.xm"))
            subprocess.run([native] + options + [s.path("in.xm"), s.path("native.wav")], check=True)
            subprocess.run(["wine", s.args.xmrender] + options + [s.win("in.xm"), s.win("win32.wav")],
                           check=True, stdout=subprocess.DEVNULL)
            a = open(s.path("native.wav"), "rb").read()
            b = open(s.path("win32.wav"), "rb").read()
            if a != b:
                bad = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
                raise Failed("%s %s: the builds differ from byte %d (sizes %d, %d)"
                             % (name, " ".join(options), bad, len(a), len(b)))
            log("%-36s %-28s %9d bytes, same" % (name, " ".join(options), len(a)))


def xmrender_play(s):
    """xmrender.exe with no OUT plays the module through the wave output: the
    capture holds its WAV render, every frame, then only silence."""
    real = real_modules(s)
    module = real[0] if real else os.path.join(s.args.modules, "tones.xm")
    shutil.copy(module, s.path("in.xm"))
    for options in (["--seconds", "4"], ["--stop-at-end", "--seconds", "4"]):
        if os.path.exists(s.capture):
            os.remove(s.capture)
        run = subprocess.run(["wine", s.args.xmrender] + options + [s.win("in.xm")], capture_output=True,
                             encoding="latin-1", timeout=60)
        if run.returncode != 0 or " played, " not in run.stderr:
            raise Failed("xmrender.exe %s: exit %d: %s" % (" ".join(options), run.returncode, run.stderr))
        subprocess.run(["wine", s.args.xmrender, "-q"] + options + [s.win("in.xm"), s.win("ref.wav")], check=True)
        with open(s.path("ref.wav"), "rb") as f:
            ref = f.read()[44:]
        played, want, _ = from_first_sound(s.captured(), ref)
        if played[:len(want)] != want:
            n = min(len(played), len(want))
            bad = next((i for i in range(0, n, 4) if played[i:i + 4] != want[i:i + 4]), n)
            raise Failed("%s: the capture differs from the render at frame %d of %d"
                         % (" ".join(options), bad // 4, len(want) // 4))
        if played[len(want):].strip(b"\0"):
            raise Failed("%s: sound after the render's end" % " ".join(options))
        log("%-28s %.2f s played, as rendered" % (" ".join(options), len(want) / BYTES_PER_SECOND))
    # Without a device it says so.
    with open(s.path("home", ".asoundrc"), "w") as f:
        f.write("pcm.!default { type hw card 31 }\n")
    run = subprocess.run(["wine", s.args.xmrender, s.win("in.xm")], capture_output=True, encoding="latin-1",
                         timeout=60)
    expect("exit code without a device", run.returncode, 1)
    expect("message without a device", run.stderr.strip(),
           "xmrender: no sound device: the system's default wave output did not open")


SCENARIOS = {
    "capture": capture,
    "capture_busy": capture_busy,
    "planted_winmm": planted_winmm,
    "embedded_capture": embedded_capture,
    "embedded_companions_win": embedded_companions_win,
    "no_module": no_module,
    "empty_module": empty_module,
    "not_a_module": not_a_module,
    "readonly_module": readonly_module,
    "player_win32": player_win32,
    "xmrender_same": xmrender_same,
    "xmrender_play": xmrender_play,
}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--list", action="store_true")
    for name in ("patcher", "driver", "xmrender", "stubsmith", "modules", "native", "build-root", "work", "real-modules",
                 "player-test", "planted"):
        p.add_argument("--" + name)
    p.add_argument("scenario", nargs="?")
    args = p.parse_args()
    if args.list:
        print(";".join(SCENARIOS))
        return 0
    s = None
    try:
        s = Scenario(args, args.scenario)
        SCENARIOS[args.scenario](s)
    except Skip as skip:
        print("SKIP: %s" % skip)
        return 0
    except (Failed, uidrive.DriverError, subprocess.CalledProcessError) as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        if s:
            s.cleanup()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
