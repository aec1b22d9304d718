// The page's words for the reader's hints: docs/demo/demo.js shows them.
// The reader's messages are the command-line tool's, which name its flags;
// the page has controls with labels of its own, so each hint is said in the
// page's words, with a button that makes the change where the page can.
const delimiterLabel = (flag) => (flag === 'tab' ? 'tab' : flag);
const pageHints = [
    { tool: /give --decimal '(.)' and --delimiter '(.)'/, page: (m) => `choose ${m[1]} in Decimal mark and ${m[2]} in Delimiter`,
      fix: (m) => ({ label: `Use ${m[1]} as the decimal mark and ${m[2]} as the delimiter`, settings: { decimal: m[1], delimiter: m[2] } }) },
    { tool: /give --decimal '(.)'/, page: (m) => `choose ${m[1]} in Decimal mark`,
      fix: (m) => ({ label: `Use ${m[1]} as the decimal mark`, settings: { decimal: m[1] } }) },
    { tool: /but --decimal '(.)' was given/, page: (m) => `but ${m[1]} is chosen in Decimal mark`,
      fix: () => ({ label: 'Use . as the decimal mark', settings: { decimal: '.' } }) },
    { tool: /give --delimiter (?:'(.)'|(tab))/, page: (m) => `choose ${delimiterLabel(m[1] ?? m[2])} in Delimiter`,
      fix: (m) => ({ label: `Use ${delimiterLabel(m[1] ?? m[2])} as the delimiter`, settings: { delimiter: m[1] ?? m[2] } }) },
    { tool: /give --header yes or --header no/, page: () => 'choose "names the columns" or "is data" in First line', fix: null },
    { tool: /pick the series with --column/, page: () => 'pick the series in Column', fix: null },
    { tool: /so --fill previous has nothing to carry forward/, page: () => 'so "fill missing with the previous value" has nothing to carry forward', fix: null },
    { tool: /--fill previous carries the last valid value forward/, page: () => 'tick "fill missing with the previous value" to carry the last valid value forward',
      fix: () => ({ label: 'Fill missing values with the previous one', settings: { fill: true } }) },
    { tool: /remove them first, for example with grep -v '\^#'/, page: () => 'remove them from the file first', fix: null },
];

/** The message in the page's words, and the changes it suggests, each a label and the settings to make. */
export function inPageWords(message) {
    let text = message;
    const fixes = [];
    for (const { tool, page, fix } of pageHints) {
        const match = text.match(tool);
        if (!match) continue;
        text = text.replace(tool, page(match));
        if (fix) fixes.push(fix(match));
    }
    return { text, fixes };
}
