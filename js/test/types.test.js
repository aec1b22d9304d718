// The declarations (index.d.ts, csv.d.ts) against the compiler: tsc --strict
// on programs that use every export, with and without Symbol.dispose in the
// project's libraries, through the package's own exports map (test/apps
// links the package as a dependency); the first program, compiled, then runs
// against the package, so what the declarations promise is what it does.
// test/apps holds the compiler (scripts/test-js.sh installs it from its
// lock file); without it the test skips and says so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const apps = fileURLToPath(new URL('./apps/', import.meta.url));
const tsc = `${apps}node_modules/typescript/bin/tsc`;
const skip = !existsSync(tsc) && 'no TypeScript in test/apps (npm ci there)';

function compile(project) {
    try {
        execFileSync(process.execPath, [tsc, '-p', `${apps}types/${project}`], { encoding: 'utf8' });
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

test('the compiled consumer runs against the package', { skip }, () => {
    compile('tsconfig.json');
    const printed = execFileSync(process.execPath, [`${apps}out/types/consumer.js`], { encoding: 'utf8' });
    assert.match(printed, /^(simd|plain) 2147484811 /m);
});
