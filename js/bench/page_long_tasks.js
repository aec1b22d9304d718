// How long the page's own thread is kept busy on a big file: the demo page
// in headless Chromium on a generated random walk of ROWS rows (default
// 10^7, about 170 MB), through choosing the file, reading, estimating and
// drawing, zooming and panning (buttons, wheel, drag, keys, pointer moves)
// and the download. Reported per step: the longest task the page's
// PerformanceObserver saw ('longtask' entries, which are tasks over 50 ms),
// and of the input events of the step (Event Timing entries), the longest
// wait before the page began to handle one and the longest time from one
// to the frame that showed its effect.
//
// Usage: node js/bench/page_long_tasks.js [ROWS]
// Needs Chromium (/usr/bin/chromium, or OSTRIVANE_CHROMIUM) and js/dist/.
import { mkdtempSync, rmSync, statSync, existsSync, createWriteStream } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serve } from '../tools/serve.js';
import { launch, evaluate, navigate } from '../test/browser/devtools.js';
import { walkPrices } from '../test/walk.js';

const rows = Number(process.argv[2] ?? 1e7);
if (!Number.isInteger(rows) || rows < 1) {
    console.error(`usage: node js/bench/page_long_tasks.js [ROWS], ROWS a whole number of rows, not ${process.argv[2]}`);
    process.exit(2);
}
const repository = fileURLToPath(new URL('../../', import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'ostrivane-page-bench-'));
const path = join(work, 'walk.csv');

// The walk of the browser test, with its cycle of 23 rows, written in parts.
async function writeWalk() {
    const out = createWriteStream(path);
    const lines = ['time,price'];
    let i = 0;
    for (const price of walkPrices(rows)) {
        lines.push(`${i},${price.toFixed(4)}`);
        if (lines.length === 65536 || i === rows - 1) {
            if (!out.write(`${lines.join('\n')}\n`)) await new Promise((done) => out.once('drain', done));
            lines.length = 0;
        }
        i += 1;
    }
    await new Promise((done, failed) => out.end((error) => (error ? failed(error) : done())));
}

// In the page: the longest task, input wait and input-to-frame time since
// the last call of window.step(), which returns them.
const observe = `(() => {
    let seen = { longest: 0, wait: 0, frame: 0, events: 0 };
    new PerformanceObserver((list) => { for (const task of list.getEntries()) seen.longest = Math.max(seen.longest, task.duration); })
        .observe({ type: 'longtask' });
    new PerformanceObserver((list) => {
        for (const event of list.getEntries()) {
            seen.events += 1;
            seen.wait = Math.max(seen.wait, event.processingStart - event.startTime);
            seen.frame = Math.max(seen.frame, event.duration);
        }
    }).observe({ type: 'event', durationThreshold: 16 });
    window.step = () => { const last = seen; seen = { longest: 0, wait: 0, frame: 0, events: 0 }; return last; };
})()`;

const settle = 'new Promise((done) => requestAnimationFrame(() => setTimeout(done, 100)))';
const until = (condition, what) => `new Promise((done, failed) => {
    const since = Date.now();
    const look = () => {
        if (${condition}) return done(true);
        if (Date.now() - since > 600000) return failed(new Error('${what}: not after 10 minutes'));
        setTimeout(look, 20);
    };
    look();
})`;

await writeWalk();
const size = statSync(path).size;
const server = await serve(repository);
const browser = await launch();
const steps = [];
try {
    const page = await browser.newPage();
    await page.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
    await navigate(page, `http://127.0.0.1:${server.address().port}/docs/demo/`);
    await evaluate(page, until('document.documentElement.dataset.ready', 'the page ready'));
    await evaluate(page, observe);
    // While the page works on its own, the pointer goes back and forth
    // between two elements every 100 ms, so that there is input to wait.
    const pointerAt = await evaluate(page, `[...['h1', '#drop'].map((selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return { x: Math.round(r.x + 20), y: Math.round(r.y + r.height / 2) }; })]`);
    const measure = async (name, action, { probe = false } = {}) => {
        await evaluate(page, 'window.step()');
        const started = Date.now();
        let moves = 0;
        const prober = probe && setInterval(() => {
            moves += 1;
            page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', ...pointerAt[moves % 2] }).catch(() => {});
        }, 100);
        try {
            await action();
        } finally {
            if (prober) clearInterval(prober);
        }
        await evaluate(page, settle);
        const view = await evaluate(page, "document.getElementById('result').dataset.view");
        steps.push({ name, seconds: (Date.now() - started) / 1000, view, ...(await evaluate(page, 'window.step()')) });
    };

    await measure('choose, read, estimate, draw', async () => {
        const { root } = await page.send('DOM.getDocument');
        const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#file' });
        await page.send('DOM.setFileInputFiles', { nodeId, files: [path] });
        await evaluate(page, until("document.getElementById('result').dataset.state", 'the result'));
    }, { probe: true });
    const result = await evaluate(page, "({ ...document.getElementById('result').dataset, status: document.getElementById('status').textContent })");
    if (result.state !== 'done') throw new Error(`the page did not compute: ${result.status}`);

    // Every step by the browser's own input (mouse, wheel, keys), which is
    // what Event Timing sees, at the places of the page's controls.
    const place = (id) => evaluate(page, `(() => { const r = document.getElementById('${id}').getBoundingClientRect();
        return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2), width: r.width }; })()`);
    await evaluate(page, "document.getElementById('series-chart').scrollIntoView({ block: 'start' })");
    const chart = await place('series-chart');
    const mouse = (type, x, y = chart.y, extra = {}) => page.send('Input.dispatchMouseEvent', { type, x, y, ...extra });
    const click = async (id) => {
        const { x, y } = await place(id);
        await mouse('mousePressed', x, y, { button: 'left', buttons: 1, clickCount: 1 });
        await mouse('mouseReleased', x, y, { button: 'left', clickCount: 1 });
        await evaluate(page, settle);
    };
    const keys = { End: 35, Home: 36, ArrowRight: 39, '-': 189 };
    const press = async (key, modifiers = 0) => {
        const code = key === '-' ? 'Minus' : key;
        const text = key === '-' ? '-' : undefined;
        await page.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', key, code, text, modifiers, windowsVirtualKeyCode: keys[key] });
        await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, modifiers, windowsVirtualKeyCode: keys[key] });
    };
    await measure('zoom in with the + button, 4 times', async () => {
        for (let i = 0; i < 4; i += 1) await click('zoom-in');
    });
    await measure('pan with the buttons: 2 back, 2 on', async () => {
        for (const id of ['pan-back', 'pan-back', 'pan-on', 'pan-on']) await click(id);
    });
    await measure('zoom out with the wheel, 6 steps', async () => {
        for (let i = 0; i < 6; i += 1) {
            await mouse('mouseWheel', chart.x, chart.y, { deltaX: 0, deltaY: 100 });
            await evaluate(page, settle);
        }
    });
    await measure('drag across half the chart, 20 moves', async () => {
        await mouse('mousePressed', chart.x, chart.y, { button: 'left', buttons: 1, clickCount: 1 });
        for (let i = 1; i <= 20; i += 1) await mouse('mouseMoved', chart.x - (i * chart.width) / 40, chart.y, { button: 'left', buttons: 1 });
        await mouse('mouseReleased', chart.x - chart.width / 2, chart.y, { button: 'left', clickCount: 1 });
    });
    await measure('the readout under the pointer, 20 moves', async () => {
        for (let i = 0; i < 20; i += 1) await mouse('mouseMoved', Math.round(chart.x - chart.width / 3 + (i * chart.width) / 30));
    });
    await measure('keys on the chart: End, Home, 10 Shift+Right, -', async () => {
        await evaluate(page, "document.getElementById('series-chart').focus()");
        for (const key of ['End', 'Home']) await press(key);
        for (let i = 0; i < 10; i += 1) await press('ArrowRight', 8);
        await press('-');
    });
    await measure('the whole series again (the All button)', () => click('zoom-all'));
    await measure('download the result as CSV', async () => {
        await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: work });
        await click('download');
        const file = join(work, 'walk-periods.csv');
        for (let waited = 0; !(existsSync(file) && statSync(file).size > size) && waited < 600000; waited += 100) {
            await new Promise((done) => setTimeout(done, 100));
        }
        if (!existsSync(file)) throw new Error('the download did not arrive');
    }, { probe: true });

    const ms = (value) => (value > 0 ? `${value.toFixed(0)} ms` : 'none over 50 ms');
    console.log(`node js/bench/page_long_tasks.js ${process.argv[2] ?? ''}`.trim());
    console.log(`${rows.toLocaleString('en')} rows, ${(size / 1e6).toFixed(0)} MB, headless Chromium at 1280x800, ${result.kernels} kernels`);
    console.log(`the page's own figures: read ${result.readMs} ms and estimated ${result.estimateMs} ms (in its worker), drawn ${result.drawMs} ms`);
    console.log('| step | seconds | rows shown after it | longest task | longest input wait | longest input to frame |');
    console.log('|---|---|---|---|---|---|');
    const wait = (value, events) => (events > 0 ? `${value.toFixed(0)} ms` : 'none over 16 ms');
    for (const { name, seconds, view, longest, wait: waited, frame, events } of steps) {
        console.log(`| ${name} | ${seconds.toFixed(1)} | ${view} | ${ms(longest)} | ${wait(waited, events)} | ${wait(frame, events)} |`);
    }
    const worst = (key) => Math.max(...steps.map((step) => step[key]));
    console.log(`longest task of all: ${ms(worst('longest'))}; longest input wait: ${worst('wait').toFixed(0)} ms; ` +
        `longest input to frame: ${worst('frame').toFixed(0)} ms`);
} finally {
    await browser.close();
    server.close();
    rmSync(work, { recursive: true, force: true });
}
