// The page's reading and estimating, off the page's thread so that a file of
// millions of rows never freezes it: the file's bytes, the tool's reader,
// then the estimator in steps (the resumable estimator gives dominantPeriod's
// bits whatever the split), with progress after each step, and the charts'
// block extremes. Cancelling ends this worker; the page starts another.
// Everything per row is done here: the page only receives arrays, moved to
// it (transferred), not copied.
import { Estimator, kernels } from '../../js/src/index.js';
import { readSeries, resultCsv } from '../../js/src/csv.js';
import { buildExtremes } from './extremes.js';

// Rows estimated between two progress reports: about 50 ms of work.
const STEP = 1 << 16;
// The last file read, so that a change of options reads its bytes again
// from memory; and the last result, for the download.
let file = null;
let last = null;
const encoder = new TextEncoder();

// The page sends the file itself (a Blob, which crosses without its
// bytes), so that the page's thread never holds or copies them.
async function bytesOf(fileId, blob) {
    if (file?.id !== fileId) {
        file = null;
        file = { id: fileId, bytes: new Uint8Array(await blob.arrayBuffer()) };
    }
    return file.bytes;
}

// The rows as one array of bytes and where each starts, for the labels of
// the time axis: two transferables, where a string of the whole file would
// be copied on the page's thread and ten million strings received one by one.
function rowBytes(rows) {
    const text = rows.join('');
    const offsets = new Uint32Array(rows.length + 1);
    for (let i = 0; i < rows.length; i += 1) offsets[i + 1] = offsets[i] + rows[i].length;
    // The rows are byte strings, one character a byte: of ASCII only, as
    // most files are, the encoder writes exactly those bytes.
    const bytes = new Uint8Array(text.length);
    const { read, written } = encoder.encodeInto(text, bytes);
    if (read !== text.length || written !== text.length) {
        for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    }
    return { bytes, offsets };
}

async function read({ fileId, blob, name, options }) {
    let bytes;
    try {
        bytes = await bytesOf(fileId, blob);
    } catch (error) {
        // Gone or changed since it was chosen, or more than the page's memory.
        postMessage({ type: 'error', message: `${name}: cannot read the file: ${error.message}`, line: null, where: 'file' });
        return;
    }
    postMessage({ type: 'progress', stage: 'read' });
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
    // The download needs the rows and the periods, not the values, which go.
    const { values } = series;
    last = { series: { ...series, values: null }, periods: periods.slice() };
    const timeAxis = series.fieldCount > 1 && series.column !== 0;
    const labels = timeAxis ? rowBytes(series.rows) : null;
    const valueExtremes = buildExtremes(values, false);
    const periodExtremes = buildExtremes(periods, true);
    // The results' fingerprint, which the page shows (its tests compare it
    // with Node.js'): hashed here, where copying the results in costs the
    // page nothing.
    const sha256 = await hexDigest(periods);
    const moved = [values.buffer, periods.buffer, valueExtremes.low.buffer, valueExtremes.high.buffer,
        periodExtremes.low.buffer, periodExtremes.high.buffer];
    if (labels) moved.push(labels.bytes.buffer, labels.offsets.buffer);
    postMessage({
        type: 'done', kernels, values, periods, valueExtremes, periodExtremes, labels, sha256,
        columnName: series.columnName, column: series.column, fieldCount: series.fieldCount,
        filled: series.filled, delimiter: series.delimiter, readMs: t1 - t0, estimateMs: t2 - t1,
    }, moved);
}

async function hexDigest(floats) {
    if (!crypto.subtle) return '';
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', floats));
    return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

function download() {
    if (last === null) {
        postMessage({ type: 'error', message: 'there is no result to download: compute one first', line: null, where: 'download' });
        return;
    }
    // The tool's output in parts of STEP rows, the header with the first:
    // ten million rows written at once would hold every line as a string,
    // then all of them joined, at once. A Blob made here crosses to the
    // page without its bytes.
    const { series, periods } = last;
    const parts = [];
    for (let from = 0; from < series.rows.length || from === 0; from += STEP) {
        const to = Math.min(series.rows.length, from + STEP);
        parts.push(resultCsv({ ...series, hasHeader: series.hasHeader && from === 0, rows: series.rows.slice(from, to) },
            periods.subarray(from, to)));
    }
    postMessage({ type: 'download', blob: new Blob(parts, { type: 'text/csv' }) });
}

// A fault of this worker's own (out of memory, say) is an outcome too, so
// that the page never waits for a result that will not come.
addEventListener('message', async ({ data }) => {
    try {
        if (data.type === 'read') await read(data);
        else if (data.type === 'download') download();
    } catch (error) {
        const name = data.name ? `${data.name}: ` : '';
        postMessage({ type: 'error', message: `${name}the page's worker failed: ${error.message}`, line: null, where: data.type });
    }
});
postMessage({ type: 'ready', kernels });
