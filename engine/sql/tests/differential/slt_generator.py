"""Random queries in the subset the engine and sqlite3 answer alike, as records for
slt_runner: an inventory-like schema (PCs, their software, sites) without NULLs or empty
texts, string columns compared bytewise (LOCALE CODE 0), integer arithmetic without "/".

Categories: which kinds of query are generated. DEFAULT_CATEGORIES are the ones the
engine answers today; TRIVOK_SLT_CATEGORIES changes the set: "all", a comma list
("single,join,group"), or additions and removals ("+group,+distinct,-top").
"""

import os
import random

ALL_CATEGORIES = ("single", "join", "left_join", "top", "group", "aggregate", "distinct", "union", "subselect")
DEFAULT_CATEGORIES = ALL_CATEGORIES


def enabled_categories(spec=None):
    spec = os.environ.get("TRIVOK_SLT_CATEGORIES", "") if spec is None else spec
    words = [w.strip() for w in spec.split(",") if w.strip()]
    # Only additions and removals: they change the defaults; else the list is the set.
    chosen = set(DEFAULT_CATEGORIES) if all(w[0] in "+-" for w in words) else set()
    for word in words:
        name = word.lstrip("+-")
        if name == "all":
            chosen = set(ALL_CATEGORIES) if word[0] != "-" else set()
            continue
        if name not in ALL_CATEGORIES:
            raise SystemExit("unknown category %r (known: %s)" % (name, " ".join(ALL_CATEGORIES)))
        (chosen.discard if word[0] == "-" else chosen.add)(name)
    return chosen


# name: (columns as (name, type, engine type)), primary key, secondary indexes
TABLES = {
    "pc": ([("id", "I"), ("host", "T"), ("site", "T"), ("cpu", "I"), ("ram", "I"), ("price", "R")],
           "id", [("pc_site", "site"), ("pc_ram", "ram")]),
    "sw": ([("id", "I"), ("pc_id", "I"), ("name", "T"), ("ver", "I"), ("size", "I")],
           "id", [("sw_pc", "pc_id"), ("sw_name", "name")]),
    "site": ([("code", "T"), ("region", "T"), ("lvl", "I")], "code", [("site_region", "region")]),
}
SQL_TYPES = {"I": "INTEGER", "R": "FLOAT"}
TEXT_WIDTH = {"host": 20, "site": 8, "name": 20, "code": 8, "region": 12}
# Joins on indexed keys: (left table, left column, right table, right column).
JOINS = [("sw", "pc_id", "pc", "id"), ("pc", "id", "sw", "pc_id"), ("pc", "site", "site", "code"),
         ("site", "code", "pc", "site")]
WORDS = ["office", "Office", "offline", "zip", "zlib", "Zoom", "nginx", "node", "note", "7zip", "vlc", "VLC",
         "putty", "python", "perl", "git", "gimp", "java", "jdk", "chrome"]
SITES = ["ber", "ham", "muc", "Muc", "koe", "fra", "stu", "dus", "lei", "dre", "han", "nue", "bre", "bon"]
REGIONS = ["north", "south", "west", "east", "North"]


def make_data(rnd):
    data = {"pc": [], "sw": [], "site": []}
    for k, code in enumerate(SITES[:11]):
        data["site"].append([code, rnd.choice(REGIONS), rnd.randint(0, 6)])
    for i in range(1, 81):
        host = "h" + "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 6)))
        data["pc"].append([i, host, rnd.choice(SITES), rnd.choice([1, 2, 4, 8, 16]), rnd.randint(1, 64),
                           rnd.randint(0, 4000) / 4.0])
    for i in range(1, 401):
        data["sw"].append([i, rnd.randint(1, 95), rnd.choice(WORDS) + rnd.choice(["", "", "2", "x"]),
                           rnd.randint(1, 12), rnd.randint(1, 90000)])
    return data


def literal(value):
    if isinstance(value, str):
        return "'" + value.replace("'", "''") + "'"
    return repr(value) if isinstance(value, float) else str(value)


def schema_records(data):
    out = []
    for name, (cols, key, indexes) in TABLES.items():
        defs = ", ".join("%s %s" % (c, SQL_TYPES.get(t) or "VARCHAR(%d)" % TEXT_WIDTH[c]) for c, t in cols)
        out.append("onlyif varnex\nstatement ok\nCREATE TABLE %s (%s, PRIMARY KEY (%s) LOCALE CODE 0)\n" %
                   (name, defs, key))
        out.append("onlyif sqlite\nstatement ok\nCREATE TABLE %s (%s, PRIMARY KEY (%s))\n" % (name, defs, key))
        for index, col in indexes:
            out.append("statement ok\nCREATE INDEX %s ON %s (%s)\n" % (index, name, col))
        for row in data[name]:
            out.append("statement ok\nINSERT INTO %s VALUES (%s)\n" % (name, ", ".join(literal(v) for v in row)))
    return out


class Generator:
    def __init__(self, rnd, data):
        self.rnd = rnd
        self.data = data
        self.labels = 0

    def cols(self, table, kinds=None):
        return [(c, t) for c, t in TABLES[table][0] if kinds is None or t in kinds]

    def sample(self, table, col):
        k = [c for c, _ in TABLES[table][0]].index(col)
        return self.rnd.choice(self.data[table])[k]

    def atom(self, table, alias):
        r = self.rnd
        col, kind = r.choice(self.cols(table))
        ref = alias + "." + col if alias else col
        v = self.sample(table, col)
        if kind == "T":
            choice = r.randrange(5)
            if choice == 0:
                return "%s LIKE %s" % (ref, literal(v[: r.randint(1, 2)] + "%"))
            if choice == 1:
                return "%s IN (%s)" % (ref, ", ".join(literal(self.sample(table, col)) for _ in range(3)))
            if choice == 2:
                return "%s %s %s" % (ref, r.choice(["<", ">", "<=", ">="]), literal(v))
            if choice == 3:
                return "%s BETWEEN %s AND %s" % ((ref,) + tuple(map(literal, sorted([v, self.sample(table, col)]))))
            return "%s %s %s" % (ref, r.choice(["=", "<>"]), literal(v))
        choice = r.randrange(4)
        if choice == 0:
            lo, hi = sorted([v, self.sample(table, col)])
            return "%s %sBETWEEN %s AND %s" % (ref, r.choice(["", "", "NOT "]), literal(lo), literal(hi))
        if choice == 1:
            return "%s %sIN (%s)" % (ref, r.choice(["", "", "NOT "]),
                                     ", ".join(literal(self.sample(table, col)) for _ in range(r.randint(1, 4))))
        return "%s %s %s" % (ref, r.choice(["=", "<", ">", "<=", ">=", "<>"]), literal(v))

    def condition(self, sources):
        """A WHERE condition over (table, alias) sources."""
        r = self.rnd
        pick = lambda: self.atom(*r.choice(sources))
        shape = r.randrange(6)
        if shape == 0:
            return "%s AND %s" % (pick(), pick())
        if shape == 1:
            return "%s OR %s" % (pick(), pick())
        if shape == 2:
            return "(%s OR %s) AND %s" % (pick(), pick(), pick())
        if shape == 3:
            return "NOT (%s)" % pick()
        return pick()

    def where(self, sources, chance=0.8):
        return " WHERE " + self.condition(sources) if self.rnd.random() < chance else ""

    def expr(self, table, alias):
        r = self.rnd
        col, kind = r.choice(self.cols(table))
        ref = alias + "." + col if alias else col
        roll = r.randrange(8)
        if kind == "I" and roll == 0:
            return "%s * %d + %d" % (ref, r.randint(1, 5), r.randint(-9, 9)), "I"
        if kind == "I" and roll == 1:
            return "%s - %d" % (ref, r.randint(0, 50)), "I"
        if kind == "T" and roll == 0:
            return "%s || '-x'" % ref, "T"
        if kind == "T" and roll == 1:
            return "UPPER(%s)" % ref, "T"
        return ref, kind

    def select_list(self, sources, n=None, plain=()):
        """Expressions over the sources; plain columns only for the aliases in plain."""
        n = n or self.rnd.randint(1, 4)
        items = []
        for _ in range(n):
            table, alias = self.rnd.choice(sources)
            if alias in plain:
                col, kind = self.rnd.choice(self.cols(table))
                items.append((alias + "." + col, kind))
            else:
                items.append(self.expr(table, alias))
        return ", ".join(e for e, _ in items), "".join(t for _, t in items)

    def query(self, types, sql, sort="rowsort", label=None, only=None):
        head = "onlyif %s\n" % only if only else ""
        return "%squery %s %s%s\n%s\n" % (head, types, sort, " " + label if label else "", sql)

    # ---- categories

    def single(self):
        t = self.rnd.choice(list(TABLES))
        cols, types = self.select_list([(t, "")])
        # Ordered by every column: rows that tie are equal, so the order is the answer's.
        if self.rnd.random() < 0.3:
            order = " ORDER BY " + ", ".join("%d%s" % (k + 1, self.rnd.choice(["", " DESC"])) for k in range(len(types)))
            return self.query(types, "SELECT %s FROM %s%s%s" % (cols, t, self.where([(t, "")]), order), "nosort")
        return self.query(types, "SELECT %s FROM %s%s" % (cols, t, self.where([(t, "")])))

    def join_sources(self):
        a, ac, b, bc = self.rnd.choice(JOINS)
        return a, ac, b, bc

    def join(self):
        a, ac, b, bc = self.join_sources()
        sources = [(a, "a"), (b, "b")]
        cols, types = self.select_list(sources)
        if self.rnd.random() < 0.5:
            sql = "SELECT %s FROM %s a INNER JOIN %s b ON a.%s = b.%s%s" % (cols, a, b, ac, bc, self.where(sources))
        else:
            cond = self.condition(sources) if self.rnd.random() < 0.7 else None
            sql = "SELECT %s FROM %s a, %s b WHERE a.%s = b.%s%s" % (cols, a, b, ac, bc,
                                                                      " AND (%s)" % cond if cond else "")
        return self.query(types, sql)

    def left_join(self):
        a, ac, b, bc = self.join_sources()
        # Expressions and conditions on the preserved side only: the rows the join adds have NULLs, which the
        # engine compares and concatenates by its own rules.
        cols, types = self.select_list([(a, "a"), (b, "b")], plain=("b",))
        where = self.where([(a, "a")], 0.6)
        if self.rnd.random() < 0.2:
            key = TABLES[b][1]
            where += (" AND " if where else " WHERE ") + "b.%s IS NULL" % key
        return self.query(types, "SELECT %s FROM %s a LEFT OUTER JOIN %s b ON a.%s = b.%s%s" %
                          (cols, a, b, ac, bc, where))

    def top(self):
        t = self.rnd.choice(list(TABLES))
        cols, types = self.select_list([(t, "")])
        key = TABLES[t][1]
        n = self.rnd.randint(1, 12)
        where = self.where([(t, "")], 0.5)
        self.labels += 1
        label = "top-%d" % self.labels
        desc = self.rnd.choice(["", " DESC"])
        base = "SELECT %s, %s FROM %s%s ORDER BY %s%s" % (key, cols, t, where, key, desc)
        types = TABLES[t][0][[c for c, _ in TABLES[t][0]].index(key)][1] + types
        return (self.query(types, "%s TOP %d" % (base, n), "nosort", label, "varnex") + "\n" +
                self.query(types, "%s LIMIT %d" % (base, n), "nosort", label, "sqlite"))

    def aggregates(self, table, alias):
        r = self.rnd
        ref = (alias + ".") if alias else ""
        out = []
        for _ in range(r.randint(1, 3)):
            col, kind = r.choice(self.cols(table))
            fn = r.choice(["MIN", "MAX", "COUNT"] + (["SUM", "SUM"] if kind != "T" else []))
            if fn == "COUNT" and r.random() < 0.5:
                out.append(("COUNT(*)", "I"))
            else:
                out.append(("%s(%s%s)" % (fn, ref, col), "I" if fn == "COUNT" else kind))
        return out

    def group(self):
        r = self.rnd
        if r.random() < 0.6:
            t = r.choice(list(TABLES))
            g = r.choice([c for c, _ in self.cols(t) if c != TABLES[t][1]])
            gtype = dict(self.cols(t))[g]
            aggs = self.aggregates(t, "")
            sql = "SELECT %s, %s FROM %s%s GROUP BY %s" % (g, ", ".join(a for a, _ in aggs), t,
                                                           self.where([(t, "")], 0.5), g)
        else:
            a, ac, b, bc = self.join_sources()
            g = r.choice([c for c, _ in self.cols(a)])
            gtype = dict(self.cols(a))[g]
            aggs = self.aggregates(b, "b")
            sql = "SELECT a.%s, %s FROM %s a INNER JOIN %s b ON a.%s = b.%s%s GROUP BY 1" % (
                g, ", ".join(x for x, _ in aggs), a, b, ac, bc, self.where([(a, "a"), (b, "b")], 0.5))
        return self.query(gtype + "".join(k for _, k in aggs), sql)

    def aggregate(self):
        t = self.rnd.choice(list(TABLES))
        aggs = self.aggregates(t, "")
        return self.query("".join(k for _, k in aggs), "SELECT %s FROM %s%s" % (
            ", ".join(a for a, _ in aggs), t, self.where([(t, "")], 0.7)))

    def distinct(self):
        r = self.rnd
        if r.random() < 0.7:
            t = r.choice(list(TABLES))
            cols = r.sample([c for c, _ in self.cols(t)], r.randint(1, 2))
            types = "".join(dict(self.cols(t))[c] for c in cols)
            return self.query(types, "SELECT DISTINCT %s FROM %s%s" % (", ".join(cols), t, self.where([(t, "")], 0.5)))
        a, ac, b, bc = self.join_sources()
        col = r.choice([c for c, _ in self.cols(b)])
        return self.query(dict(self.cols(b))[col], "SELECT DISTINCT b.%s FROM %s a INNER JOIN %s b ON a.%s = b.%s%s" % (
            col, a, b, ac, bc, self.where([(a, "a")], 0.5)))

    # Columns of one type across tables, widest first (a merge takes the first SELECT's type).
    MERGE_COLUMNS = {"I": [("pc", "id"), ("pc", "cpu"), ("pc", "ram"), ("sw", "pc_id"), ("sw", "ver"),
                           ("site", "lvl")],
                     "T": [("pc", "host"), ("sw", "name")]}

    def union(self):
        r = self.rnd
        kind = r.choice("IIT")
        (t1, c1), (t2, c2) = r.sample(self.MERGE_COLUMNS[kind], 2)
        if kind == "T" and TEXT_WIDTH[c1] < TEXT_WIDTH[c2]:
            (t1, c1), (t2, c2) = (t2, c2), (t1, c1)
        return self.query(kind, "SELECT %s FROM %s%s UNION%s SELECT %s FROM %s%s" % (
            c1, t1, self.where([(t1, "")], 0.6), r.choice(["", " ALL"]), c2, t2, self.where([(t2, "")], 0.6)))

    def subselect(self):
        r = self.rnd
        outer, col, inner, icol = r.choice([("pc", "id", "sw", "pc_id"), ("sw", "pc_id", "pc", "id"),
                                            ("pc", "site", "site", "code")])
        cols, types = self.select_list([(outer, "")])
        return self.query(types, "SELECT %s FROM %s WHERE %s %sIN (SELECT %s FROM %s%s)" % (
            cols, outer, col, r.choice(["", "NOT "]), icol, inner, self.where([(inner, "")], 0.8)))


def generate(count, seed, categories):
    """Setup records and `count` generated queries (a TOP query counts once per backend)."""
    rnd = random.Random(seed)
    data = make_data(rnd)
    gen = Generator(rnd, data)
    kinds = [c for c in ALL_CATEGORIES if c in categories]
    parts = ["# generated with seed %d: %s\n" % (seed, " ".join(kinds))] + schema_records(data)
    made = 0
    while kinds and made < count:
        kind = rnd.choice(kinds)
        text = getattr(gen, kind)()
        parts.append(text)
        made += text.count("query ")
    return "\n".join(parts)
