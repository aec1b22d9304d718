// The page: reads a CSV file with the command-line tool's own reader (the
// package's csv module, the tool's reading rules compiled to WebAssembly),
// estimates with the package, draws both charts and offers the result as
// CSV. Nothing is sent anywhere: the file is read with the File API, and
// the reader and the estimator run in this page's WebAssembly modules.
import { dominantPeriod, kernels } from '../../js/src/index.js';
import { readSeries, resultCsv, csvColumns, displayText, shortestFloat } from '../../js/src/csv.js';
import { drawLine } from './chart.js';
import { inPageWords } from './words.js';

const $ = (id) => document.getElementById(id);
const sampleUrl = new URL('../../data/sunspots_yearly.csv', import.meta.url);
const state = { bytes: null, name: '', series: null, periods: null, labels: null, cursor: null, geometry: null };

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
    const labelFor = (row) => labels(row);
    state.geometry = drawLine($('series-chart'), series.values, { color: '#2d6cc0', labelFor, cursor: state.cursor });
    drawLine($('period-chart'), periods, { color: '#c0572b', fixedRange: [6, 50], skipZero: true, labelFor, cursor: state.cursor });
    const row = state.cursor ?? series.values.length - 1;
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
    let series;
    let periods;
    const t0 = performance.now();
    try {
        series = readSeries(state.bytes, { source: state.name, ...chosen });
    } catch (error) {
        showError(error.message, error.line ?? null);
        return;
    }
    const t1 = performance.now();
    try {
        periods = dominantPeriod(series.values, { sharpen: chosen.sharpen });
    } catch (error) {
        showError(`${state.name}: ${error.message}`, null);
        return;
    }
    const t2 = performance.now();
    state.series = series;
    state.periods = periods;
    state.cursor = null;
    const timeAxis = series.fieldCount > 1 && series.column !== 0;
    state.labels = timeAxis ? (row) => firstField(series.rows[row], series.delimiter) : (row) => `row ${row + 1}`;
    $('charts').hidden = false;
    $('series-caption').textContent = `Series: column ${series.columnName}` +
        (series.filled ? ` (${series.filled} missing values filled)` : '');
    draw();
    const t3 = performance.now();
    const n = series.values.length;
    $('status').textContent = `${state.name}: ${n} rows, column ${series.columnName}` +
        `${chosen.sharpen ? ', sharpened' : ''}. Read in ${(t1 - t0).toFixed(1)} ms, estimated in ` +
        `${(t2 - t1).toFixed(1)} ms (${((t2 - t1) * 1e6 / n).toFixed(0)} ns a row, WebAssembly${kernels === 'simd' ? ' SIMD' : ''}), ` +
        `drawn in ${(t3 - t2).toFixed(1)} ms.`;
    const result = $('result');
    Object.assign(result.dataset, {
        state: 'done', rows: String(n), kernels, column: series.columnName, sharpen: String(chosen.sharpen),
        readMs: (t1 - t0).toFixed(2), estimateMs: (t2 - t1).toFixed(2), drawMs: (t3 - t2).toFixed(2),
    });
    result.dataset.sha256 = await hexDigest(periods);
    result.textContent = `${n} results`;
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
        draw();
    });
}
new ResizeObserver(() => { if (state.series && !$('charts').hidden) draw(); }).observe($('charts'));

$('download').addEventListener('click', () => {
    const blob = new Blob([resultCsv(state.series, state.periods)], { type: 'text/csv' });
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
