// Writes a WebAssembly file as a script that hands its bytes to the page
// (globalThis.tovrekWasm), so that loading it needs no connection: the
// page's Content-Security-Policy forbids every fetch.
// Usage: node wasm_script.js IN.wasm OUT.js
'use strict';
const fs = require('fs');
const [input, output] = process.argv.slice(2);
const base64 = fs.readFileSync(input).toString('base64');
fs.writeFileSync(output,
  "'use strict';\n" +
  'globalThis.tovrekWasm = Uint8Array.from(atob(' + JSON.stringify(base64) + '), ' +
  '(c) => c.charCodeAt(0));\n');
