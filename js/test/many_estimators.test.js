// More estimators than the module holds streams for: the least recently
// used are parked as saved states and loaded again on use, with the same
// bits; the limit grows while parked estimators come back into use, unless
// the app has set it, and estimators dropped without dispose() can neither
// fill the module nor raise the limit. The tests run in this order: the
// first leaves the limit to the package, the last sets it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { dominantPeriod, Estimator } from '../src/index.js';
import { wasm } from '../src/module.js';
import { DEFAULT_LIVE_LIMIT, liveStreams } from '../src/streams.js';

const walk = (seed, n) => {
    let x = 100;
    let s = seed;
    return Float32Array.from({ length: n }, () => {
        s = (s * 1103515245 + 12345) % 2147483648;
        x += s / 2147483648 - 0.5;
        return x;
    });
};

// count estimators (every other one sharpened) taking turns over 120
// samples, in chunks given to extend and samples given to update, so that
// every turn finds many parked; check(turn) after each turn. Each ends with
// dominantPeriod's bits and a copy of its exact state, and is disposed.
function takeTurns(count, check) {
    const series = Array.from({ length: count }, (_, i) => walk(i + 1, 120));
    const estimators = series.map((_, i) => new Estimator({ sharpen: i % 2 === 1 }));
    const results = series.map((s) => new Float32Array(s.length));
    for (let at = 0; at < 120; at += 40) {
        estimators.forEach((e, i) => results[i].set(e.extend(series[i].subarray(at, at + 20)), at));
        estimators.forEach((e, i) => {
            for (let k = at + 20; k < at + 40; k += 1) results[i][k] = e.update(series[i][k]);
        });
        check(at / 40);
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
}

test('left to the package, the limit grows as parked estimators come back into use, with the same bits', () => {
    assert.equal(Estimator.liveLimit, DEFAULT_LIVE_LIMIT);
    const count = DEFAULT_LIVE_LIMIT + 300;
    takeTurns(count, (turn) => {
        // The first turn parks and loads them again, until as many have
        // come back as the limit; from then on all are held.
        if (turn > 0) assert.equal(liveStreams(), count);
    });
    assert.equal(Estimator.liveLimit, 2 * DEFAULT_LIVE_LIMIT);
});

test('estimators dropped without dispose() fill neither the module nor the heap, nor raise the limit, even within one loop', () => {
    const limit = Estimator.liveLimit;
    const before = wasm.memory.buffer.byteLength;
    for (let i = 0; i < 100000; i += 1) new Estimator().update(i);
    assert.equal(Estimator.liveLimit, limit);
    assert.ok(liveStreams() <= limit);
    // limit streams of 39 KiB at most, though no finalizer has run yet.
    assert.ok(wasm.memory.buffer.byteLength - before <= limit * 40 * 1024 + (1 << 20));
    // The parked states of the dropped ones (1164 bytes each, 116 MB in all)
    // are the collector's to take.
    const held = process.memoryUsage().arrayBuffers;
    assert.ok(held < 60e6, `${(held / 1e6).toFixed(0)} MB of array buffers held`);
});

test('a limit the app sets holds: estimators beyond it take turns parked, with the same bits', () => {
    Estimator.liveLimit = 200;
    takeTurns(500, () => {
        assert.equal(liveStreams(), 200);
        assert.equal(Estimator.liveLimit, 200);
    });
    // Lowered, the streams beyond it are parked at once; at its least, a
    // copy still has its original and its own.
    const estimators = Array.from({ length: 5 }, (_, i) => new Estimator({ sharpen: i === 0 }));
    estimators.forEach((e, i) => e.extend(walk(i + 1, 60)));
    Estimator.liveLimit = 2;
    assert.equal(liveStreams(), 2);
    const twin = estimators[0].copy();
    assert.equal(liveStreams(), 2);
    assert.deepEqual(twin.extend(walk(9, 60)), estimators[0].extend(walk(9, 60)));
    for (const e of [...estimators, twin]) e.dispose();
    for (const refused of [1, 0, -3, 2.5, NaN, Infinity, '100', null]) {
        assert.throws(() => { Estimator.liveLimit = refused; }, /liveLimit must be an integer of at least 2/, String(refused));
    }
    assert.equal(Estimator.liveLimit, 2);
});
