// A small line chart on a canvas: several charts share one horizontal axis
// (the row), so a position on one is the same row on the others.

const niceSteps = [1, 2, 2.5, 5, 10];

// About `count` round tick values covering [low, high].
export function ticks(low, high, count) {
    if (!(high > low)) return [low];
    const raw = (high - low) / count;
    const power = 10 ** Math.floor(Math.log10(raw));
    const step = power * niceSteps.find((s) => s * power >= raw);
    const first = Math.ceil(low / step) * step;
    const values = [];
    for (let v = first; v <= high + step * 1e-9; v += step) values.push(Math.round(v / step) * step);
    return values;
}

function formatTick(value) {
    const magnitude = Math.abs(value);
    if (magnitude !== 0 && (magnitude >= 1e6 || magnitude < 1e-3)) return value.toExponential(1);
    return String(Number(value.toPrecision(6)));
}

/**
 * Draws values (a typed array; 0 for "no value" when skipZero) on canvas,
 * rows 0..values.length-1 across, with the labels of labelFor(row) under
 * the ticks. Returns the geometry for placing a cursor.
 */
export function drawLine(canvas, values, { color, fixedRange, skipZero = false, labelFor, cursor = null }) {
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    g.font = '11px system-ui, sans-serif';

    let low = Infinity;
    let high = -Infinity;
    if (fixedRange) [low, high] = fixedRange;
    else {
        for (const v of values) {
            if (skipZero && v === 0) continue;
            if (v < low) low = v;
            if (v > high) high = v;
        }
        if (low === high) { low -= 1; high += 1; }
        const pad = (high - low) * 0.05;
        low -= pad;
        high += pad;
    }
    const yTicks = ticks(low, high, Math.max(2, Math.floor(height / 40)));
    // A fixed margin for the value labels keeps the rows of charts drawn one
    // above the other at the same horizontal positions.
    const plot = { left: 56, right: width - 8, top: 6, bottom: height - 20 };
    const n = values.length;
    const x = (row) => plot.left + (n <= 1 ? 0 : (row / (n - 1)) * (plot.right - plot.left));
    const y = (v) => plot.bottom - ((v - low) / (high - low)) * (plot.bottom - plot.top);

    g.strokeStyle = '#e3e6ea';
    g.fillStyle = '#555';
    g.lineWidth = 1;
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    for (const t of yTicks) {
        g.beginPath();
        g.moveTo(plot.left, Math.round(y(t)) + 0.5);
        g.lineTo(plot.right, Math.round(y(t)) + 0.5);
        g.stroke();
        g.fillText(formatTick(t), plot.left - 4, y(t));
    }
    g.textAlign = 'center';
    g.textBaseline = 'top';
    for (const row of ticks(0, Math.max(n - 1, 1), Math.max(2, Math.floor(width / 90)))) {
        // Only whole rows have labels: a few rows give ticks such as 0.5.
        if (row > n - 1 || !Number.isInteger(row)) continue;
        // Kept whole inside the canvas: the last tick sits at its right edge.
        const label = labelFor(row);
        const half = g.measureText(label).width / 2;
        g.fillText(label, Math.min(Math.max(x(row), half + 1), width - half - 1), plot.bottom + 4);
    }

    // One vertical stroke per pixel column (its rows' lowest and highest
    // values) keeps a million rows as quick to draw as a thousand.
    g.strokeStyle = color;
    g.lineWidth = 1.5;
    g.beginPath();
    const columns = Math.max(1, Math.round(plot.right - plot.left));
    let drawing = false;
    if (n <= columns * 2) {
        for (let row = 0; row < n; row += 1) {
            const v = values[row];
            if (skipZero && v === 0) { drawing = false; continue; }
            if (drawing) g.lineTo(x(row), y(v)); else g.moveTo(x(row), y(v));
            drawing = true;
        }
    } else {
        for (let c = 0; c < columns; c += 1) {
            const from = Math.floor((c / columns) * n);
            const to = Math.max(from + 1, Math.floor(((c + 1) / columns) * n));
            let lo = Infinity;
            let hi = -Infinity;
            for (let row = from; row < to; row += 1) {
                const v = values[row];
                if (skipZero && v === 0) continue;
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
            if (lo === Infinity) { drawing = false; continue; }
            const px = plot.left + c + 0.5;
            if (drawing) g.lineTo(px, y(lo)); else g.moveTo(px, y(lo));
            g.lineTo(px, y(hi));
            drawing = true;
        }
    }
    g.stroke();

    if (cursor !== null && cursor >= 0 && cursor < n) {
        g.strokeStyle = '#333';
        g.lineWidth = 1;
        g.setLineDash([3, 3]);
        g.beginPath();
        g.moveTo(Math.round(x(cursor)) + 0.5, plot.top);
        g.lineTo(Math.round(x(cursor)) + 0.5, plot.bottom);
        g.stroke();
        g.setLineDash([]);
    }
    return { rowAt: (px) => Math.min(n - 1, Math.max(0, Math.round(((px - plot.left) / (plot.right - plot.left)) * (n - 1)))) };
}
