#!/usr/bin/env python3
"""A sqllogictest-style runner with two backends: the engine through its SQL shell
(varnexsql) and the sqlite3 command-line shell.

Records (separated by blank lines):

    statement ok | statement error
    <one SQL statement>

    query <types> <nosort|rowsort|valuesort> [label]
    <one SQL statement>
    ----
    <expected values, one per line (optional)>

`onlyif NAME` / `skipif NAME` lines before a record limit it to or keep it from one
backend ("varnex" or "sqlite"). `require CATEGORY` skips the rest of the file unless the
category is enabled (slt_generator.enabled_categories). Lines starting with "#" are
comments.

Checks: every statement must succeed or fail as stated; a query must succeed; its values
must equal the expected values when given; a query both backends run must give both the
same values; all queries of one label must give the same values. NULL (and the empty
text, which is NULL to the engine) is written NULL.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source folder
import slt_generator  # noqa: E402

BACKENDS = ("varnex", "sqlite")
MARK_TABLE = "slt_mark"
MARK_VALUE = "~slt-mark-7f3a~"
MARK_QUERY = "SELECT m FROM " + MARK_TABLE


class Record:
    def __init__(self, where, kind):
        self.where = where  # "file:line"
        self.kind = kind  # "statement" or "query"
        self.expect_error = False
        self.types = ""
        self.sort = "nosort"
        self.label = None
        self.sql = ""
        self.expected = None
        self.onlyif = None
        self.skipif = set()

    def runs_on(self, backend):
        if self.onlyif and self.onlyif != backend:
            return False
        return backend not in self.skipif


def parse(text, name, categories):
    """The records of one file, or of generated text, and the categories a `require`
    missed (the records after it are left out)."""
    records = []
    lines = text.split("\n")
    i = 0
    onlyif, skipif = None, set()
    while i < len(lines):
        line = lines[i].rstrip("\r")
        words = line.split()
        if not words or line.startswith("#"):
            i += 1
            continue
        if words[0] == "require":
            missing = [c for c in words[1:] if c not in categories]
            if missing:
                return records, missing
            i += 1
            continue
        if words[0] == "halt":
            break
        if words[0] == "hash-threshold":
            i += 1
            continue
        if words[0] == "onlyif":
            onlyif = words[1]
            i += 1
            continue
        if words[0] == "skipif":
            skipif.add(words[1])
            i += 1
            continue
        if words[0] not in ("statement", "query"):
            raise SystemExit("%s:%d: unknown record %r" % (name, i + 1, line))
        r = Record("%s:%d" % (name, i + 1), words[0])
        r.onlyif, r.skipif = onlyif, skipif
        onlyif, skipif = None, set()
        if r.kind == "statement":
            if len(words) < 2 or words[1] not in ("ok", "error"):
                raise SystemExit("%s: statement ok or statement error" % r.where)
            r.expect_error = words[1] == "error"
        else:
            if len(words) < 2:
                raise SystemExit("%s: query needs its column types" % r.where)
            r.types = words[1]
            r.sort = words[2] if len(words) > 2 else "nosort"
            if r.sort not in ("nosort", "rowsort", "valuesort"):
                raise SystemExit("%s: unknown sort mode %r" % (r.where, r.sort))
            r.label = words[3] if len(words) > 3 else None
        i += 1
        sql = []
        while i < len(lines) and lines[i].strip() and lines[i].strip() != "----":
            sql.append(lines[i].rstrip("\r"))
            i += 1
        r.sql = "\n".join(sql).strip().rstrip(";")
        if not r.sql:
            raise SystemExit("%s: record without SQL" % r.where)
        if i < len(lines) and lines[i].strip() == "----":
            i += 1
            r.expected = []
            while i < len(lines) and lines[i].strip():
                r.expected.append(lines[i].rstrip("\r"))
                i += 1
        records.append(r)
    return records, []


class Outcome:
    def __init__(self, ok, lines=None, error=""):
        self.ok = ok
        self.lines = lines or []
        self.error = error


class Shell:
    """Runs statements through a command-line shell, many in one call: a marker query
    after each statement splits the output; the shell stops at the first error, and the
    run goes on after the failing statement in a new call."""

    name = ""
    prefix = ""

    def command(self):
        raise NotImplementedError

    def call(self, script):
        p = subprocess.run(self.command(), input=script.encode("latin-1"), capture_output=True, timeout=600)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1", "replace")

    def run(self, statements):
        results = []
        while len(results) < len(statements):
            todo = statements[len(results):]
            script = self.prefix + "".join("%s;\n%s;\n" % (s, MARK_QUERY) for s in todo)
            rc, out, err = self.call(script)
            chunk = []
            done = 0
            for line in out.split("\n")[:-1] if out.endswith("\n") else out.split("\n"):
                if line == MARK_VALUE:
                    results.append(Outcome(True, chunk))
                    chunk = []
                    done += 1
                    if done == len(todo):
                        break
                else:
                    chunk.append(line)
            if done == len(todo):
                break
            if rc == 0:
                raise SystemExit("%s: the run ended without its markers: %s" % (self.name, err.strip()))
            results.append(Outcome(False, chunk, err.strip() or "exit code %d" % rc))
        return results


class VarnexShell(Shell):
    name = "varnex"

    def __init__(self, shell, folder):
        self.shell = shell
        self.folder = folder
        os.makedirs(folder, exist_ok=True)

    def command(self):
        return [self.shell, self.folder + "/"]


class SqliteShell(Shell):
    name = "sqlite"
    prefix = "PRAGMA case_sensitive_like=ON;\n"

    def __init__(self, sqlite, dbfile):
        self.sqlite = sqlite
        self.dbfile = dbfile

    def command(self):
        return [self.sqlite, "-bail", "-list", self.dbfile]


def values_of(record, outcome):
    """The values as the file writes them, sorted as the record asks; None when a row
    does not split into the record's columns."""
    width = len(record.types)
    rows = []
    for line in outcome.lines:
        row = line.split("|")
        if len(row) != width:
            return None
        rows.append(["NULL" if v == "" else v for v in row])
    if record.sort == "rowsort":
        rows.sort()
    values = [v for row in rows for v in row]
    if record.sort == "valuesort":
        values.sort()
    return values


def show(values, limit=12):
    if values is None:
        return "(rows that do not split into the columns)"
    text = " ".join(values[:limit])
    return text + (" ... (%d values)" % len(values) if len(values) > limit else "")


def check(records, outcomes):
    """Failure texts; outcomes[backend][k] belongs to the k-th record that backend ran."""
    failures = []
    labels = {}
    per_backend = {b: iter(outcomes[b]) for b in BACKENDS}
    for r in records:
        got = {b: next(per_backend[b]) for b in BACKENDS if r.runs_on(b)}
        head = "%s: %s" % (r.where, r.sql.replace("\n", " "))
        if r.kind == "statement":
            for b, o in got.items():
                if o.ok == r.expect_error:
                    failures.append("%s\n  %s: %s" % (head, b, "succeeded" if o.ok else o.error))
            continue
        values = {}
        for b, o in got.items():
            if not o.ok:
                failures.append("%s\n  %s failed: %s" % (head, b, o.error))
                continue
            values[b] = values_of(r, o)
            if values[b] is None:
                failures.append("%s\n  %s: rows do not split into %d columns: %s" %
                                (head, b, len(r.types), " / ".join(o.lines[:3])))
        if r.expected is not None:
            for b, v in values.items():
                if v is not None and v != r.expected:
                    failures.append("%s\n  expected %s\n  %s gave  %s" % (head, show(r.expected), b, show(v)))
        elif len(values) == 2 and None not in values.values() and values["varnex"] != values["sqlite"]:
            failures.append("%s\n  sqlite: %s\n  varnex: %s" % (head, show(values["sqlite"]), show(values["varnex"])))
        if r.label:
            for b, v in values.items():
                if v is None:
                    continue
                first = labels.setdefault(r.label, (r.where, b, v))
                if first[2] != v:
                    failures.append("%s\n  label %s: %s gave %s, %s at %s gave %s" %
                                    (head, r.label, b, show(v), first[1], first[0], show(first[2])))
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--varnexsql", required=True, help="the engine's SQL shell")
    ap.add_argument("--sqlite", default="sqlite3", help="the sqlite3 command-line shell")
    ap.add_argument("--generate", type=int, default=0, help="this many generated queries as well")
    ap.add_argument("--seed", type=int, default=int(os.environ.get("TRIVOK_SLT_SEED", "35117")))
    ap.add_argument("--dump", help="write the generated records to this file")
    ap.add_argument("--work", help="folder for the two databases (default: a temporary one)")
    ap.add_argument("--expect-failures", type=int, default=None,
                    help="the runner's own check: succeed when exactly this many records fail")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()

    categories = slt_generator.enabled_categories()
    print("categories: %s" % " ".join(sorted(categories)))
    texts = []
    for f in args.files:
        with open(f, encoding="latin-1") as fh:
            texts.append((os.path.basename(f), fh.read()))
    generated = 0
    if args.generate:
        gen = slt_generator.generate(args.generate, args.seed, categories)
        generated = gen.count("\nquery ")
        if args.dump:
            with open(args.dump, "w", encoding="latin-1") as fh:
                fh.write(gen)
        texts.append(("generated(seed %d)" % args.seed, gen))

    with tempfile.TemporaryDirectory(prefix="slt-") as tmp:
        work = args.work or tmp
        total = passed = 0
        failures = []
        for n, (name, text) in enumerate(texts):
            records, missing = parse(text, name, categories)
            # Each file starts on empty databases holding only the marker table.
            shells = {"varnex": VarnexShell(args.varnexsql, os.path.join(work, "varnex%d" % n)),
                      "sqlite": SqliteShell(args.sqlite, os.path.join(work, "sqlite%d.db" % n))}
            for s in shells.values():
                rc, _, err = s.call(s.prefix + "CREATE TABLE %s (m VARCHAR(20));\nINSERT INTO %s VALUES ('%s');\n" %
                                    (MARK_TABLE, MARK_TABLE, MARK_VALUE))
                if rc != 0:
                    raise SystemExit("%s: cannot create the marker table: %s" % (s.name, err.strip()))
            outcomes = {b: shells[b].run([r.sql for r in records if r.runs_on(b)]) for b in BACKENDS}
            found = check(records, outcomes)
            queries = sum(1 for r in records if r.kind == "query")
            print("%s: %d records, %d queries, %d failures%s" % (
                name, len(records), queries, len(found),
                "; the rest needs the categories %s" % " ".join(missing) if missing else ""))
            total += len(records)
            passed += len(records) - len({f.split("\n")[0] for f in found})
            failures += found
    for f in failures[:60]:
        print("FAIL " + f)
    if len(failures) > 60:
        print("... %d failures more" % (len(failures) - 60))
    print("generated queries: %d" % generated)
    if args.expect_failures is not None:
        print("runner check: %d records failed, %d expected" % (total - passed, args.expect_failures))
        return 0 if total - passed == args.expect_failures else 1
    print("differential: %d passed, %d failed" % (passed, total - passed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
