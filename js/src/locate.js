// Where the package's WebAssembly modules come from, for hosts that serve
// them somewhere the package cannot find by itself: a bundler that copies
// the package's JavaScript into one file but not its .wasm files beside it
// (esbuild), a page that keeps them on another path or origin, or an app
// that has the bytes or a compiled module already. Without a word from the
// app, each module is found at ../dist/NAME relative to the package's own
// files, with new URL(…, import.meta.url), the pattern Vite and webpack
// rewrite into an asset of the build.
//
// The modules are instantiated when the package is first imported (with
// top-level await), so locateModules must run before that: in a module
// imported ahead of the package, or before a dynamic import() of it. This
// file loads nothing and imports nothing, so importing it first is cheap.

/** The package's module files, by the names locateModules takes. */
export const MODULE_NAMES = ['ostrivane.wasm', 'ostrivane-plain.wasm', 'ostrivane-csv.wasm'];

let located = null;
const loaded = new Set();

// A URL from a string, relative to the page (or the worker's script) where
// there is one.
function urlOf(text, what) {
    const base = globalThis.document?.baseURI ?? globalThis.location?.href;
    try {
        return base === undefined ? new URL(text) : new URL(text, base);
    } catch {
        throw new TypeError(`ostrivane: ${what} must be an absolute URL here, not ${JSON.stringify(text)}`);
    }
}

function sourceOf(given, what) {
    if (given instanceof URL) return given;
    if (typeof given === 'string') return urlOf(given, what);
    if (given instanceof WebAssembly.Module) return given;
    if (given instanceof ArrayBuffer) return new Uint8Array(given);
    if (ArrayBuffer.isView(given)) return new Uint8Array(given.buffer, given.byteOffset, given.byteLength);
    throw new TypeError(`ostrivane: ${what} must be a URL, a string, bytes or a WebAssembly.Module`);
}

/**
 * Says where the modules are, before the package's first import. where is
 * either the folder that holds the three files (a URL or a string, relative
 * to the page in a browser), or an object giving some of them by name
 * ('ostrivane.wasm', 'ostrivane-plain.wasm', 'ostrivane-csv.wasm'), each a
 * URL, a string, its bytes (an ArrayBuffer or a view) or a compiled
 * WebAssembly.Module; a module it leaves out is looked for where the package
 * looks by default. An Error once a module has been loaded.
 */
export function locateModules(where) {
    if (loaded.size > 0) {
        throw new Error(`ostrivane: locateModules must run before the package is first imported; ${[...loaded].join(' and ')} loaded already`);
    }
    if (where instanceof URL || typeof where === 'string') {
        const folder = sourceOf(where, 'the modules\' folder');
        if (!folder.pathname.endsWith('/')) folder.pathname += '/';
        located = Object.fromEntries(MODULE_NAMES.map((name) => [name, new URL(name, folder)]));
        return;
    }
    if (where === null || typeof where !== 'object') {
        throw new TypeError('ostrivane: locateModules takes a folder URL or an object of module sources by file name');
    }
    const sources = {};
    for (const [name, given] of Object.entries(where)) {
        if (!MODULE_NAMES.includes(name)) {
            throw new TypeError(`ostrivane: no module is named ${JSON.stringify(name)}; the names are ${MODULE_NAMES.join(', ')}`);
        }
        sources[name] = sourceOf(given, name);
    }
    located = sources;
}

/** Where the module name comes from: what the app said, else fallback (a URL). Marks it loaded. */
export function moduleSource(name, fallback) {
    loaded.add(name);
    return located?.[name] ?? fallback;
}
