// The declarations with a library that has no Symbol.dispose (ES2020, as a
// project for older engines or a compiler before TypeScript 5.2 has it):
// they still compile, and dispose() is there to call.
import { Estimator } from 'ostrivane';
import { readSeries } from 'ostrivane/csv';

const estimator = new Estimator();
estimator.extend(readSeries(new TextEncoder().encode('1\n2\n')).values);
const resumed = Estimator.fromBytes(estimator.toBytes().buffer);
estimator.dispose();
console.log(resumed.count);
resumed.dispose();
