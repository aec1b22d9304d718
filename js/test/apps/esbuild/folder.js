// The modules copied into wasm/ beside the page (a copy step of the build):
// their folder given as a URL relative to the page.
import { locateModules } from 'ostrivane/locate';

locateModules('wasm/');
