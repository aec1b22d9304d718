// The app compiles the modules itself, streaming, and gives them compiled.
import { locateModules } from 'ostrivane/locate';

const compiled = (name) => WebAssembly.compileStreaming(fetch(new URL(`wasm/${name}`, document.baseURI)));
locateModules({ 'ostrivane.wasm': await compiled('ostrivane.wasm'), 'ostrivane-csv.wasm': await compiled('ostrivane-csv.wasm') });
