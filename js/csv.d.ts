// Types of import('ostrivane/csv') (src/csv.js), declared in types/csv.d.cts.
export * from './types/csv.cjs';
