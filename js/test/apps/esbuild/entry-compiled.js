// The page's entry: where the modules are (compiled.js), then the app.
import './compiled.js';
import { run } from './app.js';
import { series } from './series.js';

document.documentElement.dataset.result = JSON.stringify(run(series));
