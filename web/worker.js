// SPDX-License-Identifier: GPL-3.0-or-later
// The run's thread: the model compiled to WebAssembly grows here a slice at
// a time, and the placements go to the page in batches as they are made.
// Between two slices the thread answers the page: pause, resume, step,
// stop, a new pace. One run at a time; the page keeps the queue.
import createHaftperlen from './haftperlen.js';

let run = 0; // the run whose batches are posted
const ready = createHaftperlen({
    onBatch(xy) {
        const copy = Float32Array.from(xy);
        postMessage({kind: 'batch', run, xy: copy}, [copy.buffer]);
    },
});

ready.then((m) => {
    postMessage({
        kind: 'ready',
        entries: JSON.parse(m.UTF8ToString(m._hp_entries())),
        rules: JSON.parse(m.UTF8ToString(m._hp_rules())),
        fields: JSON.parse(m.UTF8ToString(m._hp_fields())),
    });
}, (error) => postMessage({kind: 'failed', problem: String(error)}));

// The run growing: {run, target, placed, paused, from, base}; pace is in
// discs a second (0: as fast as it grows), `spread` a whole run's ms.
let growing = null;
let pace = 0, spread = 0;
let slice = 16;          // discs a slice, tuned to take a few ms
let liveDue = 0;         // when the plots are next measured
let liveCost = 0;        // ms the last measuring took
let tickAsked = false;
let timer = null;

// Any failure here ends the module's use: the page is told, and starts a
// new thread (a throw inside a handler never reaches the page's onerror).
function guarded(work) {
    try {
        work();
    } catch (error) {
        growing = null;
        postMessage({kind: 'died', problem: String(error && error.message || error)});
    }
}

let m = null;
onmessage = (event) => ready.then((module) => {
    m = module;
    guarded(() => answer(event.data));
});

// The next slice soon: at once through a channel (a timeout of 0 waits
// several ms), or after `delay` ms when the pace holds the run back.
const channel = new MessageChannel();
channel.port1.onmessage = () => {
    tickAsked = false;
    guarded(tick);
};
function later(delay = 0) {
    if (timer !== null || tickAsked)
        return;
    if (delay > 0) {
        timer = setTimeout(() => {
            timer = null;
            guarded(tick);
        }, delay);
    } else {
        tickAsked = true;
        channel.port2.postMessage(0);
    }
}

function rate() {
    if (spread > 0 && growing)
        return Math.max(growing.target * 1000 / spread, 1e-9);
    return pace;
}

// The pace counts from now: after a pause, a step or a change of pace.
function restartPace() {
    if (growing) {
        growing.from = performance.now();
        growing.base = growing.placed;
    }
}

function answer(ask) {
    if (ask.kind === 'grow') {
        run = ask.run;
        const problem = m.ccall('hp_choose', 'string', ['string'], [ask.address]);
        if (problem) {
            postMessage({kind: 'refused', run, problem});
            return;
        }
        const chosen = JSON.parse(m.UTF8ToString(m._hp_chosen()));
        const seed = chosen.seed ?? ask.seed;
        if (ask.ensemble !== undefined)
            m._hp_ensemble_clear(ask.ensemble ? 1 : 0);
        const target = m._hp_start(seed);
        growing = {run, target, placed: 0, paused: !!ask.paused, from: 0, base: 0};
        restartPace();
        postMessage({kind: 'started', run, chosen, seed, target, paused: growing.paused});
        liveDue = 0;
        if (ask.step)
            step(ask.step);
        else if (!growing.paused)
            later();
    } else if (ask.kind === 'pace') {
        pace = ask.rate;
        spread = ask.spread;
        restartPace();
        if (growing && !growing.paused)
            later();
    } else if (ask.kind === 'pause') {
        if (growing && growing.run === ask.run) {
            growing.paused = true;
            postLive();
            postMessage({kind: 'paused', run: ask.run, placed: growing.placed});
        }
    } else if (ask.kind === 'resume') {
        if (growing && growing.run === ask.run && growing.paused) {
            growing.paused = false;
            restartPace();
            postMessage({kind: 'resumed', run: ask.run});
            later();
        }
    } else if (ask.kind === 'step') {
        if (growing && growing.run === ask.run)
            step(ask.discs);
    } else if (ask.kind === 'stop') {
        if (growing && growing.run === ask.run)
            finish(true);
    } else if (ask.kind === 'csv') {
        // The CSV's bytes, copied once and handed over: no string is made of them.
        const pointer = m._hp_csv();
        const bytes = m.HEAPU8.slice(pointer, pointer + m._hp_csv_size());
        postMessage({kind: 'csv', run: ask.run, bytes}, [bytes.buffer]);
    } else if (ask.kind === 'summary') {
        postMessage({
            kind: 'summary', run: ask.run,
            line: m.UTF8ToString(m._hp_ensemble_summary(ask.seconds)),
        });
    }
}

// A step pauses the run and places `discs` more.
function step(discs) {
    const was = growing.paused;
    growing.paused = true;
    growing.placed += m._hp_step(discs);
    postLive();
    if (m._hp_done() === 1)
        finish(false);
    else if (!was)
        postMessage({kind: 'paused', run: growing.run, placed: growing.placed});
}

function tick() {
    if (!growing || growing.paused)
        return;
    let discs = slice;
    const perSecond = rate();
    if (perSecond > 0) {
        const due = growing.base +
            Math.floor((performance.now() - growing.from) * perSecond / 1000);
        if (due <= growing.placed) {
            // The next disc's time, at most a second away so that a change
            // of pace is taken soon.
            const wait = (growing.placed + 1 - growing.base) * 1000 / perSecond -
                (performance.now() - growing.from);
            later(Math.min(Math.max(wait, 1), 1000));
            return;
        }
        discs = Math.min(due - growing.placed, slice);
    }
    const start = performance.now();
    growing.placed += m._hp_step(discs);
    const took = performance.now() - start;
    // Slices of about 10 ms: short enough to answer at once, long enough
    // that posting and returning cost little.
    if (took < 5 && discs === slice)
        slice = Math.min(slice * 2, 1 << 20);
    else if (took > 20)
        slice = Math.max(slice >> 1, 1);
    if (m._hp_done() === 1) {
        finish(false);
        return;
    }
    if (performance.now() >= liveDue)
        postLive();
    later();
}

// The plots' measures, at most a tenth of the time: a large run's take long.
function postLive() {
    const start = performance.now();
    const live = JSON.parse(m.UTF8ToString(m._hp_live()));
    liveCost = performance.now() - start;
    liveDue = performance.now() + Math.max(250, 10 * liveCost);
    postMessage({kind: 'live', run: growing ? growing.run : run, live});
}

function finish(stopped) {
    const ended = growing;
    growing = null;
    const count = m._hp_finish();
    postMessage({
        kind: 'ended', run: ended.run, count, target: ended.target, stopped,
        record: m.UTF8ToString(m._hp_record()),
        hash: m.UTF8ToString(m._hp_state_hash()),
        reachedLaunchCircle: m._hp_reached_launch_circle() === 1,
        live: JSON.parse(m.UTF8ToString(m._hp_live())),
        memory: m.HEAPU8.length, // the module's memory, bytes
    });
}
