// Whether calls leave memory behind in a WebAssembly module with malloc and
// free: after a first round (the allocator's own first growth), many more
// rounds must neither grow the memory nor move the next free block, which
// a leak of even one small block a round would.
import assert from 'node:assert/strict';

export function assertNoLeak(module, round, rounds) {
    round(1000);
    const size = module.memory.buffer.byteLength;
    const probe = module.malloc(1);
    module.free(probe);
    round(rounds);
    assert.equal(module.memory.buffer.byteLength, size);
    const again = module.malloc(1);
    module.free(again);
    assert.equal(again, probe);
}
