// A CommonJS program in TypeScript: require('ostrivane') (an import that
// TypeScript compiles to require() in a .cts file) gives load(), which
// resolves to the package's exports, typed as the ES module entry types them.
import { load } from 'ostrivane';
import csv = require('ostrivane/csv');
import locate = require('ostrivane/locate');

async function main(): Promise<void> {
    const { locateModules } = await locate.load();
    const where: (where: string) => void = locateModules;
    const { dominantPeriod, Estimator, kernels } = await load();
    const { shortestFloat } = await csv.load();
    const periods: Float32Array = dominantPeriod(Float32Array.from({ length: 200 }, (_, i) => Math.sin(i / 4)));
    const estimator = new Estimator();
    const streamed: Float32Array = estimator.extend(Float32Array.from({ length: 200 }, (_, i) => Math.sin(i / 4)));
    estimator.dispose();
    console.log(kernels, shortestFloat(periods[199] ?? 0), shortestFloat(streamed[199] ?? 0), typeof where);
}

main().catch((error: unknown) => {
    console.error(error);
    process.exitCode = 1;
});
