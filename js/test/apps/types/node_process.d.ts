// The Node.js globals commonjs.cts uses, so the test needs no @types/node
// (and no DOM library, which a Node.js project leaves out).
declare const process: { exitCode?: number };
declare const console: { log(...data: unknown[]): void; error(...data: unknown[]): void };
