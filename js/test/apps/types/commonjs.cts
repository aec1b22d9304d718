// A CommonJS program in TypeScript: the package is ES modules only, so it is
// loaded with import(), which TypeScript keeps as import() in a CommonJS
// output under nodenext and which Node.js runs from CommonJS.
async function main(): Promise<void> {
    const { dominantPeriod, kernels } = await import('ostrivane');
    const { shortestFloat } = await import('ostrivane/csv');
    const periods = dominantPeriod(Float32Array.from({ length: 200 }, (_, i) => Math.sin(i / 4)));
    console.log(kernels, shortestFloat(periods[199] ?? 0));
}

main().catch((error: unknown) => {
    console.error(error);
    process.exitCode = 1;
});
