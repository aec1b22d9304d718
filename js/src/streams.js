// The estimators' streams in the module's memory, about 39 KiB each.
//
// The garbage collector does not see that memory: a program that drops
// estimators without dispose() would fill the module (at most 2 GiB) long
// before the collector ran a finalizer. So at most MAX_LIVE streams are kept
// in the module; beyond that the one used least recently is parked: its
// saved state (1164 bytes, in a JavaScript array the collector does see)
// replaces its stream, and its next use loads it again. Two streams with
// the same saved bytes continue alike, so parking changes no result.
import { wasm, bytesAt, withAllocation } from './module.js';

/** The most streams held in the module at once (about 40 MiB). */
export const MAX_LIVE = 1024;

// The records of the streams in the module, least recently used first. A
// record is { handle, parked }: handle 0 and parked bytes while parked,
// handle 0 and parked null once released.
const live = new Map();
let newest = null;

function outOfMemory() {
    return new RangeError('ostrivane: not enough WebAssembly memory for an estimator');
}

function park(record) {
    const size = wasm.ostrivane_stream_save(record.handle, 0, 0) >>> 0;
    record.parked = withAllocation(size, (pointer) => {
        wasm.ostrivane_stream_save(record.handle, pointer, size);
        return bytesAt(pointer, size).slice();
    });
    wasm.ostrivane_stream_free(record.handle);
    record.handle = 0;
    live.delete(record);
    if (newest === record) newest = null;
}

// Parks the least recently used streams until `streams` more fit.
function makeRoom(streams) {
    for (const record of live.keys()) {
        if (live.size + streams <= MAX_LIVE) break;
        park(record);
    }
}

function track(record) {
    live.set(record, true);
    newest = record;
    return record;
}

function unpark(record) {
    const bytes = record.parked;
    const handle = withAllocation(bytes.length, (pointer) => {
        bytesAt(pointer, bytes.length).set(bytes);
        return wasm.ostrivane_stream_load(pointer, bytes.length, 0) >>> 0;
    });
    if (handle === 0) throw outOfMemory();
    record.handle = handle;
    record.parked = null;
    track(record);
}

/**
 * A record for the stream that create() returns (ostrivane_stream_new, copy
 * or load, given the handles it may need), with room made first.
 */
export function newStream(create, ...sources) {
    makeRoom(1 + sources.length);
    const handle = create(...sources.map(handleOf)) >>> 0;
    if (handle === 0) throw outOfMemory();
    return track({ handle, parked: null });
}

/** The record's stream in the module, loaded again if it was parked; null once released. */
export function handleOf(record) {
    if (record.handle === 0) {
        if (record.parked === null) return 0;
        makeRoom(1);
        unpark(record);
    } else if (record !== newest) {
        live.delete(record);
        track(record);
    }
    return record.handle;
}

/** Frees the record's stream; it cannot be used again. */
export function release(record) {
    if (record.handle !== 0) {
        wasm.ostrivane_stream_free(record.handle);
        live.delete(record);
        if (newest === record) newest = null;
    }
    record.handle = 0;
    record.parked = null;
}

/** The number of streams in the module now. */
export function liveStreams() {
    return live.size;
}
