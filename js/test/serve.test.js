// The demo's static server hands out files inside its folder and nothing
// else: no way out by '..' (plain or percent-encoded), by a NUL, or by a
// symbolic link that points outside, no dotfile, and from the repository
// only the folders the page loads from; it answers only requests addressed
// to the loopback names, so a page elsewhere cannot reach it by pointing a
// name of its own at 127.0.0.1. A folder without its trailing slash is
// redirected to it, on the same server; a port in use ends the command with
// one line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer, request } from 'node:http';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serve } from '../tools/serve.js';

let scratch;
let server;
before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'ostrivane-serve-'));
    const root = join(scratch, 'root');
    mkdirSync(join(root, 'sub'), { recursive: true });
    mkdirSync(join(root, '.git'));
    mkdirSync(join(root, 'evil.com'));
    writeFileSync(join(root, 'a.txt'), 'inside');
    writeFileSync(join(root, 'a..b.txt'), 'inside too');
    writeFileSync(join(root, 'sub', 'index.html'), 'inside, the index');
    writeFileSync(join(root, '..dots.txt'), 'hidden');
    writeFileSync(join(root, '.env'), 'hidden');
    writeFileSync(join(root, '.git', 'config'), 'hidden');
    writeFileSync(join(root, 'sub', '.secret'), 'hidden');
    symlinkSync(join(root, '.env'), join(root, 'sub', 'env.txt'));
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

// The status and body (and Location, when there is one) for a raw request
// path (sent as written, not normalised).
function get(path, host = `127.0.0.1:${server.address().port}`, port = server.address().port) {
    return new Promise((done, failed) => {
        const call = request({ host: '127.0.0.1', port, path, headers: { host } }, (response) => {
            let body = '';
            response.on('data', (chunk) => { body += chunk; });
            response.on('end', () => done({ status: response.statusCode, body,
                ...(response.headers.location === undefined ? {} : { location: response.headers.location }) }));
        });
        call.on('error', failed);
        call.end();
    });
}

test('files inside the folder are served, a link to one inside too', async () => {
    for (const [path, body] of [['/a.txt', 'inside'], ['/a..b.txt', 'inside too'], ['/sub/near.txt', 'inside'],
        ['/sub/../a.txt', 'inside'], ['/sub/', 'inside, the index']]) {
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

test('no dotfile or dot folder, nor a link to one', async () => {
    for (const path of ['/.env', '/%2eenv', '/..dots.txt', '/.git/config', '/.git/', '/.git', '/sub/.secret',
        '/sub/%2Esecret', '/sub/env.txt', '/sub/../.env']) {
        const { status, body } = await get(path);
        assert.equal(status, 404, path);
        assert.doesNotMatch(body, /hidden/, path);
    }
});

test('a folder without its trailing slash is redirected to it, relative to itself', async () => {
    for (const [path, location] of [['/sub', './sub/'], ['/sub?x=1', './sub/?x=1'], ['//sub', './sub/'],
        ['/evil.com', './evil.com/'], ['/%65vil.com', './evil.com/']]) {
        const answer = await get(path);
        assert.equal(answer.status, 301, path);
        assert.equal(answer.location, location, path);
        // Resolved as a browser does, it stays on this server.
        const { port } = server.address();
        const target = new URL(location, `http://127.0.0.1:${port}${path}`);
        assert.equal(target.origin, `http://127.0.0.1:${port}`, path);
    }
});

test('from the repository, the page\'s folders only', async () => {
    const repository = fileURLToPath(new URL('../../', import.meta.url));
    const pageServer = await serve(repository);
    const { port } = pageServer.address();
    try {
        const at = (path) => get(path, `127.0.0.1:${port}`, port);
        for (const path of ['/docs/demo/', '/docs/demo/demo.js', '/js/src/index.js', '/data/sunspots_yearly.csv', '/docs/javascript.md']) {
            assert.equal((await at(path)).status, 200, path);
        }
        assert.deepEqual(await at('/docs/demo'), { status: 301, body: '301\n', location: './demo/' });
        for (const path of ['/', '/README.md', '/.git/HEAD', '/.git/config', '/js/package.json', '/js/tools/serve.js',
            '/js/test/serve.test.js', '/CMakeLists.txt', '/src/', '/js/', '/docs/../README.md']) {
            assert.ok([403, 404].includes((await at(path)).status), path);
        }
    } finally {
        pageServer.close();
    }
});

test('a port in use ends the command with one line and a failing status', async () => {
    const busy = createServer();
    await new Promise((done) => busy.listen(0, '127.0.0.1', done));
    try {
        const run = spawnSync(process.execPath, [fileURLToPath(new URL('../tools/serve.js', import.meta.url)), scratch,
            String(busy.address().port)], { encoding: 'utf8', timeout: 20000 });
        assert.equal(run.status, 1);
        assert.equal(run.stdout, '');
        assert.match(run.stderr, new RegExp(`^serve\\.js: port ${busy.address().port} is in use; give another: .*\n$`));
    } finally {
        busy.close();
    }
});

test('requests for another host name are refused', async () => {
    const { status, body } = await get('/a.txt', 'attacker.example:80');
    assert.equal(status, 403);
    assert.doesNotMatch(body, /inside/);
});
