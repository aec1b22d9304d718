// npm pack refuses, in words, a package folder whose WebAssembly modules are
// missing or are not modules (a fresh clone, before scripts/build-wasm.sh),
// rather than packing a tarball that fails on its first import.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const folder = fileURLToPath(new URL('..', import.meta.url));

// A copy of what the package ships, as the release packs it, with the
// modules prepare leaves in dist/.
function packageCopy(prepare) {
    const copy = mkdtempSync(join(tmpdir(), 'ostrivane-pack-'));
    const { files } = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
    for (const name of ['package.json', ...files.filter((file) => !file.startsWith('dist/'))]) {
        cpSync(join(folder, name), join(copy, name), { recursive: true });
    }
    mkdirSync(join(copy, 'dist'));
    prepare(join(copy, 'dist'));
    return copy;
}

const keep = (...names) => (dist) => {
    for (const name of names) cpSync(join(folder, 'dist', name), join(dist, name));
};

const cases = [
    { what: 'no modules at all (a fresh clone)', prepare: () => {}, refused: /dist\/ostrivane\.wasm, dist\/ostrivane-plain\.wasm, dist\/ostrivane-csv\.wasm missing or not WebAssembly/ },
    { what: 'the CSV module missing', prepare: keep('ostrivane.wasm', 'ostrivane-plain.wasm'), refused: /: dist\/ostrivane-csv\.wasm missing/ },
    { what: 'an empty module', prepare: (dist) => { keep('ostrivane.wasm', 'ostrivane-csv.wasm')(dist); writeFileSync(join(dist, 'ostrivane-plain.wasm'), ''); },
      refused: /: dist\/ostrivane-plain\.wasm missing or not WebAssembly/ },
    { what: 'every module there', prepare: keep('ostrivane.wasm', 'ostrivane-plain.wasm', 'ostrivane-csv.wasm'), refused: null },
];

for (const { what, prepare, refused } of cases) {
    test(`npm pack with ${what}`, () => {
        const copy = packageCopy(prepare);
        try {
            const packed = spawnSync('npm', ['pack', '--silent', '--offline'], { cwd: copy, encoding: 'utf8' });
            const tarballs = readdirSync(copy).filter((name) => name.endsWith('.tgz'));
            if (refused === null) {
                assert.equal(packed.status, 0, packed.stderr);
                assert.equal(tarballs.length, 1);
            } else {
                assert.notEqual(packed.status, 0, 'npm pack refused');
                assert.match(packed.stderr, refused);
                assert.match(packed.stderr, /scripts\/build-wasm\.sh/);
                assert.deepEqual(tarballs, [], 'no tarball');
            }
        } finally {
            rmSync(copy, { recursive: true, force: true });
        }
    });
}
