// The value labels of the page's charts (docs/demo/chart.js): round steps,
// each label with the digits its step needs, so that no two read the same
// and none carries digits the step does not have.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { ticks, tickLabels } from '../../docs/demo/chart.js';

// [low, high, about how many, the labels]
const cases = [
    [6, 50, 5, ['10', '20', '30', '40', '50']],
    [0, 100000, 4, ['0', '25000', '50000', '75000', '100000']],
    [0, 10, 4, ['0', '2.5', '5.0', '7.5', '10.0']],
    [0, 1, 4, ['0', '0.25', '0.50', '0.75', '1.00']],
    [99.99, 100.01, 5, ['99.990', '99.995', '100.000', '100.005', '100.010']],
    [-12345.69, -12345.67, 4, ['-12345.69', '-12345.68', '-12345.67']],
    [-3, 3, 3, ['-2', '0', '2']],
    [0, 1e7, 5, ['0', '2.0e+6', '4.0e+6', '6.0e+6', '8.0e+6', '1.0e+7']],
    [1e7, 1e7 + 25, 4, ['1.000000e+7', '1.000001e+7', '1.000002e+7']],
    [1e-5, 3e-5, 8, ['1.25e-5', '1.50e-5', '1.75e-5', '2.00e-5', '2.25e-5', '2.50e-5', '2.75e-5', '3.00e-5']],
    [5, 5, 4, ['5']],
];

test('value labels: round steps, as many digits as the step needs', () => {
    for (const [low, high, count, labels] of cases) {
        assert.deepEqual(tickLabels(ticks(low, high, count)), labels, `${low}..${high}`);
    }
});
