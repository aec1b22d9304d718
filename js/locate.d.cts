// Types of require('ostrivane/locate') (src/locate.cjs): locateModules comes
// from load(), as the ES module entry (locate.d.ts) declares it, and must
// run before the first load() of ostrivane or ostrivane/csv.

/**
 * The exports of import('ostrivane/locate'). Read before it, each export's
 * name throws an Error (code ERR_OSTRIVANE_LOAD_FIRST) that says to call load().
 */
export function load(): Promise<typeof import('./types/locate.cjs')>;
