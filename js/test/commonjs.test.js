// The package from CommonJS: require() of each entry gives load(), which
// resolves to the very exports import() gives (the same module instance,
// so the same bits and the same classes); each export's name read before
// load() throws an error that says to call it. A CommonJS program in
// TypeScript (test/apps/types/commonjs.cts), typed by the .d.cts files,
// compiles under --strict with TypeScript 5.9 and 5.0 and runs; import()
// from CommonJS works too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import * as estimator from '../src/index.js';
import * as csv from '../src/csv.js';
import * as locate from '../src/locate.js';

// The package refers to itself by name from its own files (its exports map).
const require = createRequire(import.meta.url);
const apps = fileURLToPath(new URL('./apps/', import.meta.url));
const tsc = `${apps}node_modules/typescript/bin/tsc`;
const tsc50 = `${apps}node_modules/typescript-5.0/bin/tsc`;

const entries = [
    { entry: 'ostrivane', module: estimator, declared: ['dominantPeriod', 'Estimator', 'kernels', 'MAX_SAMPLES', 'SAVED_STATE_SIZE'] },
    { entry: 'ostrivane/csv', module: csv, declared: Object.keys(csv) },
    { entry: 'ostrivane/locate', module: locate, declared: ['locateModules', 'MODULE_NAMES'] },
];

for (const { entry, module, declared } of entries) {
    test(`require('${entry}').load() gives import()'s exports; before it, each name says to call load()`, async () => {
        const face = require(entry);
        assert.deepEqual(Object.keys(face), ['load']);
        for (const name of declared) {
            assert.throws(() => face[name], (error) => {
                assert.equal(error.code, 'ERR_OSTRIVANE_LOAD_FIRST');
                assert.match(error.message, new RegExp(`^${entry}: ${name} is not there at require\\(\\) time`));
                assert.ok(error.message.includes(`const { ${name} } = await require('${entry}').load();`), error.message);
                return true;
            }, name);
        }
        // Destructuring reads the name, so it fails as loudly.
        assert.throws(() => { const { [declared[0]]: first } = face; return first; }, /Call load\(\) first/);
        const loaded = await face.load();
        assert.equal(loaded, await import(entry));
        assert.equal(await face.load(), loaded);
        for (const name of declared) assert.equal(loaded[name], module[name], name);
    });
}

const sine = 'Float32Array.from({ length: 200 }, (_, i) => Math.sin(i / 4))';
const expected = `${estimator.kernels} ${csv.shortestFloat(estimator.dominantPeriod(Float32Array.from({ length: 200 }, (_, i) => Math.sin(i / 4)))[199])}`;

test('a CommonJS script with require() and load(), and one with import(), give the package\'s bits', () => {
    const scripts = [
        `const { load } = require('ostrivane');
        load().then(async ({ dominantPeriod, kernels }) => {
            const { shortestFloat } = await require('ostrivane/csv').load();
            console.log(kernels, shortestFloat(dominantPeriod(${sine})[199]));
        });`,
        `(async () => {
            const { dominantPeriod, kernels } = await import('ostrivane');
            const { shortestFloat } = await import('ostrivane/csv');
            console.log(kernels, shortestFloat(dominantPeriod(${sine})[199]));
        })();`,
    ];
    for (const script of scripts) {
        const printed = execFileSync(process.execPath, ['--input-type=commonjs', '-e', script],
            { cwd: fileURLToPath(new URL('..', import.meta.url)), encoding: 'utf8' });
        assert.equal(printed, `${expected}\n`);
    }
});

test('TypeScript compiled to CommonJS loads the package with require() and load() and runs', { skip: !existsSync(tsc) && 'no TypeScript in test/apps (npm ci there)' }, () => {
    execFileSync(process.execPath, [tsc, '-p', `${apps}types/tsconfig.commonjs.json`], { encoding: 'utf8' });
    const last = csv.shortestFloat(new estimator.Estimator().extend(Float32Array.from({ length: 200 }, (_, i) => Math.sin(i / 4)))[199]);
    assert.equal(execFileSync(process.execPath, [`${apps}out/types/commonjs.cjs`], { encoding: 'utf8' }), `${expected} ${last} function\n`);
});

test('TypeScript 5.0 compiles the CommonJS program under --strict (module node16)', { skip: !existsSync(tsc50) && 'no TypeScript 5.0 in test/apps (npm ci there)' }, () => {
    let printed = '';
    try {
        execFileSync(process.execPath, [tsc50, '-p', `${apps}types/tsconfig.commonjs-ts50.json`], { encoding: 'utf8' });
    } catch (error) {
        printed = `${error.stdout}${error.stderr}`;
    }
    assert.equal(printed, '');
});
