#!/usr/bin/env python3
"""Independent, deliberately plain model of depgram's counting and output files.

Written from the documented behaviour, not from the C++ sources, so that the two can be
compared byte for byte on well-formed corpora.  It is slow and only handles well-formed
datafiles (it stops on anything the real parser would warn about); the program's own unit
tests cover malformed input.

Usage: refmodel.py -i LIST -n N -o OUT [-d DIR] [-m MASK] [-p P] [-s STATS] [-c CTX]
                   [-cs R | -cw R] [-f RULES] [-fs FSTATS] [-cf CRULES]
                   [-tc X] [-tl X] [-tm X] [-tp X] [-tt X] [-tz X] [-te X] [-tf K] [-ta|-to]
                   [--order=sentence|tree]
"""

import math
import sys

# --- labels -------------------------------------------------------------------------------
BASES = ["Adv", "AdvAtr", "Apos", "Atr", "AtrAdv", "AtrAtr", "AtrObj", "Atv", "AtvV", "Aux",
         "AuxC", "AuxG", "AuxK", "AuxO", "AuxP", "AuxR", "AuxS", "AuxT", "AuxV", "AuxX", "AuxY",
         "AuxZ", "Coord", "ExD"]
LABELS = []
for b in BASES:
    LABELS += [b, b + "_Ap", b + "_Co", b + "_Pa"]
LABELS.append("Head")
for b in ["Obj", "ObjAtr", "Pnom", "Pred", "Sb"]:
    LABELS += [b, b + "_Ap", b + "_Co", b + "_Pa"]
LABELS.append("Undef")
assert len(LABELS) == 118
LABEL_CODE = {lab: i for i, lab in enumerate(LABELS)}
HEAD = LABEL_CODE["Head"]
UNDEF = LABEL_CODE["Undef"]

MASK64 = (1 << 64) - 1
NEG_NAN = -float("nan") if math.copysign(1.0, -float("nan")) < 0 else math.copysign(float("nan"), -1.0)


# --- IEEE helpers (Python raises where C gives inf/nan) -------------------------------------
def fdiv(a, b):
    if b == 0.0:
        if a == 0.0 or math.isnan(a):
            return NEG_NAN  # x86 default NaN has its sign bit set
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def fsqrt(x):
    if math.isnan(x):
        return x
    if x < 0:
        return NEG_NAN
    return math.sqrt(x)


def flog10(x):
    if math.isnan(x):
        return x
    if x < 0:
        return NEG_NAN
    if x == 0:
        return -math.inf
    if math.isinf(x):
        return math.inf
    return math.log10(x)


def _log10(x):
    if math.isnan(x) or abs(x) >= 2.220446049250313e-16:
        return flog10(x)
    return 2.2250738585072014e-308


def fmt_double(v, prec):
    if math.isnan(v):
        return "-nan" if math.copysign(1.0, v) < 0 else "nan"
    if math.isinf(v):
        return "-inf" if v < 0 else "inf"
    return "%.*g" % (prec, v)


# --- options --------------------------------------------------------------------------------
class Opts:
    def __init__(self, argv):
        self.list = None
        self.n = 0
        self.out = None
        self.dir = ""
        self.mask = None
        self.prec = 10
        self.stats = None
        self.ctx = None
        self.cmode = "s"
        self.radius = 0
        self.frules = None
        self.fstats = None
        self.crules = None
        self.thr = [0.0] * 6
        self.te = 0.0
        self.tf = 0
        self.all = False
        self.tree = False
        i = 0
        thr_index = {"-tc": 0, "-tl": 1, "-tm": 2, "-tp": 3, "-tt": 4, "-tz": 5}
        while i < len(argv):
            a = argv[i]
            v = argv[i + 1] if i + 1 < len(argv) else None
            if a == "-ta":
                self.all = True
            elif a == "-to":
                self.all = False
            elif a in thr_index:
                self.thr[thr_index[a]] = float(v); i += 1
            elif a == "-i":
                self.list = v; i += 1
            elif a == "-n":
                self.n = int(v); i += 1
            elif a == "-o":
                self.out = v; i += 1
            elif a == "-d":
                self.dir = v; i += 1
            elif a == "-m":
                self.mask = v; i += 1
            elif a == "-p":
                self.prec = int(v); i += 1
            elif a == "-s":
                self.stats = v; i += 1
            elif a == "-c":
                self.ctx = v; i += 1
            elif a == "-cs":
                self.cmode, self.radius = "s", int(v); i += 1
            elif a == "-cw":
                self.cmode, self.radius = "w", int(v); i += 1
            elif a == "-f":
                self.frules = v; i += 1
            elif a == "-fs":
                self.fstats = v; i += 1
            elif a == "-cf":
                self.crules = v; i += 1
            elif a == "-te":
                self.te = float(v); i += 1
            elif a == "-tf":
                self.tf = int(v); i += 1
            elif a in ("--order=sentence", "--order=tree"):
                self.tree = a == "--order=tree"
            else:
                sys.exit("refmodel: unsupported argument " + a)
            i += 1


# --- string stores --------------------------------------------------------------------------
class Store:
    def __init__(self):
        self.index = {}
        self.strings = []

    def store(self, s):
        i = self.index.get(s)
        if i is None:
            i = len(self.strings)
            self.index[s] = i
            self.strings.append(s)
        return i


# --- filters --------------------------------------------------------------------------------
def match_single(pattern, tag):
    for a, b in zip(pattern, tag):
        if a != "-" and a != b:
            return False
    return True


def read_lines(path):
    with open(path, "rb") as f:
        data = f.read().decode("latin-1")
    lines = data.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def read_multi_rules(path, n):
    rules = []
    for line in read_lines(path):
        if line == "":
            continue
        pieces = line.split(" ")
        if pieces[-1] == "":
            pieces.pop()
        if len(pieces) == n:
            rules.append(pieces)
    return rules


def read_uni_rules(path):
    return [line for line in read_lines(path) if line != ""]


# --- decompositions and subtrees ------------------------------------------------------------
def decompositions(s, k):
    if k == 0:
        return []
    if k == 1:
        return [[s]]
    if s == 0:
        return [[0] * k]
    out = []
    for b in range(s + 1):
        for d in decompositions(s - b, k - 1):
            out.append(d + [b])
    return out


_decomp_cache = {}


def get_decomp(s, k):
    key = (s, k)
    if key not in _decomp_cache:
        _decomp_cache[key] = decompositions(s, k)
    return _decomp_cache[key]


def extract_subtrees(parents, n):
    """parents[i] = parent order of word i+1.  Returns [(head, sorted orders)] in result order."""
    size = len(parents)
    if size + 1 <= n:
        return []
    children = [[] for _ in range(size + 1)]
    for i in range(1, size + 1):
        children[parents[i - 1]].append(i)
    processed = [0] * (size + 1)
    tables = [dict() for _ in range(size + 1)]  # size -> list of subtrees (generation order)
    queue = [i for i in range(1, size + 1) if not children[i]]
    result = {}
    qi = 0
    while qi < len(queue):
        v = queue[qi]
        qi += 1
        tables[v].setdefault(1, []).append([v])
        kids = children[v]
        if kids:
            c = len(kids)
            for i in range(2, n + 1):
                for d in get_decomp(i - 1, c):
                    lists = []
                    for child, part in zip(kids, d):
                        if part:
                            lists.append(tables[child].get(part, []))
                    joined = [[]]
                    for lst in lists:
                        joined = [a + b for a in joined for b in lst]
                    if not lists:
                        joined = []
                    for sub in joined:
                        sub = sub + [v]
                        tables[v].setdefault(i, []).append(sub)
                        if i == n:
                            result.setdefault(v, []).append(sorted(sub))
        p = parents[v - 1]
        processed[p] += 1
        if p != 0 and processed[p] == len(children[p]):
            queue.append(p)
    out = []
    for head in sorted(result):
        for sub in result[head]:
            out.append((head, sub))
    return out


# --- hashing --------------------------------------------------------------------------------
BPM = [0, 64, 32, 22, 16, 13, 11, 10, 8]
LMASK = [0, 0xFFFFFFFF, 0xFFFFFF, 0xFFFF, 0x3FF, 0xFF, 0xFF, 0xFF, 0xFF]
PMASK = [0, 3, 3, 3, 3, 3, 0, 0, 0]
DMASK = [0, 0x7C, 0x7C, 0x3C, 0x3C, 0x1C, 0x1C, 0x0C, 0x04]
DPSHIFT = [0, 32, 24, 16, 10, 8, 6, 6, 0]


def count_hash(key):
    m = len(key)
    h = 0xDEADBEEFFEEDDEAF
    p = 0
    for (lemma, tag, pp, dc) in key:
        v = (((pp & PMASK[m]) | (dc & DMASK[m])) << DPSHIFT[m]) | (lemma & 0xFFFFFF & LMASK[m])
        h ^= (v << p) & MASK64
        p += BPM[m]
    return h


def table_order(entries):
    """entries: dict key -> record with .seq; returns keys in the store's walk order."""
    count = len(entries)
    buckets = 256
    c = 0
    # the table doubles whenever an insertion takes the count past buckets * 16
    while c < count:
        c += 1
        if c > buckets * 16:
            buckets *= 2
    return sorted(entries, key=lambda k: (count_hash(k) % buckets, entries[k].seq))


# --- the run --------------------------------------------------------------------------------
class Rec:
    __slots__ = ("freq", "seq", "ctx")

    def __init__(self, seq):
        self.freq = 1
        self.seq = seq
        self.ctx = []  # [lemma24, tag, narrow, count]


def add_to_context(rec, lemma, tag, narrow):
    lst = rec.ctx
    for i, e in enumerate(lst):
        if e[0] == lemma and e[1] == tag and e[2] == narrow:
            if e[3] < 0x7FFFFFFF:
                e[3] += 1
            while i > 0 and lst[i - 1][3] < lst[i][3]:
                lst[i - 1], lst[i] = lst[i], lst[i - 1]
                i -= 1
            return
    lst.append([lemma, tag, narrow, 1])


def tree_order(members, sent, lemmas, tags):
    """The members (parent position, order) in the canonical order: the head, then each child's
    subtree; siblings by relation name, lemma, tag, subtree size, then their subtrees' (relation,
    lemma, tag, size) member by member. Parent positions renumbered."""
    m = len(members)
    children = [[] for _ in range(m)]
    head = 0
    for i, (pp, _oi) in enumerate(members):
        if pp == 0:
            head = i
        else:
            children[pp - 1].append(i)
    size = [1] * m

    def count(v):
        for c in children[v]:
            size[v] += count(c)
        return size[v]
    count(head)

    def word_key(v):
        w = sent[members[v][1] - 1]
        return (LABELS[w[4]] if w[4] < len(LABELS) else "Undef", lemmas.strings[w[0]], tags.strings[w[1]], size[v])

    def order(v):
        subs = sorted((order(c) for c in children[v]), key=lambda nodes: [word_key(x) for x in nodes])
        return [v] + [x for sub in subs for x in sub]
    pre = order(head)
    place = {v: k + 1 for k, v in enumerate(pre)}
    return [(0 if members[v][0] == 0 else place[members[v][0] - 1], members[v][1]) for v in pre]


def read_sentences(path, mask, lemmas, tags):
    """Yields lists of (lemma, tag, order, parent, dep) per sentence; well-formed input only."""
    with open(path, "rb") as f:
        data = f.read()
    sentence = []
    for line in data.split(b"\n"):
        if line == b"":
            if sentence:
                yield sentence
                sentence = []
            continue
        # ASCII whitespace only, as the datafile format defines it
        fields = [x.decode("latin-1") for x in line.split()]
        if len(fields) != 6:
            sys.exit("refmodel: not a well-formed line in %s: %r" % (path, line))
        order, _form, lemma, tag, parent, label = fields
        if int(order) != len(sentence) + 1:
            sys.exit("refmodel: word order mismatch in " + path)
        for i, ch in enumerate(lemma):
            if ch in "':;^_":
                lemma = lemma[:i]
                break
        if mask is None or mask == "":
            tag = ""
        else:
            t = [tag[i] if (i < len(tag) and mask[i] == "*") else "-" for i in range(len(mask))]
            tag = "".join(t)
        dep = LABEL_CODE.get(label, UNDEF)
        ti = tags.store(tag)
        li = lemmas.store(lemma)
        sentence.append((li, ti, int(order), int(parent) & 0xFFFF, dep))
    if sentence:
        yield sentence


def main(argv):
    o = Opts(argv)
    n = o.n
    full = (1 << n) - 1
    lemmas, tags = Store(), Store()
    frules = read_multi_rules(o.frules, n) if (o.frules and o.mask is not None) else []
    crules = read_uni_rules(o.crules) if (o.crules and o.ctx and o.mask is not None) else []
    run_counts = [0] * len(frules)
    file_filter_stats = {}
    tables = [dict() for _ in range(full + 1)]
    seq = [0]
    total = 0
    overall = []
    tracing = o.ctx is not None

    files = [o.dir + line for line in read_lines(o.list) if line != ""]

    def fmatch(tag_list, count, counts):
        for ri, rule in enumerate(frules):
            if all(match_single(rule[i], tag_list[i]) for i in range(n)):
                if count:
                    run_counts[ri] += 1
                    counts[ri] += 1
                return True
        return False

    def cmatch(tag):
        return any(match_single(r, tag) for r in crules)

    for path in files:
        counts = [0] * len(frules)
        st = {"words": 0, "sentences": 0, "extracted": 0, "passed": 0, "filtered": 0}
        sentences = list(read_sentences(path, o.mask, lemmas, tags))
        words = [w for s in sentences for w in s]
        starts = []
        pos = 0
        for s in sentences:
            starts.append(pos)
            pos += len(s)
        st["words"] = len(words)
        st["sentences"] = len(sentences)
        for si, sent in enumerate(sentences):
            base = starts[si]
            if o.cmode == "s":
                last = min(len(sentences), si + 1 + o.radius)
                wide_range = (base, starts[last - 1] + len(sentences[last - 1]))
            for head, orders in extract_subtrees([w[3] for w in sent], n):
                members = []
                for oi in orders:
                    w = sent[oi - 1]
                    pp = orders.index(w[3]) + 1 if w[3] in orders else 0
                    members.append((pp, oi))
                if o.tree:
                    members = tree_order(members, sent, lemmas, tags)
                for t in range(full + 1):
                    sel = [k for k in range(n) if (t >> (n - 1 - k)) & 1]
                    if frules and t != 0:
                        tag_list = [""] * n
                        for k in sel:
                            tag_list[n - 1 - k] = tags.strings[sent[members[k][1] - 1][1]]
                        ok = fmatch(tag_list, t == full, counts)
                    else:
                        ok = True
                    if t == full:
                        st["extracted"] += 1
                        st["passed" if ok else "filtered"] += 1
                    if not ok:
                        continue
                    if t == 0:
                        total += 1
                        continue
                    key = []
                    for k in sel:
                        pp, oi = members[k]
                        w = sent[oi - 1]
                        key.append((w[0] & 0xFFFFFF, w[1], pp, w[4] if pp else HEAD))
                    key = tuple(key)
                    rec = tables[t].get(key)
                    if rec is None:
                        seq[0] += 1
                        rec = Rec(seq[0])
                        tables[t][key] = rec
                    else:
                        rec.freq += 1
                    if not tracing:
                        continue
                    member_pos = {base + members[k][1] - 1 for k in sel}
                    if o.cmode == "s":
                        lo, hi = wide_range
                    else:
                        hpos = base + head - 1
                        lo, hi = max(0, hpos - o.radius), min(len(words), hpos + o.radius + 1)
                    for p in range(lo, hi):
                        if p in member_pos:
                            continue
                        w = words[p]
                        if crules and not cmatch(tags.strings[w[1]]):
                            continue
                        add_to_context(rec, w[0] & 0xFFFFFF, w[1], False)
                    if t == full:
                        first, lastw = min(m[1] for m in members), max(m[1] for m in members)
                        if first != 1:
                            w = sent[first - 2]
                            add_to_context(rec, w[0] & 0xFFFFFF, w[1], True)
                        if lastw != len(sent):
                            w = sent[lastw]
                            add_to_context(rec, w[0] & 0xFFFFFF, w[1], True)
        st["name"] = path
        overall.append(st)
        if frules and path not in file_filter_stats:
            file_filter_stats[path] = counts

    filter_on = bool(frules)
    if o.stats:
        with open(o.stats, "w", encoding="latin-1", newline="") as f:
            sums = {k: 0 for k in ("words", "sentences", "extracted", "passed", "filtered")}
            keys = ["words", "sentences", "extracted"] + (["passed", "filtered"] if filter_on else [])
            labels = {"words": "# of words: ", "sentences": "# of sentences: ",
                      "extracted": "# of %d-grams extracted: " % n, "passed": "# of %d-grams passed: " % n,
                      "filtered": "# of %d-grams filtered: " % n}
            for st in overall:
                f.write("Statistics for datafile %s:\n" % st["name"])
                for k in keys:
                    f.write("%s%d\n" % (labels[k], st[k]))
                f.write("\n")
                for k in sums:
                    sums[k] += st[k]
            f.write("Overall datafiles statistics:\n")
            for k in keys:
                f.write("%s%d\n" % (labels[k], sums[k]))
            f.write("\nStrings storage statistics:\n# of unique lemmas: %d\n# of unique tags: %d\n\n"
                    % (len(lemmas.strings), len(tags.strings)))
            f.write("%d-grams storage statistics:\n" % n)
            for t in range(full + 1):
                f.write("# of unique %d-grams of type %d: %d\n" % (n, t, 1 if t == 0 else len(tables[t])))
            f.write("\n")
    if o.fstats:
        with open(o.fstats, "w", encoding="latin-1", newline="") as f:
            def rule_lines(cnts):
                for rule, c in zip(frules, cnts):
                    f.write("".join(" " + p for p in rule) + "\t%d\n" % c)
            for path in sorted(file_filter_stats, key=lambda s: s.encode("latin-1")):
                f.write("Passed %d-grams statistics for datafile %s:\n" % (n, path))
                rule_lines(file_filter_stats[path])
                f.write("\n")
            f.write("Overall passed %d-grams statistics:\n" % n)
            rule_lines(run_counts)
            f.write("\n")

    def member_line(i, m):
        lemma, tag, pp, dc = m
        return "%d\t%s\t%s\t%d\t%s\n" % (i, lemmas.strings[lemma], tags.strings[tag], pp, LABELS[dc])

    # output datafile
    cont = [[u for u in range(full + 1) if u != t and bin(u).count("1") == bin(t | u).count("1")]
            for t in range(full + 1)]
    inv = [[u for u in range(full + 1) if u != 0 and (t & u) == 0] for t in range(full + 1)]
    measures = 6 if n == 2 else 2
    thr = o.thr[:measures]
    with open(o.out, "w", encoding="latin-1", newline="") as out:
        for key in table_order(tables[full]):
            fr = [0] * (full + 1)
            fr[0] = total
            fr[full] = tables[full][key].freq
            for t in range(1, full):
                sub = tuple(key[k] for k in range(n) if (t >> (n - 1 - k)) & 1)
                fr[t] = tables[t][sub].freq
            if fr[full] < o.tf:
                continue
            O = fr[:]
            for t in range(full - 1, -1, -1):
                O[t] -= sum(O[u] for u in cont[t])
            A = [O[0]] * (full + 1)
            for t in range(full + 1):
                A[t] += sum(O[u] for u in inv[t])
            N = float(fr[0])
            E = []
            for t in range(full + 1):
                e = 1.0
                e = N * e
                for j in range(n):
                    p = float(fr[1 << j]) if (t >> j) & 1 else float(A[1 << j])
                    e = fdiv(p, N) * e
                E.append(e)
            if o.te > E[full]:
                continue

            def chi():
                s = 0.0
                for t in range(full + 1):
                    d = float(O[t]) - E[t]
                    s += fdiv(d * d, E[t])
                return s

            def llr():
                s = 0.0
                for t in range(full + 1):
                    s += float(O[t]) * _log10(fdiv(float(O[t]), E[t]))
                return s + s

            def mi():
                r = fdiv(fdiv(float(fr[3]), N), fdiv(float(fr[2]), N) * fdiv(float(fr[1]), N))
                return _log10(r) / math.log10(2.0)

            def pearson():
                num = float(O[3] * O[0] - O[1] * O[2])
                den = float(O[1] + O[3]) * float(O[2] + O[3]) * float(O[2] + O[0]) * float(O[1] + O[0])
                return fdiv(num, fsqrt(den))

            def ttest():
                f3 = float(fr[3])
                return fdiv(f3 - E[3], fsqrt(f3 * (1.0 - fdiv(f3, N))))

            def zscore():
                return fdiv(float(fr[3]) - E[3], fsqrt(E[3] * (1.0 - fdiv(E[3], N))))

            funcs = [chi, llr, mi, pearson, ttest, zscore][:measures]
            values = [0.0] * measures
            done = [False] * measures
            accepted = True
            rejected = False
            for i in range(measures):
                if not thr[i] > 0:
                    continue
                values[i] = funcs[i]()
                done[i] = True
                if thr[i] > values[i]:
                    if o.all:
                        rejected = True
                        break
                    accepted = False
                else:
                    if not o.all:
                        accepted = True
                        break
                    accepted = True
            if rejected or not accepted:
                continue
            for i in range(measures):
                if not done[i]:
                    values[i] = funcs[i]()
            for i, m in enumerate(key):
                out.write(member_line(i + 1, m))
            out.write("\t".join(str(x) for x in O) + "\n")
            out.write("\t".join(fmt_double(v, o.prec) for v in values) + "\n\n")
        out.write("\n")

    if o.ctx:
        with open(o.ctx, "w", encoding="latin-1", newline="") as f:
            for t in range(full, 0, -1):
                sel = [k for k in range(n) if (t >> (n - 1 - k)) & 1]
                for key in table_order(tables[t]):
                    rec = tables[t][key]
                    cursor = 0
                    for i in range(n):
                        if i in sel:
                            f.write(member_line(i + 1, key[cursor]))
                            cursor += 1
                        else:
                            f.write("%d\t*\n" % (i + 1))
                    f.write("\n")
                    for narrow in ([True, False] if t == full else [False]):
                        for e in rec.ctx:
                            if e[2] == narrow:
                                f.write("%s\t%s\t%d\n" % (lemmas.strings[e[0]], tags.strings[e[1]], e[3]))
                        f.write("\n")
                    f.write("\n")
            f.write("\n")


if __name__ == "__main__":
    main(sys.argv[1:])
