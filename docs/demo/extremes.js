// The lowest and highest value of any run of rows, for drawing: a chart of
// millions of rows draws each pixel column as the extremes of its rows, and
// scanning every row in view on each redraw (a wheel step, a pointer move)
// would take a 10^7-row page tens of milliseconds a frame. Built once per
// result (in the worker), the extremes of aligned blocks of 16, 32, 64...
// rows answer any run in a few block looks: O(log rows), not O(rows).
//
// Level k holds, for each whole block of 2^(FINEST + k) rows, its lowest and
// highest value; all levels lie end to end in two Float32Arrays (an eighth
// of the rows each), so that they cross from the worker as two
// transferables. Values are float32 already, so the extremes are exact.

const FINEST = 4;
const UNIT = 1 << FINEST;

/**
 * The block extremes of values (a typed array). With skipZero, 0 means "no
 * value" (the period before its first estimate) and is left out; a block
 * of nothing else has low Infinity and high -Infinity.
 * Returns { low, high, starts (where each level begins), skipZero }.
 */
export function buildExtremes(values, skipZero = false) {
    const n = values.length;
    const starts = [];
    let total = 0;
    for (let shift = FINEST; n >> shift >= 1; shift += 1) {
        starts.push(total);
        total += n >> shift;
    }
    const low = new Float32Array(total);
    const high = new Float32Array(total);
    const finest = n >> FINEST;
    for (let block = 0; block < finest; block += 1) {
        let lo = Infinity;
        let hi = -Infinity;
        for (let row = block * UNIT, end = row + UNIT; row < end; row += 1) {
            const v = values[row];
            if (skipZero && v === 0) continue;
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        low[block] = lo;
        high[block] = hi;
    }
    for (let level = 1; level < starts.length; level += 1) {
        const below = starts[level - 1];
        const here = starts[level];
        const count = n >> (FINEST + level);
        for (let block = 0; block < count; block += 1) {
            const a = below + 2 * block;
            low[here + block] = low[a] < low[a + 1] ? low[a] : low[a + 1];
            high[here + block] = high[a] > high[a + 1] ? high[a] : high[a + 1];
        }
    }
    return { low, high, starts, skipZero };
}

/**
 * [lowest, highest] of values[from..to), skipping zeros where the extremes
 * were built so; [Infinity, -Infinity] when there is no value.
 */
export function extremesOf(values, extremes, from, to) {
    const { low, high, starts, skipZero } = extremes;
    let lo = Infinity;
    let hi = -Infinity;
    const take = (v) => {
        if (skipZero && v === 0) return;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    };
    let a = from;
    let b = to;
    if (b - a < 2 * UNIT) {
        for (let row = a; row < b; row += 1) take(values[row]);
        return [lo, hi];
    }
    // The rows before the first whole block and after the last, one by
    // one; then, level by level, the one block at either end that the next
    // level's blocks do not cover.
    while (a & (UNIT - 1)) take(values[a++]);
    while (b & (UNIT - 1)) take(values[--b]);
    for (let level = 0; a < b; level += 1) {
        const shift = FINEST + level;
        const size = 1 << shift;
        if ((a >> shift) & 1) {
            const at = starts[level] + (a >> shift);
            if (low[at] < lo) lo = low[at];
            if (high[at] > hi) hi = high[at];
            a += size;
        }
        if (a < b && (b >> shift) & 1) {
            b -= size;
            const at = starts[level] + (b >> shift);
            if (low[at] < lo) lo = low[at];
            if (high[at] > hi) hi = high[at];
        }
    }
    return [lo, hi];
}
