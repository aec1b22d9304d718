// The package's CSV reading (src/csv.js, which the page uses: the tool's
// reader compiled to WebAssembly) against the command-line tool itself: for
// every file of the table, the same output bytes, or the same error message
// and exit status.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { readSeries, resultCsv, csvColumns, parseCell, shortestFloat, CsvError } from '../src/csv.js';
import { reader } from '../src/csv_module.js';
import { dominantPeriod } from '../src/index.js';
import { assertNoLeak } from './no_leak.js';

const repository = fileURLToPath(new URL('../../', import.meta.url));
const tool = process.env.OSTRIVANE_CLI ?? `${repository}build/cli/ostrivane`;

const walk = (n, first = 100) => Array.from({ length: n }, (_, i) => (first + 10 * Math.sin(i / 3) + i / 7).toFixed(3));
const lines = (...rows) => `${rows.join('\n')}\n`;
const sunspots = readFileSync(`${repository}data/sunspots_yearly.csv`);

// A wide table of the World Bank's layout, a column a year: the first
// line, then rows of a country and two values, after the given rows.
const wide = (first, ...rows) => lines(first, ...rows, ...walk(60).map((v, i) => `Aruba,ABW,${v},${walk(60, 50)[i]}`));
const yearsBelow = 'Aruba,ABW,1962,1963';

// [what, file content (string or bytes), options as { column, delimiter, decimal, fill, header }]
const files = [
    ['the sunspot sample', sunspots, {}],
    ['a header and dates', lines('date,close', ...walk(80).map((v, i) => `2020-01-${i},${v}`)), {}],
    ['no header, dates first', lines(...walk(80).map((v, i) => `2020-01-${i},${v}`)), {}],
    ['one column of numbers', lines(...walk(80)), {}],
    ['a column by name, any case, with spaces', lines('Date, Price ,x', ...walk(60).map((v) => `d,${v},zz`)), { column: 'price' }],
    ['a column by number', lines('a,b,c', ...walk(60).map((v) => `${v},1,q`)), { column: '1' }],
    ['a column by #N', lines('1,2,3', ...walk(60).map((v) => `${v},1,q`)), { column: '#1' }],
    ['close by default, not the last column', lines('date,Close,volume', ...walk(60).map((v) => `d,${v},5`)), {}],
    ['CRLF, quotes, a BOM and trailing blank lines',
        `\ufeffname,"va""l"\r\n${walk(60).map((v) => `"a,b","${v}"`).join('\r\n')}\r\n\r\n  \n`, {}],
    ['semicolons and a decimal comma', lines('Datum;Schluss', ...walk(60).map((v) => `x;${v.replace('.', ',')}`)), { delimiter: ';', decimal: ',' }],
    ['a tab delimiter', lines(...walk(60).map((v) => `x\t${v}`)), { delimiter: '\t' }],
    ['signs, exponents and tiny numbers', lines('v', '+3', '-2.5', '1e5', '.5', '5.', '1e-50', ' 7 ', ...walk(50)), {}],
    ['missing values filled', lines('v', '1', 'NA', ' ', '-', 'null', 'nan', '-inf', '1.#IND', ...walk(50)), { fill: true }],
    ['text above a gap', lines('2020-01-01,holiday,5', '2020-01-02,,6', ...walk(50).map((v) => `d,,${v}`)), {}],
    ['a header of numbers', lines('150,4,setosa', ...walk(50).map((v) => `${v},3.5,0`)), { column: '#1' }],
    ['a float midpoint and beyond it', lines('v', '1.000000059604644775390625', '1.0000000596046447753906250001', ...walk(50)), {}],
    // The last row's result is 19.6328125, halfway between 19.632812 and
    // 19.632813: written with the even digit.
    ['a result halfway between its two shortest decimals', lines('close', ...walk(933)), {}],
    // The first line as a header of years, or as data.
    ['a header of years', wide('Country,Code,1960,1961'), {}],
    ['a header of years, spaced and quoted', wide('"Country", Code ," 2019",2020 '), { column: '2020' }],
    ['years above a gap', lines('Indicator,Code,2012,2013,2014', ...walk(60).map((v) => `"Rate, total",SP.X,,${v},`)), { column: '4' }],
    ['years above years, told a header', wide('Country,Code,1960,1961', yearsBelow), { header: 'yes' }],
    ['years above years, told data', wide('Country,Code,1960,1961', yearsBelow), { header: 'no', column: '3' }],
    ['years not counting up by one are data', wide('Country,Code,1962,1960'), {}],
    ['one year is data', lines('Country,1960', ...walk(60).map((v) => `Aruba,${v}`)), {}],
    ['a number of 3 digits among years is data', wide('Country,Code,999,1000'), {}],
    ['years before an empty last name, as every line ends in a comma', lines('Country,Code,1960,1961,', ...walk(60).map((v) => `Aruba,ABW,${v},1,`)), { column: '3' }],
    ['a header of numbers, told', lines('1,2', ...walk(60).map((v) => `${v},${v}`)), { header: 'yes' }],
    ['a header, told, whose names are numbers', lines('150,4,setosa', ...walk(60).map((v) => `${v},3.5,0`)), { header: 'yes', column: '4' }],
    ['a headerless file, told data', lines('x,1', ...walk(60).map((v) => `x,${v}`)), { header: 'no' }],
    ['the first sample, told data', lines(...walk(60)), { header: 'no' }],
    ['text above a gap, told a header', lines('2020-01-01,holiday,5', ...walk(50).map((v) => `d,,${v}`)), { header: 'yes' }],
    // Refused, each with the tool's message.
    ['empty', '', {}],
    ['a header alone', 'date,close\n', {}],
    ['an unknown column', lines('date,close', '1,2'), { column: 'volume' }],
    ['two columns of the name', lines('close,Close', '1,2'), {}],
    ['a number that is a name too', lines('sepal,4,x,2', '1,2,3,4'), { column: '4' }],
    ['not a number', lines('close', '1', '1.5x'), {}],
    ['a missing value', lines('close', '1', 'null'), {}],
    ['missing before any value, filled', lines('close', 'NA', '1'), { fill: true }],
    ['another dialect', lines('Datum;Schluss', 'x;1', 'y;2'), {}],
    ['a decimal comma', lines('Datum;Schluss', 'x;100,25'), { delimiter: ';' }],
    ['a decimal point with --decimal ,', lines('Datum;Schluss', 'x;100.25'), { delimiter: ';', decimal: ',' }],
    ['a blank line first', lines('', 'close', '1'), {}],
    ['beyond the float range', lines('close', '1', '1e39'), {}],
    ['a short row', lines('date,close', '1,2', '3'), {}],
    ['a blank line inside', lines('close', '1', '', '2'), {}],
    ['an open quote', 'close\n1\n"2\n', {}],
    ['text after a quote', 'a,close\n"x"y,1\n', {}],
    ['a NUL byte', 'close\n1\n2\0\n', {}],
    ['UTF-16 by its mark', Buffer.from('\ufeffclose\n1\n', 'utf16le'), {}],
    ['UTF-16 by its NULs', Buffer.from('close\n1\n2\n', 'utf16le'), {}],
    ['two byte-order marks', '\ufeff\ufeffclose\n1\n', {}],
    ['lone carriage returns', 'close\r1\r2\r', {}],
    ['a comment first', lines('# prices', 'close', '1'), {}],
    ['numbers separated by spaces', lines('1 2 3', '4 5 6'), {}],
    ['every line ending in a delimiter', lines('a,b,', '1,2,', '3,4,'), {}],
    ['a headerless text cell', lines('1', 'x'), {}],
    ['a long cell with control bytes', lines('close', '1', `\x01${'é'.repeat(30)}`), {}],
    ['years above years', wide('Country,Code,1960,1961', yearsBelow), {}],
    ['years above years, the first line a comment', wide('#Country,Code,1960,1961', yearsBelow), {}],
    ['years and no row below', 'Country,1960,1961\n', {}],
    ['a header alone, told', '1,2\n', { header: 'yes' }],
    ['a header, told data', lines('date,close', '2020-01-01,5'), { header: 'no' }],
    ['text in every row', lines('name,city', 'ada,london'), {}],
    ['text in every row, told data', lines('name,city', 'ada,london'), { header: 'no' }],
    ['a column by name, told data', lines('date,close', '2020-01-01,5'), { header: 'no', column: 'close' }],
];

function toolArguments({ column, delimiter, decimal, fill, header }) {
    const args = [];
    if (header !== undefined) args.push('--header', header);
    if (column !== undefined) args.push('--column', column);
    if (delimiter !== undefined) args.push('--delimiter', delimiter === '\t' ? 'tab' : delimiter);
    if (decimal !== undefined) args.push('--decimal', decimal);
    if (fill) args.push('--fill', 'previous');
    return args;
}

test('the package reads every file as the tool does', { skip: !existsSync(tool) && 'the tool is not built' }, () => {
    const folder = mkdtempSync(join(tmpdir(), 'ostrivane-js-csv-'));
    try {
        files.forEach(([what, content, options], i) => {
            const path = join(folder, `file${i}.csv`);
            const bytes = typeof content === 'string' ? Buffer.from(content, 'utf8') : content;
            writeFileSync(path, bytes);
            const run = spawnSync(tool, [path, ...toolArguments(options)], { encoding: 'buffer' });
            const toolError = run.stderr.toString('utf8').trim().split('\n').pop();
            let ours;
            try {
                const series = readSeries(bytes, { source: path, ...options });
                ours = { output: Buffer.from(resultCsv(series, dominantPeriod(series.values))) };
            } catch (error) {
                if (!(error instanceof CsvError)) throw error;
                ours = { error: `ostrivane: ${error.message}`, exitCode: error.exitCode };
            }
            if (run.status === 0) {
                assert.equal(ours.error, undefined, `${what}: the tool reads it`);
                assert.ok(ours.output.equals(run.stdout), `${what}: output differs from the tool's`);
            } else {
                assert.equal(ours.error, toolError, `${what}: message`);
                assert.equal(ours.exitCode, run.status, `${what}: exit status`);
            }
        });
    } finally {
        rmSync(folder, { recursive: true, force: true });
    }
});

test('a CsvError names its line', () => {
    assert.throws(() => readSeries(Buffer.from('close\n1\nx\n')), { name: 'CsvError', line: 3 });
    assert.throws(() => readSeries(Buffer.from('')), { name: 'CsvError', line: null, message: 'input: empty input' });
});

test('resultCsv takes one result per row, no more and no fewer', () => {
    const series = readSeries(Buffer.from('date,close\n1,2\n2,3\n'));
    assert.equal(Buffer.from(resultCsv(series, new Float32Array([8, 9]))).toString(),
        'date,close,dominant_period\n1,2,8\n2,3,9\n');
    for (const periods of [new Float32Array(1), new Float32Array(3)]) {
        assert.throws(() => resultCsv(series, periods),
            { name: 'RangeError', message: `${periods.length} results for a series of 2 rows` });
    }
});

test('floats are written as the tool writes them, ties to the even digit', { skip: !existsSync(tool) && 'the tool is not built' }, () => {
    // Floats halfway between their two shortest decimals (of 2048 such in
    // 8..48, found by going through every float there), and values beyond
    // the results' range, which the page shows.
    const ties = ['17.9453125', '16.0078125', '25.3515625', '37.8515625', '47.9765625'];
    const others = ['0', '-0', '28', '-2.5', '0.001', '0.00001', '123456789', '16777217', '1e20', '3.4028235e38',
        '1e-45', '1.1754944e-38', '0.1', '99999.99'];
    const folder = mkdtempSync(join(tmpdir(), 'ostrivane-js-floats-'));
    try {
        const input = join(folder, 'floats.csv');
        const values = join(folder, 'values.csv');
        writeFileSync(input, lines('close', ...ties, ...others));
        const run = spawnSync(tool, [input, '--values', values], { encoding: 'utf8' });
        assert.equal(run.status, 0, run.stderr);
        // The --values file: row, the sample as the tool writes a float, its result.
        const written = readFileSync(values, 'utf8').trimEnd().split('\n').slice(1).map((line) => line.split(',')[1]);
        const series = readSeries(readFileSync(input));
        assert.deepEqual(Array.from(series.values, (value) => shortestFloat(value)), written);
        assert.equal(Buffer.from(resultCsv(series, series.values)).toString(),
            lines('close,dominant_period', ...series.rows.map((row, i) => `${row},${written[i]}`)));
        assert.deepEqual(written.slice(0, ties.length), ['17.945312', '16.007812', '25.351562', '37.851562', '47.976562']);
    } finally {
        rmSync(folder, { recursive: true, force: true });
    }
});

test('the column picker finds the header as readSeries does, or as it is told', () => {
    const years = 'Country,Code,1960,1961\n';
    // [first two lines, header option, the names offered, the columns]
    const cases = [
        [`${years}Aruba,ABW,4.82,4.655\n`, 'auto', ['Country', 'Code', '1960', '1961'], 4],
        [`${years}Aruba,ABW,1962,1963\n`, 'auto', [], 4],
        [`${years}Aruba,ABW,1962,1963\n`, 'yes', ['Country', 'Code', '1960', '1961'], 4],
        [`${years}Aruba,ABW,4.82,4.655\n`, 'no', [], 4],
        ['date,close\n2020-01-01,5\n', 'no', [], 2],
        ['1,2\n3,4\n', 'yes', ['1', '2'], 2],
        [years, 'auto', ['Country', 'Code', '1960', '1961'], 4],
    ];
    for (const [content, header, names, fieldCount] of cases) {
        assert.deepEqual(csvColumns(Buffer.from(content), { header }), { names, fieldCount },
            `${JSON.stringify(content)}, header ${header}`);
    }
});

test('the header option is auto, yes or no', () => {
    for (const header of ['Yes', true, null, '']) {
        const message = `header must be 'auto', 'yes' or 'no', not ${JSON.stringify(header)}`;
        assert.throws(() => readSeries(Buffer.from('close\n1\n'), { header }), { name: 'TypeError', message });
        assert.throws(() => csvColumns(Buffer.from('close\n1\n'), { header }), { name: 'TypeError', message });
    }
});

test('files of any bytes are read or refused in words, and leave nothing in the module', () => {
    // Rows of numbers and names, some cells of which are what is not CSV.
    let seed = 7;
    const random = (n) => {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return Math.floor((seed / 2147483648) * n);
    };
    const cells = ['1', '2.5', '-3e2', '1960', 'NA', '', 'close', 'date', '1,5'];
    const faults = ['"', '"a"b', '""', '\0', '\xC3', '\xEF\xBB\xBF', '\xFF\xFE', '\r', '\n', 'é', 'x'.repeat(300), '1e39', 'inf'];
    const file = (delimiter) => {
        const fields = 1 + random(3);
        const ending = random(2) === 0 ? '\n' : '\r\n';
        const rows = Array.from({ length: random(8) }, () => Array.from({ length: fields + (random(20) === 0 ? 1 : 0) },
            () => (random(12) === 0 ? faults[random(faults.length)] : cells[random(cells.length)])).join(delimiter));
        return Buffer.from(rows.join(ending) + (random(4) === 0 ? '' : ending), 'latin1');
    };
    const options = [{}, { header: 'yes' }, { header: 'no', column: '2' }, { delimiter: ';', decimal: ',', fill: true },
        { column: 'close' }, { column: '#9' }];
    const round = (count) => {
        for (let i = 0; i < count; i += 1) {
            const chosen = options[i % options.length];
            const bytes = file(chosen.delimiter ?? ',');
            try {
                const series = readSeries(bytes, { source: 'f', ...chosen });
                assert.equal(series.values.length, series.rows.length);
                resultCsv(series, series.values);
                if (series.values.length > 0) shortestFloat(series.values[0], chosen.decimal);
            } catch (error) {
                if (!(error instanceof CsvError)) throw error;
                assert.ok([1, 2, 3].includes(error.exitCode), error.message);
                assert.ok(error.message.startsWith('f:'), error.message);
            }
            const columns = csvColumns(bytes, chosen);
            assert.ok(columns === null || columns.fieldCount >= 1);
            parseCell(bytes.toString('latin1'));
        }
    };
    assertNoLeak(reader, round, 20000);
});
