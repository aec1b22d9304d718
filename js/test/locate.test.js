// locateModules in Node.js: the modules from a folder URL, from bytes and
// from compiled modules give the package's bits; what it cannot take, and a
// call after the package has loaded, are refused in words. Each case runs in
// a process of its own, since the package loads its modules once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { dominantPeriod } from '../src/index.js';

const js = fileURLToPath(new URL('..', import.meta.url));
const series = 'Float32Array.from({ length: 300 }, (_, i) => Math.sin(i / 5) + i / 100)';
const expected = Array.from(dominantPeriod(eval(series), { sharpen: true })).join(',');

// Runs lines before the package's first import, then prints its results.
function run(before) {
    const script = `import { locateModules } from 'ostrivane/locate';
        import { readFileSync } from 'node:fs';
        ${before}
        const { dominantPeriod, kernels } = await import('ostrivane');
        const { readSeries } = await import('ostrivane/csv');
        readSeries(new TextEncoder().encode('1\\n2\\n'));
        console.log(kernels, Array.from(dominantPeriod(${series}, { sharpen: true })).join(','));`;
    const ran = spawnSync(process.execPath, ['--input-type=module', '-e', script], { cwd: js, encoding: 'utf8' });
    return { status: ran.status, printed: ran.stdout.trim(), error: ran.stderr };
}

// The modules copied to a folder of their own, where the package would not look.
const elsewhere = mkdtempSync(join(tmpdir(), 'ostrivane-modules-'));
process.on('exit', () => rmSync(elsewhere, { recursive: true, force: true }));
cpSync(join(js, 'dist'), elsewhere, { recursive: true });
const file = (name) => JSON.stringify(join(elsewhere, name));

const located = [
    { how: 'their folder, as a file: URL', before: `locateModules(new URL(${JSON.stringify(`file://${elsewhere}`)}));` },
    { how: 'bytes, one as an ArrayBuffer', before: `locateModules({ 'ostrivane.wasm': readFileSync(${file('ostrivane.wasm')}), 'ostrivane-csv.wasm': new Uint8Array(readFileSync(${file('ostrivane-csv.wasm')})).buffer });` },
    { how: 'compiled modules', before: `locateModules({ 'ostrivane.wasm': new WebAssembly.Module(readFileSync(${file('ostrivane.wasm')})), 'ostrivane-csv.wasm': new WebAssembly.Module(readFileSync(${file('ostrivane-csv.wasm')})) });` },
];
for (const { how, before } of located) {
    test(`the modules located by ${how} give the package's bits`, () => {
        const { status, printed, error } = run(before);
        assert.equal(status, 0, error);
        assert.equal(printed, `simd ${expected}`);
    });
}

const refused = [
    { what: 'a name it does not know', before: `locateModules({ 'estimator.wasm': new Uint8Array(8) });`, message: /no module is named "estimator\.wasm"; the names are ostrivane\.wasm, ostrivane-plain\.wasm, ostrivane-csv\.wasm/ },
    { what: 'a relative URL where there is no page', before: `locateModules('wasm/');`, message: /the modules' folder must be an absolute URL here, not "wasm\/"/ },
    { what: 'a number', before: `locateModules({ 'ostrivane.wasm': 7 });`, message: /ostrivane\.wasm must be a URL, a string, bytes or a WebAssembly\.Module/ },
    { what: 'a call after the package has loaded', before: `await import('ostrivane'); locateModules(new URL('file:///elsewhere/'));`, message: /locateModules must run before the package is first imported; ostrivane\.wasm loaded already/ },
    { what: 'a folder without the modules', before: `locateModules(new URL('file:///nowhere/'));`, message: /ENOENT.*\/nowhere\/ostrivane\.wasm/ },
];
for (const { what, before, message } of refused) {
    test(`locateModules refuses ${what}`, () => {
        const { status, error } = run(before);
        assert.notEqual(status, 0);
        assert.match(error, message);
    });
}
