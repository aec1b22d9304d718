// The number rule of the WebAssembly reader against the native build's, cell
// by cell: the cells of the tool's unit tests (cli/tests/test_parts.cpp) and
// some 200,000 made here, each read with a decimal point and with a decimal
// comma, must give the same kind and the same float bits. The WebAssembly
// build reads floats with js/native/float_from_chars.cpp, the native one
// with std::from_chars, so this holds the one to the other where they
// differ most: float midpoints written exactly and a hair to either side,
// 9 to 20 digits of them, the ends of the float range, long digit strings,
// exponents of every size and text that is almost a number.
//
// The other way, floats written as text: the WebAssembly build writes them
// with js/native/float_to_chars.cpp, the tool with std::to_chars, and each
// float's text must be the tool's own, taken from its --values file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { parseCell, readSeries, shortestFloat } from '../src/csv.js';

const repository = fileURLToPath(new URL('../../', import.meta.url));
const work = `${repository}build/js/`;
const tool = process.env.OSTRIVANE_CLI ?? `${repository}build/cli/ostrivane`;
const compiler = process.env.CXX ?? 'c++';
const haveCompiler = spawnSync(compiler, ['--version']).status === 0;

const KINDS = ['finite', 'missing', 'nonFinite', 'tooLarge', 'notANumber'];

// The cells of the tool's ParseCell tests.
const unitTestCells = [
    '28', '-2.5e-3', ' \t+3 \t', '.5', '5.', '1E5', '0.1', '1.00000005960464477539062500001',
    '1.000000059604644775390625', '3.4028235e38', '1e-45', '1e-50', '-1e-50', '1e-400',
    '0.000000000000000000000000000000000000000000000000001', '100e-50', '3.4028236e38', '-1e50', '1e400',
    '100000000000000000000000000000000000000000', '0.001e42', '', '   ', 'NA', 'na', 'nA', 'N/A', 'n/a',
    '#N/A', '#NA', '#N/A N/A', '<NA>', 'null', 'NULL', 'Null', 'None', '-', ' - ', 'nan', 'NaN', '-nan',
    '-NaN', 'nan(7)', 'inf', '-Infinity', '+inf', '1.#IND', '-1.#IND', '1.#QNAN', '-1.#QNAN', 'abc', '1e',
    '1e+', '0x10', '+-1', '++1', '-+1', '--1', '+', '--', '1,5', '1 5', '1.2.3', '12abc', 'N/A/', 'nul',
    '<NA', '-NA', '\xEF\xBB\xBF1', '100,25', ' -2,5e-3 ', ',5', '7', '0,1', '1,00000005960464477539062500001',
    '1.5', '1.234,5', '1,2,3', '1e39', `1,${'0'.repeat(200)}1`,
];

// A seeded generator (mulberry32), so that a failure can be run again.
function generator(seed) {
    let state = seed >>> 0;
    const next = () => {
        state = (state + 0x6d2b79f5) >>> 0;
        let t = state;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
    };
    const below = (n) => Math.floor(next() * n);
    return { next, below, pick: (list) => list[below(list.length)] };
}

const digits = (random, count) => Array.from({ length: count }, () => random.below(10)).join('');

// N * 2^K (N a positive BigInt) as an integer and the decimal places it
// is scaled by, exactly.
function scaledExactly(n, k) {
    return k >= 0 ? { scaled: n << BigInt(k), places: 0 } : { scaled: n * 5n ** BigInt(-k), places: -k };
}

function decimalText({ scaled, places }) {
    const all = scaled.toString().padStart(places + 1, '0');
    return places === 0 ? `${all}.0` : `${all.slice(0, -places)}.${all.slice(-places)}`;
}

// The value a hair away: step units of its last place, after extra zeros.
function nudged({ scaled, places }, extra, step) {
    return decimalText({ scaled: scaled * 10n ** BigInt(extra) + BigInt(step), places: places + extra });
}

// The same value with an exponent: d.ddde±X.
function scientific(decimal) {
    const [whole, fraction] = decimal.split('.');
    const all = `${whole}${fraction}`;
    const lead = all.search(/[1-9]/);
    const significant = all.slice(lead).replace(/0+$/, '') || '0';
    const exponent = whole.length - lead - 1;
    return `${significant[0]}${significant.length > 1 ? `.${significant.slice(1)}` : ''}e${exponent}`;
}

// The significand and binary exponent of the positive float with these bits.
function floatParts(bits) {
    const exponentField = bits >>> 23;
    const mantissa = bits & 0x7fffff;
    return exponentField === 0 ? [BigInt(mantissa), -149] : [BigInt(mantissa | 0x800000), exponentField - 150];
}

// Floats written exactly, the midpoints after them exactly and a hair to
// either side, and cut to 8..20 significant digits; the largest float's
// midpoint is the one to infinity, the smallest's to zero.
function nearMidpoints(random, count) {
    const cells = [];
    const sign = () => (random.below(4) === 0 ? '-' : '');
    const bitsList = [0x7f7fffff, 0x00000001, 0x00000000, 0x007fffff, 0x00800000, 0x3f800000, 0x4b800000];
    while (bitsList.length < count) bitsList.push(((random.below(255) << 23) | random.below(1 << 23)) >>> 0);
    for (const bits of bitsList) {
        const [m, e] = floatParts(bits);
        const midpoint = scaledExactly(2n * m + 1n, e - 1);
        const exact = decimalText(scaledExactly(m, e));
        const midpointText = decimalText(midpoint);
        const cut = midpointText.slice(0, midpointText.search(/[1-9]/) + 9 + random.below(12));
        // A hair away within 30 more digits, and past the 200th digit.
        const extra = random.below(2) === 0 ? random.below(30) : 190 + random.below(120);
        for (const cell of [midpointText, nudged(midpoint, extra, 1), nudged(midpoint, extra, -1), cut, exact]) {
            cells.push(sign() + cell, sign() + scientific(cell));
        }
        const shortest = String(new Float32Array([Number(exact)])[0]);
        cells.push(sign() + shortest, Number(exact).toPrecision(1 + random.below(17)));
    }
    return cells;
}

// Decimals of every shape: signs, leading zeros, points at either end,
// long digit strings, exponents small and huge, blanks around.
function randomDecimals(random, count) {
    const cells = [];
    for (let i = 0; i < count; i += 1) {
        let cell = random.pick(['', '', '', '-', '+']);
        const zeros = random.below(4) === 0 ? '0'.repeat(1 + random.below(5)) : '';
        const whole = zeros + digits(random, random.pick([0, 1, 1, 2, 3, 4, 6, 8, 12, 19, 25]));
        const fraction = digits(random, random.pick([0, 0, 1, 2, 3, 4, 6, 8, 12, 19, 25]));
        cell += whole;
        if (fraction !== '' || random.below(3) === 0) cell += `.${fraction}`;
        if (random.below(5) < 2) {
            const size = random.below(10) === 0 ? random.below(100000) : random.below(100);
            const exponentZeros = random.below(8) === 0 ? '00' : '';
            cell += `${random.pick(['e', 'E'])}${random.pick(['', '-', '+'])}${exponentZeros}${size}`;
        }
        if (random.below(10) === 0) cell = `${random.pick([' ', '\t', '  '])}${cell}${random.pick(['', ' ', '\t'])}`;
        cells.push(cell);
    }
    return cells;
}

// Text that is almost a number, or happens to be one.
function nearNumbers(random, count) {
    const pieces = ['0', '1', '5', '9', '.', ',', 'e', 'E', '-', '+', ' ', '\t', 'inf', 'INF', 'inity', 'nan',
        'NaN', '(', ')', '_', 'x', 'a', '#', 'n/a', 'IND'];
    return Array.from({ length: count }, () => Array.from({ length: 1 + random.below(6) }, () => random.pick(pieces)).join(''));
}

function nativeResults(cells) {
    mkdirSync(work, { recursive: true });
    const program = `${work}parse_cells`;
    const build = spawnSync(compiler, ['-std=c++17', '-O2', '-ffp-contract=off', '-fno-fast-math', `-I${repository}cli/src`,
        `${repository}js/test/native/parse_cells.cpp`, `${repository}cli/src/reading/number_parsing.cpp`, '-o', program],
    { encoding: 'utf8' });
    assert.equal(build.status, 0, build.stderr);
    const run = spawnSync(program, { input: Buffer.from(`${cells.join('\n')}\n`, 'latin1'), maxBuffer: 1 << 28, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return run.stdout.trimEnd().split('\n');
}

const floatBits = (value) => new Uint32Array(new Float32Array([value]).buffer)[0].toString(16).padStart(8, '0');

test('every cell reads as the native build reads it, to the bit, with either decimal mark',
    { skip: !haveCompiler && `no C++ compiler (${compiler})` }, () => {
        const random = generator(20240613);
        const decimals = randomDecimals(random, 90000);
        const cells = [
            ...unitTestCells, ...nearMidpoints(random, 8000), ...decimals, ...nearNumbers(random, 20000),
            // The same with a decimal comma, for the comma's own path.
            ...decimals.slice(0, 20000).map((cell) => cell.replace('.', ',')),
        ];
        // The cells are bytes, as a file holds them: one character a byte.
        const native = nativeResults(cells);
        assert.equal(native.length, cells.length);
        cells.forEach((cell, i) => {
            const ours = ['.', ','].map((decimal) => {
                const { kind, value } = parseCell(Buffer.from(cell, 'latin1').toString('utf8'), decimal);
                return `${KINDS.indexOf(kind)} ${floatBits(value)}`;
            }).join(' ');
            assert.equal(ours, native[i], `the cell ${JSON.stringify(cell)}`);
        });
        console.log(`numbers: ${cells.length} cells, each with both decimal marks, the same kinds and bits`);
    });

const floatOfBits = (bits) => new Float32Array(new Uint32Array([bits]).buffer)[0];

test('every float is written as the tool writes it', { skip: !existsSync(tool) && 'the tool is not built' }, () => {
    const random = generator(20261231);
    const floats = [];
    // Floats of every exponent, both signs, subnormals among them.
    while (floats.length < 150000) {
        const value = floatOfBits(((random.below(2) << 31) | (random.below(255) << 23) | random.below(1 << 23)) >>> 0);
        floats.push(value);
    }
    // Every multiple of 1/128 in 16..48, half of them halfway between their
    // two shortest decimals; the powers of two and ten and their neighbours,
    // where the interval of a float is lopsided and where a plain decimal
    // gives way to an exponent; the ends of the range.
    for (let j = 16 * 128; j < 48 * 128; j += 1) floats.push(j / 128);
    for (let k = -149; k <= 127; k += 1) floats.push(2 ** k);
    for (let k = -45; k <= 38; k += 1) floats.push(Math.fround(10 ** k));
    const around = floats.slice(-(277 + 84)).flatMap((value) => {
        const bits = new Uint32Array(new Float32Array([value]).buffer)[0];
        return [floatOfBits(bits - 1), floatOfBits(bits + 1)];
    });
    floats.push(...around, floatOfBits(0x7f7fffff), floatOfBits(1), floatOfBits(0x00800000), floatOfBits(0x007fffff), -0, 0);
    const finite = floats.filter((value) => Number.isFinite(value));
    const folder = mkdtempSync(join(tmpdir(), 'ostrivane-js-floats-'));
    try {
        const input = join(folder, 'floats.csv');
        const values = join(folder, 'values.csv');
        // Each float as the shortest text of its double, which reads back as it.
        writeFileSync(input, `close\n${finite.map((value) => (Object.is(value, -0) ? '-0' : String(value))).join('\n')}\n`);
        const run = spawnSync(tool, [input, '--values', values, '--output', join(folder, 'out.csv')], { encoding: 'utf8' });
        assert.equal(run.status, 0, run.stderr);
        const written = readFileSync(values, 'utf8').trimEnd().split('\n').slice(1).map((line) => line.split(',')[1]);
        const series = readSeries(readFileSync(input));
        assert.equal(written.length, finite.length);
        series.values.forEach((value, i) => {
            assert.ok(Object.is(value, finite[i]), `row ${i + 1} reads back as ${finite[i]}`);
            assert.equal(shortestFloat(value), written[i], `the float ${finite[i]}`);
        });
        console.log(`numbers: ${finite.length} floats, each written as the tool writes it`);
    } finally {
        rmSync(folder, { recursive: true, force: true });
    }
});
