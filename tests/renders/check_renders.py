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
--update rewrites renders.txt and blocks.txt from this build: only for an intended change
of sound, and only from a native build whose renders were checked before.

blocks.txt, beside it and rewritten with it, keeps short digests of each
reference's blocks of 4096 frames, so that a render that differs is told where,
on any machine: the first block that differs, and the order, row and tick the
song plays over it and the channels that sound (the songs tool's --where), or
the frame where the shorter of the two ends.
"""
import argparse
import base64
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


# Blocks of 4096 frames (85 ms, a few ticks) with 4-byte digests keep
# blocks.txt near 150 KB for the 102 references; a reference that begins as an
# earlier one does (the same song under another setting) names that one and
# stores only the digests after the shared blocks.
BLOCK_FRAMES = 4096
FRAME_BYTES = 4  # 16-bit stereo
DIGEST_BYTES = 4
WAV_HEADER = 44
RATE = 48000


def wav_blocks(path):
    """The render's length in frames and the digests of its blocks."""
    with open(path, "rb") as f:
        data = f.read()[WAV_HEADER:]
    size = BLOCK_FRAMES * FRAME_BYTES
    return len(data) // FRAME_BYTES, [hashlib.blake2b(data[i:i + size], digest_size=DIGEST_BYTES).digest()
                                      for i in range(0, len(data), size)]


def blocks_path(refs):
    return os.path.join(os.path.dirname(os.path.abspath(refs)), "blocks.txt")


def read_blocks(path):
    """{(setting, song): (wav sha prefix, frames, digests)}; empty without the file."""
    blocks = {}
    if not os.path.exists(path):
        return blocks
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            name, song, wav_sha, frames, base, shared = words[:6]
            raw = base64.b64decode(words[6]) if len(words) > 6 else b""
            digests = [raw[i:i + DIGEST_BYTES] for i in range(0, len(raw), DIGEST_BYTES)]
            if base != "-":
                digests = blocks[tuple(base.split(":", 1))][2][:int(shared)] + digests
            blocks[(name, song)] = (wav_sha, int(frames), digests)
    return blocks


def write_blocks(path, blocks):
    with open(path, "w") as f:
        f.write("# Digests of the reference renders' blocks of %d frames (check_renders.py),\n"
                "# rewritten with renders.txt: setting, song, the WAV's SHA-256 (first 16\n"
                "# digits), its frames, the earlier reference it begins as and the blocks\n"
                "# they share, and base64 of the %d-byte BLAKE2b digests of the others.\n" %
                (BLOCK_FRAMES, DIGEST_BYTES))
        written = []
        for key in sorted(blocks):
            wav_sha, frames, digests = blocks[key]
            base, shared = "-", 0
            for other in written:
                theirs = blocks[other][2]
                n = 0
                while n < min(len(theirs), len(digests)) and theirs[n] == digests[n]:
                    n += 1
                if n > shared:
                    base, shared = "%s:%s" % other, n
            rest = base64.b64encode(b"".join(digests[shared:])).decode()
            f.write("%s %s %s %d %s %d %s\n" % (key[0], key[1], wav_sha, frames, base, shared, rest))
            written.append(key)


def where_it_differs(args, module, options, want, wav):
    """Where a render first parts from its reference."""
    if want is None:
        return "(blocks.txt has no digests of this reference)"
    want_frames, want_digests = want[1], want[2]
    frames, got = wav_blocks(wav)
    first = next((i for i, (a, b) in enumerate(zip(want_digests, got)) if a != b), None)
    length = "" if frames == want_frames else "it has %d frames where the reference has %d; " % (frames, want_frames)
    if first is None:
        if not length:
            return "(its blocks' digests equal the reference's)"
        shorter = min(frames, want_frames)
        head = "%sthe shorter ends at frame %d (%d:%06.3f)" % (length, shorter, shorter // RATE // 60,
                                                              shorter / RATE % 60)
        at = [str(shorter)]
    else:
        frame = first * BLOCK_FRAMES
        last = min(frame + BLOCK_FRAMES, frames, want_frames) - 1
        head = "%sfirst in block %d, frames %d..%d (%d:%06.3f)" % (length, first, frame, last, frame // RATE // 60,
                                                                frame / RATE % 60)
        at = [str(frame), str(max(frame, last))]
    run = (["wine"] if args.wine else []) + [args.songs_tool, "--where", host_path(module, args.wine)] + at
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
    blocks = read_blocks(blocks_path(args.refs))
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
            kept = blocks.get((name, song))
            if kept is not None and kept[0] != want[1][:16]:
                kept = None  # digests of another render than renders.txt names
            failures.append("%s %s: the render differs from the reference, %s" % (
                name, song, where_it_differs(args, found[song], settings[name], kept, wav_files[(name, song)])))
        else:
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
        new_blocks = {k: v for k, v in blocks.items() if k in kept and k not in results}
        for job, (song_sha, wav_sha) in results.items():
            new_blocks[job] = (wav_sha[:16],) + wav_blocks(wav_files[job])
        write_blocks(blocks_path(args.refs), new_blocks)
        print("renders.txt: %d references written" % len(kept))
        return 0
    for line in failures:
        print("FAILED: " + line)
    print("%d renders equal their references, %d failures" % (checked, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
