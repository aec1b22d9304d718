// Loading the package's WebAssembly modules: their bytes, read beside this
// file in Node.js and fetched from the same place, relative to this module's
// URL, in a browser (so the package works from a plain static server with no
// bundler), and their instantiation. The modules are standalone ones: their
// one common import is the allocator's notice that memory grew, which needs
// no answer because every view of the memory is made afresh after each call
// that may allocate.

/** The module's bytes at url (a file: URL in Node.js, any URL in a browser). */
export async function wasmBytes(url) {
    if (url.protocol === 'file:') {
        // Node.js (and Deno): fetch does not read file: URLs there.
        const { readFile } = await import('node:fs/promises');
        return readFile(url);
    }
    const response = await fetch(url);
    if (!response.ok) {
        throw new Error(`ostrivane: cannot load ${url}: HTTP ${response.status} ${response.statusText}`);
    }
    return response.arrayBuffer();
}

/** Instantiates the module of bytes, with imports beyond the common one, and returns its exports. */
export async function instantiate(bytes, imports = {}) {
    const { instance } = await WebAssembly.instantiate(bytes, {
        ...imports,
        env: { emscripten_notify_memory_growth() {}, ...imports.env },
    });
    // Runs the C library's start-up (static constructors, the allocator).
    instance.exports._initialize();
    return instance.exports;
}
