// The page's reading and estimating, off the page's thread so that a file of
// millions of rows never freezes it: the tool's reader, then the estimator in
// steps (the resumable estimator gives dominantPeriod's bits whatever the
// split), with progress after each step. Cancelling ends this worker; the
// page starts another. The last series read stays here for the download.
import { Estimator, kernels } from '../../js/src/index.js';
import { readSeries, resultCsv } from '../../js/src/csv.js';

// Rows estimated between two progress reports: about 50 ms of work.
const STEP = 1 << 16;
let last = null;

function read({ bytes, name, options }) {
    const t0 = performance.now();
    let series;
    try {
        series = readSeries(bytes, { source: name, ...options });
    } catch (error) {
        postMessage({ type: 'error', message: error.message, line: error.line ?? null, where: 'read' });
        return;
    }
    const t1 = performance.now();
    const n = series.values.length;
    postMessage({ type: 'progress', stage: 'estimate', done: 0, total: n });
    const periods = new Float32Array(n);
    const estimator = new Estimator({ sharpen: options.sharpen });
    try {
        for (let from = 0; from < n; from += STEP) {
            periods.set(estimator.extend(series.values.subarray(from, Math.min(n, from + STEP))), from);
            postMessage({ type: 'progress', stage: 'estimate', done: Math.min(n, from + STEP), total: n });
        }
    } catch (error) {
        postMessage({ type: 'error', message: `${name}: ${error.message}`, line: null, where: 'estimate' });
        return;
    } finally {
        estimator.dispose();
    }
    const t2 = performance.now();
    last = { series, periods };
    // The rows as one string and where each starts: one copy to the page,
    // where a million separate strings would take it a long while to receive.
    const offsets = new Uint32Array(n + 1);
    for (let i = 0; i < n; i += 1) offsets[i + 1] = offsets[i] + series.rows[i].length;
    const text = series.rows.join('');
    const values = series.values.slice();
    const shared = periods.slice();
    postMessage({
        type: 'done', kernels, values, periods: shared, text, offsets,
        columnName: series.columnName, column: series.column, fieldCount: series.fieldCount,
        filled: series.filled, delimiter: series.delimiter, readMs: t1 - t0, estimateMs: t2 - t1,
    }, [values.buffer, shared.buffer, offsets.buffer]);
}

addEventListener('message', ({ data }) => {
    if (data.type === 'read') read(data);
    else if (data.type === 'download') {
        const bytes = resultCsv(last.series, last.periods);
        postMessage({ type: 'download', bytes }, [bytes.buffer]);
    }
});
postMessage({ type: 'ready', kernels });
