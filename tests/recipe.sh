# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# The recipes the manual gives, as the tests that run them read them, and
# their outputs compared without the clock's values. Sourced,
# not run.

# recipe_after MARKER PAGE: the lines of the first ```sh block after the line
# <!-- MARKER --> of the page PAGE; fails, naming both, when there is none.
recipe_after() {
    local recipe
    recipe=$(awk -v mark="<!-- $1 -->" '$0 == mark { marked = 1; next }
                                        marked && /^```sh/ { inside = 1; next }
                                        inside && /^```/ { exit }
                                        inside' "$2")
    [ -n "$recipe" ] || { echo "FAIL: no code block after <!-- $1 --> in $2" >&2; return 1; }
    printf '%s\n' "$recipe"
}

# untimed FILE: a record's or summary's lines with the clock's values
# ("seconds", "runs_per_second") blanked as "_", for comparing runs.
untimed() { sed -E 's/"(seconds|runs_per_second)": [0-9.]+/"\1": _/g' "$1"; }

# A sweep's line less the members only a sweep has (where its local slope
# is read, and the extrapolation over all its counts), which it must carry.
unswept() {
    local line tail='^(.*), "sweep_point": \{[^}]*\}, "extrapolation": (null|\{[^}]*\})\}$'
    line=$(cat "$1")
    [[ $line =~ $tail ]] ||
        { echo "a sweep's line without its sweep_point and extrapolation" >&2; return 1; }
    printf '%s}\n' "${BASH_REMATCH[1]}"
}
