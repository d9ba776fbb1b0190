// SPDX-License-Identifier: GPL-3.0-or-later
// The page: the selector, the clicks and keys, the address, the run's
// controls, the plots, the downloads. Runs grow in the worker (worker.js),
// a slice at a time; this thread only draws what it is handed, at the
// display's frames, and stays free for the reader meanwhile. Every message
// it writes is text (textContent), never markup.
import {Picture} from './drawing.js';
import {LivePlots} from './plots.js';
import {View} from './view.js';

const $ = (id) => document.getElementById(id);
const canvas = $('picture');
const picture = new Picture(canvas);
const view = new View($('view'), canvas, $('zoom-text'), picture);
const plots = new LivePlots($('live'), $('plot-rg'), $('plot-rg-text'), $('plot-slope'),
                            $('plot-slope-text'));
let worker = null;
let workers = 0;       // threads started: a restart after a failure is the second
let entries = [];
let rules = [];        // the rules of the run an address may name, from the model
let nextRun = 1;
const queue = [];      // runs asked for and not yet handed to the worker
let inWorker = null;   // the run the worker grows: {run, ...}
let undrawn = 0;       // runs ended in the worker whose end is not drawn yet
const handed = [];     // what the worker said, in order, not yet drawn
let drawing = null;    // the run on screen: {run, chosen, seed, drawn, target, paused}
let last = null;       // the last run drawn to its end, with its record
let frameAsked = false;
let ended = 0;         // runs drawn to their end or refused
let grown = 0;         // runs grown since the page opened, whatever their end
let ensemble = null;   // Grow 10: {runs, left, seeds, start, address}
let exporting = false; // Export Positions asked for and not yet downloaded
const timing = (window.hpTiming = {asked: new Map(), firstDisc: new Map()});

const kPacedRun = 5000; // ms a watched run takes, as in the window
// The pace's steps: discs a second, the last as fast as the run grows.
const kPaces = [1, 10, 100, 1000, 10000, 100000, 0];

function waiting() {
    return queue.length + (inWorker ? 1 : 0) + undrawn;
}

function setState() {
    const n = waiting();
    document.body.dataset.state = n > 0 ? 'growing' : 'idle';
    document.body.dataset.workers = String(workers);
    document.body.dataset.grown = String(grown);
    const more = queue.length;
    $('waiting').textContent =
        more > 0 ? `${more} more ${more === 1 ? 'run waits' : 'runs wait'}` : '';
    for (const id of ['save', 'export', 'record-download'])
        $(id).disabled = !last || n > 0;
    // Busy while the worker writes the CSV: a large run's takes a while.
    $('export').disabled ||= exporting;
    $('export').setAttribute('aria-busy', String(exporting));
    $('export').textContent = exporting ? 'Exporting…' : 'Export Positions';
    $('copy-link').disabled = !drawing && !last;
    const running = inWorker !== null;
    $('stop').disabled = !running;
    $('pause').disabled = !running;
    $('pause').textContent = running && inWorker.paused ? 'Resume' : 'Pause';
    $('pause').setAttribute('aria-pressed', String(running && inWorker.paused));
    $('clear-queue').disabled = queue.length === 0;
}

// One line for the reader: `kind` is 'error', 'note' (how the run differs
// from what was asked) or 'done'.
function say(text, kind = 'error') {
    const message = $('message');
    message.textContent = text ?? '';
    message.hidden = !text;
    message.className = kind;
}

function startWorker() {
    ++workers;
    worker = new Worker(new URL('./worker.js', import.meta.url), {type: 'module'});
    let loaded = false;
    worker.onmessage = (event) => {
        const said = event.data;
        if (said.kind === 'ready') {
            loaded = true;
            document.body.dataset.ready = String(workers);
            entries = said.entries;
            rules = said.rules;
            plots.describe(said.fields);
            fillSelector();
            fillRules();
            sendPace();
            // Only the first thread grows what the address names: after a
            // failure the address may name the run that failed.
            if (workers === 1)
                growFromAddress();
            sendNext();
        } else if (said.kind === 'csv') {
            download(new Blob([said.bytes], {type: 'text/csv'}), `${runName(last)}.csv`);
            exporting = false;
            timing.exported = performance.now();
        } else if (said.kind === 'summary') {
            showEnsemble(said.line);
        } else if (said.kind === 'failed') {
            notLoaded(said.problem);
        } else if (said.kind === 'died') {
            died(said.problem);
        } else {
            if (said.kind === 'ended' || said.kind === 'refused') {
                if (inWorker && inWorker.run === said.run) {
                    inWorker = null;
                    ++undrawn;
                }
                sendNext();
            } else if (said.kind === 'paused' && inWorker && inWorker.run === said.run) {
                inWorker.paused = true;
            } else if (said.kind === 'resumed' && inWorker && inWorker.run === said.run) {
                inWorker.paused = false;
            }
            handed.push(said);
            askFrame();
        }
        setState();
    };
    // The thread could not start (its script or the model missing), or it
    // failed outside a handler.
    worker.onerror = (event) => {
        event.preventDefault();
        if (!loaded)
            notLoaded(event.message || 'the run thread could not be started');
        else
            died(event.message || 'unknown failure');
    };
}

// The model could not be loaded: what is wrong and what to do, in words.
async function notLoaded(problem) {
    let what = 'is damaged (it is not a WebAssembly module this browser can compile)';
    try {
        const answer = await fetch(new URL('./haftperlen.wasm', import.meta.url), {method: 'HEAD'});
        if (!answer.ok)
            what = `is missing (the server answered ${answer.status})`;
    } catch {
        what = 'could not be fetched';
    }
    say(`The page cannot grow runs: its model, haftperlen.wasm, ${what}. Reload the page; ` +
        'if that does not help, the site needs rebuilding (make web) or reinstalling ' +
        `(the haftperlen package). Details: ${problem}`);
    for (const id of ['grow-other', 'grow-ten', 'step-one', 'step-ten'])
        $(id).disabled = true;
}

// The run thread failed: the run it grew is lost, the queue is dropped,
// and a new thread takes the next click.
function died(problem) {
    worker.terminate();
    handed.length = 0;
    queue.length = 0;
    inWorker = null;
    undrawn = 0;
    drawing = null;
    ensemble = null;
    exporting = false;
    ++ended;
    document.body.dataset.ended = String(ended);
    say('The run stopped: the page\'s run thread failed, and the run was lost. A run this ' +
        'large may need more memory than the browser gives the page: grow fewer discs here, ' +
        'or larger runs with haftperlen-cli. The page is ready for another run. ' +
        `(${problem})`);
    $('run').textContent = 'Nothing growing.';
    startWorker();
    setState();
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
        label.append(input, ` ${count} / ${radius} px`);
        group.append(label);
    });
}

// Grow Other's choice of each rule the model names: a new rule appears
// here without a change to the page.
function fillRules() {
    const box = $('rule-fields');
    box.replaceChildren();
    for (const rule of rules) {
        const label = document.createElement('label');
        const select = document.createElement('select');
        select.id = `rule-${rule.key}`;
        select.dataset.key = rule.key;
        const chosen = document.createElement('option');
        chosen.value = '';
        chosen.textContent = 'as haftperlen-cli chooses';
        select.append(chosen);
        for (const name of rule.names) {
            const option = document.createElement('option');
            option.value = name;
            option.textContent = name;
            select.append(option);
        }
        label.append(`${rule.key[0].toUpperCase()}${rule.key.slice(1)} `, select);
        box.append(label);
    }
}

function selectedEntry() {
    const chosen = document.querySelector('input[name=entry]:checked');
    return chosen ? Number(chosen.value) : 0;
}

function randomSeed() {
    return crypto.getRandomValues(new Uint32Array(1))[0];
}

// Queues the run an address names; a seed is drawn when it names none.
function grow(address, extra = {}) {
    if (!worker || entries.length === 0)
        return null;
    const run = nextRun++;
    timing.asked.set(run, performance.now());
    queue.push({kind: 'grow', run, address, seed: randomSeed(), ...extra});
    sendNext();
    setState();
    return run;
}

function sendNext() {
    if (inWorker || queue.length === 0 || entries.length === 0)
        return;
    const ask = queue.shift();
    inWorker = {run: ask.run, paused: !!ask.paused || !!ask.step};
    worker.postMessage(ask);
}

function growFromAddress() {
    const address = location.hash.replace(/^#/, '');
    if (address)
        grow(address);
}

// The address of a run: its entry or geometry with every rule, and its seed.
// A walk is not deflected: its deflection, 0, is one no address may give.
function linkOf(r) {
    const c = r.chosen;
    const deflection = c.deflection === '0' ? [] : [`deflection=${c.deflection}`];
    const geometry = c.entry !== null
        ? `entry=${c.entry}`
        : [`count=${c.count}`, `radius=${c.radius}`, ...deflection,
           `launch_radius=${c.launch_radius}`, ...rules.map((rule) => `${rule.key}=${c[rule.key]}`)]
              .join('&');
    return `#${geometry}&seed=${r.seed}`;
}

function runName(r) {
    const c = r.chosen;
    return c.entry !== null ? `haftperlen-entry${c.entry}-seed${r.seed}`
                            : `haftperlen-count${c.count}-radius${c.radius}-seed${r.seed}`;
}

function describe(r) {
    const c = r.chosen;
    if (c.entry !== null)
        return `entry ${c.entry}, seed ${r.seed}`;
    // Each rule the model names, unless it is its default.
    const other = rules.filter((rule) => rule.key !== 'precision' && c[rule.key] !== rule.names[0])
        .map((rule) => `${c[rule.key]} ${rule.key}`);
    return `${c.count} discs of radius ${c.radius}, launch radius ${c.launch_radius}, ` +
        `deflection ${c.deflection}°, ${c.precision} precision` +
        other.map((o) => `, ${o}`).join('') + `, seed ${r.seed}`;
}

function askFrame() {
    if (!frameAsked) {
        frameAsked = true;
        requestAnimationFrame(frame);
    }
}

// Draws what was handed over since the last frame.
function frame(now) {
    frameAsked = false;
    while (handed.length > 0) {
        const said = handed.shift();
        if (said.kind === 'refused') {
            --undrawn;
            ++ended;
            ++grown;
            ensemble = null;
            say(said.problem);
        } else if (said.kind === 'started') {
            say(said.chosen.note, 'note');
            drawing = {run: said.run, chosen: said.chosen, seed: said.seed, drawn: 0,
                       target: said.target, paused: said.paused};
            picture.begin(said.chosen.radius, said.chosen.entry === null);
            plots.begin();
            showGrowing();
            // The address names the run on screen from now on, and the
            // selector shows its entry.
            history.replaceState(null, '', linkOf(drawing));
            $('link').href = linkOf(drawing);
            $('link').textContent = 'Link to this run';
            if (said.chosen.entry !== null) {
                const radio = document.querySelectorAll('input[name=entry]')[said.chosen.entry];
                if (radio)
                    radio.checked = true;
            }
        } else if (said.kind === 'batch') {
            const xy = said.xy;
            for (let i = 0; i < xy.length / 2; ++i)
                picture.disc(xy[2 * i], xy[2 * i + 1]);
            if (drawing) {
                drawing.drawn += xy.length / 2;
                if (xy.length > 0 && !timing.firstDisc.has(said.run))
                    timing.firstDisc.set(said.run, now);
            }
        } else if (said.kind === 'live') {
            if (drawing && drawing.run === said.run)
                plots.show(said.live, drawing.target);
        } else if (said.kind === 'paused' || said.kind === 'resumed') {
            if (drawing && drawing.run === said.run) {
                drawing.paused = said.kind === 'paused';
                showGrowing();
            }
        } else if (said.kind === 'ended') {
            --undrawn;
            ++grown;
            last = {...drawing, record: said.record, hash: said.hash, count: said.count};
            timing.memory = said.memory;
            drawing = null;
            ++ended;
            plots.show(said.live, said.target);
            showRun(last, said);
            if (ensemble)
                ensembleRunEnded(said);
        }
    }
    picture.show();
    view.update();
    $('discs').textContent = drawing ? String(drawing.drawn) : last ? String(last.count) : '0';
    setState();
    document.body.dataset.ended = String(ended);
    if (handed.length > 0)
        askFrame();
}

function showGrowing() {
    const r = drawing;
    $('run').textContent = `${r.paused ? 'Paused' : 'Growing'}: ${describe(r)}` +
        (r.paused ? ` (${r.drawn} of ${r.target} discs)` : '');
}

function showRun(r, said) {
    if (said.reachedLaunchCircle) {
        $('run').textContent =
            `Stopped after ${said.count} of ${said.target} discs: reached the launch circle. ` +
            describe(r);
        say('The cluster reached the launch circle; give a larger launch radius to grow it ' +
            'further.', 'note');
    } else if (said.stopped) {
        $('run').textContent =
            `Stopped after ${said.count} of ${said.target} discs: stopped by you. ${describe(r)}`;
    } else {
        $('run').textContent = `Grown: ${said.count} discs, ${describe(r)}`;
    }
    $('hash').textContent = r.hash;
    $('record').textContent = r.record;
    const record = JSON.parse(r.record);
    const number = (v, digits) => (typeof v === 'number' ? v.toFixed(digits) : '–');
    fillTable($('measures'), [
        ['Discs after the seed', String(record.count)],
        ['Launches', String(record.attempts)],
        ['Largest distance (px)', number(record.max_distance, 2)],
        ['Radius of gyration (px)', number(record.rg, 2)],
        ['Mass–radius dimension', number(record.d_mass_radius, 3)],
        ['Growth dimension', number(record.d_growth, 3)],
        ['Seconds to grow', number(record.seconds, 3)],
    ]);
}

function fillTable(table, rows) {
    table.replaceChildren();
    for (const [name, ...values] of rows) {
        const row = table.insertRow();
        const th = document.createElement('th');
        th.scope = 'row';
        th.textContent = name;
        row.append(th);
        for (const value of values)
            row.insertCell().textContent = value;
    }
}

// Grow 10: ten runs of the selected entry with the seeds S..S+9, then their
// summary as haftperlen-cli summarize gives it.
const kEnsembleRuns = 10;
function growTen() {
    const entry = selectedEntry();
    const first = randomSeed() % (2 ** 32 - kEnsembleRuns);
    ensemble = {runs: kEnsembleRuns, left: kEnsembleRuns, first, entry, start: performance.now()};
    $('ensemble').hidden = true;
    for (let i = 0; i < kEnsembleRuns; ++i)
        grow(`entry=${entry}&seed=${first + i}`, i === 0 ? {ensemble: true} : {});
}

function ensembleRunEnded(said) {
    if (said.stopped) {
        ensemble = null;
        return;
    }
    if (--ensemble.left === 0) {
        worker.postMessage({kind: 'summary', run: said.run,
                            seconds: (performance.now() - ensemble.start) / 1000});
    }
}

function showEnsemble(line) {
    const e = ensemble;
    ensemble = null;
    if (!line || !e)
        return;
    const summary = JSON.parse(line);
    const value = (key, digits) => {
        const s = summary[key];
        if (!s || typeof s.mean !== 'number')
            return '–';
        return typeof s.se === 'number' ? `${s.mean.toFixed(digits)} ± ${s.se.toFixed(digits)}`
                                         : s.mean.toFixed(digits);
    };
    const table = $('ensemble');
    fillTable(table, [
        [`Entry ${e.entry}, seeds ${e.first}–${e.first + e.runs - 1}`, 'mean ± standard error'],
        ['Largest distance (px)', value('max_distance', 2)],
        ['Radius of gyration (px)', value('rg', 2)],
        ['Mass–radius dimension', value('d_mass_radius', 3)],
        ['Growth dimension', value('d_growth', 3)],
        ['Launches', value('attempts', 0)],
    ]);
    table.dataset.summary = line;
    table.hidden = false;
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

function sendPace() {
    const rate = kPaces[Number($('pace').value)];
    $('pace-text').textContent = $('watch').checked ? `each run over ${kPacedRun / 1000} s (Watch It Grow)`
        : rate === 0 ? 'as fast as it grows' : `${rate} ${rate === 1 ? 'disc' : 'discs'} a second`;
    $('pace').disabled = $('watch').checked;
    worker?.postMessage({kind: 'pace', rate, spread: $('watch').checked ? kPacedRun : 0});
}

// A click is a press and a release of the primary button on the picture,
// without a drag between (a drag pans the view).
canvas.addEventListener('pointerup', (e) => {
    if (e.button === 0 && view.wasClick())
        grow(`entry=${selectedEntry()}`);
});
canvas.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        grow(`entry=${selectedEntry()}`);
    }
});
// Enter grows on the page itself and on the selector; every other control
// keeps its own Enter.
document.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.defaultPrevented)
        return;
    const onSelector = e.target instanceof HTMLInputElement && e.target.name === 'entry';
    if (e.target !== document.body && !onSelector)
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
$('copy-link').addEventListener('click', async () => {
    const link = new URL(linkOf(drawing ?? last), location.href).href;
    try {
        await navigator.clipboard.writeText(link);
        say('The link to this run is copied.', 'done');
    } catch {
        say(`The browser did not let the page copy; the link is: ${link}`, 'note');
    }
});

$('stop').addEventListener('click', () => {
    if (inWorker)
        worker.postMessage({kind: 'stop', run: inWorker.run});
});
$('pause').addEventListener('click', () => {
    if (inWorker)
        worker.postMessage({kind: inWorker.paused ? 'resume' : 'pause', run: inWorker.run});
});
// A step goes to the run growing; with none, it starts one of the selected
// entry, paused, and places its first discs.
for (const [id, discs] of [['step-one', 1], ['step-ten', 10]]) {
    $(id).addEventListener('click', () => {
        if (inWorker) {
            inWorker.paused = true;
            worker.postMessage({kind: 'step', run: inWorker.run, discs});
        } else {
            grow(`entry=${selectedEntry()}`, {paused: true, step: discs});
        }
        setState();
    });
}
$('clear-queue').addEventListener('click', () => {
    const dropped = queue.length;
    queue.length = 0;
    ensemble = null;
    say(`${dropped} ${dropped === 1 ? 'run' : 'runs'} taken off the queue.`, 'done');
    setState();
});
$('pace').addEventListener('input', sendPace);
$('watch').addEventListener('change', sendPace);
$('grow-ten').addEventListener('click', growTen);

const dialog = $('other');
$('grow-other').addEventListener('click', () => dialog.showModal());
$('other-form').addEventListener('submit', (e) => {
    if (e.submitter && e.submitter.value === 'cancel')
        return;
    // Every field escaped: what is typed is a value, never more of the address.
    const pairs = [['count', 'count'], ['radius', 'radius'], ['deflection', 'deflection'],
                   ['launch_radius', 'launch-radius'], ['seed', 'seed']]
        .map(([key, id]) => [key, $(id).value.trim()]);
    for (const select of $('rule-fields').querySelectorAll('select'))
        pairs.push([select.dataset.key, select.value]);
    grow(pairs.filter(([key, value]) => value !== '' || key === 'count' || key === 'radius')
        .map(([key, value]) => `${key}=${encodeURIComponent(value)}`).join('&'));
});

setState();
startWorker();
