// require('ostrivane/csv'): load() resolves to the exports of import('ostrivane/csv').
'use strict';
const { commonjsEntry } = require('./commonjs.cjs');

module.exports = commonjsEntry('ostrivane/csv', () => import('./csv.js'),
    ['CsvError', 'csvColumns', 'displayText', 'parseCell', 'readSeries', 'resultCsv', 'shortestFloat']);
