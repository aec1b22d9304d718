// The command-line tool's CSV reader compiled to WebAssembly
// (dist/ostrivane-csv.wasm, from scripts/build-wasm.sh), instantiated once
// when ostrivane/csv is first imported; the estimator's users never load it.
import { instantiate, wasmBytes } from './loading.js';

/** The module's exports: the ostrivane_csv_* functions, malloc, free and memory. */
export const reader = await instantiate(await wasmBytes(new URL('../dist/ostrivane-csv.wasm', import.meta.url)), {
    // The C library's abort(), which only a fault of the reader itself
    // reaches: the call that hit it ends with this error.
    wasi_snapshot_preview1: {
        proc_exit(code) {
            throw new Error(`ostrivane/csv: the reading module stopped (exit ${code})`);
        },
    },
});
