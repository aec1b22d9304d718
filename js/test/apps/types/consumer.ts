// A TypeScript program that uses every export of the package the way an
// application would; test/types.test.js compiles it with tsc --strict, so a
// declaration that does not match what the package does fails there.
import { dominantPeriod, Estimator, kernels, MAX_SAMPLES, SAVED_STATE_SIZE, type EstimateOptions, type Series } from 'ostrivane';
import { locateModules, MODULE_NAMES, type ModuleSource, type ModuleSources } from 'ostrivane/locate';
import { CsvError, csvColumns, displayText, parseCell, readSeries, resultCsv, shortestFloat, type CsvHeader, type CsvOptions, type CsvSeries } from 'ostrivane/csv';

const options: EstimateOptions = { sharpen: true, noEstimate: Number.NaN };
const series: Series = [1, 2, 3];
const periods: Float32Array = dominantPeriod(series, options);
const build: 'simd' | 'plain' = kernels;
const most: number = MAX_SAMPLES + SAVED_STATE_SIZE;

function resumed(): number {
    // `using` frees the estimator's memory when the block ends.
    using estimator = new Estimator({ sharpen: false });
    estimator.extend(new Float64Array([1, 2, 3]));
    const saved = estimator.toBytes();
    // Both the bytes and the buffer under them load.
    using fromView = Estimator.fromBytes(saved);
    using fromBuffer = Estimator.fromBytes(saved.buffer, { noEstimate: 0 });
    const copy: Estimator = fromView.copy();
    copy.dispose();
    return estimator.update(4) + estimator.peek(5) + fromBuffer.count + (fromView.sharpen ? 1 : 0) + fromView.noEstimate;
}

// Typed here, not called: the package is imported already, so locating its
// modules now is refused.
const source: ModuleSource = new URL('https://example.invalid/ostrivane.wasm');
const sources: ModuleSources = { 'ostrivane.wasm': source, 'ostrivane-plain.wasm': new Uint8Array(8), 'ostrivane-csv.wasm': '/wasm/ostrivane-csv.wasm' };
const locate = (): void => { locateModules(sources); locateModules('/wasm/'); };
const locateLater: () => void = locate;
const moduleCount: 3 = MODULE_NAMES.length;

const header: CsvHeader = 'auto';
const csvOptions: CsvOptions = { source: 'prices.csv', column: 'close', delimiter: ';', decimal: ',', fill: true, header };
const bytes = new TextEncoder().encode('close\n1\n2\n');
try {
    const read: CsvSeries = readSeries(bytes, csvOptions);
    const written: Uint8Array = resultCsv(read, dominantPeriod(read.values));
    const columns = csvColumns(bytes.buffer, { delimiter: ',', header: 'yes' });
    const names: string[] = columns === null ? [] : columns.names;
    const cell = parseCell('1,5', ',');
    console.log(written.length, names, cell.kind, cell.value, shortestFloat(periods[0] ?? 0, ','), displayText(read.rows[0] ?? ''));
} catch (error) {
    if (error instanceof CsvError) console.log(error.line, error.exitCode, error.message);
}
const limit: number = Estimator.liveLimit;
Estimator.liveLimit = limit;
console.log(build, most, resumed(), typeof locateLater, moduleCount, limit);
