// Saved states cross between the Linux library and the package both ways:
// the states the Linux build saved continue here with the native bits, and
// the states saved here are continued by the Linux stream host, which also
// checks that they are the bytes it saves itself at the same point.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Estimator, SAVED_STATE_SIZE } from '../src/index.js';
import { readVectors, readStates, writeStates, splitFor, firstDifference, streamHostPath, vectorsPath } from './vector_files.js';

const cases = readVectors();
const finite = (c) => c.input.every(Number.isFinite);
// The native hosts take phases 0, 3 and 5; a phase of its own saves at other
// points of each case.
const phase = 2;

test('states saved by the Linux library continue here with the native bits', () => {
    const states = readStates(cases);
    let continued = 0;
    cases.forEach((c, i) => {
        const { split, bytes } = states[i];
        if (!finite(c)) return;  // refused by extend; the module's bits are checked on them elsewhere
        const estimator = Estimator.fromBytes(bytes);
        assert.equal(estimator.count, split, c.label);
        assert.equal(estimator.sharpen, c.sharpen === 1, c.label);
        const rest = estimator.extend(c.input.subarray(split));
        const difference = firstDifference(rest, c.expected.subarray(split));
        assert.equal(difference, null, `${c.label}, from sample ${split}: ${difference}`);
        estimator.dispose();
        continued += 1;
    });
    assert.ok(continued > 400);
});

test('states saved here continue in the Linux library', { skip: !existsSync(streamHostPath) && 'no Linux stream host built' }, () => {
    const folder = mkdtempSync(join(tmpdir(), 'ostrivane-js-states-'));
    try {
        const states = cases.map((c, i) => {
            const split = splitFor(i, c.input.length, phase);
            // Cases with non-finite samples are saved before their first one.
            const usable = finite(c) ? split : Math.min(split, c.input.findIndex((x) => !Number.isFinite(x)));
            const estimator = new Estimator({ sharpen: c.sharpen === 1 });
            estimator.extend(c.input.subarray(0, usable));
            const bytes = estimator.toBytes();
            assert.equal(bytes.length, SAVED_STATE_SIZE);
            estimator.dispose();
            return { split: usable, bytes };
        });
        const path = join(folder, 'js_states.bin');
        writeStates(path, cases, states);
        execFileSync(streamHostPath, ['states', vectorsPath, path],
            { stdio: ['ignore', 'pipe', 'pipe'] });
    } finally {
        rmSync(folder, { recursive: true, force: true });
    }
});

test('fromBytes takes what toBytes gives as bytes, as their buffer and as a shared copy', () => {
    const estimator = new Estimator({ sharpen: true });
    const samples = Float32Array.from({ length: 300 }, (_, i) => Math.sin(i / 3));
    estimator.extend(samples.subarray(0, 200));
    const saved = estimator.toBytes();
    const shared = new Uint8Array(new SharedArrayBuffer(saved.length));
    shared.set(saved);
    const expected = estimator.extend(samples.subarray(200));
    for (const [what, given] of [['bytes', saved], ['buffer', saved.buffer], ['SharedArrayBuffer', shared.buffer], ['shared view', shared]]) {
        assert.deepEqual(Estimator.fromBytes(given).extend(samples.subarray(200)), expected, what);
    }
});
