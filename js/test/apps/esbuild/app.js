// A small browser app of the kind the package is bundled into: the estimator
// and the CSV reader, imported by name. The page's entry imports a module
// that says where the WebAssembly modules are first, then this.
import { dominantPeriod, Estimator, kernels } from 'ostrivane';
import { readSeries } from 'ostrivane/csv';

export function run(series) {
    const periods = dominantPeriod(series, { sharpen: true });
    const estimator = new Estimator();
    const streamed = estimator.extend(series);
    estimator.dispose();
    const read = readSeries(new TextEncoder().encode('date;close\n2024-01-02;1,5\n2024-01-03;2,25\n'), { delimiter: ';', decimal: ',' });
    return { kernels, periods: Array.from(periods), streamed: Array.from(streamed), read: Array.from(read.values) };
}
