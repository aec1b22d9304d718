// Many live estimators taking turns, one sample each per turn, as a server
// that follows many series does: µs per update for counts below and above
// the number of streams the module holds at once, with that limit left to
// the package (it grows as parked estimators come back into use) or fixed
// on the command line (every turn past it parks one and loads one).
// Usage: node js/bench/many_estimators.js [COUNTS [LIMIT]]
//   COUNTS: comma-separated estimator counts (default 512,1024,1025,2048,8192)
//   LIMIT:  Estimator.liveLimit for the run (default: the package's)
import { Estimator } from '../src/index.js';

const counts = (process.argv[2] ?? '512,1024,1025,2048,8192').split(',').map(Number);
if (process.argv[3] !== undefined) Estimator.liveLimit = Number(process.argv[3]);
const turns = 40;
const rounds = 3;

console.log(`node ${process.version}, live limit ${process.argv[3] === undefined ? 'left to the package' : `fixed at ${Estimator.liveLimit}`}`);
console.log('| estimators | µs per update (least of 3) | live limit after |');
console.log('|---|---|---|');
for (const count of counts) {
    const estimators = Array.from({ length: count }, () => new Estimator());
    // Past the warm-up, where every update is the start state's.
    for (const e of estimators) e.extend(Float32Array.from({ length: 100 }, (_, i) => 100 + Math.sin(i / 3)));
    let best = Infinity;
    let x = 0;
    for (let r = 0; r < rounds; r += 1) {
        const start = process.hrtime.bigint();
        for (let t = 0; t < turns; t += 1) {
            x += 1;
            const sample = 100 + Math.sin(x / 3);
            for (const e of estimators) e.update(sample);
        }
        best = Math.min(best, Number(process.hrtime.bigint() - start) / 1000 / (turns * count));
    }
    console.log(`| ${count} | ${best.toFixed(2)} | ${Estimator.liveLimit} |`);
    for (const e of estimators) e.dispose();
}
