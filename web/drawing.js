// SPDX-License-Identifier: GPL-3.0-or-later
// The picture, drawn as the window draws it: a white area in a black frame,
// the seed a black disc at the centre, each placed disc red with a black
// outline in the box its centre and radius round to, no smoothing. Pixels
// are set in an image of their own and shown a changed rectangle at a time.

export const kWidth = 1055, kHeight = 1002; // the window's client size as it opens

const kWhite = 0xffffffff, kBlack = 0xff000000, kRed = 0xff0000ff; // ABGR in memory

// To the nearest integer, ties to the even one, as the window's boxes.
export function roundHalfEven(value) {
    const floor = Math.floor(value);
    const rest = value - floor;
    if (rest !== 0.5)
        return rest < 0.5 ? floor : floor + 1;
    return floor % 2 === 0 ? floor : floor + 1;
}

export class Picture {
    constructor(canvas) {
        this.canvas = canvas;
        canvas.width = kWidth;
        canvas.height = kHeight;
        this.context = canvas.getContext('2d');
        this.image = this.context.createImageData(kWidth, kHeight);
        this.pixels = new Uint32Array(this.image.data.buffer);
        this.cx = Math.floor(kWidth / 2);
        this.cy = Math.floor(kHeight / 2);
        this.fit = false;
        this.level = 0;
        this.radius = 1;
        // Every disc of the run, model x and y, for a view that draws them
        // at another scale; `generation` counts the redraws from scratch.
        this.discs = new Float32Array(2 * 1024);
        this.count = 0;
        this.generation = 0;
        this.clear();
        this.show();
    }

    // Starts a run: the clearing and the seed. Runs of other geometries
    // than the entries' are drawn smaller where they would leave the area.
    begin(radius, fit) {
        this.radius = radius;
        this.fit = fit;
        this.level = 0;
        this.count = 0;
        ++this.generation;
        this.reach = radius;
        this.clear();
        this.seed();
    }

    clear() {
        this.pixels.fill(kWhite);
        for (let x = 0; x < kWidth; ++x) {
            this.pixels[x] = kBlack;
            this.pixels[(kHeight - 1) * kWidth + x] = kBlack;
        }
        for (let y = 0; y < kHeight; ++y) {
            this.pixels[y * kWidth] = kBlack;
            this.pixels[y * kWidth + kWidth - 1] = kBlack;
        }
        this.dirty = {x1: 0, y1: 0, x2: kWidth, y2: kHeight};
    }

    seed() {
        const r = this.radius / (1 << this.level);
        if (this.level === 0)
            this.ellipse(this.cx - r, this.cy - r, this.cx + r, this.cy + r, kBlack);
        else
            this.scaled(0, 0, r, kBlack);
    }

    // A placed disc at model (x, y), single-precision coordinates.
    disc(x, y) {
        if (2 * this.count + 2 > this.discs.length) {
            const more = new Float32Array(2 * this.discs.length);
            more.set(this.discs);
            this.discs = more;
        }
        this.discs[2 * this.count] = x;
        this.discs[2 * this.count + 1] = y;
        ++this.count;
        if (this.fit) {
            const reach = Math.max(Math.abs(x), Math.abs(y)) + this.radius;
            if (reach > this.reach) {
                this.reach = reach;
                let level = 0;
                const near = Math.min(this.cx, this.cy) - 1;
                while (level < 20 && Math.ceil(this.reach) > near * (1 << level))
                    ++level;
                if (level !== this.level) {
                    this.level = level;
                    ++this.generation;
                    this.redraw();
                    return;
                }
            }
        }
        if (this.level === 0) {
            const r = this.radius;
            // The box's edges are float sums, as the model's coordinates are.
            const left = roundHalfEven(Math.fround(x - r)), right = roundHalfEven(Math.fround(x + r));
            const top = roundHalfEven(Math.fround(y - r)), bottom = roundHalfEven(Math.fround(y + r));
            this.ellipse(this.cx + left, this.cy + top, this.cx + right, this.cy + bottom, kRed);
        } else {
            const scale = 1 / (1 << this.level);
            this.scaled(x * scale, y * scale, this.radius * scale, kRed);
        }
    }

    redraw() {
        this.clear();
        this.seed();
        const scale = 1 / (1 << this.level);
        for (let i = 0; i < 2 * this.count; i += 2)
            this.scaled(this.discs[i] * scale, this.discs[i + 1] * scale, this.radius * scale, kRed);
    }

    // A disc drawn smaller: its box rounded, at least a pixel; too small for
    // an outline, a box of its colour.
    scaled(x, y, r, colour) {
        const left = roundHalfEven(x - r), top = roundHalfEven(y - r);
        const right = Math.max(roundHalfEven(x + r), left + 1);
        const bottom = Math.max(roundHalfEven(y + r), top + 1);
        if (right - left >= 3 && bottom - top >= 3) {
            this.ellipse(this.cx + left, this.cy + top, this.cx + right, this.cy + bottom, colour);
            return;
        }
        for (let py = Math.max(this.cy + top, 0); py < Math.min(this.cy + bottom, kHeight); ++py)
            for (let px = Math.max(this.cx + left, 0); px < Math.min(this.cx + right, kWidth); ++px)
                this.pixels[py * kWidth + px] = colour;
        this.touch(this.cx + left, this.cy + top, this.cx + right, this.cy + bottom);
    }

    // The disc in the box from (x1, y1) to (x2, y2), right and bottom edges
    // excluded: filled in `fill`, its outermost pixels black.
    ellipse(x1, y1, x2, y2, fill) {
        if (x2 <= x1 || y2 <= y1)
            return;
        const ex = (x1 + x2) / 2, ey = (y1 + y2) / 2;
        const rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
        const inside = (px, py) => {
            if (px < x1 || px >= x2 || py < y1 || py >= y2)
                return false;
            const dx = (px + 0.5 - ex) / rx, dy = (py + 0.5 - ey) / ry;
            return dx * dx + dy * dy <= 1.0001;
        };
        for (let py = Math.max(y1, 0); py < Math.min(y2, kHeight); ++py)
            for (let px = Math.max(x1, 0); px < Math.min(x2, kWidth); ++px) {
                if (!inside(px, py))
                    continue;
                const edge = !inside(px - 1, py) || !inside(px + 1, py) || !inside(px, py - 1) ||
                             !inside(px, py + 1);
                this.pixels[py * kWidth + px] = edge ? kBlack : fill;
            }
        this.touch(x1, y1, x2, y2);
    }

    touch(x1, y1, x2, y2) {
        const d = this.dirty;
        if (!d) {
            this.dirty = {x1, y1, x2, y2};
            return;
        }
        d.x1 = Math.min(d.x1, x1);
        d.y1 = Math.min(d.y1, y1);
        d.x2 = Math.max(d.x2, x2);
        d.y2 = Math.max(d.y2, y2);
    }

    // Puts what changed since the last time on the canvas.
    show() {
        const d = this.dirty;
        if (!d)
            return;
        const x1 = Math.max(d.x1, 0), y1 = Math.max(d.y1, 0);
        const x2 = Math.min(d.x2, kWidth), y2 = Math.min(d.y2, kHeight);
        if (x2 > x1 && y2 > y1)
            this.context.putImageData(this.image, 0, 0, x1, y1, x2 - x1, y2 - y1);
        this.dirty = null;
    }
}
