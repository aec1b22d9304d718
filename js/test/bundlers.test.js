// The package bundled for the browser as apps bundle it, each bundle run in
// headless Chromium (one browser for all) and held to the bits the package
// gives here:
// - by Vite, webpack 5 and Rollup (with its node-resolve and import-meta
//   assets plugins), with no configuration for the package: the bundler
//   finds the .wasm files by the package's new URL(…, import.meta.url) and
//   emits them as assets of the build (test/apps/bundled); and the same app
//   from Vite's development server;
// - by esbuild, which leaves those URLs as they are: nothing marked external
//   (no Node.js built-in is reachable from the browser entry), the .wasm
//   files copied beside the page, and the app saying where they are with
//   locateModules, by their folder, by bytes it fetched itself and by
//   modules it compiled (test/apps/esbuild). An app that says nothing, when
//   the files are not where the package looks, gets an error it can catch
//   that names locateModules.
// The bundlers come from test/apps (npm ci there); without one, or without
// Chromium, its tests skip and say so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import { dominantPeriod, Estimator } from '../src/index.js';
import { readSeries } from '../src/csv.js';
import { serve } from '../tools/serve.js';
import { chromiumPath, launch, evaluate, navigate } from './browser/devtools.js';
import { series } from './apps/esbuild/series.js';

const apps = fileURLToPath(new URL('./apps/', import.meta.url));
const outs = `${apps}out/bundlers/`;
const out = `${outs}esbuild/`;
const dist = fileURLToPath(new URL('../dist/', import.meta.url));
const appRequire = createRequire(apps);
const noChromium = !existsSync(chromiumPath) && `no Chromium at ${chromiumPath}`;
const missing = (name) => noChromium || (!existsSync(`${apps}node_modules/${name}`) && `no ${name} in test/apps (npm ci there)`);
const skip = missing('esbuild');

// The tiny app, built by each bundler that needs no word about the modules,
// into outs/NAME/ with its page at NAME/index.html.
const page = `${apps}bundled/`;
const builds = {
    async vite() {
        const { build } = await import(appRequire.resolve('vite'));
        // base './': the build is served from vite/, not the server's root.
        await build({ root: page, base: './', configFile: false, logLevel: 'silent', build: { outDir: `${outs}vite`, emptyOutDir: true } });
    },
    async webpack() {
        const webpack = appRequire('webpack');
        const stats = await new Promise((done, failed) => webpack({
            mode: 'production', target: 'web', context: page, entry: './entry.js',
            output: { path: `${outs}webpack`, clean: true },
        }, (error, result) => (error ? failed(error) : done(result))));
        if (stats.hasErrors()) throw new Error(stats.toString('errors-only'));
        // webpack builds the script; the page that loads it is the app's.
        writeFileSync(`${outs}webpack/index.html`, readFileSync(`${page}index.html`, 'utf8')
            .replace('<script type="module" src="./entry.js"></script>', '<script src="./main.js"></script>'));
    },
    async rollup() {
        const { rollup } = await import(appRequire.resolve('rollup'));
        const { nodeResolve } = await import(appRequire.resolve('@rollup/plugin-node-resolve'));
        const { importMetaAssets } = await import(appRequire.resolve('@web/rollup-plugin-import-meta-assets'));
        const bundle = await rollup({ input: `${page}entry.js`, plugins: [nodeResolve({ browser: true }), importMetaAssets()] });
        await bundle.write({ dir: `${outs}rollup/assets`, format: 'es' });
        await bundle.close();
        writeFileSync(`${outs}rollup/index.html`, readFileSync(`${page}index.html`, 'utf8').replace('./entry.js', './assets/entry.js'));
    },
};
const bundlerSkip = { vite: missing('vite'), webpack: missing('webpack'), rollup: missing('rollup') };

// One bundle for each entry, where imports run in the order written; and a
// build with code splitting, where the package is imported dynamically.
const single = ['folder', 'bytes', 'compiled'];
const split = ['split', 'unlocated'];
const entries = [...single, ...split];

let server;
let browser;
let viteServer;
before(async () => {
    rmSync(outs, { recursive: true, force: true });
    mkdirSync(outs, { recursive: true });
    for (const [name, build] of Object.entries(builds)) if (!bundlerSkip[name]) await build();
    if (!noChromium) {
        server = await serve(outs);
        browser = await launch();
    }
    if (!bundlerSkip.vite) {
        const { createServer } = await import(appRequire.resolve('vite'));
        // test/apps links the package from outside its own folder, where
        // Vite serves no file unless allowed; an installed package is inside.
        viteServer = await createServer({ root: page, configFile: false, logLevel: 'silent', cacheDir: `${outs}vite-cache`,
            server: { host: '127.0.0.1', port: 0, fs: { allow: [apps, fileURLToPath(new URL('..', import.meta.url))] } } });
        await viteServer.listen();
    }
    if (skip) return;
    const esbuild = appRequire('esbuild');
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
});
after(async () => {
    await viteServer?.close();
    await browser?.close();
    server?.close();
});

async function shown(path, origin = `http://127.0.0.1:${server.address().port}`) {
    const tab = await browser.newPage();
    await navigate(tab, `${origin}/${path}`);
    return JSON.parse(await evaluate(tab, `new Promise((done) => {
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

for (const name of Object.keys(builds)) {
    test(`a ${name} build with no word about the modules emits them and gives the package's bits in Chromium`, { skip: bundlerSkip[name] }, async () => {
        assert.deepEqual(await shown(`${name}/index.html`), expected());
        // The modules are assets of the build, under names of its own.
        const emitted = readdirSync(`${outs}${name}`, { recursive: true }).filter((file) => file.endsWith('.wasm'));
        assert.equal(emitted.length, 3, emitted.join(', '));
    });
}

test('the app from Vite\'s development server, with no word about the modules, gives the package\'s bits', { skip: bundlerSkip.vite }, async () => {
    assert.deepEqual(await shown('', viteServer.resolvedUrls.local[0].replace(/\/$/, '')), expected());
});

const located = { folder: 'their folder', bytes: 'bytes the app fetched', compiled: 'modules the app compiled', split: 'their folder, in a split build' };
for (const [where, how] of Object.entries(located)) {
    test(`an esbuild bundle in Chromium, the modules located by ${how}, gives the package's bits`, { skip }, async () => {
        assert.deepEqual(await shown(`esbuild/${where}.html`), expected());
    });
}

test('an esbuild bundle whose modules are not where the package looks gets an error naming locateModules', { skip }, async () => {
    const { error } = await shown('esbuild/unlocated.html');
    assert.match(error, /cannot load http:\/\/127\.0\.0\.1:\d+\/esbuild\/dist\/ostrivane\.wasm: HTTP 404/);
    assert.match(error, /locateModules from ostrivane\/locate before the first import/);
});
