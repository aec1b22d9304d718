// More estimators than the module holds streams for: the least recently
// used are parked as saved states and loaded again on use, with the same
// bits, and estimators dropped without dispose() cannot fill the module.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { dominantPeriod, Estimator } from '../src/index.js';
import { wasm } from '../src/module.js';
import { MAX_LIVE, liveStreams } from '../src/streams.js';

const walk = (seed, n) => {
    let x = 100;
    let s = seed;
    return Float32Array.from({ length: n }, () => {
        s = (s * 1103515245 + 12345) % 2147483648;
        x += s / 2147483648 - 0.5;
        return x;
    });
};

test('estimators beyond the streams held give the same bits, taking turns', () => {
    const count = MAX_LIVE + 300;
    const series = Array.from({ length: count }, (_, i) => walk(i + 1, 120));
    const estimators = series.map((_, i) => new Estimator({ sharpen: i % 2 === 1 }));
    const results = series.map((s) => new Float32Array(s.length));
    // Round-robin in chunks: every turn finds most estimators parked.
    for (let at = 0; at < 120; at += 40) {
        estimators.forEach((e, i) => results[i].set(e.extend(series[i].subarray(at, at + 20)), at));
        estimators.forEach((e, i) => {
            for (let k = at + 20; k < at + 40; k += 1) results[i][k] = e.update(series[i][k]);
        });
        assert.ok(liveStreams() <= MAX_LIVE);
    }
    estimators.forEach((e, i) => {
        assert.equal(e.count, 120);
        assert.deepEqual(results[i], dominantPeriod(series[i], { sharpen: i % 2 === 1 }), `estimator ${i}`);
        const twin = e.copy();
        assert.deepEqual(twin.toBytes(), e.toBytes());
        twin.dispose();
        e.dispose();
    });
    assert.equal(liveStreams(), 0);
});

test('estimators dropped without dispose() fill neither the module nor the heap, even within one loop', () => {
    const before = wasm.memory.buffer.byteLength;
    for (let i = 0; i < 100000; i += 1) new Estimator().update(i);
    assert.ok(liveStreams() <= MAX_LIVE);
    // MAX_LIVE streams of 39 KiB at most, though no finalizer has run yet.
    assert.ok(wasm.memory.buffer.byteLength - before <= MAX_LIVE * 40 * 1024 + (1 << 20));
    // The parked states of the dropped ones (1164 bytes each, 116 MB in all)
    // are the collector's to take.
    const held = process.memoryUsage().arrayBuffers;
    assert.ok(held < 60e6, `${(held / 1e6).toFixed(0)} MB of array buffers held`);
});
