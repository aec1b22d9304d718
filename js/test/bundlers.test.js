// The package bundled for the browser by esbuild, as an app would bundle it:
// nothing marked external (no Node.js built-in is reachable from the browser
// entry), the .wasm files copied beside the page, and the app saying where
// they are with locateModules, by their folder, by bytes it fetched itself
// and by modules it compiled; the bundles run in headless Chromium and give
// the bits the package gives here. An app that says nothing, when the files
// are not where the package looks, gets an error it can catch that names
// locateModules. esbuild comes from test/apps (npm ci there); without it, or
// without Chromium, the test skips and says so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import { dominantPeriod, Estimator } from '../src/index.js';
import { readSeries } from '../src/csv.js';
import { serve } from '../tools/serve.js';
import { chromiumPath, launch, evaluate, navigate } from './browser/devtools.js';
import { series } from './apps/esbuild/series.js';

const apps = fileURLToPath(new URL('./apps/', import.meta.url));
const out = `${apps}out/esbuild/`;
const dist = fileURLToPath(new URL('../dist/', import.meta.url));
const skip = (!existsSync(`${apps}node_modules/esbuild`) && 'no esbuild in test/apps (npm ci there)') ||
    (!existsSync(chromiumPath) && `no Chromium at ${chromiumPath}`);

// One bundle for each entry, where imports run in the order written; and a
// build with code splitting, where the package is imported dynamically.
const single = ['folder', 'bytes', 'compiled'];
const split = ['split', 'unlocated'];
const entries = [...single, ...split];

let server;
let browser;
before(async () => {
    if (skip) return;
    const esbuild = createRequire(import.meta.url)(`${apps}node_modules/esbuild`);
    rmSync(out, { recursive: true, force: true });
    for (const [names, splitting] of [[single, false], [split, true]]) {
        await esbuild.build({
            entryPoints: names.map((where) => `${apps}esbuild/entry-${where}.js`),
            bundle: true, platform: 'browser', format: 'esm', splitting, target: 'es2022',
            outdir: `${out}assets`, logLevel: 'silent',
        });
    }
    mkdirSync(`${out}wasm`);
    for (const name of ['ostrivane.wasm', 'ostrivane-plain.wasm', 'ostrivane-csv.wasm']) cpSync(`${dist}${name}`, `${out}wasm/${name}`);
    for (const where of entries) {
        writeFileSync(`${out}${where}.html`, `<!doctype html><meta charset="utf-8"><title>${where}</title>` +
            '<script>const report = (error) => { document.documentElement.dataset.result = JSON.stringify({ error: String(error) }); };' +
            'addEventListener("error", (event) => report(event.message));' +
            'addEventListener("unhandledrejection", (event) => report(event.reason?.message ?? event.reason));</script>' +
            `<script type="module" src="assets/entry-${where}.js"></script>`);
    }
    server = await serve(out);
    browser = await launch();
});
after(async () => {
    await browser?.close();
    server?.close();
});

async function shown(where) {
    const page = await browser.newPage();
    await navigate(page, `http://127.0.0.1:${server.address().port}/${where}.html`);
    return JSON.parse(await evaluate(page, `new Promise((done) => {
        const since = Date.now();
        const look = () => document.documentElement.dataset.result || Date.now() - since > 30000
            ? done(document.documentElement.dataset.result ?? '{"error":"nothing after 30 s"}') : setTimeout(look, 20);
        look();
    })`));
}

const expected = () => {
    const estimator = new Estimator();
    return {
        kernels: 'simd',
        periods: Array.from(dominantPeriod(series, { sharpen: true })),
        streamed: Array.from(estimator.extend(series)),
        read: Array.from(readSeries(new TextEncoder().encode('date;close\n2024-01-02;1,5\n2024-01-03;2,25\n'), { delimiter: ';', decimal: ',' }).values),
    };
};

const located = { folder: 'their folder', bytes: 'bytes the app fetched', compiled: 'modules the app compiled', split: 'their folder, in a split build' };
for (const [where, how] of Object.entries(located)) {
    test(`an esbuild bundle in Chromium, the modules located by ${how}, gives the package's bits`, { skip }, async () => {
        assert.deepEqual(await shown(where), expected());
    });
}

test('an esbuild bundle whose modules are not where the package looks gets an error naming locateModules', { skip }, async () => {
    const { error } = await shown('unlocated');
    assert.match(error, /cannot load http:\/\/127\.0\.0\.1:\d+\/dist\/ostrivane\.wasm: HTTP 404/);
    assert.match(error, /locateModules from ostrivane\/locate before the first import/);
});
