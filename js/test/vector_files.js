// Readers for the test files the Linux build writes (tests/vectors.h and
// tests/conformance/stream_states.h describe the layouts) and a writer for the
// saved-state file, so the JavaScript package is held to the same vectors
// as the Windows and ARM builds, and its states are continued natively.
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const repository = fileURLToPath(new URL('../../', import.meta.url));

/** The vector file: OSTRIVANE_VECTORS, or the release build's. */
export const vectorsPath = process.env.OSTRIVANE_VECTORS ??
    `${repository}build/tests/conformance/windows_vectors.bin`;
/** The Linux library's saved states for those vectors. */
export const statesPath = process.env.OSTRIVANE_STREAM_STATES ??
    `${repository}build/tests/conformance/stream_states.bin`;
/** The Linux stream host, which continues from the states written here. */
export const streamHostPath = process.env.OSTRIVANE_STREAM_HOST ??
    `${repository}build/tests/conformance/ostrivane_stream_host`;

class Reader {
    constructor(path, magic) {
        this.path = path;
        const bytes = readFileSync(path);
        this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        this.bytes = bytes;
        this.offset = 0;
        const signature = this.take(8, 'the signature').toString('latin1');
        if (signature !== magic) throw new Error(`${path}: not a ${magic} file`);
        const version = this.u32('the format version');
        if (version !== 1) throw new Error(`${path}: format version ${version}`);
    }

    take(size, what) {
        if (this.offset + size > this.bytes.length) {
            throw new Error(`${this.path}: truncated at byte ${this.offset} while reading ${what}`);
        }
        const part = this.bytes.subarray(this.offset, this.offset + size);
        this.offset += size;
        return part;
    }

    u32(what) {
        const at = this.offset;
        this.take(4, what);
        return this.view.getUint32(at, true);
    }

    i32(what) {
        const at = this.offset;
        this.take(4, what);
        return this.view.getInt32(at, true);
    }

    floats(count, what) {
        // Copied: the file's floats need not be 4-byte aligned in the buffer.
        const part = this.take(count * 4, what);
        return new Float32Array(Uint8Array.from(part).buffer);
    }

    end() {
        if (this.offset !== this.bytes.length) throw new Error(`${this.path}: data after the last entry`);
    }
}

/** Every case: { label, sharpen (the int), input, expected }. */
export function readVectors(path = vectorsPath) {
    const reader = new Reader(path, 'OSTRIVEC');
    const cases = [];
    for (let count = reader.u32('the case count'), i = 0; i < count; i += 1) {
        const label = reader.take(reader.u32('a label length'), 'a label').toString('utf8');
        const sharpen = reader.i32(`${label}: sharpen`);
        const n = reader.u32(`${label}: sample count`);
        cases.push({ label, sharpen, input: reader.floats(n, label), expected: reader.floats(n, label) });
    }
    reader.end();
    return cases;
}

/** One { split, bytes } per case of the vectors. */
export function readStates(cases, path = statesPath) {
    const reader = new Reader(path, 'OSTRISTS');
    const count = reader.u32('the state count');
    if (count !== cases.length) throw new Error(`${path}: ${count} states for ${cases.length} cases`);
    return cases.map((c) => {
        const length = reader.u32('a sample count');
        if (length !== c.input.length) throw new Error(`${path}: state for '${c.label}' from other vectors`);
        const split = reader.u32('a split');
        const bytes = Uint8Array.from(reader.take(reader.u32('a saved length'), 'a saved state'));
        return { split, bytes };
    });
}

/** Writes one { split, bytes } per case in the native hosts' layout. */
export function writeStates(path, cases, states) {
    const parts = [Buffer.from('OSTRISTS', 'latin1')];
    const word = (value) => {
        const b = Buffer.alloc(4);
        b.writeUInt32LE(value);
        parts.push(b);
    };
    word(1);
    word(states.length);
    states.forEach(({ split, bytes }, i) => {
        word(cases[i].input.length);
        word(split);
        word(bytes.length);
        parts.push(Buffer.from(bytes));
    });
    writeFileSync(path, Buffer.concat(parts));
}

/** The split of a case, as the native hosts choose it (stream_states.h). */
export function splitFor(caseIndex, length, phase) {
    const splits = [0, 1, 47, 48, 49, Math.floor(length / 2), length];
    const split = splits[(caseIndex + phase) % splits.length];
    return Math.min(split, length);
}

/** null when every float of a has the bits of the same float of b, else the first difference in words. */
export function firstDifference(a, b) {
    const x = new Uint32Array(a.buffer, a.byteOffset, a.length);
    const y = new Uint32Array(b.buffer, b.byteOffset, b.length);
    if (x.length !== y.length) return `${x.length} results where ${y.length} were expected`;
    for (let i = 0; i < x.length; i += 1) {
        if (x[i] !== y[i]) return `result ${i} is ${a[i]} (0x${x[i].toString(16)}), expected ${b[i]} (0x${y[i].toString(16)})`;
    }
    return null;
}
