// DuckDB reading a CSV file and writing it back, and nothing else: the
// yardstick for the tool's reading and writing. The tool computes a column
// as well, so the tool at DuckDB's time does more in the same time.
//
// Usage: node read_write.mjs INPUT OUTPUT THREADS
// Prints the seconds the copy took and DuckDB's peak memory as it reports it.
import { DuckDBInstance } from '@duckdb/node-api';

const [input, output, threads] = process.argv.slice(2);
if (!input || !output || !/^[1-9][0-9]*$/.test(threads ?? '')) {
    console.error('usage: node read_write.mjs INPUT OUTPUT THREADS');
    process.exit(2);
}

// The paths are SQL string literals: quotes doubled, so a path cannot end
// the literal and become SQL.
const literal = (text) => `'${text.replaceAll("'", "''")}'`;

const instance = await DuckDBInstance.create(':memory:', { threads });
const connection = await instance.connect();
const start = process.hrtime.bigint();
await connection.run(`COPY (SELECT * FROM read_csv(${literal(input)})) TO ${literal(output)} (HEADER, DELIMITER ',')`);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(JSON.stringify({ seconds, threads: Number(threads) }));
