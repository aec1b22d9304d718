// require('ostrivane/locate'): load() resolves to the exports of
// import('ostrivane/locate'), whose locateModules must run before the first
// load() of the other entries.
'use strict';
const { commonjsEntry } = require('./commonjs.cjs');

module.exports = commonjsEntry('ostrivane/locate', () => import('./locate.js'), ['locateModules', 'MODULE_NAMES']);
