#!/usr/bin/env python3
"""The page of --html in a real browser: headless Chromium renders the word sketch of a CoNLL-U
file; the rendered DOM must hold one table per relation and direction with the counts of the
--tsv table and each collocate's examples inside its <details>; at 400 pixels the page must not
scroll sideways; the printed PDF must hold the examples; a lemma with <&" must come out escaped.
Screenshots at 1280 and 400 pixels wide are left in OUT_DIR.

Usage: page_check.py DEPGRAM_BINARY CONLLU_FILE OUT_DIR
"""

import csv
import html
import html.parser
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars"]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def chromium(args, width, height=1200):
    profile = tempfile.mkdtemp(prefix="page-check-profile-")
    command = [shutil.which("chromium") or "/usr/bin/chromium", *CHROMIUM_FLAGS,
               "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height)]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    try:
        result = subprocess.run(command + args, capture_output=True, timeout=180)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if result.returncode != 0:
        sys.exit("chromium failed (%d): %s" % (result.returncode, result.stderr.decode(errors="replace")[-2000:]))
    return result.stdout.decode()


def dump_dom(path, width=1280):
    return chromium(["--dump-dom", "file://" + os.path.abspath(path)], width)


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def find_all(self, tag, cls=None):
        for c in self.children:
            if isinstance(c, Node):
                if c.tag == tag and (cls is None or cls in c.attrs.get("class", "").split()):
                    yield c
                yield from c.find_all(tag, cls)


class TreeBuilder(html.parser.HTMLParser):
    VOID = {"meta", "br", "img", "link", "hr", "input"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = self.at = Node("#root", [], None)

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in self.VOID:
            self.at = node

    def handle_endtag(self, tag):
        node = self.at
        while node is not None and node.tag != tag:
            node = node.parent
        if node is not None and node.parent is not None:
            self.at = node.parent

    def handle_data(self, data):
        self.at.children.append(data)


def parse(text):
    builder = TreeBuilder()
    builder.feed(text)
    return builder.root


def read_tsv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t", quotechar='"'))


def run(depgram, args, cwd):
    result = subprocess.run([depgram, *args], cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("depgram %s failed: %s" % (" ".join(args), result.stderr))


def groups_of(rows):
    groups = []
    for row in rows:
        key = (row["relation"], row["direction"])
        if not groups or groups[-1][0] != key:
            groups.append((key, []))
        groups[-1][1].append(row)
    return groups


def page_sections(dom):
    """Per table of the page: its title, its label, and its rows (cells, example texts)."""
    sections = []
    for section in dom.find_all("section"):
        h2 = next(section.find_all("h2"))
        label = next(h2.find_all("span", "label")).text()
        rows = []
        for tr in section.find_all("tr"):
            if "examples" in tr.attrs.get("class", ""):
                details = list(tr.find_all("details"))
                items = [li for d in details for li in d.find_all("li")]
                rows[-1]["examples"] = [(li.text(), [m.text() for m in li.find_all("mark")],
                                         next(li.find_all("span", "sid")).text()) for li in items]
            elif tr.parent.tag == "tbody":
                rows.append({"cells": [td.text() for td in tr.find_all("td")], "examples": []})
        sections.append({"title": h2.text()[: len(h2.text()) - len(label)].strip(), "label": label, "rows": rows})
    return sections


def scroll_width(page, width, extra=""):
    """The page's scroll width in a frame that wide, every <details> open, written into the DOM
    by a tiny script of a wrapper page (the page itself has none; a headless window is at least
    500 pixels wide, a frame can be narrower)."""
    with open(page, encoding="utf-8") as f:
        text = f.read().replace("</body>", extra + "</body>")
    wrapper = page + ".measure.html"
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html><html><body style="margin:0">'
                '<iframe id="f" style="width:%dpx;height:3000px;border:0" srcdoc="%s"></iframe>'
                "<script>const f = document.getElementById('f'); f.onload = () => {"
                "const d = f.contentDocument; d.querySelectorAll('details').forEach(x => x.open = true);"
                "document.body.setAttribute('data-scroll-width', d.documentElement.scrollWidth);"
                "document.body.setAttribute('data-client-width', d.documentElement.clientWidth); };</script>"
                "</body></html>" % (width, html.escape(text, quote=True)))
    dom = dump_dom(wrapper, 1280)
    found = re.search(r'data-scroll-width="(\d+)"', dom)
    client = re.search(r'data-client-width="(\d+)"', dom)
    check(found is not None and client is not None and int(client.group(1)) == width,
          "the measuring script ran in a frame %d pixels wide" % width)
    return int(found.group(1)) if found else 10**9


def main():
    depgram, conllu, out_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="page-check-")
    try:
        shutil.copy(conllu, os.path.join(work, "corpus.conllu"))
        run(depgram, ["--sketch=make", "--tag=upos", "--tsv=sketch.tsv", "--examples=examples.tsv", "--html=page.html",
                      "--quiet", "corpus.conllu"], work)
        page = os.path.join(work, "page.html")
        rows = read_tsv(os.path.join(work, "sketch.tsv"))
        examples = read_tsv(os.path.join(work, "examples.tsv"))
        check(rows, "the sketch has rows")

        # the rendered DOM: one table per relation and direction, in the table's order, its counts
        dom = parse(dump_dom(page))
        sections = page_sections(dom)
        groups = groups_of(rows)
        check(len(sections) == len(groups), "one table per relation and direction (%d tables, %d groups)"
              % (len(sections), len(groups)))
        check("make" in next(dom.find_all("h1")).text(), "the heading names the lemma")
        rank = 0
        for section, ((relation, direction), group) in zip(sections, groups):
            where = "%s %s" % (relation, direction)
            check(section["label"].startswith(relation + ", " + group[0]["relation_freq"] + " "),
                  where + ": label " + section["label"])
            check(section["title"].startswith("make as ") == (direction == "head"), where + ": title " + section["title"])
            check("make" in section["title"], where + ": the title names the lemma")
            check(len(section["rows"]) == len(group), where + ": as many rows as the table")
            for shown, row in zip(section["rows"], group):
                rank += 1
                collocate = row["collocate"] + (" (%s)" % row["collocate_tag"] if row["collocate_tag"] else "")
                check(shown["cells"] == [collocate, row["freq"], "%.2f" % float(row["logdice"])],
                      "%s: row %s against %s" % (where, shown["cells"], [collocate, row["freq"], row["logdice"]]))
                # the examples inside the row's <details>, the two words highlighted, with their ids
                mine = [e for e in examples if e["rank"] == str(rank)]
                check(mine, "%s %s: the examples file has examples" % (where, collocate))
                check(len(shown["examples"]) == len(mine), "%s %s: the page shows the row's examples" % (where, collocate))
                for (text, marks, sid), example in zip(shown["examples"], mine):
                    check(len(marks) == 2, "%s %s: two highlighted words in %r" % (where, collocate, text))
                    check(sid.startswith(example["sent_id"]), "%s: sentence id %r shown as %r" % (where, example["sent_id"], sid))
                    kwic_words = re.findall(r"\[\[(.*?)\]\]", example["kwic"])
                    check(sorted(marks) == sorted(kwic_words), "%s: highlighted %s, members %s" % (where, marks, kwic_words))

        # no sideways scrolling at 400 pixels; the measure itself sees a page that is too wide
        width = scroll_width(page, 400)
        print("scroll width at 400 pixels:", width)
        check(width <= 400, "scroll width at 400 pixels is %d" % width)
        wide = scroll_width(page, 400, '<div style="width:900px">wide</div>')
        check(wide > 400, "a 900 pixel block is measured (%d)" % wide)

        # an ordinary table's page, its N-grams of three members, is no wider
        run(depgram, ["-n", "3", "--tag=upos", "--sort=freq", "--top=30", "--html=table.html", "--quiet",
                      "corpus.conllu"], work)
        table_width = scroll_width(os.path.join(work, "table.html"), 400)
        check(table_width <= 400, "scroll width of the table's page at 400 pixels is %d" % table_width)

        # printed, the examples are on paper
        pdf = os.path.join(work, "page.pdf")
        chromium(["--no-pdf-header-footer", "--print-to-pdf=" + pdf, "file://" + page], 1280)
        printed = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True,
                                 check=True).stdout
        squeezed = re.sub(r"\s+", "", printed)
        for example in examples:
            check(re.sub(r"\s+", "", example["sent_id"]) in squeezed, "the PDF holds example " + example["sent_id"])
            words = re.findall(r"\[\[(.*?)\]\]", example["kwic"])
            check(all(re.sub(r"\s+", "", w) in squeezed for w in words), "the PDF holds the words %s" % words)

        # screenshots for the CI artefacts
        for w in (1280, 400):
            shot = os.path.join(out_dir, "sketch-%d.png" % w)
            chromium(["--screenshot=" + shot, "file://" + page], w, 1600)
            check(os.path.getsize(shot) > 1000, "screenshot " + shot)

        # a lemma with <&" in it, escaped in the file and itself again in the DOM
        lemma = 'a<&"b'
        with open(os.path.join(work, "odd.conllu"), "w", encoding="utf-8") as f:
            f.write("# sent_id = odd-1\n1\tx\t%s\tNOUN\t_\t_\t2\tnsubj\t_\t_\n2\tgo\tgo\tVERB\t_\t_\t0\troot\t_\t_\n\n" % lemma)
        run(depgram, ["--sketch=" + lemma, "--html=odd.html", "--quiet", "odd.conllu"], work)
        with open(os.path.join(work, "odd.html"), encoding="utf-8") as f:
            raw = f.read()
        check(lemma not in raw, "the raw lemma is not in the file")
        check("a&lt;&amp;&quot;b" in raw, "the lemma is escaped in the file")
        odd = parse(dump_dom(os.path.join(work, "odd.html")))
        check(next(odd.find_all("h1")).text() == "Word sketch of " + lemma, "the DOM's heading holds the lemma itself")
        odd_marks = [[m.text() for m in li.find_all("mark")] for li in odd.find_all("li")]
        check(odd_marks and all(sorted(m) == ["go", "x"] for m in odd_marks), "the example's forms marked: %s" % odd_marks)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("page check passed; screenshots in", out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
