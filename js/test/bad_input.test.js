// Refused input: the wrong types, non-finite samples and damaged saved
// states give a TypeError or RangeError that names what was wrong, and leave
// an estimator as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { dominantPeriod, Estimator } from '../src/index.js';
import { wasm } from '../src/module.js';
import { assertNoLeak } from './no_leak.js';

test('dominantPeriod refuses what is not a series of finite float32 samples', () => {
    const holey = [1, 2];
    holey[3] = 4;
    const refused = [
        ['a string', 'abc', TypeError, /^values must be a Float32Array, a Float64Array or an array of numbers, not a string$/],
        ['null', null, TypeError, /not null$/],
        ['a DataView', new DataView(new ArrayBuffer(8)), TypeError, /not a DataView$/],
        ['an ArrayBuffer', new ArrayBuffer(8), TypeError, /not an ArrayBuffer$/],
        ['an object', { length: 1, 0: 1 }, TypeError, /not an Object$/],
        ['BigInts', new BigInt64Array(2), TypeError, /not BigInts/],
        ['a numeric string', [1, '2'], TypeError, /^values: sample 1 must be a number, not a string$/],
        ['null in an array', [1, 2, null], TypeError, /^values: sample 2 must be a number, not null$/],
        ['a hole', holey, TypeError, /^values: sample 2 must be a number, not undefined$/],
        ['NaN', [1, NaN], RangeError, /^values: sample 1 is NaN; from the first NaN/],
        ['an infinity', Float64Array.of(1, 2, -Infinity), RangeError, /^values: sample 2 is -Infinity;/],
        ['an infinity in float32', Float32Array.of(Infinity), RangeError, /^values: sample 0 is Infinity;/],
        ['beyond float32', [1, 1e39], RangeError, /^values: sample 1 is 1e\+39, beyond the range of float32$/],
    ];
    for (const [what, values, type, message] of refused) {
        assert.throws(() => dominantPeriod(values), { name: type.name, message }, what);
    }
    assert.throws(() => dominantPeriod([1], { sharpen: 1 }), { name: 'TypeError', message: /^sharpen must be true or false, not 1$/ });
    assert.throws(() => dominantPeriod([1], { noEstimate: '0' }), { name: 'TypeError', message: /^noEstimate must be a number/ });
    assert.deepEqual(dominantPeriod([]), new Float32Array(0));
    // The largest float32 and the smallest subnormal are ordinary samples.
    assert.equal(dominantPeriod([3.4028234663852886e38, 1e-45, 0]).length, 3);
});

test('a refused sample leaves the estimator as it was', () => {
    const estimator = new Estimator({ sharpen: true });
    estimator.extend(Array.from({ length: 100 }, (_, i) => 100 + Math.sin(i / 3)));
    const before = estimator.toBytes();
    assert.throws(() => estimator.update(NaN), { name: 'RangeError', message: /^x \(sample 100\) is NaN;/ });
    assert.throws(() => estimator.peek('1'), { name: 'TypeError', message: /^x \(sample 100\) must be a number, not a string$/ });
    assert.throws(() => estimator.update(10n), { name: 'TypeError', message: /not a bigint$/ });
    assert.throws(() => estimator.extend([1, 2, Infinity]), { name: 'RangeError', message: /^values: sample 102 is Infinity;/ });
    assert.throws(() => estimator.extend({ length: 3 }), TypeError);
    assert.deepEqual(estimator.toBytes(), before);
    assert.equal(estimator.count, 100);
});

test('fromBytes refuses what is not a saved state, with the library reason', () => {
    const estimator = new Estimator();
    estimator.extend([1, 2, 3, 4, 5]);
    const saved = estimator.toBytes();
    const changed = saved.slice();
    changed[40] ^= 1;
    const newer = saved.slice();
    newer[8] = 2;
    const refused = [
        ['cut short', saved.subarray(0, saved.length - 1), /^cannot load the estimator state: the saved state is cut short$/],
        ['extended', Uint8Array.of(...saved, 0), /^cannot load the estimator state: the saved state is followed by extra bytes$/],
        ['changed', changed, /^cannot load the estimator state: the saved state is damaged \(checksum mismatch\)$/],
        ['empty', new Uint8Array(0), /^cannot load the estimator state: the saved state is cut short$/],
        ['a newer format', newer, /^cannot load the estimator state: the saved state has a format version/],
    ];
    for (const [what, bytes, message] of refused) {
        assert.throws(() => Estimator.fromBytes(bytes), { name: 'RangeError', message }, what);
    }
    for (const wrong of ['state', null, [1, 2, 3], 12]) {
        assert.throws(() => Estimator.fromBytes(wrong), { name: 'TypeError', message: /^bytes must be a Uint8Array or ArrayBuffer/ });
    }
    // Every view of the bytes loads: a Buffer, an ArrayBuffer, a DataView over a slice.
    const padded = new Uint8Array(saved.length + 3);
    padded.set(saved, 3);
    for (const bytes of [Buffer.from(saved), saved.slice().buffer, new DataView(padded.buffer, 3)]) {
        assert.equal(Estimator.fromBytes(bytes).count, 5);
    }
});

test('a disposed estimator refuses every use; dispose twice is harmless', () => {
    const estimator = new Estimator();
    estimator.dispose();
    estimator.dispose();
    for (const use of [() => estimator.update(1), () => estimator.count, () => estimator.toBytes(), () => estimator.copy()]) {
        assert.throws(use, { name: 'TypeError', message: 'this Estimator has been disposed' });
    }
    assert.equal(String(estimator), 'Estimator(disposed)');
});

test('calls leave no memory behind in the module', () => {
    const run = (times) => {
        for (let i = 0; i < times; i += 1) {
            dominantPeriod([i]);
            const estimator = new Estimator();
            estimator.extend([i, i + 1]);
            Estimator.fromBytes(estimator.toBytes()).dispose();
            estimator.copy().dispose();
            assert.throws(() => estimator.extend([1, NaN]), RangeError);
            estimator.dispose();
        }
    };
    assertNoLeak(wasm, run, 100000);
});

test('samples whose reading grows the module memory give the right results', () => {
    // An array whose elements are getters that call the package on a series
    // large enough to grow the module's memory: the samples must still land
    // where the library reads them.
    const count = 2000;
    const plain = Array.from({ length: count }, (_, i) => 100 + 5 * Math.sin((2 * Math.PI * i) / 23));
    let grown = 0;
    const growing = (first) => {
        const values = [];
        for (let i = 0; i < count; i += 1) {
            Object.defineProperty(values, i, {
                enumerable: true,
                get() {
                    if (i % 500 === 0) {
                        const before = wasm.memory.buffer.byteLength;
                        dominantPeriod(new Float32Array(4 * 1024 * 1024 + first + i));
                        if (wasm.memory.buffer.byteLength > before) grown += 1;
                    }
                    return plain[i];
                },
            });
        }
        return values;
    };
    assert.deepEqual(dominantPeriod(growing(0)), dominantPeriod(plain));
    const estimator = new Estimator();
    const expected = new Estimator().extend(plain);
    assert.deepEqual(estimator.extend(growing(7)), expected);
    assert.ok(grown > 0, 'the memory never grew, so the test showed nothing');
});
