#!/usr/bin/env node
// A static file server for the demo page and its tests, on 127.0.0.1 only:
// GET and HEAD of files under one folder, nothing else. Browsers do not load
// WebAssembly or modules from file: pages, so the page needs one.
// A file is served only when its real path, symbolic links resolved, lies in
// the folder's real path; never a file or folder whose name starts with a
// dot (.git, .env); and only to requests whose Host is a loopback name, so
// that a web page elsewhere cannot read the folder by pointing a host name
// of its own at 127.0.0.1. Serving the repository, only what the page loads
// is reachable: docs/ (the page), js/src/ and js/dist/ (the package it
// imports) and data/ (its sample series).
// A folder asked for without its trailing slash is redirected to it, so that
// the page's relative links resolve inside it.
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

const repository = realpathSync(fileURLToPath(new URL('../../', import.meta.url)));

/** The folders of the repository the page loads from, the only ones served from it. */
export const PAGE_FOLDERS = ['docs', 'js/src', 'js/dist', 'data'];

/**
 * Serves folder on 127.0.0.1:port (0: any free port); resolves to the
 * server once listening. only: the folders (relative, '/'-separated) below
 * it that may be served, every other path refused; by default PAGE_FOLDERS
 * for the repository and all of any other folder.
 */
export function serve(folder, port = 0, { only } = {}) {
    const root = realpathSync(resolve(folder));
    const allowed = (only ?? (root === repository ? PAGE_FOLDERS : [''])).map((inside) => inside.split('/').filter(Boolean));
    const within = (file) => {
        const inside = relative(root, file);
        return inside === '' || !(inside === '..' || inside.startsWith(`..${sep}`) || isAbsolute(inside));
    };
    // Whether the path's segments lie in an allowed folder and none is a dotfile's.
    const reachable = (segments) => !segments.some((segment) => segment.startsWith('.')) &&
        allowed.some((prefix) => prefix.length <= segments.length && prefix.every((part, i) => segments[i] === part));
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
        let url;
        let path;
        try {
            // The request's path as sent: '//name' is a path here, not a host.
            url = new URL(`http://127.0.0.1${request.url}`);
            path = decodeURIComponent(url.pathname);
        } catch {
            return fail(400);
        }
        // Only files inside the folder: no '..' out of it, no NUL, and no
        // symbolic link leading out of it (checked on the resolved path).
        if (path.includes('\0') || !within(resolve(root, `.${path}`))) return fail(403);
        const segments = relative(root, resolve(root, `.${path}`)).split(sep).filter(Boolean);
        if (!reachable(segments)) return fail(404);
        let file;
        let info;
        try {
            file = realpathSync(resolve(root, `.${path}`));
            info = statSync(file);
            if (info.isDirectory()) {
                if (!path.endsWith('/')) {
                    // Relative to the request's own URL, so it stays on this
                    // server whatever the path holds: './NAME/'.
                    const name = encodeURIComponent(segments.at(-1) ?? '');
                    response.writeHead(301, { location: `./${name}/${url.search}`, 'content-type': 'text/plain' });
                    return response.end('301\n');
                }
                file = realpathSync(join(file, 'index.html'));
                info = statSync(file);
            }
        } catch {
            return fail(404);
        }
        if (!within(file) || !reachable(relative(root, file).split(sep))) return fail(404);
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
    const folder = process.argv[2] ?? repository;
    const port = Number(process.argv[3] ?? 8000);
    try {
        const server = await serve(folder, port);
        const listening = server.address().port;
        console.log(`serving ${folder} at http://127.0.0.1:${listening}/ (the page: http://127.0.0.1:${listening}/docs/demo/)`);
    } catch (error) {
        const reasons = {
            EADDRINUSE: `port ${port} is in use; give another: node js/tools/serve.js ${folder} PORT`,
            EACCES: `port ${port} may not be opened by this user; give another: node js/tools/serve.js ${folder} PORT`,
            ENOENT: `no folder ${folder}`,
        };
        console.error(`serve.js: ${reasons[error.code] ?? error.message}`);
        process.exit(1);
    }
}
