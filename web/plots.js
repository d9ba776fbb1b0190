// SPDX-License-Identifier: GPL-3.0-or-later
// The run's numbers and plots as it grows: what the worker measured with
// the record's own measures (hp_live), drawn with Chart.js (Debian's
// libjs-chart.js, shipped in the site). Each number says what it means and
// links to its measure in the manual.

const kManual = 'manual/measures.html';

// The numbers shown: the record's key (hp_live's, and the manual's
// heading), its name, and what the page adds for a student. Each one's
// meaning and unit are the record's own (describe).
const kNumbers = [
    ['count', 'Discs', ''],
    ['attempts', 'Launches', ''],
    ['max_distance', 'Largest distance', ''],
    ['d_growth', 'Growth dimension D', '2 for a solid disc, less for a ramified cluster'],
];

const format = (key, value) => {
    if (typeof value !== 'number')
        return '–';
    if (key === 'max_distance')
        return value.toFixed(1);
    if (key === 'd_growth')
        return value.toFixed(3);
    return String(value);
};

export class LivePlots {
    constructor(list, rgCanvas, rgText, slopeCanvas, slopeText) {
        this.list = list;
        this.rgText = rgText;
        this.slopeText = slopeText;
        this.values = new Map();
        this.units = new Map();
        this.meanings = new Map();
        for (const [key, name] of kNumbers) {
            const term = document.createElement('dt');
            const link = document.createElement('a');
            link.href = `${kManual}#${key}`;
            link.textContent = name;
            const value = document.createElement('span');
            value.className = 'value';
            value.dataset.key = key;
            value.textContent = '–';
            const unit = document.createElement('span');
            term.append(link, ': ', value, unit);
            const meaning = document.createElement('dd');
            list.append(term, meaning);
            this.values.set(key, value);
            this.units.set(key, unit);
            this.meanings.set(key, meaning);
        }
        // Without the charting library the numbers still show.
        this.charts = typeof Chart === 'function' ? this.makeCharts(rgCanvas, slopeCanvas) : null;
        if (!this.charts)
            rgText.textContent = 'The plots need chart.min.js beside the page.';
    }

    makeCharts(rgCanvas, slopeCanvas) {
        const common = {
            animation: false, responsive: true, maintainAspectRatio: false, parsing: false,
            plugins: {legend: {display: false}, tooltip: {enabled: false}},
        };
        const logAxis = (title) => ({type: 'logarithmic', title: {display: true, text: title}});
        const rg = new Chart(rgCanvas, {
            type: 'scatter',
            data: {datasets: [
                {label: 'R_g', data: [], pointRadius: 3, backgroundColor: '#c00', borderColor: '#c00'},
                {label: 'fit', data: [], showLine: true, pointRadius: 0, borderColor: '#555',
                 borderDash: [4, 3]},
            ]},
            options: {...common, scales: {x: logAxis('N, discs'), y: logAxis('R_g, px')}},
        });
        const slope = new Chart(slopeCanvas, {
            type: 'scatter',
            data: {datasets: [{label: 'local slope', data: [], showLine: true, pointRadius: 3,
                               backgroundColor: '#06c', borderColor: '#06c'}]},
            options: {...common, scales: {
                x: logAxis('r, px'),
                y: {title: {display: true, text: 'local slope of ln N(r)'}, suggestedMin: 1,
                    suggestedMax: 2.1},
            }},
        });
        return {rg, slope};
    }

    // Each number's meaning and unit, from the record's table of fields
    // (hp_fields: {key: {unit, meaning}}), as the manual states them.
    describe(fields) {
        for (const [key, , gloss] of kNumbers) {
            const {unit, meaning} = fields[key];
            this.units.get(key).textContent = unit ? ` ${unit}` : '';
            this.meanings.get(key).textContent = gloss ? `${meaning}; ${gloss}` : meaning;
        }
    }

    begin() {
        for (const value of this.values.values())
            value.textContent = '–';
        this.rgText.textContent = '';
        this.slopeText.textContent = '';
        if (this.charts) {
            for (const chart of [this.charts.rg, this.charts.slope]) {
                for (const set of chart.data.datasets)
                    set.data = [];
                chart.update();
            }
        }
    }

    // The measures of the run as it stands (hp_live's JSON); `target` is
    // the discs it places unless cut short.
    show(live, target) {
        for (const [key, value] of this.values)
            value.textContent = key === 'count' && target
                ? `${live.count} of ${target}` : format(key, live[key]);
        const d = live.d_growth;
        this.rgText.textContent = typeof d === 'number'
            ? `R_g grows as N^(1/D): slope ${(1 / d).toFixed(3)}, D = ${d.toFixed(3)} ± ` +
              `${live.d_growth_fit_se.toFixed(3)}`
            : 'R_g against N: the slope shows from three sizes on (128 discs).';
        const slopes = live.local_slope_mass_radius;
        this.slopeText.textContent = slopes.length > 0
            ? `Local slope of ln N(r) against ln r, out to half the largest distance: ` +
              `${slopes[slopes.length - 1][1].toFixed(2)} at r = ${slopes[slopes.length - 1][0].toFixed(0)} px`
            : 'Local slope of ln N(r) against ln r: shows once the cluster is 16 radii across.';
        if (!this.charts)
            return;
        const points = (pairs) => pairs.map(([x, y]) => ({x, y}));
        const {rg, slope} = this.charts;
        const curve = live.rg_curve;
        rg.data.datasets[0].data = points(curve);
        if (typeof d === 'number' && curve.length > 0) {
            // The fitted line ln N = D ln R_g + b, drawn as R_g against N.
            const along = (n) => ({x: n, y: Math.exp((Math.log(n) - live.growth_intercept) / d)});
            rg.data.datasets[1].data = [along(curve[0][0]), along(curve[curve.length - 1][0])];
        } else {
            rg.data.datasets[1].data = [];
        }
        slope.data.datasets[0].data = points(slopes);
        rg.update();
        slope.update();
    }
}
