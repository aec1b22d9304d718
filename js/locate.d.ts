// Types of ostrivane/locate (src/locate.js): where the package's WebAssembly
// modules come from, said before the package is first imported.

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
