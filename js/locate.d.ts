// Types of import('ostrivane/locate') (src/locate.js), declared in types/locate.d.cts.
export * from './types/locate.cjs';
