// The page: reads a CSV file with the command-line tool's own reader (the
// package's csv module, the tool's reading rules compiled to WebAssembly),
// estimates with the package, draws both charts and offers the result as
// CSV. Nothing is sent anywhere: the file is read with the File API, and
// the reader and the estimator run in WebAssembly modules of this page's
// worker (worker.js), so that the page answers while they work, shows their
// progress and can cancel them.
import { csvColumns, shortestFloat } from '../../js/src/csv.js';
import { drawCharts } from './chart.js';
import { inPageWords } from './words.js';

const $ = (id) => document.getElementById(id);
const sampleUrl = new URL('../../data/sunspots_yearly.csv', import.meta.url);
// The file's first bytes, enough for the column picker (which looks at the
// first MiB): the page's thread reads no more of a file than that.
const HEAD_BYTES = 2 << 20;
// file: the Blob chosen (the worker reads it), fileId: its number, head:
// its first bytes; view: the rows drawn, [from, to), which zoom and pan change.
const state = {
    file: null, fileId: 0, name: '', head: null,
    series: null, periods: null, labels: null, cursor: null, geometry: null, view: null,
};
// The page's latest undertaking (a file opened, a computation): one that
// finds this changed when it resumes has been replaced and says nothing more.
let latest = 0;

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
    if (state.head) fillColumnChoice(state.head, options(), !('delimiter' in settings));
    compute();
}

// The options chosen, in the status' words: what the numbers shown belong
// to. Options left at their defaults go unsaid; the column is named as the
// result names it, or as picked while there is no result yet.
function optionWords(chosen, columnName = null) {
    const said = [];
    if (columnName !== null) said.push(`column ${columnName}`);
    else if (chosen.column !== undefined) said.push(`column ${$('column').selectedOptions[0]?.text ?? chosen.column}`);
    if (chosen.delimiter !== ',') said.push(`delimiter ${chosen.delimiter === '\t' ? 'tab' : chosen.delimiter}`);
    if (chosen.decimal === ',') said.push('decimal comma');
    if (chosen.header === 'yes') said.push('first line names the columns');
    if (chosen.header === 'no') said.push('first line is data');
    if (chosen.fill) said.push('missing values filled');
    if (chosen.sharpen) said.push('sharpened');
    return said.join(', ');
}

// The charts of a result being replaced stay in view, marked as such, and
// the result cannot be downloaded meanwhile: the worker computing the
// next one no longer holds it.
function markStale(stale) {
    $('charts').classList.toggle('stale', stale);
    $('charts').setAttribute('aria-busy', String(stale));
    $('download').disabled = stale;
}

// about: the file and options the error belongs to, for the status.
function showError(toolMessage, line, about = '') {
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
    markStale(false);
    $('status').textContent = `${about ? `${about}: nothing` : 'Nothing'} computed${line ? `; the file has an error on line ${line}` : ''}.`;
    const result = $('result');
    result.dataset.state = 'error';
    result.dataset.errorLine = line ?? '';
    result.textContent = message;
}

// The first field of a row, for the time axis (years, dates, times), from
// the rows' bytes; of a quoted field, what the quotes hold.
const utf8 = new TextDecoder();
const QUOTE = 0x22;
function firstField({ bytes, offsets }, row, delimiter) {
    if (!(row >= 0 && row < offsets.length - 1)) return '';
    const start = offsets[row];
    const end = offsets[row + 1];
    if (bytes[start] === QUOTE) {
        const kept = [];
        for (let i = start + 1; i < end; i += 1) {
            if (bytes[i] !== QUOTE) kept.push(bytes[i]);
            else if (i + 1 < end && bytes[i + 1] === QUOTE) kept.push(bytes[++i]);
            else break;
        }
        return utf8.decode(Uint8Array.from(kept)).trim();
    }
    const mark = delimiter.charCodeAt(0);
    let stop = start;
    while (stop < end && bytes[stop] !== mark) stop += 1;
    return utf8.decode(bytes.subarray(start, stop)).trim();
}

function draw() {
    const { series, periods, labels } = state;
    state.geometry = drawCharts([
        { canvas: $('series-chart'), values: series.values, extremes: series.valueExtremes, color: '#2d6cc0' },
        { canvas: $('period-chart'), values: periods, extremes: series.periodExtremes, color: '#c0572b', fixedRange: [6, 50] },
    ], state.view, { labelFor: labels, cursor: state.cursor });
    const { from, to } = state.view;
    $('result').dataset.view = `${from}-${to}`;
    $('zoom-all').disabled = from === 0 && to === series.values.length;
    $('pan-back').disabled = from === 0;
    $('pan-on').disabled = to === series.values.length;
    const row = state.cursor ?? to - 1;
    const period = periods[row];
    $('readout').textContent = `${labels(row)}: ${shortestFloat(series.values[row])}, dominant period ` +
        (period === 0 ? 'not yet estimated' : `${period.toFixed(2)} samples`);
}

// Whatever goes wrong is said in the page, never left at 'Reading'.
async function compute() {
    const name = state.name;
    try {
        await computeAndDraw();
    } catch (error) {
        showError(`${name}: the page could not show the result: ${error.message}`, null, name);
    }
}

async function computeAndDraw() {
    if (state.file === null) return;
    const mine = ++latest;
    $('error').hidden = true;
    $('fixes').hidden = true;
    const chosen = options();
    const { name, fileId, file } = state;
    const doing = [name, optionWords(chosen)].filter(Boolean).join(', ');
    $('status').textContent = `Reading ${doing}...`;
    showProgress(`Reading ${doing}...`);
    if (!$('charts').hidden) markStale(true);
    delete $('result').dataset.state;
    const t0 = performance.now();
    const outcome = await inWorker({ type: 'read', fileId, blob: file, name, options: chosen }, ({ stage, done, total }) => {
        if (stage !== 'estimate') return;
        const text = `Estimating ${doing}: ${done.toLocaleString('en')} of ${total.toLocaleString('en')} rows read, estimated`;
        showProgress(text, total === 0 ? 1 : done / total);
        $('status').textContent = text.replace(' read, estimated', ' estimated');
    });
    // Replaced by a newer choice or file, which speaks for itself.
    if (mine !== latest) return;
    if (outcome.type === 'cancelled') {
        $('progress').hidden = true;
        $('charts').hidden = true;
        markStale(false);
        $('status').textContent = `${doing}: cancelled; nothing computed.`;
        $('result').dataset.state = 'cancelled';
        return;
    }
    if (outcome.type === 'error') {
        showError(outcome.message, outcome.line, doing);
        return;
    }
    $('progress').hidden = true;
    const series = outcome;
    const { periods } = outcome;
    state.series = series;
    state.periods = periods;
    state.cursor = null;
    state.view = { from: 0, to: periods.length };
    state.labels = series.labels ? (row) => firstField(series.labels, row, series.delimiter) : (row) => `row ${row + 1}`;
    // Drawn in a frame of its own, not in the task that took the result in.
    await new Promise(requestAnimationFrame);
    if (mine !== latest) return;
    $('charts').hidden = false;
    markStale(false);
    $('series-caption').textContent = `Series: column ${series.columnName}` +
        (series.filled ? ` (${series.filled} missing values filled)` : '');
    const t2 = performance.now();
    draw();
    const t3 = performance.now();
    const n = series.values.length;
    const { readMs, estimateMs } = series;
    $('status').textContent = `${name}: ${n.toLocaleString('en')} rows, ${optionWords(chosen, series.columnName)}. Read in ${readMs.toFixed(1)} ms, estimated in ` +
        `${estimateMs.toFixed(1)} ms (${(estimateMs * 1e6 / Math.max(n, 1)).toFixed(0)} ns a row, WebAssembly${kernels === 'simd' ? ' SIMD' : ''}), ` +
        `drawn in ${(t3 - t2).toFixed(1)} ms; ${(t3 - t0).toFixed(0)} ms in all.`;
    const result = $('result');
    Object.assign(result.dataset, {
        rows: String(n), kernels, column: series.columnName, sharpen: String(chosen.sharpen),
        readMs: readMs.toFixed(2), estimateMs: estimateMs.toFixed(2), drawMs: (t3 - t2).toFixed(2),
    });
    result.dataset.sha256 = series.sha256;
    result.textContent = `${n} results`;
    result.dataset.state = 'done';
}

// A file (a File or a Blob) becomes the page's file: what was under way for
// the one before is dropped, and only its first bytes are read here, for
// the column picker; the worker reads it whole.
async function open(file, name) {
    const mine = ++latest;
    cancel();
    state.file = null;
    state.head = null;
    state.name = name;
    state.fileId += 1;
    $('status').textContent = `Reading ${name}...`;
    let head;
    try {
        head = new Uint8Array(await file.slice(0, HEAD_BYTES).arrayBuffer());
    } catch (error) {
        // Gone since it was chosen, or unreadable.
        if (mine === latest) showError(`${name}: cannot read the file: ${error.message}`, null, name);
        return;
    }
    if (mine !== latest) return;
    state.file = file;
    state.head = head;
    fillColumnChoice(head, options());
    await compute();
}

async function openUrl(url, name) {
    try {
        const response = await fetch(url);
        if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`);
        await open(await response.blob(), name);
    } catch (error) {
        showError(`${name}: cannot load: ${error.message}`, null, name);
    }
}

function openFile(file) {
    if (file) return open(file, file.name);
}

$('file').addEventListener('change', () => openFile($('file').files[0]));
$('sample').addEventListener('click', () => openUrl(sampleUrl, 'sunspots_yearly.csv'));
for (const id of ['column', 'sharpen', 'decimal', 'fill']) $(id).addEventListener('change', compute);
$('delimiter').addEventListener('change', () => {
    if (state.head) fillColumnChoice(state.head, options());
    compute();
});
$('header').addEventListener('change', () => {
    if (state.head) fillColumnChoice(state.head, options(), true);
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
// around the middle (or the cursor), show the whole series again and pan.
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
// The pan buttons move the view by half its width, earlier or later.
function pan(direction) {
    if (!state.series) return;
    const { from, to } = state.view;
    const shift = direction * Math.max(1, Math.round((to - from) / 2));
    setView(from + shift, to + shift);
    draw();
}
$('pan-back').addEventListener('click', () => pan(-1));
$('pan-on').addEventListener('click', () => pan(1));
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

// The result's CSV is written by the worker, which holds the rows; a
// computation started meanwhile replaces the download, which then gives
// nothing rather than a file of something else.
$('download').addEventListener('click', async () => {
    if (state.series === null || $('download').disabled) return;
    const name = state.name;
    $('download').disabled = true;
    const outcome = await inWorker({ type: 'download' });
    if (outcome.type !== 'download') {
        if (outcome.type === 'error') showError(outcome.where === 'download' ? `${name}: ${outcome.message}` : outcome.message, null, name);
        return;
    }
    $('download').disabled = false;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(outcome.blob);
    link.download = `${name.replace(/\.[^.]*$/, '') || 'series'}-periods.csv`;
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
