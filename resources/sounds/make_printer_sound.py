#!/usr/bin/env python3
"""Writes printer_sound.wav: the short till-printer rattle played when the log opens.

Run once from this folder; the output is committed, so builds need no Python.
Bursts of filtered noise over a stepper-motor whine, each line a little pause.
"""
import math
import random
import struct
import wave

RATE = 22050
LENGTH = 0.75  # seconds
LINE = 0.045  # one printed line
INK = 0.030  # of which the head rattles

random.seed(4)
samples = []
smoothed = 0.0
for n in range(int(RATE * LENGTH)):
    t = n / RATE
    in_line = t % LINE
    head = 1.0 if in_line < INK else 0.15
    # Short attack and decay per line, so the bursts click rather than hum.
    shape = min(1.0, in_line / 0.003) * math.exp(-in_line / 0.02)
    smoothed = 0.6 * smoothed + 0.4 * random.uniform(-1.0, 1.0)
    motor = 0.35 * (1.0 if math.sin(2 * math.pi * 1400 * t) > 0 else -1.0)
    fade = min(1.0, t / 0.02, (LENGTH - t) / 0.08)
    value = (0.65 * smoothed * head * shape + motor * 0.25 * head) * fade
    samples.append(int(max(-1.0, min(1.0, value)) * 0.5 * 32767))

with wave.open("printer_sound.wav", "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(RATE)
    out.writeframes(struct.pack("<%dh" % len(samples), *samples))
