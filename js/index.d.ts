// Types of import('ostrivane') (src/index.js), declared in types/index.d.cts.
export * from './types/index.cjs';
