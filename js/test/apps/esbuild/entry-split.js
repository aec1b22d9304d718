// The page's entry in a build with code splitting, where esbuild evaluates
// shared chunks before the entry's own code, so a module imported first is
// not run first: the modules are located, then the package imported
// dynamically.
import { locateModules } from 'ostrivane/locate';
import { series } from './series.js';

locateModules('wasm/');
const { run } = await import('./app.js');
document.documentElement.dataset.result = JSON.stringify(run(series));
