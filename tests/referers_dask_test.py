#!/usr/bin/python3
"""examples/dask-referers.py on a Dask cluster of worker processes on 127.0.0.1: the graph it
merges from the counts of every log (and of every part of a large plain log) is, byte for
byte, the graph of one run of graphview-referers over the same logs; a task that fails is a
failure of the run, with the converter's message, and no graph; and a worker process lost while
it runs a task either has the task run again, with the same graph, or fails the run, never a
graph of part of the counts.

    referers_dask_test.py CONVERTER DRIVER LOG_GENERATOR LOG_FIXTURES [unittest arguments...]

Exits 77, which the suite reports as skipped, when Debian's python3-distributed is missing."""

import importlib.util
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import psutil
    from distributed import Client
except ImportError:
    print("skipped: python3-distributed (Dask) is not installed; "
          "sh tools/install-deps @tests installs it")
    sys.exit(77)

CONVERTER = DRIVER = GENERATOR = FIXTURES = None
FOLDER = None  # every file of the test, the workers' and the converter's temporary files too
CLUSTER = None
DRIVER_MODULE = None  # the driver, loaded here for its cluster and its cutting of logs
LOG_SETS = {}  # name -> the logs, in the order both runs are given them
RUN_TIME_LIMIT = 240  # seconds, for one run of the driver or the converter

COMPRESSORS = {"plain": None, "gzip": ["gzip", "-c"], "zstd": ["zstd", "-q", "-c"],
               "xz": ["xz", "-c"], "bzip2": ["bzip2", "-c"]}
FORMATS = ("combined", "vhost_combined", "common", "w3c", "caddy_json")

# Lines of no format and of no page, a name and a referer that are not UTF-8 (a task hands on
# file names, never text that Dask would decode), and an empty log as logrotate leaves one.
ODD_LINES = (b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not a request\n"
             b'127.0.0.1 - - [22/Dec/2026:08:27:56 +0000] "-" 400 0 "-" "-"\n'
             b'127.0.0.1 - - [22/Dec/2026:08:27:57 +0000] "GET /caf\xe9.html HTTP/1.1" 200 12 '
             b'"https://example.org/\xff\xfe/x" "curl/7.88.1"\n'
             b'127.0.0.1 - - [22/Dec/2026:08:27:58 +0000] "GET /section-1/page-1.html HTTP/1.1" '
             b'200 12 "https://example.org/caf\xc3\xa9\tb" "curl/7.88.1"\n')


def generated_log(name, format_name, lines, links, compressor):
    """Writes make-access-log's log of `format_name` (`lines` lines, `links` as it takes them)
    through `compressor` to `name` in the test's folder; returns its path."""
    path = os.path.join(FOLDER, "logs", name)
    text = subprocess.run(["sh", GENERATOR, format_name, str(lines), str(links)],
                          check=True, capture_output=True).stdout
    if COMPRESSORS[compressor]:
        text = subprocess.run(COMPRESSORS[compressor], input=text, check=True,
                              capture_output=True).stdout
    with open(path, "wb") as log:
        log.write(text)
    return path


def written_log(name, data):
    """Writes `data` as the log `name` in the test's folder; returns its path."""
    path = os.path.join(FOLDER, "logs", name)
    with open(path, "wb") as log:
        log.write(data)
    return path


def make_log_sets():
    """The logs of the cases, by set: many generated logs of every format and compressor with
    odd ones among them; large plain logs that the driver cuts into parts; the servers' logs of
    the fixtures; and a gzip log cut short among whole ones."""
    os.makedirs(os.path.join(FOLDER, "logs"))
    generated = []
    for index, (format_name, compressor) in enumerate(
            (f, c) for f in FORMATS for c in COMPRESSORS):
        generated.append(generated_log("%02d-%s.%s" % (index, format_name, compressor),
                                       format_name, 300 + 61 * index, index % 3 * 4, compressor))
    generated.append(written_log("odd.log", ODD_LINES))
    generated.append(written_log("empty.log", b""))
    LOG_SETS["generated"] = generated
    LOG_SETS["large"] = [generated_log("large-combined.log", "combined", 12000, 0, "plain"),
                         generated_log("large-w3c.log", "w3c", 9000, 7, "plain"),
                         generated_log("large-caddy.log", "caddy_json", 3000, 0, "plain")]
    LOG_SETS["fixtures"] = sorted(
        os.path.join(FIXTURES, name) for name in os.listdir(FIXTURES) if name.endswith(".log"))
    whole = generated_log("whole.gz", "combined", 3000, 0, "gzip")
    with open(whole, "rb") as log:
        data = log.read()
    LOG_SETS["cut"] = [generated[0], written_log("cut.gz", data[:len(data) // 2]), whole]
    # A counts file, far larger than the parts of the case that reads it, among compressed logs.
    counts = os.path.join(FOLDER, "logs", "large.counts")
    subprocess.run([CONVERTER, "--counts", "-o", counts, *LOG_SETS["large"]], check=True,
                   capture_output=True)
    LOG_SETS["counts"] = [counts, *(log for log in generated if not log.endswith(".plain"))]


def setUpModule():
    """Makes the logs, and starts the cluster: four worker processes of one thread each on
    127.0.0.1, with no dashboard, their files in the test's folder (TMPDIR)."""
    global FOLDER, CLUSTER
    FOLDER = tempfile.mkdtemp(prefix="graphview-dask-test-")
    os.environ["TMPDIR"] = FOLDER
    tempfile.tempdir = None
    make_log_sets()
    for name, script in FAILING_CONVERTERS.items():
        path = os.path.join(FOLDER, name)
        with open(path, "w") as file:
            file.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)
    # The driver's own cluster of this machine, which its test checks.
    global DRIVER_MODULE
    module_source = importlib.util.spec_from_file_location("dask_referers", DRIVER)
    DRIVER_MODULE = importlib.util.module_from_spec(module_source)
    module_source.loader.exec_module(DRIVER_MODULE)
    CLUSTER = DRIVER_MODULE.local_cluster(4)


def tearDownModule():
    """Stops the cluster and removes the test's folder."""
    if CLUSTER is not None:
        CLUSTER.close()
    shutil.rmtree(FOLDER, ignore_errors=True)


def run(command, folder=None):
    """Runs `command` in `folder` (by default the test's); returns its exit status and its
    standard error."""
    done = subprocess.run(command, cwd=folder or FOLDER, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=RUN_TIME_LIMIT)
    return done.returncode, done.stderr


def read(path):
    """The bytes of the file at `path`, or None when there is none."""
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


def driver(*arguments, scheduler=True):
    """The driver's command line with `arguments`, on the test's cluster unless `scheduler` is
    False (the driver then starts a cluster of its own)."""
    command = [sys.executable, DRIVER, "--converter", CONVERTER]
    if scheduler:
        command += ["--scheduler", CLUSTER.scheduler_address]
    return command + list(arguments)


class TheCluster(unittest.TestCase):
    def test_has_four_workers_listening_on_the_loopback_alone(self):
        with Client(CLUSTER.scheduler_address) as client:
            workers = client.scheduler_info()["workers"]
        self.assertGreaterEqual(len(workers), 4, "workers")
        for address in [CLUSTER.scheduler_address, *workers]:
            self.assertTrue(address.startswith("tcp://127.0.0.1:"), "address " + address)
        # Every socket the scheduler and the worker processes listen on, their HTTP ones too.
        processes = [psutil.Process(), *psutil.Process().children(recursive=True)]
        listening = [(process.pid, connection.laddr) for process in processes
                     for connection in process.connections(kind="inet")
                     if connection.status == psutil.CONN_LISTEN]
        self.assertGreaterEqual(len({pid for pid, _ in listening}), 5, "processes listening")
        for pid, (host, port) in listening:
            self.assertEqual(host, "127.0.0.1", "listening address of process %d, port %d" %
                             (pid, port))


# Each case: what it shows, the logs, the converter's options, the driver's own options.
SAME_GRAPH = [
    ("every format and compressor, the site guessed", "generated", [], []),
    ("the site named, the top nodes and edges", "generated",
     ["-H", "example.org", "-n", "60", "-e", "150"], []),
    ("queries kept and 404s counted", "generated", ["-q", "-s", "2xx,3xx,404"], []),
    ("long options, after the logs", "generated", ["--keep-query", "--top=40"], []),
    ("the counts of every log merged into one counts file", "generated", ["--counts"], []),
    ("plain logs in parts", "large", [], ["--part-size", "100000"]),
    ("plain logs in parts, the site named and queries kept", "large",
     ["-H", "www.example.org", "-q"], ["--part-size", "250000"]),
    ("plain logs each whole", "large", [], ["--part-size", "0"]),
    ("the servers' logs", "fixtures", [], []),
    ("the servers' logs, the shop named, in small parts", "fixtures",
     ["-H", "shop.example.net"], ["--part-size", "4000"]),
    ("the servers' logs read as combined alone", "fixtures", ["-f", "combined"], []),
    ("a gzip log cut short among whole ones", "cut", [], []),
    ("a counts file among the logs, read whole", "counts", [], ["--part-size", "4000"]),
]


class SameGraph(unittest.TestCase):
    def needs_missing_parts(self, logs, own):
        """Whether the driver, with its options `own`, cuts one of `logs` into parts, and the
        converter, built without them, has no --part to read one."""
        size = int(own[own.index("--part-size") + 1]) if "--part-size" in own else \
            DRIVER_MODULE.DEFAULT_PART_SIZE
        if not any(part for log in logs for _, part in DRIVER_MODULE.parts_of(log, size)):
            return False
        usage = subprocess.run([CONVERTER, "--help"], capture_output=True).stdout
        return b"--part" not in usage

    def test_cases(self):
        for name, log_set, options, own in SAME_GRAPH:
            with self.subTest(name):
                # Each run in a folder of its own, writing a graph of the same name there, so
                # that the summaries name it alike.
                single, merged = (tempfile.mkdtemp(dir=FOLDER) for _ in range(2))
                logs = LOG_SETS[log_set]
                if self.needs_missing_parts(logs, own):
                    self.skipTest("this graphview-referers has no --part, which the case's "
                                  "tasks take")
                expected_status, expected_errors = run(
                    [CONVERTER, *options, "-o", "graph.txt", *logs], single)
                self.assertIn(expected_status, (0, 1), expected_errors.decode(errors="replace"))
                # The options after the logs, as the converter takes them anywhere.
                status, errors = run(driver(*own, *logs, *options, "-o", "graph.txt"), merged)
                shown = errors.decode(errors="replace")
                self.assertEqual(status, expected_status, "exit status: " + shown)
                self.assertEqual(read(os.path.join(merged, "graph.txt")),
                                 read(os.path.join(single, "graph.txt")), "graph: " + shown)
                self.assertEqual(shown, expected_errors.decode(errors="replace"), "summary")


# Converters that fail as the real one does not: each a shell script in the test's folder,
# named by @NAME in the cases below.
FAILING_CONVERTERS = {"killed": "kill -KILL $$\n", "silent": "exit 0\n"}

# Each case: what it shows, the logs (None: a generated one), the converter's options, the
# driver's own options, and what its message must name.
FAILURES = [
    ("a log that is not there", ["missing.log"], [], [], b"missing.log"),
    ("a status list the converter refuses", None, ["-s", "teapot"], [], b"teapot"),
    ("a converter that is not there", None, [], ["--converter", "no-such-converter"],
     b"no-such-converter"),
    ("standard input, which no worker can read", ["-"], [], [], b"standard input"),
    ("an option the driver does not know", None, ["-x"], [], b"-x"),
    ("a task whose converter is killed", None, [], ["--converter", "@killed"], b"signal 9"),
    ("a task whose converter writes no counts", None, [], ["--converter", "@silent"],
     b"exit status 0"),
]


class Failures(unittest.TestCase):
    def test_cases(self):
        for name, logs, options, own, named in FAILURES:
            with self.subTest(name):
                graph = os.path.join(FOLDER, "failed.txt")
                if logs is None:
                    logs = LOG_SETS["generated"][:3]
                else:
                    logs = [log if log == "-" else os.path.join(FOLDER, log) for log in logs]
                own = [os.path.join(FOLDER, word[1:]) if word.startswith("@") else word
                       for word in own]
                status, errors = run(driver(*own, *options, "-o", graph, *logs))
                self.assertEqual(status, 2, "exit status: " + errors.decode(errors="replace"))
                self.assertIn(named, errors, "message")
                self.assertIsNone(read(graph), "graph written")


def losing_converter(name, log):
    """Writes the converter `name`, a shell script in the test's folder, whose task, the first
    to run (or with a `log`, each task of that log), writes the pid of the worker process that
    runs it to a file of the folder `name`.workers and waits until that worker is gone; any
    other task, and the merge, run the converter. Returns the script's path and that folder."""
    path = os.path.join(FOLDER, name)
    workers = path + ".workers"
    os.makedirs(workers)
    converter = shlex.quote(CONVERTER)
    if log is None:
        claim = "mkdir %s 2>/dev/null || exec %s \"$@\"\n" % (
            shlex.quote(os.path.join(workers, "claimed")), converter)
    else:
        claim = ("for last; do :; done\n"
                 "[ \"$last\" = %s ] || exec %s \"$@\"\n" % (shlex.quote(log), converter))
    file_name = shlex.quote(os.path.join(workers, "worker-")) + "$$"
    with open(path, "w") as script:
        # A task's converter starts with --counts, and its worker is this script's parent;
        # the pid is written whole before the test reads it. Should the test not end the
        # worker, the wait ends by itself.
        script.write("#!/bin/sh\n"
                     "[ \"$1\" = --counts ] || exec %s \"$@\"\n" % converter + claim +
                     "echo $PPID >%s.tmp && mv %s.tmp %s\n" % (file_name, file_name, file_name) +
                     "tries=0\n"
                     "while kill -0 $PPID 2>/dev/null && [ $tries -lt 1200 ]; do\n"
                     "  sleep 0.05; tries=$((tries + 1))\n"
                     "done\n"
                     "exit 3\n")
    os.chmod(path, 0o755)
    return path, workers


def run_losing_workers(command, folder, workers, client):
    """Runs `command` in `folder` and, while it runs, kills with SIGKILL each worker process
    of the cluster of `client` that the files of the folder `workers` name, as the system ends
    a process that runs out of memory; returns the exit status, the standard error and the
    number of workers killed."""
    errors_path = os.path.join(folder, "errors")
    killed, seen = 0, set()
    with open(errors_path, "wb") as errors:
        process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors)
        try:
            deadline = time.monotonic() + RUN_TIME_LIMIT
            while process.poll() is None and time.monotonic() < deadline:
                for entry in sorted(set(os.listdir(workers)) - seen):
                    if not entry.startswith("worker-") or entry.endswith(".tmp"):
                        continue
                    seen.add(entry)
                    pid = int(read(os.path.join(workers, entry)))
                    # Only a process this test started: a worker of its cluster.
                    if pid in client.run(os.getpid, on_error="ignore").values():
                        os.kill(pid, signal.SIGKILL)
                        killed += 1
                time.sleep(0.05)
        finally:
            if process.poll() is None:
                process.kill()
            process.wait()
    return process.returncode, read(errors_path), killed


# Each case: what it shows, and whether the first log's every task loses its worker (or the
# first task alone, once). Either the task runs again elsewhere and the graph is the single
# run's, or the run fails with exit status 2, saying which task, and writes no graph.
LOST_WORKERS = [
    ("a worker lost once, among tasks that run on", False),
    ("every worker that takes one log's task lost, among tasks that run on", True),
]


class LostWorkers(unittest.TestCase):
    def test_cases(self):
        logs = LOG_SETS["generated"][:6]
        single = tempfile.mkdtemp(dir=FOLDER)
        expected_status, expected_errors = run([CONVERTER, "-o", "graph.txt", *logs], single)
        self.assertEqual(expected_status, 0, expected_errors.decode(errors="replace"))
        for name, every_task in LOST_WORKERS:
            with self.subTest(name):
                merged = tempfile.mkdtemp(dir=FOLDER)
                converter, workers = losing_converter("lost-%d" % every_task,
                                                      logs[0] if every_task else None)
                # A cluster of its own, which the other tests' workers are not lost from.
                cluster = DRIVER_MODULE.local_cluster(4)
                try:
                    with Client(cluster.scheduler_address) as client:
                        status, errors, killed = run_losing_workers(
                            [sys.executable, DRIVER, "--converter", converter, "--scheduler",
                             cluster.scheduler_address, "-o", "graph.txt", *logs], merged,
                            workers, client)
                        # Closed once its lost workers are back, as a worker closed while it
                        # starts says so at length.
                        client.wait_for_workers(4, timeout=RUN_TIME_LIMIT)
                finally:
                    cluster.close()
                shown = errors.decode(errors="replace")
                graph = read(os.path.join(merged, "graph.txt"))
                if every_task:
                    self.assertGreater(killed, 1, "workers killed: " + shown)
                    self.assertEqual(status, 2, "exit status: " + shown)
                    self.assertIn(os.fsencode(logs[0]), errors, "message")
                    self.assertIsNone(graph, "graph written")
                else:
                    self.assertEqual(killed, 1, "workers killed: " + shown)
                    self.assertEqual(status, expected_status, "exit status: " + shown)
                    self.assertEqual(graph, read(os.path.join(single, "graph.txt")),
                                     "graph: " + shown)
                    self.assertEqual(shown, expected_errors.decode(errors="replace"), "summary")


class OwnCluster(unittest.TestCase):
    def test_a_cluster_of_this_machine_gives_the_same_graph(self):
        single = os.path.join(FOLDER, "own-single.txt")
        merged = os.path.join(FOLDER, "own-merged.txt")
        logs = LOG_SETS["generated"]
        self.assertEqual(run([CONVERTER, "-o", single, *logs])[0], 0, "single run")
        status, errors = run(driver("--workers", "2", "-o", merged, *logs, scheduler=False))
        self.assertEqual(status, 0, "exit status: " + errors.decode(errors="replace"))
        self.assertEqual(read(merged), read(single), "graph")


if __name__ == "__main__":
    # Absolute, since the runs are in the test's folder.
    CONVERTER, DRIVER, GENERATOR, FIXTURES = map(os.path.abspath, sys.argv[1:5])
    # Verbose, so that the log of the suite says which cases were skipped, and why.
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
