// The random walk with a cycle of 23 rows that the page's tests and the
// benchmarks read as a time,price file: the same prices for a count, from a
// fixed seed, with no random source that differs between runs.
export function* walkPrices(count) {
    let price = 100;
    let seed = 1;
    for (let i = 0; i < count; i += 1) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        price += (seed / 2147483648 - 0.5) * 0.5 + 0.06 * Math.sin((i * 2 * Math.PI) / 23);
        yield price;
    }
}
