#!/usr/bin/python3
"""Writes the seed inputs of fuzz/corpus/ in the layout that
fuzz_estimator.cpp decodes. The seeds are small and cover each branch of the
decoder: both sample encodings, every way of choosing sharpen, cycles that
give estimates, and the non-finite, subnormal and extreme samples.

Also writes fuzz/corpus_load/, the seeds of fuzz_stream_load.cpp: states
saved by the built stream library (build/libostrivane_stream.so.1) after a
few series, each once as saved and once marked for the target to fix its
checksum after a mutation."""
import ctypes
import math
import os
import random
import struct

RAW, WALK = 0, 4
SHARPEN_0, SHARPEN_1, SHARPEN_WORD = 0, 1, 2


def header(flags, prefix_fraction, sharpen_word=None):
    out = bytes([flags, prefix_fraction])
    if flags & 3 >= 2:
        out = bytes([flags]) + struct.pack("<i", sharpen_word) + bytes([prefix_fraction])
    return out


def raw(values):
    return b"".join(struct.pack("<f", v) for v in values)


def raw_bits(words):
    return b"".join(struct.pack("<I", w) for w in words)


def walk(step_exponent, start, changes):
    """step 2^step_exponent (even, -300..210), start level a float; changes:
    ints in -127..127, or bytes objects (4 raw bytes to splice in)."""
    out = bytes([(step_exponent + 300) // 2]) + struct.pack("<f", start)
    for change in changes:
        if isinstance(change, bytes):
            out += b"\x80" + change
        else:
            out += struct.pack("<b", change)
    return out


def cycle_changes(period, length, amplitude):
    levels = [round(amplitude * math.sin(2 * math.pi * i / period)) for i in range(length + 1)]
    return [levels[i + 1] - levels[i] for i in range(length)]


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(here, exist_ok=True)
    rng = random.Random(7)
    seeds = {
        "cycle20_plain": header(WALK | SHARPEN_0, 128) + walk(-4, 100.0, cycle_changes(20, 200, 80)),
        "cycle12_sharpened": header(WALK | SHARPEN_1, 200) + walk(0, 0.0, cycle_changes(12, 160, 50)),
        "cycle40_sharpen_word_2": header(WALK | SHARPEN_WORD, 64, 2)
        + walk(-2, -50.0, cycle_changes(40, 240, 100)),
        "walk_then_nan": header(WALK | SHARPEN_0, 255)
        + walk(-4, 0.0, [rng.randint(-127, 127) for _ in range(90)]
               + [struct.pack("<I", 0x7FC00000)]
               + [rng.randint(-127, 127) for _ in range(60)]),
        "walk_then_infinity_sharpened": header(WALK | SHARPEN_1, 100)
        + walk(0, 0.0, [rng.randint(-127, 127) for _ in range(70)]
               + [struct.pack("<f", math.inf)]
               + [rng.randint(-127, 127) for _ in range(40)]),
        "walk_subnormal_steps": header(WALK | SHARPEN_0, 180)
        + walk(-154, 0.0, [rng.randint(-127, 127) for _ in range(150)]),
        "walk_overflows_to_infinity": header(WALK | SHARPEN_1, 90)
        + walk(120, 3.0e38, [127] * 40 + [rng.randint(-127, 127) for _ in range(40)]),
        "flat_then_step": header(WALK | SHARPEN_0, 30) + walk(0, 42.0, [0] * 60 + [1] + [0] * 60),
        "raw_nonfinite_and_subnormal": header(RAW | SHARPEN_WORD, 128, 1)
        + raw([1.0, 2.5, -3.0, 0.0, -0.0, 3.4028234663852886e38, -3.4028234663852886e38,
               1.1754943508222875e-38, 1.401298464324817e-45, 100.0, 99.0, 101.0])
        + raw_bits([0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00001, 0x00000001, 0x807FFFFF]),
        "raw_prices_sharpen_int_min": header(RAW | SHARPEN_WORD, 255, -2**31)
        + raw([100.0 + 5.0 * math.sin(2 * math.pi * i / 16) + rng.uniform(-1, 1) for i in range(120)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


def load_seeds():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    library_path = os.path.join(root, "build", "libostrivane_stream.so.1")
    if not os.path.isfile(library_path):
        print(f"make_corpus: {library_path} is not built; fuzz/corpus_load/ left as it is")
        return
    library = ctypes.CDLL(library_path)
    library.ostrivane_stream_new.restype = ctypes.c_void_p
    library.ostrivane_stream_push_many.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                                   ctypes.c_void_p]
    library.ostrivane_stream_save.restype = ctypes.c_size_t
    library.ostrivane_stream_save.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
    library.ostrivane_stream_free.argtypes = [ctypes.c_void_p]
    here = os.path.join(root, "fuzz", "corpus_load")
    os.makedirs(here, exist_ok=True)
    rng = random.Random(9)
    for name, sharpen, length in (("fresh", 0, 0), ("walk_1000_plain", 0, 1000),
                                  ("walk_1000_sharpened", 1, 1000), ("walk_5", 1, 5)):
        level, values = 100.0, []
        for _ in range(length):
            level += rng.uniform(-1, 1)
            values.append(level)
        samples = (ctypes.c_float * max(length, 1))(*values)
        stream = library.ostrivane_stream_new(sharpen)
        library.ostrivane_stream_push_many(stream, samples, length, samples)
        size = library.ostrivane_stream_save(stream, None, 0)
        saved = (ctypes.c_ubyte * size)()
        library.ostrivane_stream_save(stream, saved, size)
        library.ostrivane_stream_free(stream)
        for flag, suffix in ((0, ""), (1, "_checksum_fixed")):
            with open(os.path.join(here, name + suffix), "wb") as f:
                f.write(bytes([flag]) + bytes(saved))


if __name__ == "__main__":
    main()
    load_seeds()
