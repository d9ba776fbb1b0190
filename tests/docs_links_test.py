#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the manual with mkdocs in strict mode, which fails on a link to a
missing page, and checks what strict mode does not: that every link's
#anchor names a heading (an id) of the page it points to, in the built pages
in the links of the README and the change log into the manual, and in the
page's (web/index.html) into manual/, where the manual sits beside it; that
every file a page, the README or the change log links to is there.

Usage: docs_links_test.py SOURCE_DIR
"""
import html.parser
import pathlib
import re
import subprocess
import sys
import tempfile
import urllib.parse


class Page(html.parser.HTMLParser):
    """The ids of a built page, and the links and pictures it holds."""

    def __init__(self):
        super().__init__()
        self.ids, self.links = set(), []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if attrs.get("id"):
            self.ids.add(attrs["id"])
        if tag == "a" and attrs.get("name"):
            self.ids.add(attrs["name"])
        target = attrs.get("href") if tag in ("a", "link") else attrs.get("src") if tag in ("img", "script") else None
        if target is not None:
            self.links.append(target)


def local(target):
    """The path and anchor of a link within the site, or None for one elsewhere."""
    parts = urllib.parse.urlsplit(target)
    if parts.scheme or parts.netloc or target.startswith("/"):
        return None
    return urllib.parse.unquote(parts.path), urllib.parse.unquote(parts.fragment)


def check_site(site):
    pages = {}
    for file in sorted(site.rglob("*.html")):
        page = Page()
        page.feed(file.read_text(encoding="utf-8"))
        pages[file.resolve()] = page
    problems = []
    for file, page in pages.items():
        for target in page.links:
            link = local(target)
            if link is None:
                continue
            path, anchor = link
            to = (file.parent / path).resolve() if path else file
            name = file.relative_to(site.resolve())
            if not to.exists():
                problems.append(f"{name}: {target}: no such file")
            elif anchor and to.suffix == ".html" and anchor not in pages[to].ids:
                problems.append(f"{name}: {target}: no heading #{anchor} in {to.name}")
    return pages, problems


def check_markdown(source, site, pages, name):
    """The links of a file beside the manual: to a page of it (docs/X.md), with
    its anchor in the built page; to any other file in the sources."""
    problems = []
    readme = source / name
    for target in re.findall(r"\]\(([^)\s]+)\)", readme.read_text(encoding="utf-8")):
        link = local(target)
        if link is None:
            continue
        path, anchor = link
        file = (source / path).resolve() if path else readme
        if not file.exists():
            problems.append(f"{name}: {target}: no such file")
        elif anchor and file.suffix == ".md" and file.parent == (source / "docs").resolve():
            built = (site / file.relative_to(source / "docs")).with_suffix(".html").resolve()
            if anchor not in pages[built].ids:
                problems.append(f"{name}: {target}: no heading #{anchor} in {built.name}")
        elif anchor:
            problems.append(f"{name}: {target}: an anchor outside the manual, which this test cannot check")
    return problems


def check_page_links(source, site, pages):
    """The page's links into the manual beside it (manual/...)."""
    page = Page()
    page.feed((source / "web" / "index.html").read_text(encoding="utf-8"))
    problems = []
    into = [link for link in page.links if link.startswith("manual/")]
    if not into:
        problems.append("web/index.html: no link to the manual")
    for target in into:
        path, anchor = local(target)
        file = (site / path.removeprefix("manual/")).resolve()
        if file not in pages:
            problems.append(f"web/index.html: {target}: no such page of the manual")
        elif anchor and anchor not in pages[file].ids:
            problems.append(f"web/index.html: {target}: no heading #{anchor} in {file.name}")
    return problems


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory() as work:
        site = pathlib.Path(work) / "site"
        built = subprocess.run(["mkdocs", "build", "--strict", "--config-file", source / "mkdocs.yml",
                                "--site-dir", site], capture_output=True, text=True)
        if built.returncode != 0:
            print(built.stdout + built.stderr, file=sys.stderr)
            sys.exit("FAIL: mkdocs build --strict failed")
        pages, problems = check_site(site)
        for name in ("README.md", "CHANGELOG.md"):
            problems += check_markdown(source, site, pages, name)
        problems += check_page_links(source, site, pages)
        if problems:
            print("\n".join(problems), file=sys.stderr)
            sys.exit(f"FAIL: {len(problems)} broken links")
        links = sum(len(p.links) for p in pages.values())
        print(f"{len(pages)} pages, {links} links and pictures, every one found")


if __name__ == "__main__":
    main()
