// The library's WebAssembly module, instantiated once when the package is
// first imported: ostrivane.wasm, the SIMD build, where the engine validates
// it, else ostrivane-plain.wasm (scripts/build-wasm.sh builds both into
// dist/; they give the same bits), from where locate.js says, loaded as
// loading.js loads every module of the package.
import { instantiate, moduleOf, wasmBytes } from './loading.js';

export { instantiate, wasmBytes };

// In a form that bundlers which copy assets (Vite, webpack) recognise.
const simdUrl = new URL('../dist/ostrivane.wasm', import.meta.url);
const plainUrl = new URL('../dist/ostrivane-plain.wasm', import.meta.url);

const simdModule = await moduleOf('ostrivane.wasm', simdUrl);
// A module compiled already validated where it was compiled.
const simd = simdModule instanceof WebAssembly.Module || WebAssembly.validate(simdModule);

/** The module's exports: the C functions, malloc, free and memory. */
export const wasm = await instantiate(simd ? simdModule : await moduleOf('ostrivane-plain.wasm', plainUrl));

/** Which build runs: 'simd' or 'plain'. */
export const kernels = simd ? 'simd' : 'plain';
/** A fresh view of count floats at byte address pointer. */
export function floatsAt(pointer, count) {
    return new Float32Array(wasm.memory.buffer, pointer, count);
}

/** A fresh view of size bytes at byte address pointer. */
export function bytesAt(pointer, size) {
    return new Uint8Array(wasm.memory.buffer, pointer, size);
}

/** The NUL-terminated UTF-8 string at pointer (the library's static texts). */
export function stringAt(pointer) {
    const memory = new Uint8Array(wasm.memory.buffer);
    let end = pointer;
    while (memory[end] !== 0) end += 1;
    return new TextDecoder().decode(memory.subarray(pointer, end));
}

/**
 * Calls use(pointer) with size bytes of the module's memory, freed
 * afterwards whatever happens. A RangeError when the memory cannot be had.
 */
export function withAllocation(size, use) {
    const pointer = wasm.malloc(Math.max(size, 1)) >>> 0;
    if (pointer === 0) {
        throw new RangeError(`ostrivane: not enough WebAssembly memory for ${size} bytes`);
    }
    try {
        return use(pointer);
    } finally {
        wasm.free(pointer);
    }
}
