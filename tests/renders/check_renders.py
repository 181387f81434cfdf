#!/usr/bin/env python3
"""xmrender's output for every crafted song and every fetched real module,
compared bit for bit with the references kept in renders.txt.

usage: check_renders.py --xmrender EXE --songs-tool EXE --work DIR [--wine]
                        [--real DIR] [--refs FILE] [--update]

renders.txt names the render settings ("settings NAME OPTIONS...") and, per
song and setting, the SHA-256 of the song's bytes and of the WAV xmrender
writes. --wine runs both programs (win32 builds) under Wine. Real modules come
from PATCHER_XM_DIR, else --real; references of modules that are absent are
passed over, so a machine without them still checks the crafted songs.
--update rewrites renders.txt from this build: only for an intended change
of sound, and only from a native build whose renders were checked before.

Every render that equals its reference leaves the digests of its blocks in
the work folder (references/), so that a later render of the same song that
differs is told where: the first block of 1024 frames that differs, and the
order, row and tick the song plays there and the channels that sound (the
songs tool's --where).
"""
import argparse
import concurrent.futures
import glob
import hashlib
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_refs(path):
    settings, refs, head = {}, {}, []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                if not refs and not settings:
                    head.append(line)
                continue
            if words[0] == "settings":
                settings[words[1]] = words[2:]
            else:
                name, song, song_sha, wav_sha = words
                refs[(name, song)] = (song_sha, wav_sha)
    return head, settings, refs


def write_refs(path, head, settings, results):
    with open(path, "w") as f:
        f.writelines(head)
        for name, options in settings.items():
            f.write("settings %s %s\n" % (name, " ".join(options)))
        for (name, song), (song_sha, wav_sha) in sorted(results.items()):
            f.write("%s %s %s %s\n" % (name, song, song_sha, wav_sha))


def host_path(path, wine):
    """Wine sees the Unix root as Z:."""
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if wine else path


def songs(args):
    crafted = os.path.join(args.work, "crafted")
    shutil.rmtree(crafted, ignore_errors=True)
    os.makedirs(crafted)
    run = (["wine"] if args.wine else []) + [args.songs_tool, host_path(crafted, args.wine)]
    subprocess.run(run, check=True, stdout=subprocess.DEVNULL)
    found = {"crafted/" + os.path.basename(p): p for p in glob.glob(os.path.join(crafted, "*.xm"))}
    real = os.environ.get("PATCHER_XM_DIR") or args.real
    if real:
        found.update({"real/" + os.path.basename(p): p for p in glob.glob(os.path.join(real, "*.xm"))})
    return found


BLOCK_BYTES = 4096  # 1024 frames of 16-bit stereo
WAV_HEADER = 44
RATE = 48000


def block_digests(path):
    with open(path, "rb") as f:
        data = f.read()[WAV_HEADER:]
    return [hashlib.blake2b(data[i:i + BLOCK_BYTES], digest_size=8).digest()
            for i in range(0, len(data), BLOCK_BYTES)]


def keep_digests(args, wav_sha, wav):
    folder = os.path.join(args.work, "references")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, wav_sha + ".blocks"), "wb") as f:
        f.write(b"".join(block_digests(wav)))


def where_it_differs(args, module, options, want_sha, wav):
    """Where a render first parts from its reference, as far as this machine can tell."""
    kept = os.path.join(args.work, "references", want_sha + ".blocks")
    if not os.path.exists(kept):
        return "(no render of the reference on this machine to compare blocks with)"
    with open(kept, "rb") as f:
        raw = f.read()
    want = [raw[i:i + 8] for i in range(0, len(raw), 8)]
    got = block_digests(wav)
    first = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
    frame = first * 1024
    if first == min(len(want), len(got)) and len(want) != len(got):
        head = "its length differs: %d blocks where the reference has %d" % (len(got), len(want))
    else:
        head = "first in block %d, frames %d..%d (%d:%06.3f)" % (first, frame, frame + 1023, frame // RATE // 60,
                                                              frame / RATE % 60)
    run = (["wine"] if args.wine else []) + [args.songs_tool, "--where", host_path(module, args.wine), str(frame)]
    if "--stop-at-end" in options:
        run.append("--stop-at-end")
    done = subprocess.run(run, capture_output=True, text=True)
    return "%s: %s" % (head, done.stdout.strip() or done.stderr.strip())


def render(args, module, options, out):
    if os.path.exists(out):
        os.remove(out)
    run = (["wine"] if args.wine else []) + [args.xmrender, "-q"] + options
    run += [host_path(module, args.wine), host_path(out, args.wine)]
    subprocess.run(run, check=True, stdout=subprocess.DEVNULL)
    return sha(out)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--xmrender", required=True)
    p.add_argument("--songs-tool", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--real")
    p.add_argument("--refs", default=os.path.join(HERE, "renders.txt"))
    p.add_argument("--wine", action="store_true")
    p.add_argument("--update", action="store_true")
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    head, settings, refs = read_refs(args.refs)
    found = songs(args)
    jobs = [(name, song) for song in sorted(found) for name in settings]
    # Wine starts slowly: a few renders at a time, each into a file of its own.
    wav_files = {job: os.path.join(args.work, "out%d.wav" % i) for i, job in enumerate(jobs)}
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        wavs = list(pool.map(lambda job: render(args, found[job[1]], settings[job[0]], wav_files[job]), jobs))
    results, failures, checked = {}, [], 0
    for (name, song), wav_sha in zip(jobs, wavs):
        song_sha = sha(found[song])
        results[(name, song)] = (song_sha, wav_sha)
        want = refs.get((name, song))
        if want is None:
            failures.append("%s %s: no reference" % (name, song))
        elif want[0] != song_sha:
            failures.append("%s %s: the song's bytes are not those the reference was made from" % (name, song))
        elif want[1] != wav_sha:
            failures.append("%s %s: the render differs from the reference, %s" % (
                name, song, where_it_differs(args, found[song], settings[name], want[1], wav_files[(name, song)])))
        else:
            keep_digests(args, wav_sha, wav_files[(name, song)])
            checked += 1
    for (name, song) in sorted(refs):
        if song not in found:
            if song.startswith("crafted/"):
                failures.append("%s %s: the song is no longer written" % (name, song))
            else:
                print("  %s %s: module not fetched, passed over" % (name, song))
    if args.update:
        kept = {k: v for k, v in refs.items() if k[1] not in found and not k[1].startswith("crafted/")}
        kept.update(results)
        write_refs(args.refs, head, settings, kept)
        print("renders.txt: %d references written" % len(kept))
        return 0
    for line in failures:
        print("FAILED: " + line)
    print("%d renders equal their references, %d failures" % (checked, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
