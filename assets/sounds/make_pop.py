#!/usr/bin/env python3
"""Writes pop.wav, the message sound: a short bubble pop, synthesised here so the sound is ours.

A sine whose pitch rises quickly (as a bubble's does when it bursts) under a fast attack and an
exponential fade; 44.1 kHz, 16-bit, mono. Run it again after changing the numbers below.
"""
import math
import struct
import sys
import wave

RATE = 44100
LENGTH = 0.16  # seconds
START_HZ, END_HZ = 420.0, 1250.0
SWEEP = 0.05  # seconds the pitch takes to rise
ATTACK = 0.003
FADE = 0.028  # time constant of the fade
LOUDNESS = 0.55


def samples():
    phase = 0.0
    for i in range(int(RATE * LENGTH)):
        t = i / RATE
        rise = min(t / SWEEP, 1.0)
        frequency = START_HZ + (END_HZ - START_HZ) * (1 - (1 - rise) ** 2)
        phase += 2 * math.pi * frequency / RATE
        envelope = min(t / ATTACK, 1.0) * math.exp(-t / FADE)
        # A little second harmonic gives the pop its body.
        value = math.sin(phase) + 0.25 * math.sin(2 * phase)
        yield int(max(-1.0, min(1.0, LOUDNESS * envelope * value / 1.25)) * 32767)


def main(path):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "pop.wav")
