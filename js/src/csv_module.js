// The command-line tool's CSV reader compiled to WebAssembly
// (ostrivane-csv.wasm, built into dist/ by scripts/build-wasm.sh, or from
// where locate.js says), instantiated once when ostrivane/csv is first
// imported; the estimator's users never load it.
import { instantiate, moduleOf } from './loading.js';

// In a form that bundlers which copy assets (Vite, webpack) recognise.
const readerUrl = new URL('../dist/ostrivane-csv.wasm', import.meta.url);

/** The module's exports: the ostrivane_csv_* functions, malloc, free and memory. */
export const reader = await instantiate(await moduleOf('ostrivane-csv.wasm', readerUrl), {
    // The C library's abort(), which only a fault of the reader itself
    // reaches: the call that hit it ends with this error.
    wasi_snapshot_preview1: {
        proc_exit(code) {
            throw new Error(`ostrivane/csv: the reading module stopped (exit ${code})`);
        },
    },
});
