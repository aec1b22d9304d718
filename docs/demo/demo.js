// The page: reads a CSV file with the command-line tool's own reader (the
// package's csv module, the tool's reading rules compiled to WebAssembly),
// estimates with the package, draws both charts and offers the result as
// CSV. Nothing is sent anywhere: the file is read with the File API, and
// the reader and the estimator run in WebAssembly modules of this page's
// worker (worker.js), so that the page answers while they work, shows their
// progress and can cancel them.
import { csvColumns, displayText, shortestFloat } from '../../js/src/csv.js';
import { drawLine } from './chart.js';
import { inPageWords } from './words.js';

const $ = (id) => document.getElementById(id);
const sampleUrl = new URL('../../data/sunspots_yearly.csv', import.meta.url);
// view: the rows drawn, [from, to), which zoom and pan change.
const state = { bytes: null, name: '', series: null, periods: null, labels: null, cursor: null, geometry: null, view: null };

// The worker, and the handler of the job it is doing (null when idle).
let worker = null;
let workerReady = null;
let kernels = '';
let current = null;

// A worker takes messages once it has loaded its modules and said so.
function startWorker() {
    worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    workerReady = new Promise((ready, failed) => {
        worker.addEventListener('message', ({ data }) => {
            if (data.type === 'ready') {
                kernels = data.kernels;
                ready();
            } else {
                current?.(data);
            }
        });
        worker.addEventListener('error', (event) => {
            const message = `the page's worker stopped: ${event.message ?? 'it could not load its modules'}`;
            failed(new Error(message));
            current?.({ type: 'error', message: `${state.name}: ${message}`, line: null });
        });
    });
    return workerReady;
}

// Runs message in the worker; resolves to its outcome ('done', 'error',
// 'download') or, when cancelled or superseded, to { type: 'cancelled' }.
async function inWorker(message, onProgress = () => {}) {
    if (current !== null) {
        // A job already running is moot: end it with its worker.
        worker.terminate();
        current({ type: 'cancelled' });
        startWorker();
    }
    return new Promise((done) => {
        const job = (data) => {
            if (data.type === 'progress') return onProgress(data);
            if (current === job) current = null;
            done(data);
        };
        current = job;
        workerReady.then(() => { if (current === job) worker.postMessage(message); });
    });
}

function cancel() {
    if (current === null) return;
    worker.terminate();
    current({ type: 'cancelled' });
    startWorker();
}

function showProgress(text, fraction = null) {
    $('progress').hidden = false;
    $('progress-text').textContent = text;
    const bar = $('progress-bar');
    if (fraction === null) bar.removeAttribute('value');
    else bar.value = fraction;
}

function options() {
    const delimiter = $('delimiter').value === 'tab' ? '\t' : $('delimiter').value;
    return {
        column: $('column').value === '' ? undefined : $('column').value,
        delimiter,
        decimal: $('decimal').value,
        header: $('header').value,
        fill: $('fill').checked,
        sharpen: $('sharpen').checked,
    };
}

// keep: the column picked stays picked if still offered, as when only the
// first line's role changes and the columns are the same.
function fillColumnChoice(bytes, { delimiter, header }, keep = false) {
    const select = $('column');
    const picked = select.value;
    select.length = 1;
    let columns;
    try {
        columns = csvColumns(bytes, { delimiter, header });
    } catch {
        // A choice preset by a link to no option (header=maybe): the
        // computation after this says so, in the page.
        return;
    }
    if (columns === null) return;
    for (let i = 0; i < columns.fieldCount; i += 1) {
        const name = columns.names[i];
        select.add(new Option(name ? `${i + 1}: ${name}` : `column ${i + 1}`, `#${i + 1}`));
    }
    if (keep && Array.from(select.options, (option) => option.value).includes(picked)) select.value = picked;
}

// Makes the settings a hint suggests (control id: value) and computes again.
function applySettings(settings) {
    for (const [id, value] of Object.entries(settings)) {
        if (typeof value === 'boolean') $(id).checked = value;
        else $(id).value = value;
    }
    if (state.bytes) fillColumnChoice(state.bytes, options(), !('delimiter' in settings));
    compute();
}

function showError(toolMessage, line) {
    $('progress').hidden = true;
    const { text: message, fixes } = inPageWords(toolMessage);
    $('error').textContent = message;
    $('error').hidden = false;
    const offered = $('fixes');
    offered.replaceChildren(...fixes.map(({ label, settings }) => {
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = label;
        button.addEventListener('click', () => applySettings(settings));
        return button;
    }));
    offered.hidden = fixes.length === 0;
    $('charts').hidden = true;
    $('status').textContent = line ? `Nothing computed: the file has an error on line ${line}.` : 'Nothing computed.';
    const result = $('result');
    result.dataset.state = 'error';
    result.dataset.errorLine = line ?? '';
    result.textContent = message;
}

// The first field of a row, for the time axis: years, dates, times.
function firstField(row, delimiter) {
    if (row === undefined) return '';
    const end = row.indexOf(delimiter);
    const field = end < 0 ? row : row.slice(0, end);
    return displayText(field.replace(/^"|"$/g, '').trim());
}

async function hexDigest(floats) {
    const bytes = new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength);
    if (!crypto.subtle) return '';
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

function draw() {
    const { series, periods, labels } = state;
    const { from, to } = state.view;
    const labelFor = (row) => labels(row + from);
    const cursor = state.cursor === null ? null : state.cursor - from;
    const geometry = drawLine($('series-chart'), series.values.subarray(from, to), { color: '#2d6cc0', labelFor, cursor });
    state.geometry = { rowAt: (px) => from + geometry.rowAt(px) };
    drawLine($('period-chart'), periods.subarray(from, to), { color: '#c0572b', fixedRange: [6, 50], skipZero: true, labelFor, cursor });
    $('result').dataset.view = `${from}-${to}`;
    $('zoom-all').disabled = from === 0 && to === series.values.length;
    const row = state.cursor ?? to - 1;
    const period = periods[row];
    $('readout').textContent = `${labels(row)}: ${shortestFloat(series.values[row])}, dominant period ` +
        (period === 0 ? 'not yet estimated' : `${period.toFixed(2)} samples`);
}

// Whatever goes wrong is said in the page, never left at 'Reading'.
async function compute() {
    try {
        await computeAndDraw();
    } catch (error) {
        showError(`${state.name}: the page could not show the result: ${error.message}`, null);
    }
}

async function computeAndDraw() {
    if (state.bytes === null) return;
    $('error').hidden = true;
    $('fixes').hidden = true;
    const chosen = options();
    const name = state.name;
    const doing = `${name}${chosen.sharpen ? ', sharpened' : ''}`;
    $('status').textContent = `Reading ${doing}...`;
    showProgress(`Reading ${name}...`);
    delete $('result').dataset.state;
    const t0 = performance.now();
    const outcome = await inWorker({ type: 'read', bytes: state.bytes, name, options: chosen }, ({ done, total }) => {
        const text = `Estimating ${doing}: ${done.toLocaleString('en')} of ${total.toLocaleString('en')} rows read, estimated`;
        showProgress(text, total === 0 ? 1 : done / total);
        $('status').textContent = text.replace(' read, estimated', ' estimated');
    });
    if (outcome.type === 'cancelled') {
        if (current !== null) return;  // superseded by a newer job, which speaks for itself
        $('progress').hidden = true;
        $('charts').hidden = true;
        $('status').textContent = `${name}: cancelled; nothing computed.`;
        $('result').dataset.state = 'cancelled';
        return;
    }
    if (outcome.type === 'error') {
        showError(outcome.message, outcome.line);
        return;
    }
    $('progress').hidden = true;
    const series = outcome;
    const { periods } = outcome;
    state.series = series;
    state.periods = periods;
    state.cursor = null;
    state.view = { from: 0, to: periods.length };
    const timeAxis = series.fieldCount > 1 && series.column !== 0;
    const rowText = (row) => (row < series.offsets.length - 1 ? series.text.slice(series.offsets[row], series.offsets[row + 1]) : undefined);
    state.labels = timeAxis ? (row) => firstField(rowText(row), series.delimiter) : (row) => `row ${row + 1}`;
    $('charts').hidden = false;
    $('series-caption').textContent = `Series: column ${series.columnName}` +
        (series.filled ? ` (${series.filled} missing values filled)` : '');
    const t2 = performance.now();
    draw();
    const t3 = performance.now();
    const n = series.values.length;
    const readMs = series.readMs;
    const estimateMs = series.estimateMs;
    $('status').textContent = `${name}: ${n} rows, column ${series.columnName}` +
        `${chosen.sharpen ? ', sharpened' : ''}. Read in ${readMs.toFixed(1)} ms, estimated in ` +
        `${estimateMs.toFixed(1)} ms (${(estimateMs * 1e6 / n).toFixed(0)} ns a row, WebAssembly${kernels === 'simd' ? ' SIMD' : ''}), ` +
        `drawn in ${(t3 - t2).toFixed(1)} ms; ${(t3 - t0).toFixed(0)} ms in all.`;
    const result = $('result');
    Object.assign(result.dataset, {
        rows: String(n), kernels, column: series.columnName, sharpen: String(chosen.sharpen),
        readMs: readMs.toFixed(2), estimateMs: estimateMs.toFixed(2), drawMs: (t3 - t2).toFixed(2),
    });
    result.dataset.sha256 = await hexDigest(periods);
    result.textContent = `${n} results`;
    result.dataset.state = 'done';
}

async function open(bytes, name) {
    state.bytes = bytes;
    state.name = name;
    fillColumnChoice(bytes, options());
    await compute();
}

async function openUrl(url, name) {
    try {
        const response = await fetch(url);
        if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`);
        await open(new Uint8Array(await response.arrayBuffer()), name);
    } catch (error) {
        showError(`${name}: cannot load: ${error.message}`, null);
    }
}

async function openFile(file) {
    if (!file) return;
    $('status').textContent = `Reading ${file.name}...`;
    let bytes;
    try {
        bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
        // Gone since it was chosen, unreadable, or more than the page's memory.
        state.bytes = null;
        showError(`${file.name}: cannot read the file: ${error.message}`, null);
        return;
    }
    await open(bytes, file.name);
}

$('file').addEventListener('change', () => openFile($('file').files[0]));
$('sample').addEventListener('click', () => openUrl(sampleUrl, 'sunspots_yearly.csv'));
for (const id of ['column', 'sharpen', 'decimal', 'fill']) $(id).addEventListener('change', compute);
$('delimiter').addEventListener('change', () => {
    if (state.bytes) fillColumnChoice(state.bytes, options());
    compute();
});
$('header').addEventListener('change', () => {
    if (state.bytes) fillColumnChoice(state.bytes, options(), true);
    compute();
});
const drop = $('drop');
document.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    openFile(event.dataTransfer.files[0]);
});

let pending = false;
for (const canvas of [$('series-chart'), $('period-chart')]) {
    canvas.addEventListener('pointermove', (event) => {
        if (!state.geometry) return;
        state.cursor = state.geometry.rowAt(event.offsetX);
        if (pending) return;
        pending = true;
        requestAnimationFrame(() => { pending = false; draw(); });
    });
}
// The readout by keyboard as well: a chart with the focus moves its cursor
// with the arrow keys (a row; with Shift, a tenth of the rows), Page Up and
// Page Down (a tenth), Home and End.
for (const canvas of [$('series-chart'), $('period-chart')]) {
    canvas.addEventListener('keydown', (event) => {
        if (!state.series) return;
        const last = state.series.values.length - 1;
        const tenth = Math.max(1, Math.round(last / 10));
        const at = state.cursor ?? last;
        const moves = {
            ArrowLeft: at - (event.shiftKey ? tenth : 1), ArrowRight: at + (event.shiftKey ? tenth : 1),
            PageUp: at - tenth, PageDown: at + tenth, Home: 0, End: last,
        };
        if (!(event.key in moves)) return;
        event.preventDefault();
        state.cursor = Math.min(last, Math.max(0, moves[event.key]));
        // The view follows a cursor moved out of it.
        const { from, to } = state.view;
        if (state.cursor < from) setView(state.cursor, state.cursor + (to - from));
        else if (state.cursor >= to) setView(state.cursor + 1 - (to - from), state.cursor + 1);
        draw();
    });
}
// Zoom and pan on the row axis, the same for both charts: the wheel zooms
// around the row under the pointer, dragging pans, and the buttons zoom
// around the middle (or the cursor) and show the whole series again.
const FEWEST_ROWS = 16;
function setView(from, to) {
    const n = state.series.values.length;
    const width = Math.min(n, Math.max(Math.min(FEWEST_ROWS, n), Math.round(to - from)));
    const start = Math.min(n - width, Math.max(0, Math.round(from)));
    state.view = { from: start, to: start + width };
}
function zoom(factor, around) {
    if (!state.series) return;
    const { from, to } = state.view;
    setView(around - (around - from) * factor, around + (to - around) * factor);
    draw();
}
const middle = () => state.cursor ?? (state.view.from + state.view.to) / 2;
$('zoom-in').addEventListener('click', () => zoom(0.5, middle()));
$('zoom-out').addEventListener('click', () => zoom(2, middle()));
$('zoom-all').addEventListener('click', () => {
    if (!state.series) return;
    setView(0, state.series.values.length);
    draw();
});
let dragging = null;
for (const canvas of [$('series-chart'), $('period-chart')]) {
    canvas.addEventListener('wheel', (event) => {
        if (!state.geometry) return;
        event.preventDefault();
        zoom(event.deltaY < 0 ? 0.8 : 1.25, state.geometry.rowAt(event.offsetX));
    }, { passive: false });
    canvas.addEventListener('pointerdown', (event) => {
        if (!state.geometry || event.button !== 0) return;
        dragging = { x: event.clientX, view: { ...state.view }, rowsPerPixel: (state.view.to - state.view.from) / canvas.clientWidth };
        canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener('pointermove', (event) => {
        if (!dragging) return;
        const shift = (dragging.x - event.clientX) * dragging.rowsPerPixel;
        setView(dragging.view.from + shift, dragging.view.to + shift);
    });
    canvas.addEventListener('pointerup', () => { dragging = null; });
    canvas.addEventListener('keydown', (event) => {
        if (!state.series || !['+', '=', '-'].includes(event.key)) return;
        event.preventDefault();
        zoom(event.key === '-' ? 2 : 0.5, middle());
    });
}
new ResizeObserver(() => { if (state.series && !$('charts').hidden) draw(); }).observe($('charts'));

$('cancel').addEventListener('click', cancel);

$('download').addEventListener('click', async () => {
    const { bytes } = await inWorker({ type: 'download' });
    const blob = new Blob([bytes], { type: 'text/csv' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${state.name.replace(/\.[^.]*$/, '') || 'series'}-periods.csv`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

// ?file=NAME opens a file of this same site (a link to an example, the
// browser test); other sites are refused, so a link cannot make the page
// fetch from elsewhere. sharpen=1, column=, delimiter=, decimal=, header=
// (auto, yes or no), fill=1 preset the choices.
await startWorker();
const query = new URLSearchParams(location.search);
if (query.get('sharpen') === '1') $('sharpen').checked = true;
if (query.get('fill') === '1') $('fill').checked = true;
if (query.has('delimiter')) $('delimiter').value = query.get('delimiter');
if (query.has('decimal')) $('decimal').value = query.get('decimal');
if (query.has('header')) $('header').value = query.get('header');
if (query.has('file')) {
    const url = new URL(query.get('file'), location.href);
    const name = decodeURIComponent(url.pathname.split('/').pop());
    if (url.origin !== location.origin) {
        showError(`${query.get('file')}: only files of this site are opened from a link; choose the file instead`, null);
    } else {
        await openUrl(url, name);
        if (query.has('column')) {
            $('column').value = query.get('column');
            if ($('column').value !== query.get('column')) {
                // Not one of the listed '#N' choices: a name or a number, as the tool takes it.
                $('column').add(new Option(query.get('column'), query.get('column')));
                $('column').value = query.get('column');
            }
            await compute();
        }
    }
}
// The choices open once the module is ready, so that no pick is lost.
$('file').disabled = false;
$('sample').disabled = false;
document.documentElement.dataset.ready = 'true';
