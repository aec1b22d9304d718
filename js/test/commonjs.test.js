// The package from CommonJS: it is ES modules only (its WebAssembly modules
// are instantiated with top-level await, which require() cannot wait for),
// so require() of each entry throws an error that says to use import(); and
// import() from CommonJS, in JavaScript and in TypeScript compiled to
// CommonJS (test/apps/types/commonjs.cts), works and gives the package's bits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import { dominantPeriod, kernels } from '../src/index.js';
import { shortestFloat } from '../src/csv.js';

// The package refers to itself by name from its own files (its exports map).
const require = createRequire(import.meta.url);
const apps = fileURLToPath(new URL('./apps/', import.meta.url));
const tsc = `${apps}node_modules/typescript/bin/tsc`;

for (const entry of ['ostrivane', 'ostrivane/csv', 'ostrivane/locate']) {
    test(`require('${entry}') says to import() it`, () => {
        assert.throws(() => require(entry), (error) => {
            assert.equal(error.code, 'ERR_OSTRIVANE_ESM_ONLY');
            assert.match(error.message, /ES module package and cannot be loaded with require\(\)/);
            assert.match(error.message, /await import\('ostrivane'\)/);
            return true;
        });
    });
}

const expected = `${kernels} ${shortestFloat(dominantPeriod(Float32Array.from({ length: 200 }, (_, i) => Math.sin(i / 4)))[199])}\n`;

test('import() from a CommonJS script gives the package\'s bits', () => {
    const script = `(async () => {
        const { dominantPeriod, kernels } = await import('ostrivane');
        const { shortestFloat } = await import('ostrivane/csv');
        const periods = dominantPeriod(Float32Array.from({ length: 200 }, (_, i) => Math.sin(i / 4)));
        console.log(kernels, shortestFloat(periods[199]));
    })();`;
    const printed = execFileSync(process.execPath, ['--input-type=commonjs', '-e', script],
        { cwd: fileURLToPath(new URL('..', import.meta.url)), encoding: 'utf8' });
    assert.equal(printed, expected);
});

test('TypeScript compiled to CommonJS loads the package with import() and runs', { skip: !existsSync(tsc) && 'no TypeScript in test/apps (npm ci there)' }, () => {
    execFileSync(process.execPath, [tsc, '-p', `${apps}types/tsconfig.commonjs.json`], { encoding: 'utf8' });
    assert.equal(execFileSync(process.execPath, [`${apps}out/types/commonjs.cjs`], { encoding: 'utf8' }), expected);
});
