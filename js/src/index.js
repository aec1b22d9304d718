// The estimator in JavaScript: the C library compiled to WebAssembly, so every
// result has the bits the native builds give.
import { wasm, floatsAt, bytesAt, stringAt, withAllocation, kernels } from './module.js';
import { MAX_SAMPLES, sampleValue, seriesLength, stagedSamples } from './samples.js';
import { adopt, handleOf, liveLimit, made, release, released, reserve, setLiveLimit } from './streams.js';

export { MAX_SAMPLES };

/** The build the engine runs: 'simd' (WebAssembly SIMD) or 'plain'; the same bits either way. */
export { kernels };

/** The length in bytes of a saved state (format version 1). */
export const SAVED_STATE_SIZE = 1164;

// The library's error code for a state it could not allocate.
const ERROR_NO_MEMORY = 1;

function sharpenFlag(sharpen) {
    if (sharpen !== true && sharpen !== false) {
        throw new TypeError(`sharpen must be true or false, not ${String(sharpen)}`);
    }
    return sharpen ? 1 : 0;
}

function noEstimateValue(noEstimate) {
    if (typeof noEstimate !== 'number') {
        throw new TypeError(`noEstimate must be a number such as 0 or NaN, not ${typeof noEstimate}`);
    }
    return noEstimate;
}

function fillNoEstimate(periods, noEstimate) {
    if (noEstimate !== 0) {
        for (let i = 0; i < periods.length; i += 1) if (periods[i] === 0) periods[i] = noEstimate;
    }
    return periods;
}

/**
 * The dominant cycle period of every sample of values: 8..48 samples, or
 * noEstimate (default 0) where there is no estimate yet. values is a
 * Float32Array, a Float64Array or an array of numbers, each finite as a
 * float32; the result is a new Float32Array of the same length.
 */
export function dominantPeriod(values, { sharpen = false, noEstimate = 0 } = {}) {
    const flag = sharpenFlag(sharpen);
    const fill = noEstimateValue(noEstimate);
    const count = seriesLength(values, 'values');
    const periods = new Float32Array(count);
    if (count === 0) return periods;
    const samples = stagedSamples(values, 'values');
    withAllocation(count * 4, (pointer) => {
        floatsAt(pointer, count).set(samples);
        // The results replace the samples in place, as the library allows.
        wasm.Ostrivane(pointer, flag, count, pointer);
        periods.set(floatsAt(pointer, count));
    });
    return fillNoEstimate(periods, fill);
}

/**
 * The resumable estimator: samples given as they arrive, with the results
 * dominantPeriod gives on the whole series, whatever the split.
 */
export class Estimator {
    // The stream in the module (streams.js), and its saved state while parked.
    #cell;
    #store;
    #noEstimate = 0;
    // Set by #wrap around the construction of a copy or a loaded state,
    // whose stream exists already.
    static #existing = null;

    constructor({ sharpen = false, noEstimate = 0 } = {}) {
        const existing = Estimator.#existing;
        Estimator.#existing = null;
        if (existing !== null) {
            this.#adopt(existing.handle, existing.noEstimate);
            return;
        }
        const flag = sharpenFlag(sharpen);
        const fill = noEstimateValue(noEstimate);
        this.#adopt(made(1, () => wasm.ostrivane_stream_new(flag) >>> 0), fill);
    }

    /**
     * The most estimators whose streams the module holds at once, 39 KiB
     * each; beyond it the least recently used are parked as saved states
     * and loaded again on use, with the same bits, at about four updates'
     * cost. It starts at 1024 and, while the app leaves it, doubles up to
     * 8192 as parked estimators come back into use. Setting it (an integer
     * of at least 2) fixes it there; lowering it parks the streams beyond it
     * at once.
     */
    static get liveLimit() {
        return liveLimit();
    }

    static set liveLimit(streams) {
        setLiveLimit(streams);
    }

    static #wrap(handle, noEstimate) {
        Estimator.#existing = { handle, noEstimate };
        return new Estimator();
    }

    #adopt(handle, noEstimate) {
        ({ cell: this.#cell, store: this.#store } = adopt(handle, this));
        this.#noEstimate = noEstimate;
    }

    #live() {
        const handle = handleOf(this.#cell, this.#store, this);
        if (handle === 0) throw new TypeError('this Estimator has been disposed');
        return handle;
    }

    // noEstimate as the Float32Array of extend and dominantPeriod holds it,
    // so that update and peek give the same number whatever noEstimate is.
    #result(period) {
        return period === 0 ? Math.fround(this.#noEstimate) : period;
    }

    /** Whether the estimator sharpens the spectrum. */
    get sharpen() {
        return wasm.ostrivane_stream_sharpen(this.#live()) === 1;
    }

    /** The value given for samples that have no estimate yet. */
    get noEstimate() {
        return this.#noEstimate;
    }

    /** The number of samples taken so far. */
    get count() {
        return Number(wasm.ostrivane_stream_count(this.#live()));
    }

    /** Takes the next sample and returns its period (8..48) or noEstimate. */
    update(x) {
        const handle = this.#live();
        // The common case first; sampleValue words the refusals.
        const sample = typeof x === 'number' && Number.isFinite(Math.fround(x)) ? Math.fround(x)
            : sampleValue(x, `x (sample ${this.count})`);
        return this.#result(wasm.ostrivane_stream_push(handle, sample));
    }

    /** What update(x) would return, leaving the estimator unchanged. */
    peek(x) {
        const handle = this.#live();
        const sample = typeof x === 'number' && Number.isFinite(Math.fround(x)) ? Math.fround(x)
            : sampleValue(x, `x (sample ${this.count})`);
        return this.#result(wasm.ostrivane_stream_peek(handle, sample));
    }

    /**
     * Takes every sample of values and returns their results as a new
     * Float32Array. A refused sample leaves the estimator as it was.
     */
    extend(values) {
        this.#live();  // refused at once when disposed
        const count = seriesLength(values, 'values');
        const periods = new Float32Array(count);
        if (count === 0) return periods;
        const samples = stagedSamples(values, 'values', this.count);
        // Taken after the samples are read, whose reading may run code that
        // uses other estimators, and so moves this one's state.
        const handle = this.#live();
        withAllocation(count * 4, (pointer) => {
            floatsAt(pointer, count).set(samples);
            wasm.ostrivane_stream_push_many(handle, pointer, count, pointer);
            periods.set(floatsAt(pointer, count));
        });
        return fillNoEstimate(periods, this.#noEstimate);
    }

    /** An independent estimator in exactly this one's state. */
    copy() {
        // Room for this stream, if parked, and its copy.
        return Estimator.#wrap(made(2, () => wasm.ostrivane_stream_copy(this.#live()) >>> 0), this.#noEstimate);
    }

    /** The saved state: SAVED_STATE_SIZE bytes in the C library's format. */
    toBytes() {
        const handle = this.#live();
        const size = wasm.ostrivane_stream_save(handle, 0, 0) >>> 0;
        return withAllocation(size, (pointer) => {
            const written = wasm.ostrivane_stream_save(handle, pointer, size) >>> 0;
            if (written !== size) throw new Error(`ostrivane: saved ${written} bytes, having asked for ${size}`);
            return bytesAt(pointer, size).slice();
        });
    }

    /**
     * An estimator continuing exactly where the one that saved bytes stood,
     * by any build of the library on any platform. bytes: a Uint8Array (a
     * Node.js Buffer is one), another typed array or DataView over them, or
     * an ArrayBuffer (or SharedArrayBuffer). A RangeError, with the library's reason, when they are
     * not a saved state.
     */
    static fromBytes(bytes, { noEstimate = 0 } = {}) {
        const fill = noEstimateValue(noEstimate);
        let view;
        if (bytes instanceof ArrayBuffer || (typeof SharedArrayBuffer === 'function' && bytes instanceof SharedArrayBuffer)) {
            view = new Uint8Array(bytes);
        }
        else if (ArrayBuffer.isView(bytes)) view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        else throw new TypeError(`bytes must be a Uint8Array or ArrayBuffer from toBytes, not ${bytes === null ? 'null' : typeof bytes}`);
        reserve(1);
        const handle = withAllocation(view.length + 4, (pointer) => {
            bytesAt(pointer + 4, view.length).set(view);
            const loaded = wasm.ostrivane_stream_load(pointer + 4, view.length, pointer) >>> 0;
            const error = new Int32Array(wasm.memory.buffer, pointer, 1)[0];
            if (loaded === 0) {
                const reason = stringAt(wasm.ostrivane_stream_error_text(error) >>> 0);
                if (error === ERROR_NO_MEMORY) throw new RangeError(`ostrivane: ${reason}`);
                throw new RangeError(`cannot load the estimator state: ${reason}`);
            }
            return loaded;
        });
        return Estimator.#wrap(handle, fill);
    }

    /**
     * Frees the estimator's memory in the WebAssembly module now rather than
     * when it is garbage-collected; any later use is a TypeError.
     */
    dispose() {
        release(this.#cell, this.#store);
    }

    toString() {
        if (released(this.#cell, this.#store)) return 'Estimator(disposed)';
        return `Estimator(sharpen=${this.sharpen}, count=${this.count}, noEstimate=${this.#noEstimate})`;
    }
}

if (typeof Symbol.dispose === 'symbol') {
    Estimator.prototype[Symbol.dispose] = Estimator.prototype.dispose;
}
