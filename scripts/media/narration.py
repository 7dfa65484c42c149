#!/usr/bin/env python3
"""Makes a template's narration with espeak-ng and times its captions and scenes.

    scripts/media/narration.py demodex      (Spanish voice)
    scripts/media/narration.py outspend     (English voice)

Reads scripts/media/narration/<id>.txt (one sentence a line; each sentence is one scene),
speaks every sentence, lays them out so that the whole narration lasts exactly the template's
duration, and writes:
  - templates/<id>/assets/voice.m4a: AAC audio in an MPEG-4 container;
  - the sentence and word times into templates/<id>/motion.js, between the lines
    "// narration:begin" and "// narration:end";
  - each scene's data-start and data-duration into templates/<id>/index.html (elements with
    the ids scene-1 ... scene-N).
Word times are spread over each sentence in proportion to the words' syllables (espeak-ng
reports no word times). Run by hand; the outputs are committed.
"""
import json
import re
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
VOICES = {"demodex": ("es", 52.85), "outspend": ("en-us", 121.6)}
LEAD_IN = 0.45  # silence before the first sentence
TAIL_MIN = 0.9  # at least this much after the last one
GAP_MIN, GAP_MAX = 0.35, 1.3


def speak(text, voice, speed, out):
    subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", "45", "-w", str(out), text],
                   check=True)
    # Trim the synthesiser's own silence at both ends.
    trimmed = out.with_suffix(".trim.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(out), "-af",
                    "silenceremove=start_periods=1:start_threshold=-45dB,areverse,"
                    "silenceremove=start_periods=1:start_threshold=-45dB,areverse",
                    str(trimmed)], check=True)
    with wave.open(str(trimmed)) as w:
        return w.getframerate(), w.readframes(w.getnframes())


def syllables(word):
    groups = re.findall(r"[aeiouyáéíóúü]+", word.lower())
    return max(len(groups), 1) + (0.6 if re.search(r"[,.:;?!]$", word) else 0)


def main(template_id):
    voice, target = VOICES[template_id]
    sentences = [s.strip() for s in (ROOT / "scripts/media/narration" / f"{template_id}.txt")
                 .read_text(encoding="utf-8").splitlines() if s.strip()]
    tpl = ROOT / "templates" / template_id
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        # Faster when the sentences do not fit, slower when they would leave long silences.
        speed = 165
        while True:
            clips = [speak(s, voice, speed, tmp / f"s{i}.wav") for i, s in enumerate(sentences)]
            rate = clips[0][0]
            spoken = sum(len(pcm) / 2 / rate for _, pcm in clips)
            room = target - LEAD_IN - TAIL_MIN - spoken
            if room < GAP_MIN * (len(clips) - 1):
                speed += 6
            elif room > GAP_MAX * (len(clips) - 1) + 2 and speed > 130:
                speed -= 6
            else:
                break
        gap = min(room / (len(clips) - 1), GAP_MAX)
        timeline, pcm_out, t = [], bytearray(), LEAD_IN
        pcm_out += b"\0\0" * round(LEAD_IN * rate)
        for text, (_, pcm) in zip(sentences, clips):
            length = len(pcm) / 2 / rate
            words = text.split()
            weights = [syllables(w) for w in words]
            total, acc, timed = sum(weights), 0.0, []
            for w, weight in zip(words, weights):
                timed.append([w, round(t + length * acc / total, 3)])
                acc += weight
            timeline.append({"start": round(t, 3), "end": round(t + length, 3), "words": timed})
            pcm_out += pcm
            t += length
            pause = round(gap * rate)
            pcm_out += b"\0\0" * pause
            t += pause / rate
        raw = tmp / "voice.wav"
        with wave.open(str(raw), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(bytes(pcm_out))
        out = tpl / "assets" / "voice.m4a"
        out.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(raw), "-af",
                        f"highpass=f=90,acompressor=threshold=-18dB:ratio=3,loudnorm=I=-16:TP=-1.5,apad",
                        "-t", str(target), "-ar", "44100", "-ac", "1", "-c:a", "aac", "-b:a", "64k",
                        "-movflags", "+faststart", "-map_metadata", "-1", "-fflags", "+bitexact",
                        str(out)], check=True)

    # Scenes: each sentence's scene runs from its start (the first from 0) to the next one's.
    starts = [0.0] + [s["start"] - 0.15 for s in timeline[1:]]
    ends = starts[1:] + [target]
    html_path = tpl / "index.html"
    html = html_path.read_text(encoding="utf-8")
    for i, (a, b) in enumerate(zip(starts, ends), 1):
        html, n = re.subn(rf'(id="scene-{i}"[^>]*?data-start=")[^"]*("[^>]*?data-duration=")[^"]*"',
                          rf'\g<1>{a:.3f}\g<2>{b - a:.3f}"', html)
        if n != 1:
            sys.exit(f"index.html has no scene-{i} with data-start and data-duration")
    html_path.write_text(html, encoding="utf-8")

    motion_path = tpl / "motion.js"
    motion = motion_path.read_text(encoding="utf-8")
    block = ("// narration:begin\n  const NARRATION = " +
             json.dumps(timeline, ensure_ascii=False, separators=(",", ":")) +
             ";\n  // narration:end")
    motion, n = re.subn(r"// narration:begin.*?// narration:end", lambda _: block, motion,
                        flags=re.S)
    if n != 1:
        sys.exit("motion.js has no narration block")
    motion_path.write_text(motion, encoding="utf-8")
    print(f"{template_id}: {len(sentences)} sentences at speed {speed}, gap {gap:.2f} s, "
          f"spoken {spoken:.1f} s of {target} s")


if __name__ == "__main__":
    main(sys.argv[1])
