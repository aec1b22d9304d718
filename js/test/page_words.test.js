// The page's words for the reader's hints (docs/demo/words.js): each hint of
// the tool's that names a flag is said with the page's control, and offers
// the change where the page can make it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { inPageWords } from '../../docs/demo/words.js';

const cases = [
    { tool: "a.csv:1: no numeric column (the first line holds ';' but no ',': for fields separated by ';', give --delimiter ';')",
      page: "a.csv:1: no numeric column (the first line holds ';' but no ',': for fields separated by ';', choose ; in Delimiter)",
      fixes: [{ label: 'Use ; as the delimiter', settings: { delimiter: ';' } }] },
    { tool: "a.csv:1: x (the first line holds tabs but no ',': for fields separated by tabs, give --delimiter tab)",
      page: "a.csv:1: x (the first line holds tabs but no ',': for fields separated by tabs, choose tab in Delimiter)",
      fixes: [{ label: 'Use tab as the delimiter', settings: { delimiter: 'tab' } }] },
    { tool: "a.csv:2: '1,5' is not a number (a number with a decimal comma: give --decimal ',' and --delimiter ';')",
      page: "a.csv:2: '1,5' is not a number (a number with a decimal comma: choose , in Decimal mark and ; in Delimiter)",
      fixes: [{ label: 'Use , as the decimal mark and ; as the delimiter', settings: { decimal: ',', delimiter: ';' } }] },
    { tool: "a.csv:2: '1,5' is not a number (a number with a decimal comma: give --decimal ',')",
      page: "a.csv:2: '1,5' is not a number (a number with a decimal comma: choose , in Decimal mark)",
      fixes: [{ label: 'Use , as the decimal mark', settings: { decimal: ',' } }] },
    { tool: "a.csv:2: '1.5' is not a number (a decimal point, but --decimal ',' was given)",
      page: "a.csv:2: '1.5' is not a number (a decimal point, but , is chosen in Decimal mark)",
      fixes: [{ label: 'Use . as the decimal mark', settings: { decimal: '.' } }] },
    { tool: 'a.csv:1: the first line may be a header of year names or a row of data: give --header yes or --header no',
      page: 'a.csv:1: the first line may be a header of year names or a row of data: choose "names the columns" or "is data" in First line',
      fixes: [] },
    { tool: "a.csv:3: missing value (the last column is empty, as when every line ends in ',': pick the series with --column)",
      page: "a.csv:3: missing value (the last column is empty, as when every line ends in ',': pick the series in Column)",
      fixes: [] },
    { tool: 'a.csv:2: missing value before any valid value, so --fill previous has nothing to carry forward',
      page: 'a.csv:2: missing value before any valid value, so "fill missing with the previous value" has nothing to carry forward',
      fixes: [] },
    { tool: 'a.csv:3: missing value (from a non-finite sample on, every estimate would stay frozen; --fill previous carries the last valid value forward)',
      page: 'a.csv:3: missing value (from a non-finite sample on, every estimate would stay frozen; tick "fill missing with the previous value" to carry the last valid value forward)',
      fixes: [{ label: 'Fill missing values with the previous one', settings: { fill: true } }] },
    { tool: "a.csv:1: no numeric column (the first line starts with '#', but comment lines are not skipped: remove them first, for example with grep -v '^#')",
      page: "a.csv:1: no numeric column (the first line starts with '#', but comment lines are not skipped: remove them from the file first)",
      fixes: [] },
    { tool: 'a.csv: the input is empty', page: 'a.csv: the input is empty', fixes: [] },
];

for (const { tool, page, fixes } of cases) {
    test(`in the page's words: ${tool}`, () => {
        assert.deepEqual(inPageWords(tool), { text: page, fixes });
    });
}
