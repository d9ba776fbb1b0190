// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a WebAssembly command built for wasm32-wasi under Node, for the
// page's build: node run_wasi.mjs MODULE.wasm INPUT OUTPUT [ARGUMENTS...],
// INPUT its standard input, OUTPUT its standard output ('-': Node's own).
import {openSync, readFileSync} from 'node:fs';
import {WASI} from 'node:wasi';

const [module, input, output, ...args] = process.argv.slice(2);
const wasi = new WASI({
    version: 'preview1',
    args: [module, ...args],
    env: {},
    stdin: openSync(input, 'r'),
    stdout: output === '-' ? 1 : openSync(output, 'w'),
    stderr: 2,
    returnOnExit: true,
});
const instance = await WebAssembly.instantiate(
    await WebAssembly.compile(readFileSync(module)),
    {wasi_snapshot_preview1: wasi.wasiImport});
process.exitCode = wasi.start(instance);
