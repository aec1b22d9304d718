// The library's WebAssembly module (dist/ostrivane.wasm, built by
// scripts/build-wasm.sh), instantiated once when the package is first
// imported. The module is a standalone one: its only import is the
// allocator's notice that memory grew, which needs no answer because every
// view of the memory is made afresh after each call that may allocate.
//
// Node.js reads the file beside this one; a browser fetches it from the same
// place, relative to this module's URL, so the package works from a plain
// static server with no bundler.

const wasmUrl = new URL('../dist/ostrivane.wasm', import.meta.url);

async function wasmBytes() {
    if (wasmUrl.protocol === 'file:') {
        // Node.js (and Deno): fetch does not read file: URLs there.
        const { readFile } = await import('node:fs/promises');
        return readFile(wasmUrl);
    }
    const response = await fetch(wasmUrl);
    if (!response.ok) {
        throw new Error(`ostrivane: cannot load ${wasmUrl}: HTTP ${response.status} ${response.statusText}`);
    }
    return response.arrayBuffer();
}

const { instance } = await WebAssembly.instantiate(await wasmBytes(), {
    env: { emscripten_notify_memory_growth() {} },
});
// Runs the C library's start-up (static constructors, the allocator).
instance.exports._initialize();

/** The module's exports: the C functions, malloc, free and memory. */
export const wasm = instance.exports;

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
