// The page's block extremes (docs/demo/extremes.js), which its charts draw
// each pixel column from: every run of rows gives the lowest and highest
// value a scan of those rows gives, at lengths around the block sizes, with
// zeros skipped or not.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { buildExtremes, extremesOf } from '../../docs/demo/extremes.js';

function scan(values, from, to, skipZero) {
    let lo = Infinity;
    let hi = -Infinity;
    for (let row = from; row < to; row += 1) {
        if (skipZero && values[row] === 0) continue;
        lo = Math.min(lo, values[row]);
        hi = Math.max(hi, values[row]);
    }
    return [lo, hi];
}

// A walk with one spike up and one down, and zeros at the start (as the
// period has) and scattered, so that a block missed or taken twice shows.
function series(n, seed) {
    const values = new Float32Array(n);
    let x = 0;
    for (let i = 0; i < n; i += 1) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        x += seed / 2147483648 - 0.5;
        values[i] = i < 3 || seed % 29 === 0 ? 0 : x;
    }
    if (n > 10) {
        values[Math.floor(n * 0.37)] = 1e6;
        values[Math.floor(n * 0.81)] = -1e6;
    }
    return values;
}

test('the extremes of every run of rows are those of a scan', () => {
    for (const n of [0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000, 4099, 65537]) {
        for (const skipZero of [false, true]) {
            const values = series(n, n + 7);
            const extremes = buildExtremes(values, skipZero);
            assert.equal(extremes.low.length, extremes.high.length);
            assert.ok(extremes.low.length <= n / 8, `${n} rows: ${extremes.low.length} blocks`);
            const runs = [[0, n], [0, 0], [n, n]];
            for (let i = 0; i < 300 && n > 0; i += 1) {
                const from = Math.floor(((i * 7919) % 1009) / 1009 * n);
                const to = Math.min(n, from + 1 + ((i * 104729) % (i % 3 === 0 ? n : 97)));
                runs.push([from, to], [from, Math.min(n, from + 16)], [from, Math.min(n, from + 33)]);
            }
            for (const [from, to] of runs) {
                assert.deepEqual(extremesOf(values, extremes, from, to), scan(values, from, to, skipZero),
                    `${n} rows, skipZero ${skipZero}, rows ${from}..${to}`);
            }
        }
    }
});

test('a run of nothing but zeros, skipped, has no extremes', () => {
    const values = new Float32Array(200);
    values[150] = 3;
    const extremes = buildExtremes(values, true);
    assert.deepEqual(extremesOf(values, extremes, 0, 150), [Infinity, -Infinity]);
    assert.deepEqual(extremesOf(values, extremes, 0, 200), [3, 3]);
    assert.deepEqual(extremesOf(values, buildExtremes(values, false), 0, 150), [0, 0]);
});
