// Line charts on canvases that share one horizontal axis (the row), so a
// position on one is the same row on the others: drawn together, with one
// left margin wide enough for every chart's value labels.
import { extremesOf } from './extremes.js';

const FONT = '11px system-ui, sans-serif';
const niceSteps = [1, 2, 2.5, 5, 10];
// Room above and below the plot: the top value label's upper half, and the
// row labels under the plot.
const TOP = 8;
const BELOW = 20;
// The least space between two row labels, so that they read as separate.
const LABEL_GAP = 16;

/** About `count` round values covering [low, high], their step and the decimals it needs. */
export function ticks(low, high, count) {
    if (!(high > low)) return { values: [low], step: 1, decimals: 0, halves: false };
    const raw = (high - low) / Math.max(1, count);
    const exponent = Math.floor(Math.log10(raw));
    const power = 10 ** exponent;
    const nice = niceSteps.find((s) => s * power >= raw);
    const step = power * nice;
    const decimals = Math.max(0, nice === 10 ? -exponent - 1 : -exponent + (nice === 2.5 ? 1 : 0));
    const first = Math.ceil(low / step) * step;
    const values = [];
    for (let v = first; v <= high + step * 1e-9; v += step) values.push(Math.round(v / step) * step);
    return { values, step, decimals, halves: nice === 2.5 };
}

// The labels of one axis with the digits its step needs, so that two labels
// never read the same (100.0025 is not shown as 100.003) and none has more
// digits than the step calls for.
export function tickLabels({ values, step, decimals, halves }) {
    const largest = Math.max(...values.map(Math.abs));
    if (largest >= 1e6 || (largest > 0 && decimals > 4)) {
        // Long numbers: an exponent, with as many digits as the step needs.
        const digits = Math.min(8, Math.max(1, Math.floor(Math.log10(largest)) - Math.floor(Math.log10(step) + 1e-9) + (halves ? 1 : 0)));
        return values.map((v) => (v === 0 ? '0' : v.toExponential(digits)));
    }
    return values.map((v) => (v === 0 ? '0' : v.toFixed(decimals)));
}

function prepare(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    g.font = FONT;
    return { g, width, height };
}

// The value range of the rows in view, padded, or the chart's fixed one.
function valueRange({ values, extremes, fixedRange }, from, to) {
    if (fixedRange) return fixedRange;
    let [low, high] = extremesOf(values, extremes, from, to);
    if (low === Infinity) [low, high] = [0, 1];
    if (low === high) { low -= 1; high += 1; }
    const pad = (high - low) * 0.05;
    return [low - pad, high + pad];
}

// The row labels under the plot: as many as fit without touching, at round
// rows, each kept whole inside the canvas; one that would touch the one
// before it is left out.
function drawRowLabels(g, { from, to, x, left, right, width, bottom, labelFor }) {
    const n = to - from;
    const sample = [from, Math.floor((from + to - 1) / 2), to - 1].map((row) => g.measureText(labelFor(row)).width);
    const count = Math.floor((right - left) / (Math.max(...sample) + LABEL_GAP));
    // Labels too wide for two round rows in the plot (dates and times on a
    // phone): the first and the last row, at the canvas' two edges.
    const rows = count >= 2 ? ticks(from, Math.max(to - 1, from + 1), count).values : [from, to - 1];
    g.textAlign = 'center';
    g.textBaseline = 'top';
    let end = -Infinity;
    for (const row of rows) {
        // Only whole rows have labels: a few rows give ticks such as 0.5.
        if (row > to - 1 || row < from || !Number.isInteger(row)) continue;
        if (n <= 1 && row !== from) continue;
        const label = labelFor(row);
        const half = g.measureText(label).width / 2;
        const centre = Math.min(Math.max(x(row), half + 1), width - half - 1);
        if (centre - half < end + LABEL_GAP / 2) continue;
        g.fillText(label, centre, bottom + 4);
        end = centre + half;
    }
}

// One vertical stroke per pixel column (its rows' lowest and highest
// values, from the block extremes) keeps ten million rows as quick to draw
// as a thousand, and a single row far from the rest still shows.
function drawValues(g, { values, extremes, color }, { from, to, x, y, left, right }) {
    const skipZero = extremes.skipZero;
    const n = to - from;
    g.strokeStyle = color;
    g.lineWidth = 1.5;
    g.beginPath();
    const columns = Math.max(1, Math.round(right - left));
    let drawing = false;
    if (n <= columns * 2) {
        for (let row = from; row < to; row += 1) {
            const v = values[row];
            if (skipZero && v === 0) { drawing = false; continue; }
            if (drawing) g.lineTo(x(row), y(v)); else g.moveTo(x(row), y(v));
            drawing = true;
        }
    } else {
        for (let c = 0; c < columns; c += 1) {
            const a = from + Math.floor((c / columns) * n);
            const b = Math.max(a + 1, from + Math.floor(((c + 1) / columns) * n));
            const [lo, hi] = extremesOf(values, extremes, a, b);
            if (lo === Infinity) { drawing = false; continue; }
            const px = left + c + 0.5;
            if (drawing) g.lineTo(px, y(lo)); else g.moveTo(px, y(lo));
            g.lineTo(px, y(hi));
            drawing = true;
        }
    }
    g.stroke();
}

/**
 * Draws each chart ({ canvas, values, extremes (extremes.js), color,
 * fixedRange }) for the rows view.from..view.to-1, labelled labelFor(row)
 * under the ticks, with a dashed line at row cursor (or none). Returns the
 * geometry for placing a cursor: rowAt(x) on any of the canvases.
 */
export function drawCharts(charts, { from, to }, { labelFor, cursor = null }) {
    // First each chart's values and their labels, so that one left margin
    // holds the widest: the charts' rows then stay one above the other.
    const laid = charts.map((chart) => {
        const surface = prepare(chart.canvas);
        const bottom = surface.height - BELOW;
        const [low, high] = valueRange(chart, from, to);
        const axis = ticks(low, high, Math.max(2, Math.floor((bottom - TOP) / 24)));
        const labels = tickLabels(axis);
        const widest = Math.max(...labels.map((label) => surface.g.measureText(label).width));
        return { chart, ...surface, bottom, low, high, tickValues: axis.values, labels, widest };
    });
    const left = Math.ceil(Math.max(40, ...laid.map((one) => one.widest + 10)));
    const n = to - from;
    let geometry = null;
    for (const { chart, g, width, bottom, low, high, tickValues, labels } of laid) {
        const right = width - 8;
        const x = (row) => left + (n <= 1 ? 0 : ((row - from) / (n - 1)) * (right - left));
        const y = (v) => bottom - ((v - low) / (high - low)) * (bottom - TOP);
        g.strokeStyle = '#e3e6ea';
        g.fillStyle = '#555';
        g.lineWidth = 1;
        g.textAlign = 'right';
        g.textBaseline = 'middle';
        tickValues.forEach((t, i) => {
            g.beginPath();
            g.moveTo(left, Math.round(y(t)) + 0.5);
            g.lineTo(right, Math.round(y(t)) + 0.5);
            g.stroke();
            g.fillText(labels[i], left - 6, y(t));
        });
        drawRowLabels(g, { from, to, x, left, right, width, bottom, labelFor });
        drawValues(g, chart, { from, to, x, y, left, right });
        if (cursor !== null && cursor >= from && cursor < to) {
            g.strokeStyle = '#333';
            g.lineWidth = 1;
            g.setLineDash([3, 3]);
            g.beginPath();
            g.moveTo(Math.round(x(cursor)) + 0.5, TOP);
            g.lineTo(Math.round(x(cursor)) + 0.5, bottom);
            g.stroke();
            g.setLineDash([]);
        }
        geometry ??= {
            rowAt: (px) => from + Math.min(n - 1, Math.max(0, Math.round(((px - left) / (right - left)) * (n - 1)))),
        };
    }
    return geometry;
}
