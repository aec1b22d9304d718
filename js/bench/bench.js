// The JavaScript side of js/bench/run.sh: ns per sample of the package (its
// SIMD build) and of the plain build on a 10^6-sample random walk, both
// modes, beside the native figures of the same run (read from native_walk's
// output), the bits of all compared, and the module's memory across 10^6
// calls.
import { readFileSync, writeFileSync } from 'node:fs';
import { dominantPeriod, Estimator } from '../src/index.js';
import { wasm, instantiate, wasmBytes, kernels } from '../src/module.js';

const [samplesPath, nativePrefix, nativeFigures, repetitionsText] = process.argv.slice(2);
const repetitions = Number(repetitionsText);
const input = new Float32Array(readFileSync(samplesPath).buffer.slice(0));
const n = input.length;

function least(work) {
    let best = Infinity;
    for (let r = 0; r < repetitions; r += 1) {
        const start = process.hrtime.bigint();
        work();
        best = Math.min(best, Number(process.hrtime.bigint() - start) / n);
    }
    return best;
}

const figures = Object.fromEntries(readFileSync(nativeFigures, 'utf8').trim().split('\n').map((l) => l.split(' ')).map(([k, v]) => [k, Number(v)]));
// The plain build, called directly: the series copied in, the call, the results copied out.
const plain = await instantiate(await wasmBytes(new URL('../dist/ostrivane-plain.wasm', import.meta.url)));
function plainBuild(sharpen) {
    const pointer = plain.malloc(n * 4);
    new Float32Array(plain.memory.buffer, pointer, n).set(input);
    plain.Ostrivane(pointer, sharpen ? 1 : 0, n, pointer);
    const periods = new Float32Array(plain.memory.buffer, pointer, n).slice();
    plain.free(pointer);
    return periods;
}
const rows = [];
for (const sharpen of [false, true]) {
    const mode = sharpen ? 'sharpen' : 'plain';
    let periods;
    const batch = least(() => { periods = dominantPeriod(input, { sharpen }); });
    const native = new Float32Array(readFileSync(`${nativePrefix}${mode}.f32`).buffer.slice(0));
    let plainPeriods;
    const plainBatch = least(() => { plainPeriods = plainBuild(sharpen); });
    const same = Buffer.from(periods.buffer).equals(Buffer.from(native.buffer)) &&
        Buffer.from(plainPeriods.buffer).equals(Buffer.from(native.buffer));
    const update = least(() => {
        const estimator = new Estimator({ sharpen });
        for (let i = 0; i < n; i += 1) estimator.update(input[i]);
        estimator.dispose();
    });
    const extend = least(() => {
        const estimator = new Estimator({ sharpen });
        for (let i = 0; i < n; i += 4096) estimator.extend(input.subarray(i, i + 4096));
        estimator.dispose();
    });
    rows.push([`sharpen ${sharpen}`, batch, figures[`native_sse2_kernels_${mode}`], plainBatch,
        figures[`native_plain_kernels_${mode}`], figures[`native_fastest_${mode}`],
        update, figures[`native_stream_push_${mode}`], extend, same ? 'same bits' : 'DIFFERENT BITS']);
}
console.log(`package build: ${kernels}`);
console.log('| mode | dominantPeriod (wasm SIMD) | native, SSE2 kernels | plain build (wasm) | native, plain kernels | native, fastest kernels | Estimator.update (wasm) | native stream push | Estimator.extend, 4096 at a time (wasm) | results |');
console.log('|---|---|---|---|---|---|---|---|---|---|');
for (const [mode, ...cells] of rows) {
    console.log(`| ${mode} | ${cells.map((c) => (typeof c === 'number' ? `${c.toFixed(0)} ns` : c)).join(' | ')} |`);
}

// Memory: 10^6 calls of each kind; the module's memory (it never shrinks)
// and the process's resident size before and after.
const memory = () => `module ${(wasm.memory.buffer.byteLength / 2 ** 20).toFixed(1)} MiB, process ${(process.memoryUsage().rss / 2 ** 20).toFixed(0)} MiB`;
console.log(`\nmemory before the calls: ${memory()}`);
for (let i = 0; i < 1e6; i += 1) dominantPeriod([i]);
console.log(`after 10^6 dominantPeriod calls: ${memory()}`);
const estimator = new Estimator();
for (let i = 0; i < 1e6; i += 1) {
    estimator.update(i % 100);
    estimator.peek(1);
}
estimator.dispose();
console.log(`after 10^6 update and peek calls: ${memory()}`);
for (let i = 0; i < 1e6; i += 1) {
    const e = new Estimator();
    e.extend([i]);
    e.dispose();
}
console.log(`after 10^6 estimators made, extended and disposed: ${memory()}`);
for (let i = 0; i < 1e6; i += 1) new Estimator().update(i);
await new Promise((done) => setTimeout(done, 100));
console.log(`after 10^6 estimators left to the garbage collector (never disposed): ${memory()}`);
