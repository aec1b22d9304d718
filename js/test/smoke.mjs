// Run by scripts/test-js.sh in an empty folder where only the packed
// tarball is installed: the package loads by its name, finds its module,
// computes the tool's results and keeps its declarations.
import { readFileSync, existsSync } from 'node:fs';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { dominantPeriod, Estimator } from 'ostrivane';
import { readSeries, resultCsv } from 'ostrivane/csv';
import { locateModules } from 'ostrivane/locate';

const series = readSeries(readFileSync('sunspots_yearly.csv'));
const periods = dominantPeriod(series.values, { sharpen: true });
assert.deepEqual(Buffer.from(resultCsv(series, periods)), readFileSync('expected.csv'));

const estimator = new Estimator({ sharpen: true });
estimator.extend(series.values.subarray(0, 100));
const resumed = Estimator.fromBytes(estimator.toBytes());
assert.deepEqual(resumed.extend(series.values.subarray(100)), periods.subarray(100));

// Once the package has loaded its modules, locating them is refused.
assert.throws(() => locateModules('/elsewhere/'), /before the package is first imported/);
// And require() gives load(), resolving to the same exports.
const required = createRequire(import.meta.url)('ostrivane');
assert.throws(() => required.Estimator, { code: 'ERR_OSTRIVANE_LOAD_FIRST' });
assert.equal((await required.load()).Estimator, Estimator);

const folder = createRequire(import.meta.url).resolve('ostrivane/package.json').replace(/package\.json$/, '');
for (const file of ['index.d.ts', 'csv.d.ts', 'locate.d.ts', 'index.d.cts', 'csv.d.cts', 'locate.d.cts', 'types/index.d.cts', 'types/csv.d.cts', 'types/locate.d.cts', 'dist/ostrivane.wasm', 'dist/ostrivane-plain.wasm', 'dist/ostrivane-csv.wasm', 'LICENSE']) assert.ok(existsSync(folder + file), file);
console.log('smoke test: the installed package gives the tool\'s results');
