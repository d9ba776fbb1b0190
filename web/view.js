// SPDX-License-Identifier: GPL-3.0-or-later
// The picture's view: scaled to fit the window, zoomed by doubles, panned
// by dragging. The picture's own pixels stay the window's (a saved PNG is
// those) and are shown as they are at or above their size. Shown smaller,
// the window's 1-pixel outlines would swallow small discs (a run of radius 1
// would read as all black): there the view draws the same discs at its own
// scale over the picture, red with an outline as thin as the scale allows.

const kMostZoom = 16;

export class View {
    constructor(box, canvas, text, picture) {
        this.box = box;
        this.canvas = canvas;
        this.text = text;
        this.picture = picture;
        this.small = document.createElement('canvas');
        this.small.className = 'small-view';
        this.small.setAttribute('aria-hidden', 'true');
        box.append(this.small);
        this.smallOn = false;
        this.generation = -1;
        this.drawn = 0;
        this.zoom = 1; // times the fitted size
        this.press = null;
        this.dragged = false;
        new ResizeObserver(() => this.layout()).observe(box);
        window.addEventListener('resize', () => this.layout());
        canvas.addEventListener('pointerdown', (e) => this.down(e));
        canvas.addEventListener('pointermove', (e) => this.move(e));
        box.addEventListener('pointerup', () => { this.press = null; });
        box.addEventListener('wheel', (e) => {
            if (!e.ctrlKey)
                return; // a plain wheel scrolls the page
            e.preventDefault();
            this.setZoom(this.zoom * (e.deltaY < 0 ? 2 : 0.5), e);
        }, {passive: false});
        document.getElementById('zoom-in').addEventListener('click', () => this.setZoom(this.zoom * 2));
        document.getElementById('zoom-out').addEventListener('click', () => this.setZoom(this.zoom / 2));
        document.getElementById('zoom-fit').addEventListener('click', () => this.setZoom(1));
        this.layout();
    }

    // The size at which the whole picture shows: the box's width, and the
    // height left below the box's top on a page scrolled to its start.
    fitted() {
        const width = Math.max(this.box.clientWidth, 100);
        const top = this.box.getBoundingClientRect().top + window.scrollY;
        const height = Math.max(window.innerHeight - top - 8, 160);
        const aspect = this.canvas.width / this.canvas.height;
        return Math.min(width, height * aspect);
    }

    layout() {
        const width = Math.floor(this.fitted() * this.zoom);
        const height = Math.round(width * this.canvas.height / this.canvas.width);
        this.canvas.style.width = `${width}px`;
        this.canvas.style.height = `${height}px`;
        this.box.style.height = this.zoom === 1 ? `${height}px` : `${Math.round(this.fitted() *
            this.canvas.height / this.canvas.width)}px`;
        // Smaller than its pixels as the reader sees it: CSS pixels, which
        // a phone shows with several of its own.
        this.smallOn = width < this.canvas.width;
        this.small.hidden = !this.smallOn;
        if (this.smallOn) {
            this.small.style.width = `${width}px`;
            this.small.style.height = `${height}px`;
            this.small.width = Math.round(width * window.devicePixelRatio);
            this.small.height = Math.round(height * window.devicePixelRatio);
            this.generation = -1;
            this.update();
        }
        this.box.dataset.shown = this.smallOn ? 'scaled' : 'pixels';
        this.text.textContent = this.zoom === 1 ? 'fit' : `${this.zoom}× fit`;
    }

    // Draws the discs placed since the last call (all of them after a
    // redraw of the picture or a new size), when the view draws its own.
    update() {
        if (!this.smallOn)
            return;
        const p = this.picture;
        const g = this.small.getContext('2d');
        const k = this.small.width / this.canvas.width;
        const shrink = 1 / (1 << p.level);
        const cx = Math.floor(this.canvas.width / 2) * k, cy = Math.floor(this.canvas.height / 2) * k;
        const r = p.radius * shrink * k;
        if (p.generation !== this.generation) {
            this.generation = p.generation;
            this.drawn = 0;
            g.fillStyle = '#fff';
            g.fillRect(0, 0, this.small.width, this.small.height);
            g.strokeStyle = '#000';
            g.lineWidth = 1;
            g.strokeRect(0.5, 0.5, this.small.width - 1, this.small.height - 1);
            g.fillStyle = '#000';
            g.beginPath();
            g.arc(cx, cy, Math.max(r, 1), 0, 2 * Math.PI);
            g.fill();
        }
        g.fillStyle = '#f00';
        g.strokeStyle = '#000';
        g.lineWidth = Math.min(1, r / 3);
        const outline = r >= 1.5;
        for (let i = this.drawn; i < p.count; ++i) {
            const x = cx + p.discs[2 * i] * shrink * k, y = cy + p.discs[2 * i + 1] * shrink * k;
            if (r < 0.75) {
                g.fillRect(x - 0.75, y - 0.75, 1.5, 1.5);
                continue;
            }
            g.beginPath();
            g.arc(x, y, r, 0, 2 * Math.PI);
            g.fill();
            if (outline)
                g.stroke();
        }
        this.drawn = p.count;
    }

    // Zooms about a point of the box (its centre unless given).
    setZoom(zoom, at) {
        zoom = Math.min(Math.max(zoom, 1), kMostZoom);
        const rect = this.box.getBoundingClientRect();
        const px = at ? at.clientX - rect.left : this.box.clientWidth / 2;
        const py = at ? at.clientY - rect.top : this.box.clientHeight / 2;
        const fx = (this.box.scrollLeft + px) / Math.max(this.canvas.clientWidth, 1);
        const fy = (this.box.scrollTop + py) / Math.max(this.canvas.clientHeight, 1);
        this.zoom = zoom;
        this.layout();
        this.box.scrollLeft = fx * this.canvas.clientWidth - px;
        this.box.scrollTop = fy * this.canvas.clientHeight - py;
    }

    down(e) {
        if (e.button !== 0) {
            this.press = null;
            return;
        }
        this.press = {x: e.clientX, y: e.clientY, left: this.box.scrollLeft, top: this.box.scrollTop};
        this.dragged = false;
    }

    move(e) {
        if (!this.press || !(e.buttons & 1))
            return;
        const dx = e.clientX - this.press.x, dy = e.clientY - this.press.y;
        if (Math.abs(dx) + Math.abs(dy) > 4)
            this.dragged = true;
        if (this.dragged && this.zoom > 1) {
            this.box.scrollLeft = this.press.left - dx;
            this.box.scrollTop = this.press.top - dy;
        }
    }

    // Whether the press that just ended was a click, not a drag.
    wasClick() {
        return this.press !== null && !this.dragged;
    }
}
