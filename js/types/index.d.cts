// Types of the ostrivane package (src/index.js), for both module formats:
// index.d.ts re-exports them and load() of require()'s entry (index.d.cts)
// resolves to them. The file is CommonJS because TypeScript before 5.3
// refuses a CommonJS declaration that refers to an ES module one.

declare global {
    // Symbol.dispose, as TypeScript 5.2's esnext.disposable library declares
    // it, so that these declarations compile with the libraries of older
    // compilers and of projects that leave that library out.
    interface SymbolConstructor {
        readonly dispose: unique symbol;
    }
}

/** A series: every sample a number that is finite as a float32. */
export type Series = Float32Array | Float64Array | Int8Array | Uint8Array | Uint8ClampedArray |
    Int16Array | Uint16Array | Int32Array | Uint32Array | readonly number[];

/** The most samples one call takes (the library counts in an int). */
export const MAX_SAMPLES: 2147483647;
/** The build this engine runs: 'simd' (WebAssembly SIMD) or 'plain'; the same bits either way. */
export const kernels: 'simd' | 'plain';
/** The length in bytes of a saved state (format version 1). */
export const SAVED_STATE_SIZE: 1164;

export interface EstimateOptions {
    /** Cube the spectrum's scaled powers, drawing the estimate toward the strongest period. */
    sharpen?: boolean;
    /** The value given to samples that have no estimate yet (default 0; NaN is common). */
    noEstimate?: number;
}

/**
 * The dominant cycle period, in samples (8..48), of every sample of values,
 * or noEstimate where there is none yet: the bits the native library gives.
 * @throws TypeError when values is not a series of numbers
 * @throws RangeError for a NaN, infinite or beyond-float32 sample, naming it
 */
export function dominantPeriod(values: Series, options?: EstimateOptions): Float32Array;

/**
 * The resumable estimator: samples given as they arrive, with the results
 * dominantPeriod gives on the whole series, whatever the split.
 */
export class Estimator {
    constructor(options?: EstimateOptions);
    /** Whether the spectrum is sharpened (from the constructor or the saved state). */
    readonly sharpen: boolean;
    /** The value given to samples that have no estimate yet. */
    readonly noEstimate: number;
    /** The number of samples taken so far. */
    readonly count: number;
    /** Takes the next sample; returns its period (8..48) or noEstimate. */
    update(x: number): number;
    /** What update(x) would return, with the estimator left unchanged. */
    peek(x: number): number;
    /** Takes every sample of values; a refused sample leaves the estimator unchanged. */
    extend(values: Series): Float32Array;
    /** An independent estimator in exactly this state. */
    copy(): Estimator;
    /** The saved state, in the C library's format (SAVED_STATE_SIZE bytes, little-endian). */
    toBytes(): Uint8Array;
    /**
     * An estimator continuing where the saved one stood, whatever build or
     * platform saved it: the bytes toBytes gave, any view of them, or the
     * buffer under them.
     * @throws RangeError with the library's reason when bytes are not a saved state
     */
    static fromBytes(bytes: ArrayBufferLike | ArrayBufferView, options?: { noEstimate?: number }): Estimator;
    /**
     * The most estimators whose streams (39 KiB each) the module holds at
     * once; the least recently used beyond it are parked as saved states and
     * loaded again on use, with the same bits. 1024 to begin with, doubling
     * up to 8192 as parked estimators come back into use, unless set.
     * @throws RangeError when set to anything but an integer of at least 2
     */
    static liveLimit: number;
    /** Frees the estimator's WebAssembly memory now; any later use is a TypeError. */
    dispose(): void;
    /** dispose(), for `using estimator = new Estimator()`. */
    [Symbol.dispose](): void;
}
