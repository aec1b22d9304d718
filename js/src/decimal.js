// Decimal text to the nearest float32, rounded once, as the command-line
// tool's std::from_chars does. Number() rounds the decimal to the nearest
// double, and Math.fround that double to a float: two roundings, which differ
// from one only when the double lands exactly on the midpoint between two
// floats; then the decimal itself, compared exactly, decides.

const floatBits = new Float32Array(1);
const floatWords = new Uint32Array(floatBits.buffer);

// The float after the non-negative float f, going up; 2^128 stands in for the
// infinity past the largest float, as the midpoint below it is what matters.
function floatAbove(f) {
    floatBits[0] = f;
    floatWords[0] += 1;
    return Number.isFinite(floatBits[0]) ? floatBits[0] : 2 ** 128;
}

function floatBelow(f) {
    floatBits[0] = f;
    floatWords[0] -= 1;
    return floatBits[0];
}

// Sign of (decimal - value) for non-negative digits "123.45e-6" and a
// finite double value, exactly.
function compareDecimal(digitsText, value) {
    const match = /^(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/.exec(digitsText);
    const digits = `${match[1]}${match[2] ?? ''}`.replace(/^0+/, '') || '0';
    let decimalExponent = Number(match[3] ?? 0) - (match[2] ?? '').length;
    let left = BigInt(digits);
    // value = m 2^e with an integer m.
    let m = value;
    let binaryExponent = 0;
    while (!Number.isInteger(m)) {
        m *= 2;
        binaryExponent -= 1;
    }
    let right = BigInt(m);
    if (binaryExponent < 0) left <<= BigInt(-binaryExponent);
    if (decimalExponent >= 0) left *= 10n ** BigInt(decimalExponent);
    else right *= 10n ** BigInt(-decimalExponent);
    return left === right ? 0 : left > right ? 1 : -1;
}

/**
 * The float32 nearest to a decimal such as "-2.5", "1e5" or ".5" (the text
 * must match DECIMAL); Infinity when that is past the largest float, and a
 * signed zero when it is below the smallest.
 */
export function nearestFloat(text) {
    const negative = text.startsWith('-');
    const magnitudeText = negative ? text.slice(1) : text;
    const d = Number(magnitudeText);
    let f = Math.fround(d);
    if (f !== d && Number.isFinite(d)) {
        const low = f < d ? f : floatBelow(f);
        const high = f < d ? floatAbove(f) : Math.min(f, 2 ** 128);
        if ((low + high) / 2 === d) {
            const side = compareDecimal(magnitudeText, d);
            if (side > 0) f = Math.fround(high);
            else if (side < 0) f = low;
        }
    }
    return negative ? -f : f;
}

/** A decimal with an optional '-' sign and exponent, as from_chars reads it. */
export const DECIMAL = /^-?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
