// kelo for JavaScript from one file: the wrapper of kelo.mjs over the module
// with its WebAssembly code embedded (kelo-wasm-single.mjs), for a page
// without a bundler that would rather load one file than fetch a .wasm:
//
//   import { Kelo } from './kelo-single.mjs';   // or 'kelo/single'
//   const kelo = await Kelo.load();
//
// Everything else is kelo.mjs's.
import createKeloModule from './kelo-wasm-single.mjs';
import { Kelo as KeloOfFiles } from './kelo.mjs';

export { Controller, OUT_OF_MEMORY } from './kelo.mjs';

export class Kelo extends KeloOfFiles {
  static async load(moduleOptions = {}) {
    return new Kelo(await createKeloModule(moduleOptions));
  }
}

export default Kelo;
