// require('ostrivane'): load() resolves to the exports of import('ostrivane').
'use strict';
const { commonjsEntry } = require('./commonjs.cjs');

module.exports = commonjsEntry('ostrivane', () => import('./index.js'),
    ['dominantPeriod', 'Estimator', 'kernels', 'MAX_SAMPLES', 'SAVED_STATE_SIZE']);
