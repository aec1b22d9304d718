// The command-line tool's rules for reading a series from CSV (docs/cli.md),
// for the page and for anyone who wants a file read the way the tool reads
// it: the same header rule, column choice, number syntax, missing values,
// errors and messages, and the tool's output (each row as written, then the
// result). Tested against the tool itself, file by file.
//
// The text is worked on as bytes (a string of one character per byte), as
// the tool works on them, so cells are measured and escaped in messages
// byte for byte and rows come back out exactly as they were.
import { DECIMAL, nearestFloat } from './decimal.js';

/** A file the tool would refuse; message is the tool's, without "ostrivane: ". */
export class CsvError extends Error {
    constructor(message, line = null) {
        super(message);
        this.name = 'CsvError';
        /** The 1-based line the error is on, or null when it is about the whole file. */
        this.line = line;
    }
}

const MISSING = ['na', 'n/a', '#n/a', '#na', '#n/a n/a', '<na>', 'null', 'none', '-'];
const WINDOWS_NAN = ['1.#ind', '-1.#ind', '1.#qnan', '-1.#qnan'];
const ENCODING_SAMPLE = 256;
const LISTED_NAMES = 10;

const lowerAscii = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
const trimBlanks = (text) => text.replace(/^[ \t]+|[ \t]+$/g, '');
const isBlank = (text) => /^[ \t]*$/.test(text);

function bytesToText(bytes) {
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
    return new TextDecoder().decode(bytes);
}

// The length of the well-formed UTF-8 sequence at text[i], or 0.
function utf8SequenceLength(text, i) {
    const byte = (k) => text.charCodeAt(k);
    const lead = byte(i);
    if (lead < 0x80) return 1;
    let length;
    let low = 0x80;
    let high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead === 0xe0) low = 0xa0;
        if (lead === 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead === 0xf0) low = 0x90;
        if (lead === 0xf4) high = 0x8f;
    } else return 0;
    if (i + length > text.length) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (let k = 2; k < length; k += 1) if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    return length;
}

// As the tool shows a cell: control bytes and bytes that are not UTF-8 as
// \xNN, cut after 40 bytes between characters.
function escaped(text, quote) {
    const longest = 40;
    let shown = quote;
    let i = 0;
    while (i < text.length) {
        const length = utf8SequenceLength(text, i);
        if (i + (length === 0 ? 1 : length) > longest) break;
        const c = text.charCodeAt(i);
        if (length === 0 || c < 0x20 || c === 0x7f) {
            shown += `\\x${c.toString(16).padStart(2, '0')}`;
            i += 1;
        } else {
            shown += text.slice(i, i + length);
            i += length;
        }
    }
    shown += quote;
    if (i < text.length) shown += `... (${text.length} bytes)`;
    return shown;
}
const displayCell = (text) => escaped(text, "'");
const displayName = (text) => escaped(text, '');

// ---- cells ----------------------------------------------------------------

/** What a cell holds: { kind: 'finite' | 'missing' | 'nonFinite' | 'tooLarge' | 'notANumber', value }. */
export function parseCell(text, decimal = '.') {
    const trimmed = trimBlanks(text);
    const lower = lowerAscii(trimmed);
    if (trimmed === '' || MISSING.includes(lower)) return { kind: 'missing', value: 0 };
    if (WINDOWS_NAN.includes(lower)) return { kind: 'nonFinite', value: 0 };
    if (decimal === ',') {
        if (trimmed.includes('.')) return { kind: 'notANumber', value: 0 };
        return parseNumber(trimmed.replace(',', '.'));
    }
    return parseNumber(trimmed);
}

function parseNumber(text) {
    let digits = text;
    if (digits.startsWith('+')) {
        digits = digits.slice(1);
        if (digits === '' || digits[0] === '-' || digits[0] === '+') return { kind: 'notANumber', value: 0 };
    }
    if (/^-?(inf|infinity|nan(\([0-9A-Za-z_]*\))?)$/i.test(digits)) return { kind: 'nonFinite', value: 0 };
    if (!DECIMAL.test(digits)) return { kind: 'notANumber', value: 0 };
    const value = nearestFloat(digits);
    if (!Number.isFinite(value)) return { kind: 'tooLarge', value: 0 };
    return { kind: 'finite', value };
}

const isNumberLike = (text, decimal) => parseCell(text, decimal).kind !== 'notANumber';
function kindWithEitherMark(text) {
    const kind = parseCell(text, '.').kind;
    return kind !== 'notANumber' ? kind : parseCell(text, ',').kind;
}

// ---- records --------------------------------------------------------------

// The records of text: { line, fields: [{ content, quoted }], text }.
function* records(text, delimiter) {
    const size = text.length;
    let position = 0;
    let line = 1;
    while (position < size) {
        const record = { line, fields: [], text: '' };
        const start = position;
        for (;;) {
            const fieldStart = position;
            if (text[position] === '"') {
                const openingLine = line;
                let i = position + 1;
                for (;;) {
                    if (i >= size) {
                        throw Object.assign(new Error('quoted field is not closed before the end of the input'),
                            { line: openingLine, field: record.fields.length });
                    }
                    if (text[i] === '\n') line += 1;
                    if (text[i] === '"') {
                        if (text[i + 1] === '"') {
                            i += 2;
                            continue;
                        }
                        break;
                    }
                    i += 1;
                }
                record.fields.push({ content: text.slice(fieldStart + 1, i), quoted: true });
                position = i + 1;
                const atEnd = position >= size || text[position] === delimiter || text[position] === '\n' ||
                    (text[position] === '\r' && (position + 1 >= size || text[position + 1] === '\n'));
                if (!atEnd) {
                    let strayEnd = position;
                    while (strayEnd < size && text[strayEnd] !== delimiter && text[strayEnd] !== '\n') strayEnd += 1;
                    if (text[strayEnd - 1] === '\r' && (strayEnd >= size || text[strayEnd] === '\n')) strayEnd -= 1;
                    throw Object.assign(new Error(`unexpected text ${displayCell(text.slice(position, strayEnd))} ` +
                        'after the closing quote of a quoted field (a quote inside a quoted field is written "")'),
                        { line, field: record.fields.length - 1 });
                }
            } else {
                let i = position;
                while (i < size && text[i] !== delimiter && text[i] !== '\n') i += 1;
                let fieldEnd = i;
                if (fieldEnd > position && text[fieldEnd - 1] === '\r' && (i >= size || text[i] === '\n')) fieldEnd -= 1;
                record.fields.push({ content: text.slice(fieldStart, fieldEnd), quoted: false });
                position = fieldEnd;
            }
            if (position < size && text[position] === delimiter) {
                position += 1;
                continue;
            }
            const contentEnd = position;
            if (text[position] === '\r') position += 1;
            if (text[position] === '\n') {
                position += 1;
                line += 1;
            }
            record.text = text.slice(start, contentEnd);
            break;
        }
        yield record;
    }
}

const fieldValue = (field) => (field.quoted ? field.content.replace(/""/g, '"') : field.content);

// ---- the header and the column ---------------------------------------------

// 'none', 'missingBelow' or 'numberBelow' (header_rule.h), before the year names.
function textAboveNumbers(first, second) {
    let evidence = 'none';
    for (let i = 0; i < first.fields.length; i += 1) {
        if (kindWithEitherMark(first.fields[i].content) !== 'notANumber') continue;
        if (second === null) return 'numberBelow';
        if (i >= second.fields.length) continue;
        const below = kindWithEitherMark(second.fields[i].content);
        if (below === 'missing') evidence = 'missingBelow';
        else if (below !== 'notANumber') return 'numberBelow';
    }
    return evidence;
}

const isYear = (cell) => /^[0-9]{4}$/.test(trimBlanks(cell));

// A first row of text and years counting up by one is the header of a wide
// table, one column a year (Country,Code,1960,1961 / Aruba,ABW,4.82,4.655),
// which the rule above takes for data, as its text has text below. Only a
// row below that is not all years too tells it from a row of data: with
// years below, it is 'ambiguous', and only the caller can say. A first row
// with a missing cell is not one of year names.
function yearNames(first, second) {
    let text = false;
    const years = [];
    for (const [i, field] of first.fields.entries()) {
        const kind = kindWithEitherMark(field.content);
        if (kind === 'notANumber') {
            text = true;
            continue;
        }
        // An empty name, as every line ending in a delimiter gives the
        // last column, neither names a year nor is one.
        if (kind === 'missing') continue;
        const year = isYear(field.content) ? Number(trimBlanks(field.content)) : -1;
        if (year < 0 || (years.length > 0 && year !== years.at(-1).year + 1)) return 'none';
        years.push({ i, year });
    }
    if (!text || years.length < 2) return 'none';
    if (second === null) return 'yearNames';
    return years.every(({ i }) => i < second.fields.length && isYear(second.fields[i].content)) ? 'ambiguous' : 'yearNames';
}

// 'none', 'missingBelow', 'numberBelow', 'yearNames' or 'ambiguous' by the
// rule; header 'yes' makes the row a header ('given'), 'no' data ('none').
function firstRowEvidence(first, second, header = 'auto') {
    if (header === 'yes') return 'given';
    if (header === 'no') return 'none';
    const evidence = textAboveNumbers(first, second);
    return evidence === 'none' ? yearNames(first, second) : evidence;
}

function holdsNumber(cell) {
    const kind = kindWithEitherMark(cell);
    return kind !== 'notANumber' && kind !== 'missing';
}

const isColumnNumber = (text) => /^[0-9]{1,18}$/.test(text);
const byNumber = (index) => `--column '#${index + 1}'`;

function listNames(names) {
    const shown = names.slice(0, LISTED_NAMES).map(displayCell).join(', ');
    return names.length > LISTED_NAMES ? `${shown} and ${names.length - LISTED_NAMES} more` : shown;
}

function matchName(names, wanted) {
    const exact = names.flatMap((name, i) => (name === wanted ? [i] : []));
    if (exact.length > 0) return exact;
    const key = lowerAscii(trimBlanks(wanted));
    return names.flatMap((name, i) => (lowerAscii(trimBlanks(name)) === key ? [i] : []));
}

function numbered(text, fieldCount) {
    if (!isColumnNumber(text)) return null;
    const number = Number(text);
    return number >= 1 && number <= fieldCount ? number - 1 : null;
}

function chooseColumn(names, fieldCount, requested, source) {
    const ambiguous = (wanted, matches) => {
        const numbers = matches.map((m, i) => (i === 0 ? '' : i + 1 === matches.length ? ' and ' : ', ') + (m + 1)).join('');
        return new CsvError(`${source}: the column name ${displayCell(wanted)} fits columns ${numbers}; ` +
            `pick one by number with --column, as ${byNumber(matches[0])}`);
    };
    const noSuch = (wanted) => new CsvError(`${source}: no column ${displayCell(wanted)}; ` + (names.length === 0
        ? `the input has no header row, so its columns are numbered 1 to ${fieldCount}`
        : `the columns are ${listNames(names)}, or a number from 1 to ${fieldCount}`));
    if (requested === undefined || requested === null) {
        if (names.length > 0) {
            const matches = matchName(names, 'close');
            if (matches.length === 1) return matches[0];
            if (matches.length > 1) throw ambiguous('close', matches);
        }
        return fieldCount - 1;
    }
    const wanted = String(requested);
    if (wanted.length > 1 && wanted[0] === '#' && isColumnNumber(wanted.slice(1))) {
        const position = numbered(wanted.slice(1), fieldCount);
        if (position === null) throw noSuch(wanted);
        return position;
    }
    const matches = names.length > 0 ? matchName(names, wanted) : [];
    if (matches.length > 1) throw ambiguous(wanted, matches);
    const position = numbered(wanted, fieldCount);
    if (matches.length === 1 && position !== null && position !== matches[0]) {
        throw new CsvError(`${source}: --column ${wanted} fits two columns: column ${wanted} by number ` +
            `(${displayCell(names[position])}) and column ${matches[0] + 1} by name; pick one with ` +
            `${byNumber(position)} or ${byNumber(matches[0])}`);
    }
    if (matches.length === 1) return matches[0];
    if (position !== null) return position;
    throw noSuch(wanted);
}

// ---- hints ----------------------------------------------------------------

const delimiterName = (d) => (d === '\t' ? 'tabs' : `'${d}'`);
const delimiterOption = (d) => (d === '\t' ? '--delimiter tab' : `--delimiter '${d}'`);

function spacedNumbers(line, decimal) {
    const parts = line.split(/[ \t]+/).filter((p) => p !== '');
    return parts.length >= 2 && parts.every((p) => parseCell(p, decimal).kind === 'finite');
}

function firstLineOf(text) {
    const newline = text.indexOf('\n');
    const line = newline < 0 ? text : text.slice(0, newline);
    return line.endsWith('\r') ? line.slice(0, -1) : line;
}

function firstLineHint(line, delimiter, decimal) {
    if (line.startsWith('#')) {
        return " (the first line starts with '#', but comment lines are not skipped: remove them " +
            "first, for example with grep -v '^#')";
    }
    if (spacedNumbers(line, decimal)) {
        return ' (the first line holds numbers separated by spaces: give one number per line, ' +
            `or fields separated by ${delimiterName(delimiter)})`;
    }
    if (line.includes(delimiter)) return '';
    for (const other of [';', '\t', '|', ',']) {
        if (other === delimiter || !line.includes(other)) continue;
        return ` (the first line holds ${delimiterName(other)} but no ${delimiterName(delimiter)}: for fields ` +
            `separated by ${delimiterName(other)}, give ${delimiterOption(other)})`;
    }
    return '';
}

function decimalMarkHint(cell, delimiter, decimal) {
    if (decimal === '.') {
        if (cell.includes(',') && isNumberLike(cell, ',')) {
            return ` (a number with a decimal comma: give --decimal ','${delimiter === ',' ? " and --delimiter ';'" : ''})`;
        }
    } else if (cell.includes('.') && isNumberLike(cell, '.')) {
        return " (a decimal point, but --decimal ',' was given)";
    }
    return '';
}

// ---- the encoding ---------------------------------------------------------

function markedEncoding(text) {
    if (text.startsWith('\xFF\xFE\0\0')) return 'UTF-32LE';
    if (text.startsWith('\0\0\xFE\xFF')) return 'UTF-32BE';
    if (text.startsWith('\xFF\xFE')) return 'UTF-16LE';
    if (text.startsWith('\xFE\xFF')) return 'UTF-16BE';
    return null;
}

function utf16ByPattern(start) {
    const pairs = Math.floor(start.length / 2);
    let little = 0;
    let big = 0;
    for (let i = 0; i < pairs; i += 1) {
        const evenNul = start[2 * i] === '\0';
        const oddNul = start[2 * i + 1] === '\0';
        if (oddNul && !evenNul) little += 1;
        if (evenNul && !oddNul) big += 1;
    }
    if (pairs === 0) return null;
    if (4 * little >= 3 * pairs) return 'UTF-16LE';
    if (4 * big >= 3 * pairs) return 'UTF-16BE';
    return null;
}

function checkEncoding(text, source) {
    const wide = (encoding) => new CsvError(
        `${source}: ${encoding} text: convert it to UTF-8 (for example with iconv -f ${encoding} -t UTF-8)`);
    const marked = markedEncoding(text);
    if (marked) throw wide(marked);
    if (text.startsWith('\xEF\xBB\xBF\xEF\xBB\xBF')) {
        throw new CsvError(`${source}:1: two UTF-8 byte-order marks at the start, as when a file is converted twice: remove one`, 1);
    }
    const nul = text.indexOf('\0');
    if (nul >= 0) {
        const pattern = utf16ByPattern(text.slice(0, ENCODING_SAMPLE));
        if (pattern) throw wide(pattern);
        let line = 1;
        for (let i = 0; i < nul; i += 1) if (text[i] === '\n') line += 1;
        throw new CsvError(`${source}:${line}: binary data (a NUL byte), not CSV or plain-text numbers`, line);
    }
}

// ---- the series -----------------------------------------------------------

function checkHeader(header) {
    if (!['auto', 'yes', 'no'].includes(header)) {
        throw new TypeError(`header must be 'auto', 'yes' or 'no', not ${JSON.stringify(header)}`);
    }
}

function checkDialect(delimiter, decimal) {
    if (![',', ';', '|', '\t'].includes(delimiter)) {
        throw new TypeError(`delimiter must be ',', ';', '|' or a tab, not ${JSON.stringify(delimiter)}`);
    }
    if (decimal !== '.' && decimal !== ',') throw new TypeError(`decimal must be '.' or ',', not ${JSON.stringify(decimal)}`);
    if (decimal === ',' && delimiter === ',') {
        throw new TypeError("the decimal mark ',' cannot also be the delimiter: give another delimiter with decimal ','");
    }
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
    if (!(bytes instanceof ArrayBuffer) && !(bytes instanceof Uint8Array)) {
        throw new TypeError('bytes must be a Uint8Array or an ArrayBuffer with the file');
    }
    let text = bytesToText(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);
    // Messages are made of bytes, as the tool's are, and read as UTF-8 at the end.
    const sourceBytes = bytesToText(new TextEncoder().encode(source));
    try {
        checkEncoding(text, sourceBytes);
        if (text.startsWith('\xEF\xBB\xBF')) text = text.slice(3);
        try {
            return readRecords(text, sourceBytes, column === undefined || column === null ? column :
                bytesToText(new TextEncoder().encode(String(column))), delimiter, decimal, fill, header);
        } catch (error) {
            if (error instanceof CsvError) error.message += firstLineHint(firstLineOf(text), delimiter, decimal);
            throw error;
        }
    } catch (error) {
        if (error instanceof CsvError) error.message = displayText(error.message);
        throw error;
    }
}

function readRecords(text, source, requested, delimiter, decimal, fill, header) {
    const failure = (line, message) => new CsvError(`${source}:${line}: ${message}`, line);
    const values = [];
    const rows = [];
    let names = [];
    let first = null;
    let settled = false;
    let hasHeader = false;
    let evidence = 'none';
    let fieldCount = 0;
    let column = 0;
    let columnName = '';
    let blankLine = 0;
    let lastValid = 0;
    let haveValid = false;
    let filled = 0;
    let bareReturnInHeader = false;

    const columnLabel = (index) => (index < names.length && names[index] !== '' ? displayName(names[index]) : String(index + 1));
    const decideHeader = (second) => {
        evidence = firstRowEvidence(first, second, header);
        if (evidence === 'ambiguous') {
            throw failure(first.line, 'the first line may be a header of year names or a row of data: ' +
                'give --header yes or --header no');
        }
        hasHeader = evidence !== 'none';
        if (!hasHeader) return;
        for (const field of first.fields) {
            names.push(fieldValue(field));
            if (!field.quoted && field.content.includes('\r')) bareReturnInHeader = true;
        }
    };
    const takeRow = (row) => {
        if (row.fields.length !== fieldCount) {
            const fields = (n) => `${n} ${n === 1 ? 'field' : 'fields'}`;
            throw failure(row.line, `${fields(row.fields.length)} where ${hasHeader ? 'the header' : `line ${first.line}`} has ${fieldCount}`);
        }
        const field = row.fields[column];
        const cell = parseCell(field.content, decimal);
        if (cell.kind === 'notANumber') {
            let message = `column ${columnName}: ${displayCell(fieldValue(field))} is not a number` +
                decimalMarkHint(field.content, delimiter, decimal);
            // Given --header no, the first line is data on purpose.
            if (!hasHeader && header === 'auto' && values.length === 0 &&
                firstLineHint(first.text, delimiter, decimal) === '') {
                message += ` (line ${row.line} was read as data: a first line is a header only when some column ` +
                    'has text there and a number below it)';
            }
            throw failure(row.line, message);
        }
        if (cell.kind === 'finite') {
            lastValid = cell.value;
            haveValid = true;
        } else if (fill && haveValid) {
            cell.value = lastValid;
            filled += 1;
        } else {
            let message = `column ${columnName}: ` + (cell.kind === 'tooLarge'
                ? `${displayCell(fieldValue(field))} is beyond the float range`
                : `missing or non-finite value ${displayCell(fieldValue(field))}`);
            const emptyLastColumn = (requested === undefined || requested === null) && fieldCount > 1 &&
                column + 1 === fieldCount && isBlank(field.content) && (names.length === 0 || isBlank(names[column]));
            if (emptyLastColumn) {
                message += ` (the last column is empty, as when every line ends in ${delimiter === '\t' ? 'a tab' : `'${delimiter}'`}: ` +
                    'pick the series with --column)';
            } else if (fill) {
                message += ' before any valid value, so --fill previous has nothing to carry forward';
            } else {
                message += ' (from a non-finite sample on, every estimate would stay frozen; ' +
                    '--fill previous carries the last valid value forward)';
            }
            throw failure(row.line, message);
        }
        values.push(cell.value);
        rows.push(row.text);
    };
    const settle = (second) => {
        decideHeader(second);
        column = chooseColumn(names, fieldCount, requested, source);
        if (evidence === 'missingBelow' && holdsNumber(first.fields[column].content)) {
            hasHeader = false;
            names = [];
            bareReturnInHeader = false;
            column = chooseColumn(names, fieldCount, requested, source);
        }
        columnName = columnLabel(column);
        settled = true;
        if (!hasHeader) takeRow(first);
    };

    try {
        for (const record of records(text, delimiter)) {
            if (isBlank(record.text)) {
                if (blankLine === 0) blankLine = record.line;
                continue;
            }
            if (blankLine !== 0 && first === null) {
                throw failure(blankLine, 'blank line before the first row (the header or first row must be ' +
                    'the first line; only blank lines at the end are ignored)');
            }
            if (blankLine !== 0) {
                throw failure(blankLine, 'blank line inside the data (only blank lines at the end are ignored; ' +
                    'write an empty value as NA)');
            }
            if (first === null) {
                first = record;
                fieldCount = record.fields.length;
                continue;
            }
            if (!settled) settle(record);
            takeRow(record);
        }
    } catch (error) {
        if (error instanceof CsvError) throw error;
        if (error.line === undefined) throw error;
        if (first !== null && !settled) decideHeader(null);
        throw failure(error.line, `column ${columnLabel(error.field)}: ${error.message}`);
    }
    if (first === null) throw new CsvError(`${source}: empty input`);
    if (!settled) settle(null);
    if (values.length === 0) {
        if (bareReturnInHeader) throw failure(1, 'line ends in a lone carriage return; lines must end in LF or CRLF');
        throw new CsvError(`${source}: no data rows after the header`);
    }
    return {
        values: Float32Array.from(values), hasHeader, names: names.map(displayText), fieldCount, column,
        columnName: displayText(columnName), filled, header: hasHeader ? first.text : null, rows, delimiter, decimal,
    };
}

// ---- the output -----------------------------------------------------------

/** The shortest decimal that reads back as the same float32, as the tool prints a result. */
export function shortestFloat(value, decimal = '.') {
    // Results (0 and 8..48) take the first way; other values, shown by the
    // page, the second, which may use an exponent.
    let text = null;
    const plain = value === 0 || (Math.abs(value) >= 1e-4 && Math.abs(value) < 1e7);
    for (let places = 0; plain && places <= 9 && text === null; places += 1) {
        const candidate = value.toFixed(places);
        if (Math.fround(Number(candidate)) === value) text = candidate;
    }
    for (let digits = 1; digits <= 9 && text === null; digits += 1) {
        const candidate = Number(value.toPrecision(digits));
        if (Math.fround(candidate) === value) text = String(candidate);
    }
    text ??= String(value);
    return decimal === ',' ? text.replace('.', ',') : text;
}

/**
 * The tool's output for a series read by readSeries and its results: the
 * header with the dominant_period column, then every row as written with
 * its result, LF line endings, in the input's dialect. A Uint8Array; a
 * RangeError when periods does not hold one result per row.
 */
export function resultCsv(series, periods) {
    const { delimiter, decimal } = series;
    // A result array of another series would write rows with results not theirs.
    if (periods?.length !== series.rows.length) {
        throw new RangeError(`${periods?.length} results for a series of ${series.rows.length} rows`);
    }
    const lines = [];
    if (series.hasHeader) lines.push(`${series.header}${delimiter}dominant_period\n`);
    series.rows.forEach((row, i) => lines.push(`${row}${delimiter}${shortestFloat(periods[i], decimal)}\n`));
    const text = lines.join('');
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    return bytes;
}

/**
 * The columns a picker can offer for a file: { names (the header's, as
 * text; [] without a header, or when the header option 'auto' cannot tell),
 * fieldCount }, from its first two rows; null when those cannot be read.
 * For choosing only: readSeries decides.
 */
export function csvColumns(bytes, { delimiter = ',', header = 'auto' } = {}) {
    checkHeader(header);
    let text = bytesToText(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);
    if (text.startsWith('\xEF\xBB\xBF')) text = text.slice(3);
    try {
        const firstTwo = [];
        for (const record of records(text.slice(0, 1 << 20), delimiter)) {
            if (isBlank(record.text)) continue;
            firstTwo.push(record);
            if (firstTwo.length === 2) break;
        }
        if (firstTwo.length === 0) return null;
        const evidence = firstRowEvidence(firstTwo[0], firstTwo[1] ?? null, header);
        const hasHeader = evidence !== 'none' && evidence !== 'ambiguous';
        return {
            names: hasHeader ? firstTwo[0].fields.map((field) => displayText(fieldValue(field))) : [],
            fieldCount: firstTwo[0].fields.length,
        };
    } catch {
        return null;
    }
}
