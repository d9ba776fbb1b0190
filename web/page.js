// SPDX-License-Identifier: GPL-3.0-or-later
// The page: the selector, the clicks and keys, the address, the downloads.
// Runs grow in the worker (worker.js); this thread only draws what it is
// handed, at the display's frames, and stays free for the reader meanwhile.
import {Picture} from './drawing.js';

const $ = (id) => document.getElementById(id);
const canvas = $('picture');
const picture = new Picture(canvas);
let worker = null;
let entries = [];
let nextRun = 1;
let waiting = 0;       // runs asked for and not yet drawn to their end
const handed = [];     // what the worker said, in order, not yet drawn
let drawing = null;    // the run on screen: {run, chosen, seed, drawn, start}
let last = null;       // the last run drawn to its end, with its record
let frameAsked = false;
let ended = 0;         // runs drawn to their end or refused
let exporting = false; // Export Positions asked for and not yet downloaded
const timing = (window.hpTiming = {asked: new Map(), firstDisc: new Map()});

function setState() {
    document.body.dataset.state = waiting > 0 ? 'growing' : 'idle';
    $('waiting').textContent =
        waiting > 1 ? `${waiting - 1} more ${waiting === 2 ? 'run waits' : 'runs wait'}` : '';
    for (const id of ['save', 'export', 'record-download'])
        $(id).disabled = !last || waiting > 0;
    // Busy while the worker writes the CSV: a large run's takes a while.
    $('export').disabled ||= exporting;
    $('export').setAttribute('aria-busy', String(exporting));
    $('export').textContent = exporting ? 'Exporting…' : 'Export Positions';
}

function say(text) {
    $('message').textContent = text;
    $('message').hidden = !text;
}

function startWorker() {
    worker = new Worker(new URL('./worker.js', import.meta.url), {type: 'module'});
    worker.onmessage = (event) => {
        const said = event.data;
        if (said.kind === 'ready') {
            entries = said.entries;
            fillSelector();
            growFromAddress();
        } else if (said.kind === 'csv') {
            download(new Blob([said.bytes], {type: 'text/csv'}), `${runName(last)}.csv`);
            exporting = false;
            timing.exported = performance.now();
            setState();
        } else if (said.kind === 'failed') {
            say(`The model could not be loaded: ${said.problem}`);
        } else {
            handed.push(said);
            askFrame();
        }
    };
    // A run the page cannot hold ends the module: say so and start afresh.
    worker.onerror = (event) => {
        event.preventDefault();
        worker.terminate();
        handed.length = 0;
        drawing = null;
        waiting = 0;
        exporting = false;
        say('The run needed more memory than this browser gives the page; it was stopped. ' +
            'Grow fewer discs here, or larger runs with haftperlen-cli.');
        setState();
        startWorker();
    };
}

function fillSelector() {
    const group = $('entries');
    group.replaceChildren();
    entries.forEach(([count, radius], i) => {
        const label = document.createElement('label');
        const input = document.createElement('input');
        input.type = 'radio';
        input.name = 'entry';
        input.value = String(i);
        input.checked = i === 0;
        label.append(input, ` ${count} / ${radius}`);
        group.append(label);
    });
}

function selectedEntry() {
    const chosen = document.querySelector('input[name=entry]:checked');
    return chosen ? Number(chosen.value) : 0;
}

function randomSeed() {
    return crypto.getRandomValues(new Uint32Array(1))[0];
}

// Grows the run an address names; a seed is drawn when it names none.
function grow(address) {
    if (!worker || entries.length === 0)
        return;
    const run = nextRun++;
    timing.asked.set(run, performance.now());
    ++waiting;
    setState();
    worker.postMessage({kind: 'grow', run, address, seed: randomSeed()});
}

function growFromAddress() {
    const address = decodeURIComponent(location.hash.replace(/^#/, ''));
    if (address)
        grow(address);
}

// The address of a run: its entry or geometry, and its seed.
function linkOf(r) {
    const c = r.chosen;
    const geometry = c.entry !== null
        ? `entry=${c.entry}`
        : `count=${c.count}&radius=${c.radius}&deflection=${c.deflection}` +
              `&launch_radius=${c.launch_radius}&precision=${c.precision}` +
              `&contact=${c.contact}&launch=${c.launch}`;
    return `#${geometry}&seed=${r.seed}`;
}

function runName(r) {
    const c = r.chosen;
    return c.entry !== null ? `haftperlen-entry${c.entry}-seed${r.seed}`
                            : `haftperlen-count${c.count}-radius${c.radius}-seed${r.seed}`;
}

function describe(r) {
    const c = r.chosen;
    const what = c.entry !== null
        ? `entry ${c.entry}`
        : `${c.count} discs of radius ${c.radius}, launch radius ${c.launch_radius}, ` +
              `deflection ${c.deflection}°, ${c.precision} precision` +
              (c.contact === 'nearest' && c.launch === 'aimed'
                   ? '' : `, ${c.contact} contact, ${c.launch} launch`);
    return `${what}, seed ${r.seed}`;
}

function askFrame() {
    if (!frameAsked) {
        frameAsked = true;
        requestAnimationFrame(frame);
    }
}

const kPacedRun = 5000; // ms a watched run takes on screen, as in the window

// Draws what was handed over since the last frame: all of it, or when
// watched, as much as the run's share of kPacedRun allows.
function frame(now) {
    frameAsked = false;
    while (handed.length > 0) {
        const said = handed[0];
        if (said.kind === 'refused') {
            handed.shift();
            --waiting;
            ++ended;
            say(said.problem);
        } else if (said.kind === 'started') {
            handed.shift();
            say(said.chosen.note);
            drawing = {run: said.run, chosen: said.chosen, seed: said.seed, drawn: 0, start: now};
            picture.begin(said.chosen.radius, said.chosen.entry === null);
            $('run').textContent = `Growing ${describe(drawing)}`;
            $('link').href = linkOf(drawing);
            $('link').textContent = 'Link to this run';
        } else if (said.kind === 'batch') {
            const xy = said.xy;
            let from = said.from ?? 0;
            let to = xy.length / 2;
            if ($('watch').checked) {
                const due = Math.floor(drawing.chosen.count * (now - drawing.start) / kPacedRun);
                to = Math.min(to, from + Math.max(due - drawing.drawn, 0));
            }
            for (let i = from; i < to; ++i)
                picture.disc(xy[2 * i], xy[2 * i + 1]);
            drawing.drawn += to - from;
            if (to > 0 && !timing.firstDisc.has(said.run))
                timing.firstDisc.set(said.run, now);
            if (to < xy.length / 2) {
                said.from = to;
                break;
            }
            handed.shift();
        } else if (said.kind === 'ended') {
            handed.shift();
            --waiting;
            last = {...drawing, record: said.record, hash: said.hash, count: said.count};
            timing.memory = said.memory;
            drawing = null;
            ++ended;
            showRun(last, said);
        }
    }
    picture.show();
    $('discs').textContent = drawing ? String(drawing.drawn) : last ? String(last.count) : '0';
    setState();
    document.body.dataset.ended = String(ended);
    if (handed.length > 0)
        askFrame();
}

function showRun(r, said) {
    $('run').textContent = `Grown: ${describe(r)}`;
    $('hash').textContent = r.hash;
    $('record').textContent = r.record;
    const record = JSON.parse(r.record);
    const number = (v, digits) => (typeof v === 'number' ? v.toFixed(digits) : '–');
    const rows = [
        ['Discs after the seed', String(record.count)],
        ['Launches', String(record.attempts)],
        ['Largest distance (px)', number(record.max_distance, 2)],
        ['Radius of gyration (px)', number(record.rg, 2)],
        ['Mass–radius dimension', number(record.d_mass_radius, 3)],
        ['Growth dimension', number(record.d_growth, 3)],
        ['Seconds to grow', number(record.seconds, 3)],
    ];
    const table = $('measures');
    table.replaceChildren();
    for (const [name, value] of rows) {
        const row = table.insertRow();
        const th = document.createElement('th');
        th.scope = 'row';
        th.textContent = name;
        row.append(th);
        row.insertCell().textContent = value;
    }
    if (said.reachedLaunchCircle)
        say(`The cluster reached the launch circle after ${r.count} discs; ` +
            'give a larger launch radius.');
}

function download(text, name, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(text instanceof Blob ? text : new Blob([text], {type}));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// A click is a press and a release of the primary button on the picture.
let pressed = false;
canvas.addEventListener('pointerdown', (e) => { pressed = e.button === 0; });
canvas.addEventListener('pointerup', (e) => {
    if (pressed && e.button === 0)
        grow(`entry=${selectedEntry()}`);
    pressed = false;
});
canvas.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        grow(`entry=${selectedEntry()}`);
    }
});
// Enter grows from anywhere but the controls that take it themselves.
document.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.defaultPrevented)
        return;
    const tag = e.target.tagName;
    if (tag === 'BUTTON' || tag === 'A' || tag === 'TEXTAREA' || e.target.closest('dialog'))
        return;
    e.preventDefault();
    grow(`entry=${selectedEntry()}`);
});
window.addEventListener('hashchange', growFromAddress);

$('save').addEventListener('click', () => canvas.toBlob((blob) => download(blob, `${runName(last)}.png`)));
$('export').addEventListener('click', () => {
    exporting = true;
    timing.exportAsked = performance.now();
    setState();
    worker.postMessage({kind: 'csv', run: last.run});
});
$('record-download').addEventListener('click', () =>
    download(last.record, `${runName(last)}.json`, 'application/json'));

const dialog = $('other');
$('grow-other').addEventListener('click', () => dialog.showModal());
$('other-form').addEventListener('submit', (e) => {
    if (e.submitter && e.submitter.value === 'cancel')
        return;
    const field = (id) => $(id).value.trim();
    grow(`count=${field('count')}&radius=${field('radius')}&deflection=${field('deflection')}`);
});

setState();
startWorker();
