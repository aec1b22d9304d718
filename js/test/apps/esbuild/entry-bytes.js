// The page's entry: where the modules are (bytes.js), then the app.
import './bytes.js';
import { run } from './app.js';
import { series } from './series.js';

document.documentElement.dataset.result = JSON.stringify(run(series));
