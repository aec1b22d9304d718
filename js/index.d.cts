// Types of require('ostrivane') (src/index.cjs): the package's exports come
// from load(), as the ES module entry (index.d.ts) declares them.

/**
 * The package's exports once its WebAssembly module is loaded: the same
 * objects import('ostrivane') gives. Read before it, each export's name
 * throws an Error (code ERR_OSTRIVANE_LOAD_FIRST) that says to call load().
 */
export function load(): Promise<typeof import('./types/index.cjs')>;
