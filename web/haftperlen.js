// SPDX-License-Identifier: GPL-3.0-or-later
// Loads haftperlen.wasm (the model, the measures and the records, built by
// clang for wasm32-wasi) and hands the worker's script a module object:
// each exported function hp_x as m._hp_x, m.ccall for calls with strings,
// m.UTF8ToString, the heap's views, and the batches of placements passed to
// options.onBatch. The few system calls the C library makes are answered
// here: the clock, random bytes, writes to standard error (to the console).
const kBadFile = 8;     // WASI's EBADF
const kNotSupported = 52; // WASI's ENOSYS

class Exit extends Error {}

export default async function createHaftperlen(options = {}) {
    const m = {onBatch: options.onBatch ?? (() => {})};
    let instance = null;
    const memory = () => instance.exports.memory.buffer;
    const view = (Type) => {
        let cached = null;
        // Views are made again when the memory has grown (its buffer changes).
        return () => (cached && cached.buffer === memory() ? cached : (cached = new Type(memory())));
    };
    const u8 = view(Uint8Array), u32 = view(Uint32Array), f32 = view(Float32Array);
    const dataView = () => new DataView(memory());
    const decoder = new TextDecoder();
    const encoder = new TextEncoder();
    let pending = ''; // standard error's last line, not yet ended

    const wasi = {
        clock_time_get(id, precision, out) {
            // Monotonic and real time alike from the page's clock, in ns.
            const ns = BigInt(Math.round((performance.timeOrigin + performance.now()) * 1e6));
            dataView().setBigUint64(out, ns, true);
            return 0;
        },
        clock_res_get(id, out) {
            dataView().setBigUint64(out, 1000n, true);
            return 0;
        },
        random_get(buffer, length) {
            crypto.getRandomValues(u8().subarray(buffer, buffer + length));
            return 0;
        },
        fd_write(fd, iovs, count, written) {
            if (fd !== 1 && fd !== 2)
                return kBadFile;
            let total = 0;
            const d = dataView();
            for (let i = 0; i < count; ++i) {
                const base = d.getUint32(iovs + 8 * i, true), length = d.getUint32(iovs + 8 * i + 4, true);
                pending += decoder.decode(u8().slice(base, base + length));
                total += length;
            }
            const lines = pending.split('\n');
            pending = lines.pop();
            for (const line of lines)
                console.warn(line);
            d.setUint32(written, total, true);
            return 0;
        },
        environ_sizes_get(count, size) {
            dataView().setUint32(count, 0, true);
            dataView().setUint32(size, 0, true);
            return 0;
        },
        environ_get() { return 0; },
        args_sizes_get(count, size) {
            dataView().setUint32(count, 0, true);
            dataView().setUint32(size, 0, true);
            return 0;
        },
        args_get() { return 0; },
        proc_exit(code) { throw new Exit(`the module exited with status ${code}`); },
    };
    // Whatever else the C library links to says it is not supported.
    const imports = {
        wasi_snapshot_preview1: new Proxy(wasi, {
            get: (target, name) => target[name] ?? (() => kNotSupported),
        }),
        env: {
            hp_post_batch(xy, discs) {
                m.onBatch(f32().subarray(xy >> 2, (xy >> 2) + 2 * discs));
            },
        },
    };

    const url = new URL('./haftperlen.wasm', import.meta.url);
    const response = await fetch(url);
    if (!response.ok)
        throw new Error(`haftperlen.wasm could not be loaded (${response.status} ${response.statusText})`);
    ({instance} = await WebAssembly.instantiate(await response.arrayBuffer(), imports));
    instance.exports._initialize();

    for (const [name, value] of Object.entries(instance.exports))
        if (typeof value === 'function')
            m['_' + name] = value;
    Object.defineProperties(m, {
        HEAPU8: {get: u8},
        HEAPU32: {get: u32},
        HEAPF32: {get: f32},
    });
    m.UTF8ToString = (pointer) => {
        const bytes = u8();
        let end = pointer;
        while (bytes[end] !== 0)
            ++end;
        return decoder.decode(bytes.subarray(pointer, end));
    };
    // A string argument is copied into the module's memory for the call.
    m.ccall = (name, returns, types, args) => {
        const held = [];
        try {
            const values = args.map((value, i) => {
                if (types[i] !== 'string')
                    return value;
                const bytes = encoder.encode(String(value));
                const pointer = instance.exports.malloc(bytes.length + 1);
                u8().set(bytes, pointer);
                u8()[pointer + bytes.length] = 0;
                held.push(pointer);
                return pointer;
            });
            const result = instance.exports[name](...values);
            return returns === 'string' ? m.UTF8ToString(result) : result;
        } finally {
            for (const pointer of held)
                instance.exports.free(pointer);
        }
    };
    return m;
}
