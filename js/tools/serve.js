#!/usr/bin/env node
// A static file server for the demo page and its tests, on 127.0.0.1 only:
// GET and HEAD of files under one folder, nothing else. Browsers do not load
// WebAssembly or modules from file: pages, so the page needs one.
// A file is served only when its real path, symbolic links resolved, lies in
// the folder's real path; and only to requests whose Host is a loopback name,
// so that a web page elsewhere cannot read the folder by pointing a host name
// of its own at 127.0.0.1.
// Usage: node js/tools/serve.js [FOLDER [PORT]]   (default: the repository, port 8000)
import { createServer } from 'node:http';
import { createReadStream, realpathSync, statSync } from 'node:fs';
import { extname, join, relative, resolve, isAbsolute, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm', '.csv': 'text/csv; charset=utf-8', '.png': 'image/png',
    '.json': 'application/json', '.md': 'text/plain; charset=utf-8', '.txt': 'text/plain; charset=utf-8',
};

/** Serves folder on 127.0.0.1:port (0: any free port); resolves to the server once listening. */
export function serve(folder, port = 0) {
    const root = realpathSync(resolve(folder));
    const within = (file) => {
        const inside = relative(root, file);
        return inside === '' || !(inside === '..' || inside.startsWith(`..${sep}`) || isAbsolute(inside));
    };
    const loopback = (host) => {
        const { port: listening } = server.address();
        return [`127.0.0.1:${listening}`, `localhost:${listening}`].includes(String(host).toLowerCase());
    };
    const server = createServer((request, response) => {
        const fail = (status) => {
            response.writeHead(status, { 'content-type': 'text/plain' });
            response.end(`${status}\n`);
        };
        if (!loopback(request.headers.host)) return fail(403);
        if (request.method !== 'GET' && request.method !== 'HEAD') return fail(405);
        let path;
        try {
            path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        } catch {
            return fail(400);
        }
        // Only files inside the folder: no '..' out of it, no NUL, and no
        // symbolic link leading out of it (checked on the resolved path).
        if (path.includes('\0') || !within(resolve(root, `.${path}`))) return fail(403);
        let file;
        let info;
        try {
            file = realpathSync(resolve(root, `.${path}`));
            info = statSync(file);
            if (info.isDirectory()) {
                file = realpathSync(join(file, 'index.html'));
                info = statSync(file);
            }
        } catch {
            return fail(404);
        }
        if (!within(file)) return fail(403);
        if (!info.isFile()) return fail(404);
        response.writeHead(200, {
            'content-type': types[extname(file)] ?? 'application/octet-stream',
            'content-length': info.size,
            'cache-control': 'no-store',
        });
        if (request.method === 'HEAD') return response.end();
        createReadStream(file).on('error', () => response.destroy()).pipe(response);
    });
    return new Promise((done, failed) => {
        server.once('error', failed);
        server.listen(port, '127.0.0.1', () => done(server));
    });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    const folder = process.argv[2] ?? fileURLToPath(new URL('../../', import.meta.url));
    const server = await serve(folder, Number(process.argv[3] ?? 8000));
    const { port } = server.address();
    console.log(`serving ${folder} at http://127.0.0.1:${port}/ (the page: http://127.0.0.1:${port}/docs/demo/)`);
}
