// The demo's static server hands out files inside its folder and nothing
// else: no way out by '..' (plain or percent-encoded), by a NUL, or by a
// symbolic link that points outside; and it answers only requests addressed
// to the loopback names, so a page elsewhere cannot reach it by pointing a
// name of its own at 127.0.0.1.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { serve } from '../tools/serve.js';

let scratch;
let server;
before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'ostrivane-serve-'));
    const root = join(scratch, 'root');
    mkdirSync(join(root, 'sub'), { recursive: true });
    writeFileSync(join(root, 'a.txt'), 'inside');
    writeFileSync(join(root, '..dots.txt'), 'inside too');
    writeFileSync(join(scratch, 'secret.txt'), 'outside');
    symlinkSync(join(scratch, 'secret.txt'), join(root, 'link.txt'));
    symlinkSync(scratch, join(root, 'up'));
    symlinkSync(join(root, 'a.txt'), join(root, 'sub', 'near.txt'));
    server = await serve(root);
});
after(() => {
    server?.close();
    rmSync(scratch, { recursive: true, force: true });
});

// The status and body for a raw request path (sent as written, not normalised).
function get(path, host = `127.0.0.1:${server.address().port}`) {
    return new Promise((done, failed) => {
        const call = request({ host: '127.0.0.1', port: server.address().port, path, headers: { host } }, (response) => {
            let body = '';
            response.on('data', (chunk) => { body += chunk; });
            response.on('end', () => done({ status: response.statusCode, body }));
        });
        call.on('error', failed);
        call.end();
    });
}

test('files inside the folder are served, a link to one inside too', async () => {
    for (const [path, body] of [['/a.txt', 'inside'], ['/..dots.txt', 'inside too'], ['/sub/near.txt', 'inside'],
        ['/sub/../a.txt', 'inside']]) {
        assert.deepEqual(await get(path), { status: 200, body }, path);
    }
    const { port } = server.address();
    assert.equal((await get('/a.txt', `localhost:${port}`)).status, 200);
});

test('nothing outside the folder, however the path is written', async () => {
    for (const path of ['/../secret.txt', '/%2e%2e/secret.txt', '/%2E%2E%2Fsecret.txt', '/sub/..%2f..%2fsecret.txt',
        '/a.txt%00.png', '/link.txt', '/up/secret.txt', '/%']) {
        const { status, body } = await get(path);
        assert.ok(status >= 400 && status < 500, `${path}: ${status}`);
        assert.doesNotMatch(body, /outside|inside/, path);
    }
});

test('requests for another host name are refused', async () => {
    const { status, body } = await get('/a.txt', 'attacker.example:80');
    assert.equal(status, 403);
    assert.doesNotMatch(body, /inside/);
});
