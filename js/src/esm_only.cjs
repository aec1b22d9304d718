// What require('ostrivane'), require('ostrivane/csv') and
// require('ostrivane/locate') reach: the package is ES modules only, because
// it instantiates its WebAssembly modules with top-level await when first
// imported, and require() cannot wait for that. Rather than Node's
// ERR_REQUIRE_ESM or ERR_REQUIRE_ASYNC_MODULE, the way that works.
const error = new Error(
    "ostrivane is an ES module package and cannot be loaded with require(). From CommonJS, import it: " +
    "`const { dominantPeriod, Estimator } = await import('ostrivane');` in an async function " +
    "(and `await import('ostrivane/csv')` for the CSV reader). See docs/javascript.md, CommonJS.");
error.code = 'ERR_OSTRIVANE_ESM_ONLY';
throw error;
