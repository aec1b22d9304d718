// Types of require('ostrivane/csv') (src/csv.cjs): the CSV reader's exports
// come from load(), as the ES module entry (csv.d.ts) declares them.

/**
 * The reader's exports once its WebAssembly module is loaded: the same
 * objects import('ostrivane/csv') gives. Read before it, each export's name
 * throws an Error (code ERR_OSTRIVANE_LOAD_FIRST) that says to call load().
 */
export function load(): Promise<typeof import('./types/csv.cjs')>;
