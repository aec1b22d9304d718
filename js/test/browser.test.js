// The demo page in headless Chromium: the sample and a real file chosen
// through the file input give the bits Node.js gives, a bad file shows its
// error in words with its line, a million rows are drawn, zoomed, panned,
// cancelled and recomputed with the status following every choice, the
// charts' labels fit on a desktop and a phone, the package link opens a
// page of its own, and the screenshots (the README's) are saved.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

import { dominantPeriod } from '../src/index.js';
import { readSeries, resultCsv } from '../src/csv.js';
import { serve } from '../tools/serve.js';
import { inPageWords } from '../../docs/demo/words.js';
import { chromiumPath, launch, evaluate, navigate } from './browser/devtools.js';
import { walkPrices } from './walk.js';

const repository = fileURLToPath(new URL('../../', import.meta.url));
const work = `${repository}build/js/`;
const screenshot = process.env.OSTRIVANE_SCREENSHOT ?? `${work}demo.png`;
const skip = !existsSync(chromiumPath) && `no Chromium at ${chromiumPath}`;

let server;
let browser;
let base;
before(async () => {
    if (skip) return;
    mkdirSync(work, { recursive: true });
    server = await serve(repository);
    base = `http://127.0.0.1:${server.address().port}/docs/demo/`;
    browser = await launch();
});
after(async () => {
    await browser?.close();
    server?.close();
});

const digest = (floats) => createHash('sha256').update(Buffer.from(floats.buffer, floats.byteOffset, floats.byteLength)).digest('hex');

// What the page shows once it has computed or failed: the result element's
// data, the error box and the status line.
const outcome = `new Promise((done) => {
    const since = Date.now();
    const look = () => {
        const result = document.getElementById('result');
        if (!result.dataset.state && Date.now() - since > 60000) return done({ state: 'nothing after a minute' });
        if (!result.dataset.state) return setTimeout(look, 20);
        const error = document.getElementById('error');
        done({ ...result.dataset, error: error.hidden ? null : error.textContent,
               status: document.getElementById('status').textContent,
               wide: document.documentElement.scrollWidth, screen: window.innerWidth });
    };
    look();
})`;

// The page's script runs once the module has loaded, which may be after
// the load event.
const ready = `new Promise((done) => {
    const look = () => (document.documentElement.dataset.ready ? done(true) : setTimeout(look, 20));
    look();
})`;

async function choose(page, path, settings = '') {
    await evaluate(page, ready);
    await evaluate(page, `delete document.getElementById('result').dataset.state; ${settings}`);
    const { root } = await page.send('DOM.getDocument');
    const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#file' });
    await page.send('DOM.setFileInputFiles', { nodeId, files: [path] });
    return evaluate(page, outcome);
}

test('the page gives the Node.js bits for the sample, both modes, and saves its screenshots', { skip }, async () => {
    const page = await browser.newPage();
    await page.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
    const sample = readSeries(readFileSync(`${repository}data/sunspots_yearly.csv`));
    for (const sharpen of [false, true]) {
        await navigate(page, `${base}?file=../../data/sunspots_yearly.csv${sharpen ? '&sharpen=1' : ''}`);
        const shown = await evaluate(page, outcome);
        assert.equal(shown.state, 'done', shown.error);
        assert.equal(shown.rows, '309');
        assert.equal(shown.kernels, 'simd', 'Chromium runs the SIMD build');
        assert.equal(shown.column, 'sunspots');
        assert.equal(shown.sha256, digest(dominantPeriod(sample.values, { sharpen })), `sharpen ${sharpen}`);
        console.log(`page timing, sunspot sample, sharpen ${sharpen}: read ${shown.readMs} ms, estimated ${shown.estimateMs} ms, drawn ${shown.drawMs} ms`);
    }
    // The pictures: a desktop's screen and a phone's, as a person sees the
    // page there with a cursor on the charts (on the phone, scrolled down
    // to the result).
    for (const [file, metrics] of [[screenshot, { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false }],
        [screenshot.replace(/\.png$/, '-phone.png'), { width: 390, height: 844, deviceScaleFactor: 1, mobile: true }]]) {
        await page.send('Emulation.setDeviceMetricsOverride', metrics);
        await navigate(page, `${base}?file=../../data/sunspots_yearly.csv`);
        assert.equal((await evaluate(page, outcome)).state, 'done');
        const at = await evaluate(page, `(() => { if (${metrics.mobile}) document.getElementById('sharpen-note').scrollIntoView();
            const r = document.getElementById('series-chart').getBoundingClientRect();
            return { x: Math.round(r.x + r.width * 0.7), y: Math.round(r.y + r.height / 2) }; })()`);
        await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', ...at });
        await new Promise((done) => setTimeout(done, 200));
        const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
        writeFileSync(file, Buffer.from(data, 'base64'));
    }
    await page.close();
});

test('files chosen or dropped in the page: a real one computed with the Node.js bits and downloaded as the tool writes it, bad ones refused in words', { skip }, async () => {
    const page = await browser.newPage();
    await navigate(page, base);
    const real = `${repository}data/nino12_sst_monthly.csv`;
    const shown = await choose(page, real, "document.getElementById('sharpen').checked = true;");
    assert.equal(shown.state, 'done', shown.error);
    assert.equal(shown.sha256, digest(dominantPeriod(readSeries(readFileSync(real)).values, { sharpen: true })));

    // The download is the tool's output, byte for byte.
    const downloaded = `${work}nino12_sst_monthly-periods.csv`;
    rmSync(downloaded, { force: true });
    await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: work });
    await evaluate(page, "document.getElementById('download').click()");
    for (let waited = 0; !existsSync(downloaded) && waited < 10000; waited += 50) {
        await new Promise((done) => setTimeout(done, 50));
    }
    const tool = process.env.OSTRIVANE_CLI ?? `${repository}build/cli/ostrivane`;
    if (existsSync(tool)) {
        const expected = execFileSync(tool, [real, '--sharpen'], { stdio: ['ignore', 'pipe', 'ignore'] });
        assert.ok(readFileSync(downloaded).equals(expected), 'the downloaded CSV is the tool\'s output');
    } else {
        assert.ok(existsSync(downloaded), 'the result was downloaded');
    }

    const bad = [
        ['a missing value', 'date,close\n2020-01-01,5\n2020-01-02,null\n', 3],
        ['a non-finite value', 'close\n1\n2\n-inf\n', 4],
        ['not a CSV (a PNG image)', '\x89PNG\r\n\x1a\n\0\0\0\rIHDR', 3],
        ['no numeric column', 'name,city\nada,london\nalan,wilmslow\n', 1],
    ];
    for (const [i, [what, content, line]] of bad.entries()) {
        // A name of its own each time: choosing the same file again is no change.
        const path = `${work}bad${i + 1}.csv`;
        writeFileSync(path, content, 'latin1');
        const refused = await choose(page, path);
        let expected;
        try {
            readSeries(readFileSync(path), { source: `bad${i + 1}.csv` });
        } catch (error) {
            expected = inPageWords(error.message).text;
        }
        assert.equal(refused.state, 'error', what);
        assert.equal(refused.error, expected, what);
        assert.doesNotMatch(refused.error, /--/, `${what}: in the page's words, no flag of the tool`);
        assert.equal(refused.errorLine, String(line), what);
        assert.equal(refused.status, `bad${i + 1}.csv, sharpened: nothing computed; the file has an error on line ${line}.`, what);
    }

    // Files of a few rows, whose time axis has fewer rows than labels.
    for (const rows of [2, 3, 7]) {
        const path = `${work}short${rows}.csv`;
        writeFileSync(path, `year,close\n${Array.from({ length: rows }, (_, i) => `${2000 + i},${i % 2}`).join('\n')}\n`);
        const short = await choose(page, path);
        assert.equal(short.state, 'done', `${rows} rows: ${short.error ?? short.status}`);
        assert.equal(short.rows, String(rows));
    }

    // A fault of the page itself is shown too.
    await evaluate(page, `window.stroke = CanvasRenderingContext2D.prototype.stroke;
        CanvasRenderingContext2D.prototype.stroke = () => { throw new Error('no canvas'); }`);
    const broken = await choose(page, `${work}short2.csv`);
    await evaluate(page, 'CanvasRenderingContext2D.prototype.stroke = window.stroke');
    assert.equal(broken.state, 'error');
    assert.equal(broken.error, 'short2.csv: the page could not show the result: no canvas');

    // A file the browser cannot read (removed since it was chosen) is said
    // to be so, not left at 'Reading'; a file read once is computed again
    // for other options from the bytes read, though removed since.
    const gone = `${work}gone.csv`;
    rmSync(gone, { force: true });
    const unread = await choose(page, gone);
    assert.equal(unread.state, 'error');
    assert.match(unread.error, /^gone\.csv: cannot read the file: \S/);
    assert.equal(unread.status, 'gone.csv, sharpened: nothing computed.');
    const kept = `${work}kept.csv`;
    writeFileSync(kept, 'close\n1\n2\n3\n4\n');
    assert.equal((await choose(page, kept)).state, 'done');
    rmSync(kept);
    const again = await evaluate(page, `delete document.getElementById('result').dataset.state;
        document.getElementById('sharpen').click(); ${outcome}`);
    assert.equal(again.state, 'done', 'the bytes read once are kept for other options');

    // A file dropped on the page.
    await evaluate(page, "delete document.getElementById('result').dataset.state");
    const box = await evaluate(page, `(() => { const r = document.getElementById('drop').getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
    const data = { items: [], files: [`${repository}data/sunspots_yearly.csv`], dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
        await page.send('Input.dispatchDragEvent', { type, ...box, data });
    }
    const dropped = await evaluate(page, outcome);
    assert.equal(dropped.state, 'done', dropped.error);
    assert.equal(dropped.rows, '309');
    await page.close();
});

test("the first line's role picked in the page: names or data, for a table of years the rule cannot tell", { skip }, async () => {
    const page = await browser.newPage();
    await navigate(page, base);
    const path = `${work}years.csv`;
    const values = Array.from({ length: 60 }, (_, i) => (100 + 10 * Math.sin(i / 3)).toFixed(3));
    writeFileSync(path, `Country,Code,1960,1961\nAruba,ABW,1962,1963\n${values.map((v) => `Aruba,ABW,${v},${v}`).join('\n')}\n`);
    const refused = await choose(page, path);
    assert.equal(refused.state, 'error');
    assert.throws(() => readSeries(readFileSync(path), { source: 'years.csv' }), (error) => inPageWords(error.message).text === refused.error);
    assert.match(refused.error, /choose "names the columns" or "is data" in First line/);
    assert.equal(refused.errorLine, '1');

    // [the choice, the rows read, the column's name, the picker's 4th column]
    for (const [header, rows, column, offered] of [['yes', 61, '1961', '4: 1961'], ['no', 62, '4', 'column 4']]) {
        await evaluate(page, `delete document.getElementById('result').dataset.state;
            document.getElementById('header').value = '${header}';
            document.getElementById('header').dispatchEvent(new Event('change'));`);
        const shown = await evaluate(page, outcome);
        assert.equal(shown.state, 'done', `${header}: ${shown.error}`);
        assert.equal(shown.rows, String(rows), header);
        assert.equal(shown.column, column, header);
        assert.equal(shown.sha256, digest(dominantPeriod(readSeries(readFileSync(path), { header }).values)), header);
        assert.equal(await evaluate(page, "document.getElementById('column').options[4].text"), offered, header);
    }
    await page.close();
});

// The columns of a chart (as fractions of its width) with a stroke of the
// colour in the top third of the plot: where a value far above the rest is
// drawn.
const topColumns = (id, [r, g, b]) => `(() => {
    const canvas = document.getElementById('${id}');
    const { width, height } = canvas;
    const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const columns = [];
    for (let x = 0; x < width; x += 1) {
        for (let y = Math.round(height * 0.05); y < Math.round(height * 0.33); y += 1) {
            const at = 4 * (y * width + x);
            if (Math.abs(pixels[at] - ${r}) + Math.abs(pixels[at + 1] - ${g}) + Math.abs(pixels[at + 2] - ${b}) < 60 && pixels[at + 3] > 128) {
                columns.push(x / width);
                break;
            }
        }
    }
    return columns;
})()`;
const seriesColour = [0x2d, 0x6c, 0xc0];

test('a million rows on a phone-sized screen: drawn at every zoom, panned, downloaded; progress, Cancel and the status as choices change', { skip }, async () => {
    // A walk with a cycle of 23 rows, and one row far above the rest: drawn
    // as the extremes of each pixel column's rows, it shows at any zoom.
    const path = `${work}walk_1e6.csv`;
    const spike = 600000;
    const rows = ['time,price'];
    let i = 0;
    for (const price of walkPrices(1e6)) {
        rows.push(`${i},${(i === spike ? 1e5 : price).toFixed(4)}`);
        i += 1;
    }
    writeFileSync(path, `${rows.join('\n')}\n`);
    const page = await browser.newPage();
    await page.send('Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 2, mobile: true });
    await navigate(page, base);
    // The page's longest tasks while it works (reading, estimating and the
    // charts' extremes are the worker's): printed, as the timings are, not
    // held to a number; js/bench/page_long_tasks.js measures them.
    await evaluate(page, `window.longest = 0;
        new PerformanceObserver((list) => { for (const task of list.getEntries()) window.longest = Math.max(window.longest, task.duration); })
            .observe({ type: 'longtask' });`);
    const shown = await choose(page, path);
    assert.equal(shown.state, 'done', shown.error);
    assert.equal(shown.rows, '1000000');
    assert.match(shown.status, /^walk_1e6\.csv: 1,000,000 rows, column price\. Read in /);
    const series = readSeries(readFileSync(path)).values;
    assert.equal(shown.sha256, digest(dominantPeriod(series)));
    assert.ok(shown.wide <= shown.screen, `the page is ${shown.wide} px wide on a ${shown.screen} px screen`);
    console.log(`page timing, 10^6 rows: read ${shown.readMs} ms, estimated ${shown.estimateMs} ms, drawn ${shown.drawMs} ms; ` +
        `the page's longest task ${await evaluate(page, 'window.longest')} ms`);

    // Zoom and pan on the row axis: the buttons, the wheel over a chart,
    // dragging, a cursor moved out of the view by keyboard, and the whole
    // series again; the spike is drawn where its row is in each view.
    const view = () => evaluate(page, "document.getElementById('result').dataset.view");
    const press = (id) => evaluate(page, `document.getElementById('${id}').click()`);
    const spikeAt = async () => {
        const columns = await evaluate(page, topColumns('series-chart', seriesColour));
        assert.ok(columns.length >= 1 && columns.length <= 4, `the spike drawn in ${columns.length} pixel columns`);
        return columns[0];
    };
    const pixel = 1 / await evaluate(page, "document.getElementById('series-chart').width");
    const place = (from, to) => (spike - from) / (to - from);
    const whole = await spikeAt();
    assert.equal(await view(), '0-1000000');
    await press('zoom-in');
    assert.equal(await view(), '250000-750000');
    // The pan buttons: half a view on, none past the end, and back.
    await press('pan-on');
    assert.equal(await view(), '500000-1000000');
    assert.equal(await evaluate(page, "document.getElementById('pan-on').disabled"), true);
    await press('pan-back');
    assert.equal(await view(), '250000-750000');
    const zoomed = await spikeAt();
    assert.ok(zoomed > whole, `zoomed in around the middle, the spike moves right: ${whole} to ${zoomed}`);
    // The plot spans the same pixels in both views: the spike's place in it
    // is its row's place in the view.
    const span = (zoomed - whole) / (place(250000, 750000) - place(0, 1e6));
    const start = whole - span * place(0, 1e6);
    await press('zoom-in');
    assert.equal(await view(), '375000-625000');
    const third = await spikeAt();
    assert.ok(Math.abs(third - (start + span * place(375000, 625000))) < 3 * pixel, `placed by its row: ${third}`);
    const chart = await evaluate(page, `(() => { document.getElementById('period-chart').scrollIntoView({ block: 'center' });
        const r = document.getElementById('period-chart').getBoundingClientRect();
        return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2), width: r.width }; })()`);
    await page.send('Input.dispatchMouseEvent', { type: 'mouseWheel', ...chart, deltaX: 0, deltaY: -100 });
    const [from, to] = (await evaluate(page, `new Promise((done) => setTimeout(() => done(document.getElementById('result').dataset.view), 100))`)).split('-').map(Number);
    assert.equal(to - from, 200000, 'the wheel zooms in by a fifth');
    assert.ok(from > 375000 && to < 625000, `around the pointer: ${from}-${to}`);
    // Dragged a fifth of the chart to the right: a fifth of the rows back.
    const mouse = (type, x, extra = {}) => page.send('Input.dispatchMouseEvent', { type, x, y: chart.y, button: 'left', ...extra });
    await mouse('mousePressed', chart.x, { buttons: 1, clickCount: 1 });
    for (const step of [1, 2, 3, 4]) await mouse('mouseMoved', chart.x + (step * chart.width) / 20, { buttons: 1 });
    await mouse('mouseReleased', chart.x + chart.width / 5, { clickCount: 1 });
    const [dragFrom, dragTo] = (await evaluate(page, `new Promise((done) => requestAnimationFrame(() => setTimeout(() => done(document.getElementById('result').dataset.view), 50)))`)).split('-').map(Number);
    assert.equal(dragTo - dragFrom, 200000, 'dragging keeps the zoom');
    assert.ok(Math.abs(from - dragFrom - 40000) < 1000, `dragged from ${from} to ${dragFrom}`);
    assert.ok(spike >= dragTo, `the spike is out of view ${dragFrom}-${dragTo}`);
    await evaluate(page, `document.getElementById('period-chart').dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }))`);
    assert.equal(await view(), '800000-1000000', 'the view follows the cursor');
    await press('zoom-all');
    assert.equal(await view(), '0-1000000');
    assert.equal(await spikeAt(), whole);

    // The download, written in parts of rows, is the package's output for
    // the whole file, byte for byte.
    const downloaded = `${work}walk_1e6-periods.csv`;
    rmSync(downloaded, { force: true });
    await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: work });
    await press('download');
    const expected = Buffer.from(resultCsv(readSeries(readFileSync(path)), dominantPeriod(series)));
    for (let waited = 0; !(existsSync(downloaded) && statSync(downloaded).size >= expected.length) && waited < 30000; waited += 50) {
        await new Promise((done) => setTimeout(done, 50));
    }
    assert.ok(readFileSync(downloaded).equals(expected), 'the downloaded CSV is resultCsv of the whole file');

    // Ticking sharpen starts again, with progress and the status saying so;
    // Cancel stops it, and the same choice made again computes the sharpened bits.
    const change = (id) => `delete document.getElementById('result').dataset.state;
        document.getElementById('${id}').checked = !document.getElementById('${id}').checked;
        document.getElementById('${id}').dispatchEvent(new Event('change'));`;
    const estimating = `new Promise((done) => {
        const look = () => {
            const text = document.getElementById('progress-text').textContent;
            if (!document.getElementById('progress').hidden && /^Estimating/.test(text) && document.getElementById('progress-bar').value > 0) {
                return done({ text, status: document.getElementById('status').textContent,
                    stale: document.getElementById('charts').classList.contains('stale'),
                    download: document.getElementById('download').disabled });
            }
            setTimeout(look, 5);
        };
        look();
    })`;
    await evaluate(page, change('sharpen'));
    const progress = await evaluate(page, estimating);
    assert.match(progress.text, /^Estimating walk_1e6\.csv, sharpened: [\d,]+ of 1,000,000 rows read, estimated$/);
    assert.match(progress.status, /^Estimating walk_1e6\.csv, sharpened: [\d,]+ of 1,000,000 rows estimated$/);
    assert.deepEqual([progress.stale, progress.download], [true, true], "the last result's charts marked, its download off");
    await evaluate(page, "document.getElementById('cancel').click()");
    const cancelled = await evaluate(page, outcome);
    assert.equal(cancelled.state, 'cancelled');
    assert.equal(cancelled.status, 'walk_1e6.csv, sharpened: cancelled; nothing computed.');
    assert.equal(await evaluate(page, "document.getElementById('progress').hidden"), true);
    assert.equal(await evaluate(page, "document.getElementById('charts').hidden"), true);
    // The box is still ticked: its change event computes again; an option
    // changed meanwhile replaces that run, and the status follows.
    await evaluate(page, `delete document.getElementById('result').dataset.state;
        document.getElementById('sharpen').dispatchEvent(new Event('change'));`);
    await evaluate(page, estimating);
    await evaluate(page, change('fill'));
    assert.match((await evaluate(page, estimating)).status,
        /^Estimating walk_1e6\.csv, missing values filled, sharpened: [\d,]+ of 1,000,000 rows estimated$/);
    const sharpened = await evaluate(page, outcome);
    assert.equal(sharpened.state, 'done', sharpened.error);
    assert.match(sharpened.status, /^walk_1e6\.csv: 1,000,000 rows, column price, missing values filled, sharpened\. Read in /);
    assert.equal(sharpened.sha256, digest(dominantPeriod(series, { sharpen: true })));

    // Another file chosen while one is computed: its result and its words
    // only, nothing of the run it replaced arriving late.
    await evaluate(page, change('sharpen'));
    await evaluate(page, estimating);
    const other = await choose(page, `${repository}data/sunspots_yearly.csv`);
    assert.equal(other.state, 'done', other.error);
    assert.match(other.status, /^sunspots_yearly\.csv: 309 rows, column sunspots, missing values filled\. Read in /);
    await new Promise((done) => setTimeout(done, 1500));
    assert.equal(await evaluate(page, "document.getElementById('status').textContent"), other.status);
    assert.equal(await evaluate(page, "document.getElementById('result').dataset.rows"), '309');
    await page.close();
});

// Every label a chart draws, with the box its glyphs fill, the canvas' size
// and its axis, recorded from the page's canvases as they draw.
const recordLabels = `window.drawn = [];
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {
        const m = this.measureText(text);
        window.drawn.push({ chart: this.canvas.id, text, axis: this.textBaseline === 'top' ? 'rows' : 'values',
            left: x - m.actualBoundingBoxLeft, right: x + m.actualBoundingBoxRight,
            top: y - m.actualBoundingBoxAscent, bottom: y + m.actualBoundingBoxDescent,
            width: this.canvas.clientWidth, height: this.canvas.clientHeight });
        return fillText.call(this, text, x, y);
    };`;

// Labels inside their canvas, and apart from the others of their axis.
function checkLabels(drawn, where) {
    for (const chart of ['series-chart', 'period-chart']) {
        for (const axis of ['rows', 'values']) {
            const labels = drawn.filter((one) => one.chart === chart && one.axis === axis);
            assert.ok(labels.length >= 2, `${where}, ${chart}, ${axis}: ${labels.length} labels`);
            for (const { text, left, right, top, bottom, width, height } of labels) {
                assert.ok(left >= 0 && right <= width && top >= 0 && bottom <= height,
                    `${where}, ${chart}: '${text}' at ${left.toFixed(1)}..${right.toFixed(1)} x ${top.toFixed(1)}..${bottom.toFixed(1)} in ${width} x ${height}`);
            }
            const [start, end] = axis === 'rows' ? ['left', 'right'] : ['top', 'bottom'];
            const ordered = labels.slice().sort((a, b) => a[start] - b[start]);
            for (let i = 1; i < ordered.length; i += 1) {
                assert.ok(ordered[i][start] >= ordered[i - 1][end],
                    `${where}, ${chart}: '${ordered[i - 1].text}' and '${ordered[i].text}' overlap`);
            }
        }
    }
}

test("the charts' labels whole and apart, on a desktop and a phone screen, zoomed or not", { skip }, async () => {
    // Long time labels and long values, negative, that change in their
    // fourth decimal; and the sample's years.
    const path = `${work}long_labels.csv`;
    const start = Date.UTC(2024, 2, 1, 12);
    const lines = Array.from({ length: 5000 }, (_, i) => `${new Date(start + i * 60000).toISOString()},${(-12345.678 + 0.004 * Math.sin(i / 9)).toFixed(4)}`);
    writeFileSync(path, `time,close\n${lines.join('\n')}\n`);
    const screens = [['desktop', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false }],
        ['phone', { width: 390, height: 844, deviceScaleFactor: 2, mobile: true }]];
    for (const [screen, metrics] of screens) {
        const page = await browser.newPage();
        await page.send('Emulation.setDeviceMetricsOverride', metrics);
        await navigate(page, base);
        await evaluate(page, recordLabels);
        for (const file of [path, `${repository}data/sunspots_yearly.csv`]) {
            const name = file.split('/').pop();
            const shown = await choose(page, file);
            assert.equal(shown.state, 'done', shown.error);
            // Each view drawn once (each of these draws at once), its labels checked alone.
            const key = (name) => `document.getElementById('series-chart').dispatchEvent(new KeyboardEvent('keydown', { key: '${name}', bubbles: true }))`;
            const views = [['all', key('Home')],
                ['zoomed in', "document.getElementById('zoom-in').click()"],
                ['zoomed in twice', "document.getElementById('zoom-in').click()"],
                ['at the end', key('End')]];
            for (const [view, action] of views) {
                const drawn = await evaluate(page, `window.drawn.length = 0; ${action}; window.drawn.slice()`);
                checkLabels(drawn, `${screen}, ${name}, ${view}`);
            }
        }
        await page.close();
    }
});

test("the reader's hints in the page's words, each change a click away; the readout by keyboard", { skip }, async () => {
    const page = await browser.newPage();
    await navigate(page, base);
    const path = `${work}semicolons.csv`;
    const rows = Array.from({ length: 80 }, (_, i) => `2020-01-${String(i % 28 + 1).padStart(2, '0')};${(100 + 5 * Math.sin(i / 2)).toFixed(2).replace('.', ',')}`);
    writeFileSync(path, `date;close\n${rows.join('\n')}\n`);
    const offered = () => evaluate(page, "Array.from(document.querySelectorAll('#fixes:not([hidden]) button'), (b) => b.textContent)");
    const click = (label) => evaluate(page, `delete document.getElementById('result').dataset.state;
        Array.from(document.querySelectorAll('#fixes button')).find((b) => b.textContent === ${JSON.stringify(label)}).click()`);

    // [what the page says, the status, the change it offers] as the file is
    // read with the defaults, then with each change.
    const steps = [
        [/holds ';' but no ',': for fields separated by ';', choose ; in Delimiter\)$/,
            'semicolons.csv: nothing computed; the file has an error on line 1.', 'Use ; as the delimiter'],
        [/a number with a decimal comma: choose , in Decimal mark\)$/,
            'semicolons.csv, delimiter ;: nothing computed; the file has an error on line 2.', 'Use , as the decimal mark'],
    ];
    let shown = await choose(page, path);
    for (const [said, status, change] of steps) {
        assert.equal(shown.state, 'error');
        assert.match(shown.error, said);
        assert.equal(shown.status, status);
        assert.doesNotMatch(shown.error, /--/, 'no flag of the tool');
        assert.deepEqual(await offered(), [change]);
        await click(change);
        shown = await evaluate(page, outcome);
    }
    assert.equal(shown.state, 'done', shown.error);
    assert.match(shown.status, /^semicolons\.csv: 80 rows, column close, delimiter ;, decimal comma\. Read in /);
    assert.deepEqual(await offered(), [], 'nothing offered once computed');
    assert.equal(shown.sha256, digest(dominantPeriod(readSeries(readFileSync(path), { delimiter: ';', decimal: ',' }).values)));

    // The readout follows the keys on a chart.
    const key = (name, shift = false) => evaluate(page, `document.getElementById('period-chart').dispatchEvent(
        new KeyboardEvent('keydown', { key: '${name}', shiftKey: ${shift}, bubbles: true, cancelable: true }));
        document.getElementById('readout').textContent`);
    assert.match(await key('Home'), /^2020-01-01: 100, dominant period not yet estimated$/);
    assert.match(await key('ArrowRight'), /^2020-01-02: /);
    assert.match(await key('End'), /^2020-01-24: .*dominant period \d+\.\d\d samples$/);
    assert.match(await key('ArrowLeft', true), /^2020-01-16: /);

    // The time axis' labels are the first field as text: its quotes taken
    // off, a doubled quote one, its UTF-8 read whole (an 'à' ends in the
    // byte 0xA0, which is no space to trim).
    const quoted = `${work}quoted.csv`;
    const labels = ['déjà', '2020 ""Q1""', ' à ', ...Array.from({ length: 30 }, (_, i) => `${i}`)];
    // (in the dialect the page is set to by now: ; and decimal commas)
    writeFileSync(quoted, `"when";close\n${labels.map((label, i) => `"${label}";${100 + (i % 7)}`).join('\n')}\n`);
    assert.equal((await choose(page, quoted)).state, 'done');
    assert.match(await key('Home'), /^déjà: 100, /);
    assert.match(await key('ArrowRight'), /^2020 "Q1": 101, /);
    assert.match(await key('ArrowRight'), /^à: 102, /);
    await page.close();
});

test('the package link opens a page of its own, not Markdown, that fits a phone and whose links all answer', { skip }, async () => {
    const page = await browser.newPage();
    await page.send('Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 1, mobile: true });
    await navigate(page, base);
    const link = await evaluate(page, "Array.from(document.querySelectorAll('footer a')).find((a) => a.textContent === 'The JavaScript package').href");
    await navigate(page, link);
    const shown = await evaluate(page, `({ type: document.contentType, title: document.querySelector('h1')?.textContent,
        code: document.querySelectorAll('pre code').length, wide: document.documentElement.scrollWidth, screen: innerWidth,
        links: Array.from(document.querySelectorAll('a'), (a) => a.href) })`);
    assert.equal(shown.type, 'text/html');
    assert.equal(shown.title, 'The JavaScript package');
    assert.ok(shown.code >= 2, 'the install steps and an example');
    assert.ok(shown.wide <= shown.screen, `${shown.wide} px wide on a ${shown.screen} px screen`);
    for (const href of shown.links) {
        assert.equal((await fetch(href, { method: 'HEAD' })).status, 200, href);
    }
    await page.close();
});
