// The series the bundled app and the test both compute: two cycles and a
// trend, in float32.
export const series = Float32Array.from({ length: 3000 }, (_, i) => 100 + i / 50 + 3 * Math.sin(2 * Math.PI * i / 21) + Math.sin(2 * Math.PI * i / 37));
