// The page's entry in an app that says nothing about the modules: the
// bundler finds them by the package's new URL(…, import.meta.url) and emits
// them as assets of the build.
import { run } from '../esbuild/app.js';
import { series } from '../esbuild/series.js';

document.documentElement.dataset.result = JSON.stringify(run(series));
