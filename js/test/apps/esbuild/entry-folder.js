// The page's entry: where the modules are (folder.js), then the app.
import './folder.js';
import { run } from './app.js';
import { series } from './series.js';

document.documentElement.dataset.result = JSON.stringify(run(series));
