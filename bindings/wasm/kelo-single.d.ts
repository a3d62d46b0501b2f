// kelo for JavaScript from one file (the WebAssembly code embedded): the
// same API as kelo.mjs.
export * from './kelo.js';
export { default } from './kelo.js';
