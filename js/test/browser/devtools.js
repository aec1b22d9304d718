// Drives a headless Chromium through its DevTools protocol over the pipe
// that --remote-debugging-pipe opens (descriptors 3 and 4, each message JSON
// ended by a NUL byte): no WebSocket client and no npm dependency needed.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const chromiumPath = process.env.OSTRIVANE_CHROMIUM ?? '/usr/bin/chromium';

export async function launch() {
    const profile = mkdtempSync(join(tmpdir(), 'ostrivane-chromium-'));
    const flags = ['--headless=new', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
        '--disable-gpu', '--no-first-run', '--no-default-browser-check', '--disable-extensions',
        '--hide-scrollbars', '--mute-audio', '--disable-dev-shm-usage', 'about:blank'];
    // Chromium refuses to start as root with its sandbox on: in a container run
    // as root (CI), it runs without it. The pages it opens are this
    // repository's own, served on 127.0.0.1.
    if (process.getuid?.() === 0) flags.unshift('--no-sandbox');
    const browser = spawn(chromiumPath, flags, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    let log = '';
    browser.stderr.on('data', (chunk) => { log = (log + chunk).slice(-4000); });
    const toBrowser = browser.stdio[3];
    const fromBrowser = browser.stdio[4];
    let next = 1;
    const waiting = new Map();
    const listeners = new Set();
    let buffered = '';
    fromBrowser.on('data', (chunk) => {
        buffered += chunk.toString('utf8');
        let end;
        while ((end = buffered.indexOf('\0')) >= 0) {
            const message = JSON.parse(buffered.slice(0, end));
            buffered = buffered.slice(end + 1);
            if (message.id !== undefined && waiting.has(message.id)) {
                const { done, failed, method } = waiting.get(message.id);
                waiting.delete(message.id);
                if (message.error) failed(new Error(`${method}: ${message.error.message}`));
                else done(message.result);
            } else {
                for (const listener of listeners) listener(message);
            }
        }
    });
    const exited = new Promise((done) => browser.once('exit', done));
    exited.then(() => {
        for (const { failed } of waiting.values()) failed(new Error(`Chromium ended:\n${log}`));
    });

    const send = (method, params = {}, sessionId) => new Promise((done, failed) => {
        const id = next++;
        waiting.set(id, { done, failed, method });
        toBrowser.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
    const event = (method, sessionId) => new Promise((done) => {
        const listener = (message) => {
            if (message.method === method && message.sessionId === sessionId) {
                listeners.delete(listener);
                done(message.params);
            }
        };
        listeners.add(listener);
    });

    return {
        /** A command to the browser itself, not to a tab. */
        send: (method, params) => send(method, params),
        /** A new tab: { send(method, params), event(method), close() }. */
        async newPage() {
            const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
            const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
            const page = {
                send: (method, params) => send(method, params, sessionId),
                event: (method) => event(method, sessionId),
                close: () => send('Target.closeTarget', { targetId }),
            };
            await page.send('Page.enable');
            await page.send('Runtime.enable');
            return page;
        },
        async close() {
            try {
                await Promise.race([send('Browser.close'), exited]);
            } catch {
                browser.kill();
            }
            await exited;
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

/** The value of a JavaScript expression in the page, promises awaited. */
export async function evaluate(page, expression) {
    const { result, exceptionDetails } = await page.send('Runtime.evaluate',
        { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(`in the page: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
}

/** Loads url and waits for its load event. */
export async function navigate(page, url) {
    const loaded = page.event('Page.loadEventFired');
    const { errorText } = await page.send('Page.navigate', { url });
    if (errorText) throw new Error(`${url}: ${errorText}`);
    await loaded;
}
