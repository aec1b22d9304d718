// The app fetches the modules itself (from wherever it keeps them) and gives
// the bytes; one it leaves out, the plain build, is looked for by default.
import { locateModules } from 'ostrivane/locate';

const bytes = async (name) => new Uint8Array(await (await fetch(`wasm/${name}`)).arrayBuffer());
locateModules({ 'ostrivane.wasm': await bytes('ostrivane.wasm'), 'ostrivane-csv.wasm': (await bytes('ostrivane-csv.wasm')).buffer });
