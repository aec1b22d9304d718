// What a sample is: a JavaScript number that is finite as a float32, the
// library's sample type. A series is a Float32Array, a Float64Array, any other
// typed array of numbers, or a plain array of numbers. Non-finite samples are
// refused, as the Python package refuses them: from the first NaN or infinite
// sample on, the estimator stops taking in new data and every later estimate
// would be the same constant, which is never what a caller meant.

/** The most samples the library takes in one call (its count is an int). */
export const MAX_SAMPLES = 2147483647;

const withArticle = (name) => `${/^[aeiou]/i.test(name) ? 'an' : 'a'} ${name}`;

function describe(value) {
    if (value === null || value === undefined) return String(value);
    if (Array.isArray(value)) return 'an array';
    if (typeof value === 'object') return withArticle(value.constructor?.name ?? 'object');
    return withArticle(typeof value);
}

function refuse(value, where) {
    if (typeof value !== 'number') {
        throw new TypeError(`${where} must be a number, not ${describe(value)}`);
    }
    if (Number.isFinite(value)) {
        throw new RangeError(`${where} is ${value}, beyond the range of float32`);
    }
    throw new RangeError(
        `${where} is ${value}; from the first NaN or infinite sample on the estimate ` +
            'stops taking in new data, so fill or drop missing values first');
}

/** x as a float32, or a TypeError or RangeError naming it `where`. */
export function sampleValue(x, where) {
    // fround would turn a string or a boolean into a number; only numbers pass.
    if (typeof x !== 'number') refuse(x, where);
    const sample = Math.fround(x);
    if (!Number.isFinite(sample)) refuse(x, where);
    return sample;
}

/** The number of samples of values, or a TypeError when it is no series. */
export function seriesLength(values, what) {
    const typed = ArrayBuffer.isView(values) && !(values instanceof DataView);
    if (!typed && !Array.isArray(values)) {
        throw new TypeError(
            `${what} must be a Float32Array, a Float64Array or an array of numbers, not ${describe(values)}`);
    }
    if (typed && (values instanceof BigInt64Array || values instanceof BigUint64Array)) {
        throw new TypeError(`${what} must hold numbers, not BigInts (${values.constructor.name})`);
    }
    if (values.length > MAX_SAMPLES) {
        throw new RangeError(
            `${what} has ${values.length} samples; the library takes at most ${MAX_SAMPLES} in one call`);
    }
    return values.length;
}

/**
 * values as a new Float32Array, or a throw for the first sample that is not
 * one, numbered from `first`. The samples are read here, before anything is
 * placed in the module's memory: reading an element of a plain array may
 * run the caller's code (a getter, a Proxy), which may call the package and
 * grow the memory, and a view made before that growth would write nowhere.
 */
export function stagedSamples(values, what, first = 0) {
    const staged = new Float32Array(values.length);
    copySamples(values, staged, what, first);
    return staged;
}

/**
 * Writes values, as float32, to target (a Float32Array of the same length),
 * or throws for the first sample that is not one, numbered from `first`.
 */
export function copySamples(values, target, what, first = 0) {
    if (values instanceof Float32Array) {
        target.set(values);
        for (let i = 0; i < target.length; i += 1) {
            if (!Number.isFinite(target[i])) refuse(target[i], `${what}: sample ${first + i}`);
        }
        return;
    }
    for (let i = 0; i < target.length; i += 1) {
        const x = values[i];
        if (typeof x !== 'number') refuse(x, `${what}: sample ${first + i}`);
        const sample = Math.fround(x);
        if (!Number.isFinite(sample)) refuse(x, `${what}: sample ${first + i}`);
        target[i] = sample;
    }
}
