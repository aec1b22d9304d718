// The estimators' streams in the module's memory, about 39 KiB each.
//
// The garbage collector does not see that memory, and finalizers run only
// after the running code has ended: a loop that makes estimators without
// dispose() would fill the module (at most 2 GiB) long before one ran. So at
// most MAX_LIVE streams are kept in the module; beyond that the one used
// least recently is parked: its saved state (1164 bytes, in a JavaScript
// array the collector sees) replaces its stream, and its next use loads it
// again. Two streams with the same saved bytes continue alike, so parking
// changes no result.
//
// An estimator's stream is a cell, { handle, store }, and a store,
// { bytes }, which the estimator holds. While parked, nothing but the
// estimator holds the store and nothing holds the cell strongly (the
// finalizer is unregistered), so a parked estimator that is dropped is
// collected whole, even in the middle of a loop.
import { wasm, bytesAt, withAllocation } from './module.js';

/** The most streams held in the module at once (about 40 MiB). */
export const MAX_LIVE = 1024;

// The cells of the streams in the module, least recently used first.
const live = new Map();
let newest = null;

// Frees the stream of an estimator collected without dispose().
const unreleased = new FinalizationRegistry((cell) => {
    if (cell.handle === 0) return;
    wasm.ostrivane_stream_free(cell.handle);
    cell.handle = 0;
    live.delete(cell);
    if (newest === cell) newest = null;
});

function outOfMemory() {
    return new RangeError('ostrivane: not enough WebAssembly memory for an estimator');
}

function forget(cell) {
    live.delete(cell);
    if (newest === cell) newest = null;
    unreleased.unregister(cell);
}

function track(cell, owner) {
    live.set(cell, true);
    newest = cell;
    unreleased.register(owner, cell, cell);
}

function park(cell) {
    const { handle, store } = cell;
    const size = wasm.ostrivane_stream_save(handle, 0, 0) >>> 0;
    store.bytes = withAllocation(size, (pointer) => {
        wasm.ostrivane_stream_save(handle, pointer, size);
        return bytesAt(pointer, size).slice();
    });
    wasm.ostrivane_stream_free(handle);
    cell.handle = 0;
    cell.store = null;
    forget(cell);
}

/** Parks the least recently used streams until `streams` more fit. */
export function reserve(streams) {
    for (const cell of live.keys()) {
        if (live.size + streams <= MAX_LIVE) break;
        park(cell);
    }
}

/**
 * The cell and store of owner's new stream, the handle create() returns
 * (ostrivane_stream_new, copy or load); reserve room first.
 */
export function adopt(handle, owner) {
    if (handle === 0) throw outOfMemory();
    const store = { bytes: null };
    const cell = { handle, store };
    track(cell, owner);
    return { cell, store };
}

/** The stream's handle, loaded again if it was parked; 0 once released. */
export function handleOf(cell, store, owner) {
    if (cell.handle !== 0) {
        if (cell !== newest) {
            live.delete(cell);
            live.set(cell, true);
            newest = cell;
        }
        return cell.handle;
    }
    const bytes = store.bytes;
    if (bytes === null) return 0;
    reserve(1);
    const handle = withAllocation(bytes.length, (pointer) => {
        bytesAt(pointer, bytes.length).set(bytes);
        return wasm.ostrivane_stream_load(pointer, bytes.length, 0) >>> 0;
    });
    if (handle === 0) throw outOfMemory();
    cell.handle = handle;
    cell.store = store;
    store.bytes = null;
    track(cell, owner);
    return handle;
}

/** Frees the stream; it cannot be used again. */
export function release(cell, store) {
    if (cell.handle !== 0) wasm.ostrivane_stream_free(cell.handle);
    cell.handle = 0;
    cell.store = null;
    store.bytes = null;
    forget(cell);
}

/** Whether the stream has been released. */
export function released(cell, store) {
    return cell.handle === 0 && store.bytes === null;
}

/** The number of streams in the module now. */
export function liveStreams() {
    return live.size;
}
