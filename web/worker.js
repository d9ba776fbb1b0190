// SPDX-License-Identifier: GPL-3.0-or-later
// The run's thread: the model compiled to WebAssembly grows here, and the
// placements go to the page in batches as they are made. Messages are
// handled one at a time, so runs asked for during a run wait their turn.
import createHaftperlen from './haftperlen.js';

let run = 0; // the run whose batches are posted
const ready = createHaftperlen({
    onBatch(xy) {
        const copy = Float32Array.from(xy);
        postMessage({kind: 'batch', run, xy: copy}, [copy.buffer]);
    },
});

ready.then((m) => {
    postMessage({kind: 'ready', entries: JSON.parse(m.UTF8ToString(m._hp_entries()))});
}, (error) => postMessage({kind: 'failed', problem: String(error)}));

onmessage = async (event) => {
    const m = await ready;
    const ask = event.data;
    if (ask.kind === 'grow') {
        run = ask.run;
        const problem = m.ccall('hp_choose', 'string', ['string'], [ask.address]);
        if (problem) {
            postMessage({kind: 'refused', run, problem});
            return;
        }
        const chosen = JSON.parse(m.UTF8ToString(m._hp_chosen()));
        const seed = chosen.seed ?? ask.seed;
        postMessage({kind: 'started', run, chosen, seed});
        const count = m._hp_grow(seed);
        postMessage({
            kind: 'ended', run, count,
            record: m.UTF8ToString(m._hp_record()),
            hash: m.UTF8ToString(m._hp_state_hash()),
            reachedLaunchCircle: m._hp_reached_launch_circle() === 1,
            memory: m.HEAPU8.length, // the module's memory, bytes
        });
    } else if (ask.kind === 'csv') {
        // The CSV's bytes, copied once and handed over: no string is made of them.
        const pointer = m._hp_csv();
        const bytes = m.HEAPU8.slice(pointer, pointer + m._hp_csv_size());
        postMessage({kind: 'csv', run: ask.run, bytes}, [bytes.buffer]);
    }
};
