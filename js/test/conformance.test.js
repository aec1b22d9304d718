// The package against the conformance vectors the Linux build writes (and
// the Windows and ARM builds are held to): every case, both modes, bit for
// bit; the resumable estimator through every kind of split.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { dominantPeriod, Estimator } from '../src/index.js';
import { instantiate, wasmBytes, kernels } from '../src/module.js';
import { readVectors, firstDifference } from './vector_files.js';

const cases = readVectors();
const finite = (c) => c.input.every(Number.isFinite);
const sameBits = (actual, expected, where) => {
    const difference = firstDifference(actual, expected);
    assert.equal(difference, null, `${where}: ${difference}`);
};

test('the vectors cover both modes and non-finite inputs; the package runs the SIMD build here', () => {
    assert.equal(kernels, 'simd', 'Node.js 18 and later validate WebAssembly SIMD');
    assert.ok(cases.length > 400);
    assert.ok(cases.some((c) => c.sharpen === 1) && cases.some((c) => c.sharpen === 0));
    assert.ok(cases.some((c) => !finite(c)), 'the battery has NaN and infinite series');
});

// Both builds, whichever this engine runs for the package.
for (const build of ['ostrivane.wasm', 'ostrivane-plain.wasm']) {
    test(`${build} gives the native bits on every case, sharpen passed as the int it is`, async () => {
        const module = await instantiate(await wasmBytes(new URL(`../dist/${build}`, import.meta.url)));
        for (const c of cases) {
            const pointer = module.malloc(c.input.length * 4 + 4);
            new Float32Array(module.memory.buffer, pointer, c.input.length).set(c.input);
            module.Ostrivane(pointer, c.sharpen, c.input.length, pointer);
            const results = new Float32Array(module.memory.buffer, pointer, c.input.length).slice();
            module.free(pointer);
            sameBits(results, c.expected, `${build}, ${c.label}`);
        }
    });
}

test('dominantPeriod gives the native bits from every kind of series', () => {
    for (const c of cases.filter(finite)) {
        const sharpen = c.sharpen === 1;
        sameBits(dominantPeriod(c.input, { sharpen }), c.expected, `${c.label}, Float32Array`);
        if (c.input.length < 700) {
            // A float32's value as a double or a plain number is the same
            // value, so it must come back as the same sample.
            sameBits(dominantPeriod(Float64Array.from(c.input), { sharpen }), c.expected, `${c.label}, Float64Array`);
            sameBits(dominantPeriod(Array.from(c.input), { sharpen }), c.expected, `${c.label}, array`);
        }
    }
});

test('dominantPeriod refuses the cases with non-finite samples, naming the first', () => {
    for (const c of cases.filter((k) => !finite(k))) {
        const first = c.input.findIndex((x) => !Number.isFinite(x));
        assert.throws(() => dominantPeriod(c.input), {
            name: 'RangeError',
            message: new RegExp(`^values: sample ${first} is (NaN|-?Infinity);`),
        });
    }
});

test('noEstimate replaces the results without an estimate and nothing else', () => {
    const c = cases.find((k) => k.label === 'worked example, 600 samples' && k.sharpen === 1);
    const plain = dominantPeriod(c.input, { sharpen: true });
    const filled = dominantPeriod(c.input, { sharpen: true, noEstimate: NaN });
    plain.forEach((p, i) => (p === 0 ? assert.ok(Number.isNaN(filled[i])) : assert.equal(filled[i], p)));
    assert.ok(plain.includes(0));
});

test('an Estimator gives the noEstimate dominantPeriod gives, as a float32', () => {
    // 0.1 is no float32: the Float32Array holds its nearest one, and so must update and peek.
    const expected = dominantPeriod([5], { noEstimate: 0.1 })[0];
    const estimator = new Estimator({ noEstimate: 0.1 });
    assert.equal(estimator.peek(5), expected);
    assert.equal(estimator.update(5), expected);
    assert.equal(Estimator.fromBytes(estimator.toBytes(), { noEstimate: 0.1 }).update(6), expected);
});

// Chunk sizes around the block length (48), single samples with a peek
// first, copies that take over and save/load in between.
const plan = ['push', 1, 47, 'copy', 48, 'save', 49, 0, 'push', 200, 'save', 1000];

function runPlan(c, phase) {
    let estimator = new Estimator({ sharpen: c.sharpen === 1 });
    const results = new Float32Array(c.input.length);
    let at = 0;
    for (let turn = phase; at < c.input.length; turn += 1) {
        assert.equal(estimator.count, at, `${c.label}: count at ${at}`);
        const next = c.input[at];
        const peeked = estimator.peek(next);
        assert.ok(Object.is(peeked, c.expected[at]), `${c.label}: peek at ${at}`);
        const step = plan[turn % plan.length];
        if (step === 'push') {
            results[at] = estimator.update(next);
            at += 1;
        } else if (step === 'copy') {
            const twin = estimator.copy();
            estimator.extend(c.input.subarray(at, at + 49));  // the twin must not see this
            estimator.dispose();
            estimator = twin;
        } else if (step === 'save') {
            const bytes = estimator.toBytes();
            estimator.dispose();
            estimator = Estimator.fromBytes(bytes);
        } else {
            const chunk = c.input.subarray(at, at + step);
            results.set(estimator.extend(chunk), at);
            at += chunk.length;
        }
    }
    assert.equal(estimator.count, c.input.length);
    estimator.dispose();
    return results;
}

test('the estimator gives the native bits whatever the split', () => {
    const finiteCases = cases.filter(finite);
    finiteCases.forEach((c, i) => {
        sameBits(runPlan(c, i % plan.length), c.expected, `${c.label}, plan from step ${i % plan.length}`);
    });
});
