#!/usr/bin/env python3
"""Output checks and the results tables of bench/run.sh.

    analyze.py cut SRC SRC_PCM OUT WORKDIR   quality of a cut-and-join output, as JSON
    analyze.py faults FILE                   reservoir faults and decoder messages of FILE, as JSON
    analyze.py gain SRC A B                  global_gain fields of two level-changed copies of SRC
    analyze.py report RUNDIR OUT.md          the tables from the run's manifest

Every output frame is traced back to the source frame it came from by its side information
(main_data_begin, private bits and global_gain left out, and the bit rate, as an editor may change
them). A join is
where the traced source index does not follow the previous one. Because the benchmark files repeat
a 10-minute piece, several source frames can carry the same side information; the one that
continues the run is preferred, else the first, whose decoding is the same.
"""

import audioop  # noqa: deprecated from 3.11, but numpy-free and fast; Debian 12 ships 3.11
import json
import math
import mmap
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mp3walk  # noqa: E402

# Frames after a join whose decoding still depends on the frames before the join: the join frame
# overlaps its IMDCT with a foreign frame, and the synthesis filter bank carries 512 samples on.
SETTLE_FRAMES = 2


def main_data_stream(data, frames):
    """Each Layer III frame's main data as (bytes, last-byte mask): the part2_3_length bits that
    start main_data_begin bytes before the frame's own area in the concatenated areas."""
    areas = bytearray()
    spans = []
    for f in frames:
        if f.layer != 3:
            spans.append(None)
            continue
        start = len(areas) - f.mdb
        side = f.length - f.area
        areas += data[f.pos + side:f.pos + f.length]
        spans.append((start, f.bits))
    out = []
    for span in spans:
        if span is None or span[0] < 0:
            out.append(None)
            continue
        start, bits = span
        whole, rest = divmod(bits, 8)
        body = bytes(areas[start:start + whole])
        tail = areas[start + whole] & (0xFF << (8 - rest)) & 0xFF if rest and start + whole < len(areas) else 0
        out.append((body, tail))
    return out


def trace(src_frames, out_frames):
    """Source index for each output frame (None for frames not from the source)."""
    index = {}
    for i, f in enumerate(src_frames):
        if f.key is not None:
            index.setdefault(f.key, []).append(i)
    traced = []
    prev = None
    for f in out_frames:
        cands = index.get(f.key)
        s = None
        if cands:
            s = prev + 1 if prev is not None and (prev + 1) in cands else cands[0]
        traced.append(s)
        prev = s
    return traced


def decode(path, pcm_path):
    # No gapless trimming: sample n of the output then belongs to audio frame n // samples-per-frame.
    with open(pcm_path, "wb") as out:
        subprocess.run(["mpg123", "-q", "--no-gapless", "-s", path], stdout=out, stderr=subprocess.DEVNULL,
                       check=False)


MESSAGE = re.compile(r"error|warn|illegal|resync|skipp|junk|giving up|too large|fail|bad|missing|invalid",
                     re.IGNORECASE)


def decoder_messages(path):
    """Lines of complaint from mpg123 (its banner and tag lines left out) and ffmpeg's error lines."""
    mpg = subprocess.run(["mpg123", "-t", path], capture_output=True, text=True, errors="replace")
    mpg_lines = [l for l in mpg.stderr.replace("\r", "\n").splitlines() if MESSAGE.search(l)]
    ff = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True,
                        text=True, errors="replace")
    ff_lines = [l for l in ff.stderr.splitlines() if l.strip()]
    return {"mpg123": len(mpg_lines), "ffmpeg": len(ff_lines),
            "examples": (mpg_lines[:2] + ff_lines[:2])}


def cut_report(src, src_pcm, out, workdir):
    src_data = mp3walk.read(src)
    src_frames = mp3walk.walk(src_data)
    out_data = mp3walk.read(out)
    out_frames = mp3walk.walk(out_data)
    faults = mp3walk.check_reservoir(out_frames)
    traced = trace(src_frames, out_frames)

    src_md = main_data_stream(src_data, src_frames)
    out_md = main_data_stream(out_data, out_frames)
    wrong_main_data = 0
    joins = 0
    foreign = 0
    # Frames whose bytes differ from their source frame's, and how far the furthest of them lies
    # from its nearest join (a start past the source's first frame counts as one): 0 for the first
    # frame after a join, 1 for the second or the last before it.
    changed_at = []
    join_at = []
    first_j = next((j for j, t in enumerate(traced) if t is not None), None)
    for j, s in enumerate(traced):
        if s is None:
            foreign += not out_frames[j].info
            continue
        joined = j > 0 and traced[j - 1] is not None and s != traced[j - 1] + 1
        if joined:
            joins += 1
        if joined or (j == first_j and s > 0):
            join_at.append(j)
        if out_md[j] is None or out_md[j] != src_md[s]:
            wrong_main_data += 1
        o, f = out_frames[j], src_frames[s]
        if o.length != f.length or out_data[o.pos:o.pos + o.length] != src_data[f.pos:f.pos + f.length]:
            changed_at.append(j)
    furthest = 0
    k = 0
    for j in changed_at:
        while k + 1 < len(join_at) and join_at[k + 1] <= j:
            k += 1
        near = []
        if join_at and join_at[k] <= j:
            near.append(j - join_at[k])
        after = k + 1 if join_at and join_at[k] <= j else k
        if after < len(join_at):
            near.append(join_at[after] - j)
        furthest = max(furthest, min(near) if near else len(traced))
    changed = len(changed_at)
    starts = len(join_at)

    # PCM: libmpg123 gives no samples for a leading info frame.
    if not os.path.exists(src_pcm):
        decode(src, src_pcm)
    out_pcm = os.path.join(workdir, os.path.basename(out) + ".pcm")
    decode(out, out_pcm)
    first = src_frames[0]
    block = (1152 if first.mpeg1 else 576) * first.channels * 2
    skip = 1 if out_frames and out_frames[0].info else 0
    signal = error = 0.0
    compared = differing = max_lsb = 0
    with open(src_pcm, "rb") as sf, open(out_pcm, "rb") as of:
        spcm = mmap.mmap(sf.fileno(), 0, access=mmap.ACCESS_READ) if os.path.getsize(src_pcm) else b""
        opcm = mmap.mmap(of.fileno(), 0, access=mmap.ACCESS_READ) if os.path.getsize(out_pcm) else b""
        out_blocks = len(opcm) // block
        settle = SETTLE_FRAMES + 1  # the output's first frames have nothing before them
        for j, s in enumerate(traced):
            if s is None or (j > 0 and traced[j - 1] is not None and s != traced[j - 1] + 1) or \
                    (j > 0 and traced[j - 1] is None):
                settle = SETTLE_FRAMES + 1
            if settle:
                settle -= 1
                continue
            k = j - skip
            if k >= out_blocks or (s + 1) * block > len(spcm):
                continue
            a = spcm[s * block:(s + 1) * block]
            b = opcm[k * block:(k + 1) * block]
            compared += 1
            power = audioop.rms(a, 2) ** 2 * (block // 2)
            signal += power
            if a != b:
                differing += 1
                # lin2lin widens to 32 bits by shifting 16 left: scale back to 16-bit units.
                diff = audioop.add(audioop.lin2lin(b, 2, 4), audioop.mul(audioop.lin2lin(a, 2, 4), 4, -1.0), 4)
                error += (audioop.rms(diff, 4) / 65536.0) ** 2 * (block // 2)
                max_lsb = max(max_lsb, audioop.max(diff, 4) // 65536)
        if isinstance(spcm, mmap.mmap):
            spcm.close()
        if isinstance(opcm, mmap.mmap):
            opcm.close()
    expected_blocks = len(out_frames) - skip
    os.remove(out_pcm)
    if compared == 0:
        snr = None
    elif error == 0:
        snr = "identical"
    else:
        snr = round(10 * math.log10(signal / error), 1) if signal else 0.0
    return {
        "decoder_messages": decoder_messages(out),
        "frames": len(out_frames),
        "info_frames": sum(1 for f in out_frames if f.info),
        "joins": joins,
        "not_from_source": foreign,
        **faults,
        "wrong_main_data": wrong_main_data,
        "changed_frames": changed,
        "changed_per_join": round(changed / starts, 2) if starts else None,
        "furthest_changed_from_join": furthest,
        "decoded_frames": out_blocks,
        "decoded_frames_expected": expected_blocks,
        "pcm_compared_frames": compared,
        "pcm_differing_frames": differing,
        "snr_db": snr,
        "max_difference_lsb": max_lsb,
    }


def faults_report(path):
    frames = mp3walk.walk(mp3walk.read(path))
    return {"frames": len(frames), **mp3walk.check_reservoir(frames), "decoder_messages": decoder_messages(path)}


def gain_report(src, a_path, b_path):
    """Frames of A and B traced to the source; for each source frame present in both, are all
    global_gain fields equal?"""
    src_frames = mp3walk.walk(mp3walk.read(src))
    result = {}
    per_source = []
    for path in (a_path, b_path):
        frames = mp3walk.walk(mp3walk.read(path))
        by_source = {}
        for f, s in zip(frames, trace(src_frames, frames)):
            if s is not None:
                by_source[s] = f.gains
        per_source.append(by_source)
        result["frames_" + ("a" if path == a_path else "b")] = len(frames)
    a, b = per_source
    common = sorted(set(a) & set(b))
    differing = [s for s in common if a[s] != b[s]]
    result.update({
        "source_frames": len(src_frames),
        "compared": len(common),
        "equal": len(common) - len(differing),
        "differing": len(differing),
        "first_differing": [{"source_frame": s, "a": a[s], "b": b[s]} for s in differing[:5]],
        "missing_in_a": len(src_frames) - len(a),
        "missing_in_b": len(src_frames) - len(b),
    })
    return result


# ---- report -------------------------------------------------------------------------------------

def load(path):
    try:
        with open(path) as fh:
            return json.load(fh)
    except (OSError, ValueError):
        return None


def median_s(timing):
    """Median wall time in seconds of a hyperfine export, or None."""
    data = load(timing) if timing else None
    if not data or not data.get("results"):
        return None
    return data["results"][0].get("median")


def fmt_time(seconds):
    if seconds is None:
        return "n/a"
    return "%.1f ms" % (seconds * 1000) if seconds < 10 else "%.2f s" % seconds


def fmt_ratio(peer, project):
    if peer is None or project is None or project == 0:
        return "n/a"
    return "%.2f×" % (peer / project)


def read_manifest(rundir):
    rows = []
    path = os.path.join(rundir, "manifest.tsv")
    if not os.path.exists(path):
        return rows
    with open(path) as fh:
        for line in fh:
            parts = line.rstrip("\n").split("\t")
            parts += [""] * (7 - len(parts))
            job, case, tool, role, timing, extra, note = parts[:7]
            rows.append({"job": job, "case": case, "tool": tool, "role": role,
                         "timing": os.path.join(rundir, timing) if timing else "",
                         "extra": os.path.join(rundir, extra) if extra else "", "note": note})
    return rows


def table(header, lines):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(c) for c in line) + " |" for line in lines]
    return "\n".join(out)


def by_case(rows):
    cases = {}
    for r in rows:
        cases.setdefault(r["case"], []).append(r)
    return cases


def project_time(rows):
    for r in rows:
        if r["role"] == "project":
            return median_s(r["timing"])
    return None


def report_walk(rows):
    parts = ["## Walk: every frame of a file\n",
             "Median wall time of the whole process (hyperfine, warm page cache). Ratio = peer / zmp3:"
             " above 1 the peer is slower. For `cat` the ratio is the limit's share: zmp3 within 3× of"
             " `cat` means at least 0.33×. Goals: ffprobe ratio ≥ 5, cat ratio ≥ 0.33.\n"]
    for case, rs in by_case(rows).items():
        proj = project_time(rs)
        lines = []
        for r in rs:
            t = median_s(r["timing"])
            ratio = "—" if r["role"] == "project" else fmt_ratio(t, proj)
            lines.append([r["tool"], fmt_time(t), ratio, r["note"]])
        parts.append("### %s\n\n%s\n" % (case, table(["tool", "median", "ratio peer/zmp3", "frames reported"],
                                                        lines)))
        parts.append(walk_goals(case, rs, proj))
    return "\n".join(parts)


def walk_goals(case, rs, proj):
    """The scan goals, each with the peer's figure of the same run."""
    peer = next((median_s(r["timing"]) for r in rs if r["tool"] == "mp3val -si"), None)
    lines = []
    if case.startswith("sparse"):
        size_file = os.path.join(os.path.dirname(rs[0]["timing"]), "sparse-bytes") if rs[0]["timing"] else ""
        size = int(open(size_file).read()) if size_file and os.path.exists(size_file) else None
        if size and proj:
            rate = size / proj / 1e9
            lines.append("- Goal: sync search over non-audio bytes at least 1 GB/s: %.2f GB/s (%s for %.2f GB);"
                         " mp3val -si %s in the same run: **%s**" % (
                             rate, fmt_time(proj), size / 1e9, fmt_time(peer), "met" if rate >= 1.0 else "not met"))
    elif peer is not None and proj:
        lines.append("- Goal: zmp3 scan --summary at most 1.0× mp3val -si: %.2f× (zmp3 %s, mp3val -si %s):"
                     " **%s**" % (proj / peer, fmt_time(proj), fmt_time(peer), "met" if proj <= peer else "not met"))
    return "\n".join(lines) + "\n" if lines else ""


def report_cut(rows):
    parts = ["## Cut and join: pieces of the 1-hour file joined into one file\n",
             "The peers get the same pieces as times (the start times of the same frames for ffmpeg)."
             " Decoder messages: lines `mpg123 -t` and `ffmpeg -v error -f null` print. Reservoir:"
             " faults the independent walker (`bench/mp3walk.py`) finds: main data reaching before the"
             " stream, overlapping the previous frame's, or overrunning its own area. Wrong main data:"
             " output frames whose main-data bits differ from their source frame's (what a decoder then"
             " decodes is not the source's audio). Frames changed per join: output frames whose bytes"
             " differ from their source frame's, per join (a start past the source's first frame counts"
             " as one), and how far the furthest of them lies from its nearest join, in frames (0: the"
             " first frame after it; 1: the second, or the last before it). SNR: the decoded output against the source's own"
             " decoding of the same frames, from the third frame after each join on; `identical` means"
             " every sample equal. Goals: zero faults, identical, and a ratio ≥ 1 for ffmpeg.\n"]
    for case, rs in by_case(rows).items():
        proj = project_time(rs)
        lines = []
        for r in rs:
            t = median_s(r["timing"])
            q = load(r["extra"]) or {}
            msgs = q.get("decoder_messages", {})
            reservoir = "n/a" if "before_start" not in q else "%d / %d / %d" % (
                q["before_start"], q["overlap"], q["overrun"])
            pcm = "n/a"
            if q.get("pcm_compared_frames") is not None:
                pcm = "%s (%d of %d frames differ%s)" % (
                    q["snr_db"] if q["snr_db"] == "identical" or q["snr_db"] is None else "%s dB" % q["snr_db"],
                    q["pcm_differing_frames"], q["pcm_compared_frames"],
                    ", by at most %d LSB" % q["max_difference_lsb"] if q.get("max_difference_lsb") else "")
            decoded = ""
            if q and q.get("decoded_frames") != q.get("decoded_frames_expected"):
                decoded = " (decoded %s of %s frames)" % (q.get("decoded_frames"), q.get("decoded_frames_expected"))
            lines.append([
                r["tool"], fmt_time(t), "—" if r["role"] == "project" else fmt_ratio(t, proj),
                q.get("frames", "n/a"), q.get("joins", "n/a"),
                "%s / %s" % (msgs.get("mpg123", "n/a"), msgs.get("ffmpeg", "n/a")),
                reservoir, q.get("wrong_main_data", "n/a"), q.get("not_from_source", "n/a"),
                "n/a" if "changed_frames" not in q else "%s (%d in all; furthest %d from its join)" % (
                    q["changed_per_join"], q["changed_frames"], q["furthest_changed_from_join"]),
                pcm + decoded, r["note"]])
        parts.append("### %s\n\n%s\n" % (case, table(
            ["tool", "median", "ratio peer/zmp3", "frames", "joins", "decoder msgs mpg123 / ffmpeg",
             "reservoir faults before / overlap / overrun", "wrong main data", "frames not from source",
             "frames changed per join", "SNR away from joins", "note"], lines)))
        parts.append(cut_goals(rs))
    return "\n".join(parts)


def cut_goals(rs):
    """The splice goal where the case has its limit rows, each figure from the same run."""
    times = {r["tool"]: median_s(r["timing"]) for r in rs}
    new = times.get("zmp3 splice, to a new file")
    over = times.get("zmp3 splice, over its last output")
    kernel = times.get("kernel copy of the pieces' bytes to a new file (limit)")
    buffered = times.get("read and write of the pieces' bytes to a new file (limit)")
    cp_new = times.get("cp of that output to a new file (limit)")
    cp_over = times.get("cp of that output over an existing file (limit)")
    ffmpeg = times.get("ffmpeg -f concat -c copy")
    if not new:
        return ""
    lines = ["- Goal: the splice at most 30 ms: %s to a new file: **%s**; ffmpeg -c copy %s in the same run"
             " (%s of zmp3's time)" % (fmt_time(new), "met" if new <= 0.030 else "not met", fmt_time(ffmpeg),
                        fmt_ratio(ffmpeg, new))]
    if kernel:
        lines.append("- Limit: the kernel's copy of the source bytes the pieces take, into a new file whose blocks"
                     " are reserved first, as the splice writes it, takes %s here: the splice to a new file is"
                     " %.2f× that" % (fmt_time(kernel), new / kernel))
    if buffered:
        lines.append("- Limit: the same bytes read into a 1 MB buffer and written from it, as the splice writes"
                     " them, take %s here: the splice to a new file is %.2f× that" % (fmt_time(buffered),
                                                                                   new / buffered))
    if cp_new:
        lines.append("- Limit: writing this output at all (cp of it to a new file in the same directory) takes %s"
                     " here: the splice to a new file is %.2f× that" % (fmt_time(cp_new), new / cp_new))
    if over and cp_over:
        lines.append("- Replacing: the splice over its own last output %s, cp over an existing file %s (%.2f×):"
                     " both pay for giving the old file's pages back" % (fmt_time(over), fmt_time(cp_over),
                                                                       over / cp_over))
    return "\n".join(lines) + "\n"


def report_edit(rows):
    lines = []
    for r in rows:
        t = median_s(r["timing"])
        q = load(r["extra"]) or {}
        msgs = q.get("decoder_messages", {})
        rss = q.get("max_rss_kb")
        lines.append([r["case"], r["tool"], fmt_time(t), "%.1f MB" % (rss / 1024) if rss else "n/a",
                      "%s / %s" % (msgs.get("mpg123", "n/a"), msgs.get("ffmpeg", "n/a")),
                      "n/a" if "before_start" not in q else "%d / %d / %d" % (
                          q["before_start"], q["overlap"], q["overrun"]), r["note"]])
    return ("## Scripted edit: 80 operations and a save\n\n"
            "Wall time (hyperfine median) and peak RSS of one `zmp3 edit` run. Goal: at most 0.3 s.\n\n"
            + table(["case", "tool", "median", "peak RSS", "decoder msgs mpg123 / ffmpeg",
                     "reservoir faults before / overlap / overrun", "zmp3 printed"], lines) + "\n")


def report_gain(rows):
    parts = ["## Lossless gain: every frame 3 steps (4.5 dB) down\n",
             "Each output frame is traced to its source frame; a frame is equal when all its global_gain"
             " fields equal those of the same source frame in mp3gain's output. Goals: all equal, ratio"
             " ≥ 1.\n"]
    for case, rs in by_case(rows).items():
        proj = project_time(rs)
        lines = []
        for r in rs:
            t = median_s(r["timing"])
            q = load(r["extra"]) or {}
            same = "n/a" if "compared" not in q else "%d of %d equal, %d differ" % (
                q["equal"], q["compared"], q["differing"])
            if q.get("first_differing"):
                same += "; first: " + ", ".join("#%d %s vs %s" % (d["source_frame"], d["a"], d["b"])
                                                for d in q["first_differing"][:2])
            lines.append([r["tool"], fmt_time(t), "—" if r["role"] == "project" else fmt_ratio(t, proj),
                          same if r["role"] == "project" else "(reference)", r["note"]])
        parts.append("### %s\n\n%s\n" % (case, table(["tool", "median", "ratio peer/zmp3",
                                                        "global_gain fields vs mp3gain", "note"], lines)))
        peer = next((median_s(r["timing"]) for r in rs if r["role"] == "peer"), None)
        if peer and proj:
            parts.append("- Goal: whole-file gain shift through the safe save at most 1.0× mp3gain: %.2f× (zmp3 %s,"
                         " mp3gain %s in the same run): **%s**\n" % (
                             proj / peer, fmt_time(proj), fmt_time(peer), "met" if proj <= peer else "not met"))
    return "\n".join(parts)


def report_memory(rows):
    lines = []
    goals = []
    for r in rows:
        q = load(r["extra"]) or {}
        rss = q.get("max_rss_kb")
        frames = q.get("frames")
        base = q.get("baseline_kb")
        per = net = "n/a"
        if rss and frames:
            per = "%.1f" % (rss * 1024 / frames)
            if base is not None:
                net = "%.1f" % ((rss - base) * 1024 / frames)
            if r["tool"].startswith("zmp3 edit"):
                goals.append("- Goal: peak memory of an edit-and-save process at most 64 B/frame: %s B/frame"
                             " (%s net): **%s**\n" % (per, net, "met" if rss * 1024 / frames <= 64 else "not met"))
        lines.append([r["case"], r["tool"], "%.1f MB" % (rss / 1024) if rss else "n/a", frames or "n/a", per, net,
                      r["note"]])
    return ("## Memory: peak resident set on the 10-hour file\n\n"
            "Peak RSS from `/usr/bin/time -v`. Net = peak minus the same program's peak on the 20-second"
            " fixture `tests/fixtures/sample.mp3` (code, libraries, buffers), per frame. Goal: an edit-and-save process of the"
            " 10-hour file at most 64 bytes per frame at its peak; an open document at most 48 (the in-process figure"
            " `total_B_per_frame` under Editing latency).\n\n"
            + table(["job", "tool", "peak RSS", "frames", "bytes/frame", "net bytes/frame", "note"], lines) + "\n"
            + "".join(goals))


def report_start(rows):
    parts = ["## Editor start: from the start to the first bars drawn\n",
             "`zorvel-mp3 FILE` on the offscreen platform, ended by `ZORVEL_MP3_QUIT_AFTER_BARS` after the first"
             " paint that shows the file's frames (the scan is done by then), beside `zmp3 scan --summary` of"
             " the same file and the limit: `bench/start_limit`, a minimal Qt Widgets program (main window,"
             " menu bar, one painted text) to the end of its first paint. Ratio = editor / that row.\n"]
    for case, rs in by_case(rows).items():
        proj = project_time(rs)
        scan = next((median_s(r["timing"]) for r in rs if r["role"] == "peer"), None)
        lines = [[r["tool"], fmt_time(median_s(r["timing"])),
                  "—" if r["role"] == "project" else fmt_ratio(proj, median_s(r["timing"])), r["note"]]
                 for r in rs]
        parts.append("### %s\n\n%s\n" % (case, table(["tool", "median", "ratio editor / row", "note"], lines)))
        if proj and scan:
            parts.append("- Goal: editor start to bars drawn at most 2× zmp3 scan: %.2f× (editor %s, zmp3 scan %s in"
                         " the same run): **%s**\n" % (proj / scan, fmt_time(proj), fmt_time(scan),
                                                       "met" if proj <= 2 * scan else "not met"))
    return "\n".join(parts)


def report_gbench(rows, title, text):
    parts = ["## %s\n\n%s\n" % (title, text)]
    for r in rows:
        data = load(r["extra"])
        if not data:
            parts.append("%s: no results%s\n" % (r["tool"], (" (" + r["note"] + ")") if r["note"] else ""))
            continue
        lines = []
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            counters = {k: v for k, v in b.items() if k not in (
                "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
                "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
                "aggregate_name", "aggregate_unit", "error_occurred", "error_message", "label")}
            ctext = ", ".join("%s %s" % (k, fmt_counter(v)) for k, v in counters.items())
            if b.get("error_occurred"):
                ctext = "skipped: " + b.get("error_message", "")
            lines.append([b["name"], "%.3f %s" % (b["real_time"], b["time_unit"]), b.get("iterations", ""), ctext])
        parts.append("### %s\n\n%s\n" % (r["tool"], table(["benchmark", "time", "iterations", "counters"], lines)))
    return "\n".join(parts)


def fmt_counter(v):
    if isinstance(v, float):
        if v.is_integer() and abs(v) < 1e9:
            return "%d" % v
        if abs(v) >= 1e6:
            return "%.3g" % v
        return "%.2f" % v
    return str(v)


def report(rundir, out_md):
    rows = read_manifest(rundir)
    jobs = {}
    for r in rows:
        jobs.setdefault(r["job"], []).append(r)
    env = load(os.path.join(rundir, "env.json")) or {}
    text = ["# Benchmark results\n",
            "Generated by `bench/run.sh` on %s (%s, %s CPUs). See bench/README.md for how to read it.\n" % (
                env.get("date", "?"), env.get("cpu", "?"), env.get("cpus", "?"))]
    if "walk" in jobs:
        text.append(report_walk(jobs["walk"]))
    if "cut" in jobs:
        text.append(report_cut(jobs["cut"]))
    if "edit" in jobs:
        text.append(report_edit(jobs["edit"]))
    if "gain" in jobs:
        text.append(report_gain(jobs["gain"]))
    if "memory" in jobs:
        text.append(report_memory(jobs["memory"]))
    if "start" in jobs:
        text.append(report_start(jobs["start"]))
    if "latency" in jobs:
        text.append(report_gbench(jobs["latency"], "Editing latency: cut, paste and undo on 1.4 million frames",
                                  "Google Benchmark `bench_document`. Goals: each edit under 20 ms,"
                                  " `total_B_per_frame` at most 48."))
    if "inproc" in jobs:
        text.append(report_gbench(jobs["inproc"], "In-process walk and scan",
                                  "Google Benchmarks `bench_frame_walk` and `bench_scan` on the 1-hour file."
                                  " Goals: walk ≤ 40 ms, scan ≤ 50 ms, ≤ 48 bytes per frame for the source."))
    with open(out_md, "w") as fh:
        fh.write("\n".join(text))


def main(argv):
    if len(argv) >= 2 and argv[1] == "cut" and len(argv) == 6:
        print(json.dumps(cut_report(*argv[2:6])))
    elif len(argv) >= 2 and argv[1] == "faults" and len(argv) == 3:
        print(json.dumps(faults_report(argv[2])))
    elif len(argv) >= 2 and argv[1] == "gain" and len(argv) == 5:
        print(json.dumps(gain_report(*argv[2:5])))
    elif len(argv) >= 2 and argv[1] == "report" and len(argv) == 4:
        report(argv[2], argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
