// The declarations (index.d.ts, csv.d.ts, locate.d.ts and what they
// re-export from types/) against the compiler: tsc --strict on programs that
// use every export, with and without Symbol.dispose in the project's
// libraries, with TypeScript 5.9 and 5.0 (before Symbol.dispose and `using`),
// through the package's own exports map (test/apps links the package as a
// dependency); the first program, compiled, then runs against the package,
// and the compiler's view of each entry's exports and of its classes'
// members is held to what the modules export, so what the declarations
// promise is what the package does. test/apps holds the compilers
// (scripts/test-js.sh installs them from its lock file); without them the
// tests skip and say so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import * as estimator from '../src/index.js';
import * as csv from '../src/csv.js';
import * as locate from '../src/locate.js';

const apps = fileURLToPath(new URL('./apps/', import.meta.url));
const tsc = `${apps}node_modules/typescript/bin/tsc`;
const tsc50 = `${apps}node_modules/typescript-5.0/bin/tsc`;
const skip = !existsSync(tsc) && 'no TypeScript in test/apps (npm ci there)';
const skip50 = !existsSync(tsc50) && 'no TypeScript 5.0 in test/apps (npm ci there)';

function compile(project, compiler = tsc) {
    try {
        execFileSync(process.execPath, [compiler, '-p', `${apps}types/${project}`], { encoding: 'utf8' });
        return '';
    } catch (error) {
        return `${error.stdout}${error.stderr}`;
    }
}

const projects = [
    { project: 'tsconfig.json', what: 'every export, `using` an Estimator, fromBytes of toBytes().buffer' },
    { project: 'tsconfig.es2020.json', what: 'a library without Symbol.dispose' },
];

for (const { project, what } of projects) {
    test(`the declarations compile under --strict: ${what}`, { skip }, () => {
        assert.equal(compile(project), '');
    });
}

test('the declarations compile under --strict with TypeScript 5.0, which has no Symbol.dispose', { skip: skip50 }, () => {
    assert.equal(compile('tsconfig.ts50.json', tsc50), '');
});

// The resolutions older projects and bundler projects use find the same
// declarations, through the package's "types" where they read no "exports".
for (const [moduleResolution, module] of [['bundler', 'esnext'], ['node10', 'commonjs'], ['node10', 'esnext']]) {
    for (const [name, compiler, skipped] of [['5.9', tsc, skip], ['5.0', tsc50, skip50]]) {
        test(`the declarations compile under --strict with TypeScript ${name}, moduleResolution ${moduleResolution}, module ${module}`, { skip: skipped }, () => {
            const project = `${apps}out/types/tsconfig.${moduleResolution}-${module}.json`;
            mkdirSync(dirname(project), { recursive: true });
            writeFileSync(project, JSON.stringify({
                compilerOptions: { strict: true, noEmit: true, target: 'es2022', lib: ['es2022', 'dom'], types: [], moduleResolution, module },
                files: [`${apps}types/no_disposable.ts`],
            }));
            assert.equal(compile(`../out/types/tsconfig.${moduleResolution}-${module}.json`, compiler), '');
        });
    }
}

test('the compiled consumer runs against the package', { skip }, () => {
    compile('tsconfig.json');
    const printed = execFileSync(process.execPath, [`${apps}out/types/consumer.js`], { encoding: 'utf8' });
    assert.match(printed, /^(simd|plain) 2147484811 /m);
});

// An instance of each declared class, to look for its members on.
const instances = { Estimator: () => new estimator.Estimator(), CsvError: () => new csv.CsvError('a message', 2, 3) };
// Exported for the package's own files, not declared.
const internal = { locate: ['moduleSource'] };

test('each entry exports what its declarations say, and its classes have the declared members', { skip }, () => {
    const ts = createRequire(apps)('typescript');
    const root = fileURLToPath(new URL('..', import.meta.url));
    for (const [entry, module] of Object.entries({ index: estimator, csv, locate })) {
        const file = `${root}${entry}.d.ts`;
        const program = ts.createProgram([file], { strict: true, module: ts.ModuleKind.NodeNext,
            moduleResolution: ts.ModuleResolutionKind.NodeNext, types: [], lib: ['lib.es2022.d.ts', 'lib.dom.d.ts'], noEmit: true });
        const checker = program.getTypeChecker();
        const values = checker.getExportsOfModule(checker.getSymbolAtLocation(program.getSourceFile(file)))
            .map((symbol) => (symbol.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(symbol) : symbol))
            .filter((symbol) => symbol.flags & ts.SymbolFlags.Value);
        assert.deepEqual(values.map((symbol) => symbol.name).sort(),
            Object.keys(module).filter((name) => !(internal[entry] ?? []).includes(name)).sort(), entry);
        for (const symbol of values.filter((value) => value.flags & ts.SymbolFlags.Class)) {
            const runtime = module[symbol.name];
            const statics = checker.getPropertiesOfType(checker.getTypeOfSymbol(symbol)).filter((p) => p.name !== 'prototype');
            for (const member of statics) assert.notEqual(runtime[member.name], undefined, `${symbol.name}.${member.name}`);
            const instance = instances[symbol.name]();
            for (const member of checker.getPropertiesOfType(checker.getDeclaredTypeOfSymbol(symbol))) {
                // A member named by a symbol: [Symbol.dispose], where the engine has it.
                const key = member.name.startsWith('__@') ? Symbol[member.name.slice(3).split('@')[0]] : member.name;
                if (key === undefined || member.flags & ts.SymbolFlags.Optional) continue;
                const what = `${symbol.name}#${String(member.name)}`;
                if (member.flags & ts.SymbolFlags.Method) assert.equal(typeof instance[key], 'function', what);
                else assert.ok(key in instance && instance[key] !== undefined, what);
            }
            instance.dispose?.();
        }
    }
});
