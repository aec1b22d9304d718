// The time ostrivane/csv takes to read a file of 10^6 rows (the browser
// test's random walk, time,price, 17 MB) in Node.js: readSeries, the least
// of the repetitions, csvColumns on the same file, and resultCsv writing it
// back with a result on every row. MODULE is the csv
// module to time (default the package's own), so that another version of it
// can be timed the same way.
// Usage: node js/bench/read_csv.js [MODULE [REPETITIONS]]   (default 5)
import { pathToFileURL } from 'node:url';
import { resolve } from 'node:path';

import { walkPrices } from '../test/walk.js';

const [modulePath, repetitionsText = '5'] = process.argv.slice(2);
const moduleUrl = modulePath ? pathToFileURL(resolve(modulePath)) : new URL('../src/csv.js', import.meta.url);
const loadStart = process.hrtime.bigint();
const { readSeries, csvColumns, resultCsv } = await import(moduleUrl);
const loadMs = Number(process.hrtime.bigint() - loadStart) / 1e6;

const rows = ['time,price'];
let row = 0;
for (const price of walkPrices(1e6)) rows.push(`${row++},${price.toFixed(4)}`);
const bytes = new TextEncoder().encode(`${rows.join('\n')}\n`);

function least(work) {
    let best = Infinity;
    for (let r = 0; r < Number(repetitionsText); r += 1) {
        const start = process.hrtime.bigint();
        work();
        best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
    }
    return best;
}

let series;
const readMs = least(() => { series = readSeries(bytes, { source: 'walk.csv' }); });
const columnsMs = least(() => csvColumns(bytes));
// Results spread over the whole band, with every number of digits.
const periods = Float32Array.from({ length: series.values.length }, (_, i) => 8 + ((i * 0.618) % 1) * 40);
const writeMs = least(() => resultCsv(series, periods));
console.log(`${moduleUrl.pathname}: node ${process.version}, ${(bytes.length / 1e6).toFixed(1)} MB, ${series.values.length} rows`);
console.log(`import ${loadMs.toFixed(1)} ms, readSeries ${readMs.toFixed(0)} ms (${(readMs * 1e6 / series.values.length).toFixed(0)} ns a row), csvColumns ${columnsMs.toFixed(2)} ms, resultCsv ${writeMs.toFixed(0)} ms`);
