// Loading the package's WebAssembly modules: from where locate.js says (the
// app's word, else beside the package: read from the file in Node.js,
// fetched in a browser, so the package works from a plain static server with
// no bundler) and their instantiation. The modules are standalone ones: their
// one common import is the allocator's notice that memory grew, which needs
// no answer because every view of the memory is made afresh after each call
// that may allocate.
import { moduleSource } from './locate.js';

// Node's file reader, named in a variable so that bundlers building for a
// browser neither resolve nor bundle it: only file: URLs, which only Node.js
// (and Deno) has, reach it.
const nodeFiles = 'node:fs/promises';

/** The bytes at url (a file: URL in Node.js, any URL in a browser). */
export async function wasmBytes(url) {
    if (url.protocol === 'file:') {
        // fetch does not read file: URLs in Node.js.
        const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ nodeFiles);
        return readFile(url);
    }
    let response;
    try {
        response = await fetch(url);
    } catch (error) {
        throw new Error(`ostrivane: cannot load ${url}: ${error.message}${hint}`, { cause: error });
    }
    if (!response.ok) {
        throw new Error(`ostrivane: cannot load ${url}: HTTP ${response.status} ${response.statusText}${hint}`);
    }
    return response.arrayBuffer();
}

const hint = '. Where a bundler or server keeps the package\'s .wasm files elsewhere, say where with ' +
    'locateModules from ostrivane/locate before the first import of the package (docs/javascript.md, Bundlers)';

/**
 * The module name as its bytes or a compiled WebAssembly.Module, from where
 * the app said or from fallback, a URL (a file: URL in Node.js, any URL in a
 * browser).
 */
export async function moduleOf(name, fallback) {
    const source = moduleSource(name, fallback);
    return source instanceof URL ? wasmBytes(source) : source;
}

/** Instantiates the module (bytes or a WebAssembly.Module), with imports beyond the common one, and returns its exports. */
export async function instantiate(module, imports = {}) {
    const allImports = { ...imports, env: { emscripten_notify_memory_growth() {}, ...imports.env } };
    const instance = module instanceof WebAssembly.Module
        ? await WebAssembly.instantiate(module, allImports)
        : (await WebAssembly.instantiate(module, allImports)).instance;
    // Runs the C library's start-up (static constructors, the allocator).
    instance.exports._initialize();
    return instance.exports;
}
