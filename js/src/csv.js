// A series read from CSV as the command-line tool reads it (docs/cli.md),
// for the page and for anyone who wants a file read the way the tool reads
// it: the tool's own reader, its CSV reading rules (cli/src/reading) compiled
// to WebAssembly as dist/ostrivane-csv.wasm (scripts/build-wasm.sh), so the
// header rule, the column choice, the number syntax, missing values, errors
// and messages are the tool's by construction, and so is the output (each
// row as written, then its result), made by the tool's own line writing
// (cli/src/output/result_line.cpp) compiled into the same module. This file
// only copies the bytes into the module and the outcome out.
//
// The module is loaded when this file is first imported (csv_module.js), as
// the estimator's is; every function here is synchronous.
import { reader } from './csv_module.js';

/** A file the tool would refuse; message is the tool's, without "ostrivane: ". */
export class CsvError extends Error {
    constructor(message, line = null, exitCode = null) {
        super(message);
        this.name = 'CsvError';
        /** The 1-based line the error is on, or null when it is about the whole file. */
        this.line = line;
        /** The tool's exit status for the file: 1 (empty), 2 (the column or the first line's role), 3 (the data). */
        this.exitCode = exitCode;
    }
}

// The words of an outcome (js/native/csv_exports.cpp, enum Word), in order.
const WORDS = ['status', 'message', 'messageSize', 'hasHeader', 'fieldCount', 'column', 'columnName',
    'columnNameSize', 'filled', 'rows', 'values', 'rowSpans', 'headerOffset', 'headerSize', 'names', 'nameCount'];
const STATUS_NO_MEMORY = 100;
const STATUS_UNREADABLE = 101;
// What ostrivane_csv_parse_cell returns, in cli::CellKind's order.
const CELL_KINDS = ['finite', 'missing', 'nonFinite', 'tooLarge', 'notANumber'];
const HEADER_MODES = ['auto', 'yes', 'no'];
// csvColumns looks at the first MiB only, byte-order mark aside.
const EXAMINED = (1 << 20) + 3;

const utf8 = new TextDecoder();
const encoder = new TextEncoder();
const memoryBytes = () => new Uint8Array(reader.memory.buffer);
const textAt = (address, size) => utf8.decode(memoryBytes().subarray(address, address + size));

function noMemory(size) {
    return new RangeError(`ostrivane/csv: not enough WebAssembly memory for ${size} bytes`);
}

// Calls use(addresses) with the byte arrays copied into the module's
// memory, freed afterwards whatever happens.
function withBytes(arrays, use) {
    const addresses = [];
    try {
        for (const bytes of arrays) {
            const address = reader.malloc(Math.max(bytes.length, 1)) >>> 0;
            if (address === 0) throw noMemory(bytes.length);
            addresses.push(address);
            memoryBytes().set(bytes, address);
        }
        return use(addresses);
    } finally {
        for (const address of addresses) reader.free(address);
    }
}

// The outcome of an ostrivane_csv_* call at reading, as an object of WORDS,
// passed to take; freed afterwards.
function takeOutcome(reading, size, take) {
    if (reading === 0) throw noMemory(size);
    try {
        const words = new Uint32Array(reader.memory.buffer, reader.ostrivane_csv_words(reading), WORDS.length);
        const outcome = Object.fromEntries(WORDS.map((name, i) => [name, words[i]]));
        if (outcome.status === STATUS_NO_MEMORY) throw noMemory(size);
        return take(outcome);
    } finally {
        reader.ostrivane_csv_free(reading);
    }
}

function namesOf(outcome) {
    const spans = new Uint32Array(reader.memory.buffer, outcome.names, 2 * outcome.nameCount);
    return Array.from({ length: outcome.nameCount }, (_, i) => textAt(spans[2 * i], spans[2 * i + 1]));
}

const asBytes = (bytes) => (bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);

function isAscii(bytes) {
    for (let i = 0; i < bytes.length; i += 1) if (bytes[i] > 0x7f) return false;
    return true;
}

// The file as a byte string, one character a byte. Of ASCII only, as most
// files are, that is its UTF-8 text, which the engine decodes many times
// faster than it joins the characters.
function bytesToText(bytes) {
    if (isAscii(bytes)) return utf8.decode(bytes);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return text;
}

/** The byte string as the text it encodes (UTF-8), for the page to show. */
export function displayText(byteText) {
    const bytes = new Uint8Array(byteText.length);
    for (let i = 0; i < byteText.length; i += 1) bytes[i] = byteText.charCodeAt(i);
    return utf8.decode(bytes);
}

/** What a cell holds: { kind: 'finite' | 'missing' | 'nonFinite' | 'tooLarge' | 'notANumber', value }. */
export function parseCell(text, decimal = '.') {
    const bytes = encoder.encode(String(text));
    return withBytes([bytes, new Uint8Array(4)], ([address, valueAddress]) => {
        const kind = reader.ostrivane_csv_parse_cell(address, bytes.length, decimal === ',' ? 0x2c : 0x2e, valueAddress);
        return { kind: CELL_KINDS[kind], value: new Float32Array(reader.memory.buffer, valueAddress, 1)[0] };
    });
}

function checkHeader(header) {
    if (!HEADER_MODES.includes(header)) {
        throw new TypeError(`header must be 'auto', 'yes' or 'no', not ${JSON.stringify(header)}`);
    }
}

function checkDelimiter(delimiter) {
    if (![',', ';', '|', '\t'].includes(delimiter)) {
        throw new TypeError(`delimiter must be ',', ';', '|' or a tab, not ${JSON.stringify(delimiter)}`);
    }
}

function checkDialect(delimiter, decimal) {
    checkDelimiter(delimiter);
    if (decimal !== '.' && decimal !== ',') throw new TypeError(`decimal must be '.' or ',', not ${JSON.stringify(decimal)}`);
    if (decimal === ',' && delimiter === ',') {
        throw new TypeError("the decimal mark ',' cannot also be the delimiter: give another delimiter with decimal ','");
    }
}

function checkBytes(bytes) {
    if (!(bytes instanceof ArrayBuffer) && !(bytes instanceof Uint8Array)) {
        throw new TypeError('bytes must be a Uint8Array or an ArrayBuffer with the file');
    }
}

// The tool's message names the line as "SOURCE:LINE: ", and the file as "SOURCE: ".
function lineOf(message, source) {
    const prefix = `${source}:`;
    const match = message.startsWith(prefix) ? /^(\d+): /.exec(message.slice(prefix.length)) : null;
    return match ? Number(match[1]) : null;
}

/**
 * Reads the series of a CSV file as the tool does.
 *
 * bytes: the file (a Uint8Array or ArrayBuffer). Options: source, the name
 * messages give the file; column, as --column takes it (a name, a 1-based
 * number or '#N'; default: the column named close, else the last one);
 * delimiter (',', ';', '|' or '\t'); decimal ('.' or ','); fill, true for
 * --fill previous; header, as --header takes it: 'auto' (the tool's rule),
 * 'yes' (the first line names the columns) or 'no' (it is data).
 *
 * Returns { values (Float32Array), hasHeader, names (the header's, or []),
 * fieldCount, column (0-based), columnName (as messages show it), filled
 * (cells filled), header and rows (the lines as written, as byte strings of
 * one character per byte, which resultCsv writes back), delimiter, decimal }.
 * Throws a CsvError with the tool's message for a file the tool refuses.
 */
export function readSeries(bytes, { source = 'input', column, delimiter = ',', decimal = '.', fill = false,
    header = 'auto' } = {}) {
    checkDialect(delimiter, decimal);
    checkHeader(header);
    checkBytes(bytes);
    const input = asBytes(bytes);
    const sourceBytes = encoder.encode(source);
    const hasColumn = column !== undefined && column !== null;
    const columnBytes = hasColumn ? encoder.encode(String(column)) : new Uint8Array(0);
    return withBytes([input, sourceBytes, columnBytes], ([inputAddress, sourceAddress, columnAddress]) => {
        const reading = reader.ostrivane_csv_read(inputAddress, input.length, sourceAddress, sourceBytes.length,
            columnAddress, columnBytes.length, hasColumn ? 1 : 0, delimiter.charCodeAt(0), decimal.charCodeAt(0),
            fill ? 1 : 0, HEADER_MODES.indexOf(header));
        return takeOutcome(reading, input.length, (outcome) => {
            if (outcome.status !== 0) {
                const message = textAt(outcome.message, outcome.messageSize);
                if (outcome.status > 3) throw new Error(`ostrivane/csv: ${message}`);
                throw new CsvError(message, lineOf(message, utf8.decode(sourceBytes)), outcome.status);
            }
            // The rows are slices of the file as one byte string, which
            // the engine keeps as views of it.
            const text = bytesToText(input);
            const spans = new Uint32Array(reader.memory.buffer, outcome.rowSpans, 2 * outcome.rows);
            const rows = new Array(outcome.rows);
            for (let i = 0; i < outcome.rows; i += 1) rows[i] = text.substr(spans[2 * i], spans[2 * i + 1]);
            return {
                values: new Float32Array(reader.memory.buffer, outcome.values, outcome.rows).slice(),
                hasHeader: outcome.hasHeader === 1,
                names: namesOf(outcome),
                fieldCount: outcome.fieldCount,
                column: outcome.column,
                columnName: textAt(outcome.columnName, outcome.columnNameSize),
                filled: outcome.filled,
                header: outcome.hasHeader === 1 ? text.substr(outcome.headerOffset, outcome.headerSize) : null,
                rows,
                delimiter,
                decimal,
            };
        });
    });
}

/**
 * The columns a picker can offer for a file: { names (the header's, as
 * text; [] without a header, or when the header option 'auto' cannot tell),
 * fieldCount }, from its first two rows; null when those cannot be read.
 * For choosing only: readSeries decides.
 */
export function csvColumns(bytes, { delimiter = ',', header = 'auto' } = {}) {
    checkDelimiter(delimiter);
    checkHeader(header);
    checkBytes(bytes);
    const start = asBytes(bytes).subarray(0, EXAMINED);
    return withBytes([start], ([address]) => {
        const reading = reader.ostrivane_csv_columns(address, start.length, delimiter.charCodeAt(0),
            HEADER_MODES.indexOf(header));
        return takeOutcome(reading, start.length, (outcome) => {
            if (outcome.status === STATUS_UNREADABLE) return null;
            if (outcome.status !== 0) throw new Error(`ostrivane/csv: ${textAt(outcome.message, outcome.messageSize)}`);
            return { names: namesOf(outcome), fieldCount: outcome.fieldCount };
        });
    });
}

// ---- the output -----------------------------------------------------------

// A text the module made (ostrivane_csv_result_lines and _shortest_floats),
// or null when its memory could not grow, as bytes of this memory; freed
// afterwards.
function takeText(text, size, take) {
    if (text === 0) throw noMemory(size);
    try {
        const address = reader.ostrivane_csv_text_data(text) >>> 0;
        return take(memoryBytes().subarray(address, address + (reader.ostrivane_csv_text_size(text) >>> 0)));
    } finally {
        reader.ostrivane_csv_text_free(text);
    }
}

const decimalCode = (decimal) => (decimal === ',' ? 0x2c : 0x2e);

/**
 * The shortest decimal that reads back as the same float32 (value rounded to
 * float32 first), the nearest when several are as short, ties to the even
 * digit, as the tool writes it: a plain decimal for a result, an exponent
 * where that is shorter (1e-05).
 */
export function shortestFloat(value, decimal = '.') {
    return withBytes([new Uint8Array(new Float32Array([value]).buffer)], ([address]) => {
        const text = reader.ostrivane_csv_shortest_floats(address, 1, decimalCode(decimal));
        return takeText(text, 4, (bytes) => utf8.decode(bytes.subarray(0, bytes.length - 1)));
    });
}

// The rows, byte strings, as their bytes one after another; the sizes of each.
function rowBytes(rows) {
    const sizes = new Uint32Array(rows.length);
    let total = 0;
    for (let i = 0; i < rows.length; i += 1) {
        sizes[i] = rows[i].length;
        total += sizes[i];
    }
    const joined = rows.join('');
    const bytes = new Uint8Array(total);
    for (let i = 0; i < total; i += 1) bytes[i] = joined.charCodeAt(i);
    return { bytes, sizes };
}

/**
 * The tool's output for a series read by readSeries and its results: the
 * header with the dominant_period column, then every row as written with
 * its result, LF line endings, in the input's dialect. A Uint8Array; a
 * RangeError when periods does not hold one result per row. The lines are
 * made by the tool's own writing, compiled into the module.
 */
export function resultCsv(series, periods) {
    const { delimiter, decimal } = series;
    // A result array of another series would write rows with results not theirs.
    if (periods?.length !== series.rows.length) {
        throw new RangeError(`${periods?.length} results for a series of ${series.rows.length} rows`);
    }
    const header = series.hasHeader ? rowBytes([series.header]).bytes : new Uint8Array(0);
    const { bytes, sizes } = rowBytes(series.rows);
    const results = Float32Array.from(periods);
    const arrays = [header, bytes, new Uint8Array(sizes.buffer), new Uint8Array(results.buffer)];
    return withBytes(arrays, ([headerAddress, rowsAddress, sizesAddress, resultsAddress]) => {
        const text = reader.ostrivane_csv_result_lines(headerAddress, header.length, series.hasHeader ? 1 : 0,
            rowsAddress, sizesAddress, sizes.length, resultsAddress, delimiter.charCodeAt(0), decimalCode(decimal));
        return takeText(text, bytes.length, (output) => output.slice());
    });
}
