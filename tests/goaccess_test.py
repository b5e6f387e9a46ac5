#!/usr/bin/python3
"""graphview-referers beside GoAccess, the log analyser a web operator knows, on the browsing
logs of tests/fixtures/logs: GoAccess's pages (its Requests panel, static files in a panel of
their own, crawlers ignored) and its referring sites are the graph's pages and other sites,
but for the requests each counts apart for a reason of its own, which the table below names.

    goaccess_test.py REFERERS_PROGRAM FIXTURE_FOLDER [unittest arguments...]

Exits 77 (a skip to ctest), saying so, when goaccess is not installed."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REFERERS = None
FIXTURES = None
SITE = "shop.example.net"

# Each browsing log, with GoAccess's name for its format.
LOGS = (("nginx-browsing.log", "COMBINED"),
        ("apache-browsing.log", "COMBINED"),
        ("apache-browsing-vhosts.log", "VCOMBINED"))

# GoAccess's crawlers are search engines, monitors and the like; the converter also sets apart
# the command-line clients and HTTP libraries. This list makes them crawlers to GoAccess too.
COMMAND_LINE_CLIENTS = "curl\tCrawlers\nWget\tCrawlers\npython-requests\tCrawlers\n"

# Where the two disagree: the panel, the name, which of them has it, why, and the GoAccess
# option that sets it apart as the converter does ("" when none does; CLIENTS is a file of
# COMMAND_LINE_CLIENTS).
DIFFERENCES = (
    ("pages", "/healthz", "GoAccess", "the health check is curl, no crawler to GoAccess", "--browsers-file=CLIENTS"),
    ("pages", "/old-catalogue.html", "GoAccess", "a 301 is a request to GoAccess; the next request is the page", "--ignore-status=301"),
    ("pages", "/contact", "GoAccess", "the form's POST, which a 303 sends on to the page", "--ignore-status=303"),
    ("pages", "/guide.pdf", "graph", "GoAccess's static files hold .pdf; a download a person clicks is a page", ""),
    ("sites", "best-online-casino.example", "GoAccess", "the referer spammer is python-requests, no crawler to GoAccess", "--browsers-file=CLIENTS"),
    ("sites", "forum.example.org", "GoAccess", "GoAccess counts the referer of a static file: the hotlinked logo", "--ignore-statics=panel"),
)


def Host(address):
    """A referring site's host without its port, as the converter names other sites."""
    return address.split("://")[-1].split("/")[0].rsplit(":", 1)[0]


def GraphNames(log, folder):
    """The converter's pages and other sites for `log`, with its defaults."""
    graph = os.path.join(folder, "graph.txt")
    run = subprocess.run([REFERERS, "-o", graph, log], capture_output=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError("graphview-referers exited %d: %s" %
                             (run.returncode, run.stderr.decode(errors="replace")))
    with open(graph, encoding="utf-8") as lines:
        names = lines.read().split("\n")
    nodes = names[1:1 + int(names[0])]
    return {"pages": {name for name in nodes if name.startswith("/")},
            "sites": {Host(name) for name in nodes if "://" in name}}


def GoAccessNames(log, log_format, folder, options):
    """GoAccess's pages (its Requests panel) and referring sites other than the shop, as
    Debian's goaccess.conf sets it up, with crawlers ignored and queries dropped as the
    converter drops them, and `options` beside."""
    report = os.path.join(folder, "report.json")
    clients = os.path.join(folder, "clients.list")
    with open(clients, "w") as out:
        out.write(COMMAND_LINE_CLIENTS)
    arguments = [option.replace("CLIENTS", clients) for option in options]
    run = subprocess.run(["goaccess", log, "--log-format=" + log_format, "--ignore-crawlers",
                          "--no-query-string", "-o", report] + arguments,
                         capture_output=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError("goaccess exited %d: %s" %
                             (run.returncode, run.stderr.decode(errors="replace")))
    with open(report, encoding="utf-8") as data:
        panels = json.load(data)
    return {"pages": {item["data"] for item in panels["requests"]["data"]},
            "sites": {Host(item["data"]) for item in panels["referring_sites"]["data"]} - {SITE}}


class GoAccessAgrees(unittest.TestCase):

    def Compare(self, options, expected_rows):
        """For each log, the names each program has and the other has not are exactly those
        of `expected_rows`."""
        for log, log_format in LOGS:
            with self.subTest(log=log), tempfile.TemporaryDirectory() as folder:
                graph = GraphNames(os.path.join(FIXTURES, log), folder)
                goaccess = GoAccessNames(os.path.join(FIXTURES, log), log_format, folder,
                                         options)
                for panel in ("pages", "sites"):
                    for side, has, lacks in (("GoAccess", goaccess, graph),
                                             ("graph", graph, goaccess)):
                        expected = {row[1] for row in expected_rows
                                    if row[0] == panel and row[2] == side}
                        self.assertEqual(has[panel] - lacks[panel], expected,
                                         "%s: %s only in the %s" % (log, panel, side))

    def test_as_a_user_runs_it(self):
        """Static files in their panel and crawlers ignored: the table's differences alone."""
        self.Compare([], DIFFERENCES)

    def test_with_the_converters_set_asides(self):
        """With the options that set apart what the converter does, only the differences that
        no option of GoAccess removes are left."""
        options = sorted({row[4] for row in DIFFERENCES if row[4]})
        self.Compare(options, [row for row in DIFFERENCES if not row[4]])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: goaccess_test.py REFERERS_PROGRAM FIXTURE_FOLDER [unittest arguments...]")
    REFERERS, FIXTURES = sys.argv[1], sys.argv[2]
    if shutil.which("goaccess") is None:
        print("skipped: goaccess is not installed (apt-get install goaccess)")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
