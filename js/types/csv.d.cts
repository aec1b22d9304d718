// Types of ostrivane/csv (src/csv.js): CSV read by the command-line tool's
// own reader, compiled to WebAssembly (dist/ostrivane-csv.wasm, loaded when
// the module is imported; every function is synchronous). For both module
// formats: csv.d.ts re-exports them and load() of require()'s entry
// (csv.d.cts) resolves to them. The file is CommonJS because TypeScript
// before 5.3 refuses a CommonJS declaration that refers to an ES module one.

/** A file the tool would refuse, with the tool's message (without "ostrivane: "). */
export class CsvError extends Error {
    readonly name: 'CsvError';
    /** The 1-based line of the error, or null when it concerns the whole file. */
    readonly line: number | null;
    /** The tool's exit status for the file: 1 (empty, or no data rows), 2 (the column, or the first line's role), 3 (the data). */
    readonly exitCode: 1 | 2 | 3;
}

/**
 * As --header: 'auto' (default), the tool's rule (text above numbers, or
 * consecutive years naming the columns); 'yes', the first line names the
 * columns; 'no', it is data.
 */
export type CsvHeader = 'auto' | 'yes' | 'no';

export interface CsvOptions {
    /** The name messages give the file (default "input"). */
    source?: string;
    /** As --column: a header name, a 1-based number or "#N"; default: close, else the last column. */
    column?: string | number;
    delimiter?: ',' | ';' | '|' | '\t';
    decimal?: '.' | ',';
    /** As --fill previous: missing and non-finite cells take the last valid value. */
    fill?: boolean;
    header?: CsvHeader;
}

export interface CsvSeries {
    values: Float32Array;
    hasHeader: boolean;
    /** The header's names ([] without a header). */
    names: string[];
    fieldCount: number;
    /** The series' column, 0-based. */
    column: number;
    /** The column as messages name it: its name, or its number without a header. */
    columnName: string;
    /** The cells fill replaced. */
    filled: number;
    /** The header line and the data lines as written, as byte strings (one character per byte; displayText gives the text). */
    header: string | null;
    rows: string[];
    delimiter: string;
    decimal: string;
}

export function readSeries(bytes: Uint8Array | ArrayBuffer, options?: CsvOptions): CsvSeries;
/** The tool's output: every row with its result appended, as UTF-8 bytes; a RangeError unless periods has one result per row. */
export function resultCsv(series: CsvSeries, periods: Float32Array): Uint8Array;
/** The shortest decimal that reads back as the same float32. */
export function shortestFloat(value: number, decimal?: '.' | ','): string;
/** A byte string of readSeries's as the UTF-8 text it holds. */
export function displayText(byteText: string): string;
/**
 * The columns a picker can offer, from the first two rows; null when unreadable.
 * No names when header 'auto' cannot tell whether the first line holds them.
 * A TypeError for a delimiter or header that readSeries would refuse.
 */
export function csvColumns(bytes: Uint8Array | ArrayBuffer, options?: { delimiter?: CsvOptions['delimiter']; header?: CsvHeader }):
    { names: string[]; fieldCount: number } | null;
export function parseCell(text: string, decimal?: '.' | ','):
    { kind: 'finite' | 'missing' | 'nonFinite' | 'tooLarge' | 'notANumber'; value: number };
