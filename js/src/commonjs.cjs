// What require() of the package's entries gives: the package's ES modules
// cannot be had synchronously, because they instantiate their WebAssembly
// modules with top-level await, which require() cannot wait for. So each
// entry gives load(), which imports the ES module (the one module instance
// import() gives too) and resolves to its exports; and each export's name,
// read before then, throws an error that says to call load() rather than
// being quietly undefined.
'use strict';

/**
 * The CommonJS face of the ES module entry (a specifier relative to this
 * file, given to import()) whose export names are names.
 */
exports.commonjsEntry = function commonjsEntry(entry, importEntry, names) {
    let loading = null;
    const face = {
        /** The entry's exports, once its modules are loaded. */
        load() {
            loading ??= importEntry();
            return loading;
        },
    };
    for (const name of names) {
        Object.defineProperty(face, name, {
            enumerable: false,
            get() {
                const error = new Error(
                    `${entry}: ${name} is not there at require() time: the package loads its WebAssembly modules ` +
                    `asynchronously. Call load() first, in an async function: ` +
                    `\`const { ${name} } = await require('${entry}').load();\` (docs/javascript.md, CommonJS)`);
                error.code = 'ERR_OSTRIVANE_LOAD_FIRST';
                throw error;
            },
        });
    }
    return Object.freeze(face);
};
