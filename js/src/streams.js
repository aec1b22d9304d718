// The estimators' streams in the module's memory, about 39 KiB each.
//
// The garbage collector does not see that memory, and finalizers run only
// after the running code has ended: a loop that makes estimators without
// dispose() would fill the module (at most 2 GiB) long before one ran. So at
// most liveLimit() streams are kept in the module; beyond that the one used
// least recently is parked: its saved state (1164 bytes, in a JavaScript
// array the collector sees) replaces its stream, and its next use loads it
// again. Two streams with the same saved bytes continue alike, so parking
// changes no result.
//
// A park and its load cost about four updates (the library's save and load,
// with two checksums, and a fresh stream's 39 KiB written, mostly out of the
// processor's caches), and estimators taking turns beyond the limit park and
// load on every call. So unless the app sets the limit, it grows: once as
// many parked estimators have been loaded again as the limit, which only
// estimators still in use are, the limit doubles, up to GROWN_LIVE_LIMIT.
// Estimators made and dropped are never loaded again, so they never raise it.
//
// An estimator's stream is a cell, { handle, store }, and a store,
// { bytes, parked }, which the estimator holds. While parked, nothing but
// the estimator holds the store and nothing holds the cell strongly (the
// finalizer is unregistered), so a parked estimator that is dropped is
// collected whole, even in the middle of a loop. The saved bytes go through
// one scratch block of the module, allocated once, into the store's own
// array, kept for its next park.
import { wasm, bytesAt } from './module.js';

/** The most streams held in the module at once to begin with (about 40 MiB). */
export const DEFAULT_LIVE_LIMIT = 1024;
/** The most the limit grows to by itself (about 320 MiB). */
export const GROWN_LIVE_LIMIT = 8192;

let limit = DEFAULT_LIVE_LIMIT;
// Whether the limit is the app's (then it stays as set), and the parked
// estimators loaded again since the limit last changed.
let fixed = false;
let reloads = 0;

// The cells of the streams in the module, least recently used first.
const live = new Map();
let newest = null;

// The block saved states pass through, and its size; allocated on the first park.
let scratch = 0;
let scratchSize = 0;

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

function scratchOf(size) {
    if (size > scratchSize) {
        const pointer = wasm.malloc(size) >>> 0;
        if (pointer === 0) throw outOfMemory();
        if (scratch !== 0) wasm.free(scratch);
        scratch = pointer;
        scratchSize = size;
    }
    return scratch;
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
    const pointer = scratchOf(size);
    wasm.ostrivane_stream_save(handle, pointer, size);
    if (store.bytes === null || store.bytes.length !== size) store.bytes = new Uint8Array(size);
    store.bytes.set(bytesAt(pointer, size));
    store.parked = true;
    wasm.ostrivane_stream_free(handle);
    cell.handle = 0;
    cell.store = null;
    forget(cell);
}

/** Parks the least recently used streams until `streams` more fit. */
export function reserve(streams) {
    for (const cell of live.keys()) {
        if (live.size + streams <= limit) break;
        park(cell);
    }
}

/** The most streams held in the module at once. */
export function liveLimit() {
    return limit;
}

/**
 * Sets the most streams held in the module at once, an integer of at least
 * 2 (a copy needs its original's stream and its own), which then no longer
 * grows by itself; the streams beyond a lower limit are parked at once,
 * least recently used first.
 */
export function setLiveLimit(streams) {
    if (!Number.isSafeInteger(streams) || streams < 2) {
        throw new RangeError(`ostrivane: Estimator.liveLimit must be an integer of at least 2, not ${String(streams)}`);
    }
    limit = streams;
    fixed = true;
    reserve(0);
}

function reloaded() {
    reloads += 1;
    if (!fixed && reloads >= limit && limit < GROWN_LIVE_LIMIT) {
        limit = Math.min(2 * limit, GROWN_LIVE_LIMIT);
        reloads = 0;
    }
}

/**
 * The handle make() returns (ostrivane_stream_new, copy or load), with room
 * reserved first for `streams` more; where the module has no memory left for
 * one, streams are parked until it fits (and the limit stops there), and
 * only with none left to park is the handle 0.
 */
export function made(streams, make) {
    reserve(streams);
    let handle = make();
    // At most as many tries as there are streams to park: make() may load
    // one of them again (a copy's original).
    for (let tries = live.size; handle === 0 && tries > 0 && live.size > 0; tries -= 1) {
        park(live.keys().next().value);
        if (!fixed && limit > Math.max(live.size, 2)) limit = Math.max(live.size, 2);
        handle = make();
    }
    return handle;
}

/**
 * The cell and store of owner's new stream, the handle create() returns
 * (ostrivane_stream_new, copy or load); reserve room first.
 */
export function adopt(handle, owner) {
    if (handle === 0) throw outOfMemory();
    const store = { bytes: null, parked: false };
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
    if (!store.parked) return 0;
    reloaded();
    const { bytes } = store;
    const handle = made(1, () => {
        const pointer = scratchOf(bytes.length);
        bytesAt(pointer, bytes.length).set(bytes);
        return wasm.ostrivane_stream_load(pointer, bytes.length, 0) >>> 0;
    });
    if (handle === 0) throw outOfMemory();
    cell.handle = handle;
    cell.store = store;
    store.parked = false;
    track(cell, owner);
    return handle;
}

/** Frees the stream; it cannot be used again. */
export function release(cell, store) {
    if (cell.handle !== 0) wasm.ostrivane_stream_free(cell.handle);
    cell.handle = 0;
    cell.store = null;
    store.bytes = null;
    store.parked = false;
    forget(cell);
}

/** Whether the stream has been released. */
export function released(cell, store) {
    return cell.handle === 0 && !store.parked;
}

/** The number of streams in the module now. */
export function liveStreams() {
    return live.size;
}
