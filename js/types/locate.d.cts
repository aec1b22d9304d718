// Types of ostrivane/locate (src/locate.js): where the package's WebAssembly
// modules come from, said before the package is first imported. For both
// module formats: locate.d.ts re-exports them and load() of require()'s
// entry (locate.d.cts) resolves to them. The file is CommonJS because
// TypeScript before 5.3 refuses a CommonJS declaration that refers to an ES
// module one.

declare global {
    // URL and WebAssembly.Module, which the DOM library and Node.js's types
    // declare: merged into theirs where a project has them, and there
    // (without members) so that a project with neither, a Node.js program
    // with only the ECMAScript library, still compiles these declarations.
    interface URL {}
    namespace WebAssembly {
        interface Module {}
    }
}

/** The package's module files, by the names locateModules takes. */
export const MODULE_NAMES: readonly ['ostrivane.wasm', 'ostrivane-plain.wasm', 'ostrivane-csv.wasm'];

/** One module: its URL (a string relative to the page in a browser), its bytes, or the module compiled. */
export type ModuleSource = URL | string | ArrayBuffer | ArrayBufferView | WebAssembly.Module;

export interface ModuleSources {
    /** The estimator, SIMD build. */
    'ostrivane.wasm'?: ModuleSource;
    /** The estimator, plain build, for engines without WebAssembly SIMD. */
    'ostrivane-plain.wasm'?: ModuleSource;
    /** The CSV reader, for ostrivane/csv. */
    'ostrivane-csv.wasm'?: ModuleSource;
}

/**
 * Says where the modules are, before the first import of ostrivane or
 * ostrivane/csv: the folder holding all three (a URL or a string), or some
 * of them by name; one left out is looked for beside the package.
 * @throws Error once a module has been loaded
 * @throws TypeError for a name or source it does not know
 */
export function locateModules(where: URL | string | ModuleSources): void;
