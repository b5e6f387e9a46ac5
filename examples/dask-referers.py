#!/usr/bin/python3
"""dask-referers: graphview-referers over many logs on a Dask cluster.

    dask-referers.py [--scheduler ADDRESS | --workers N] [--part-size BYTES]
                     [--converter PROGRAM] [OPTION]... LOG...

Each task of the cluster is handed a log's name (and, for a large plain log, which of its
parts), and runs `graphview-referers --counts` on it where it runs: the logs are read by the
converter alone, every byte as it is, never by Dask. The small counts files come back to this
machine, where one more run of the converter merges them and writes the graph, as one run over
all the logs would.

The logs must be at the same path on every worker (shared storage). OPTIONs are the
converter's: -o, -n and -e shape the graph and go to the merge; the others (-H, -f, -s, -q, -j,
and any the driver does not know, which must then be given as --name=VALUE) go to every task
and to the merge, unchanged (the merge would take -H from the counts all the same). A task
that fails ends the run: its message is shown, nothing is written, and the exit status is 2.
A task whose worker is lost is run again by Dask on another one; lost time after time, it
fails."""

import logging
import math
import os
import signal
import subprocess
import sys
import tempfile

# The first bytes of the compressed data the converter reads: such a log cannot be cut into
# parts (a gzip member is read from its start), so it is one task.
COMPRESSED_MAGIC = (b"\x1f\x8b", b"BZh", b"\xfd7zXZ\x00", b"\x28\xb5\x2f\xfd")

# A counts file's first line starts so: a counts file is read whole, whatever its size.
COUNTS_START = b"#graphview-referers counts "

# Parts of a plain log are about this large, as Dask's own blocks of text: large enough that a
# task's start is small against its reading, small enough that a day's log spreads.
DEFAULT_PART_SIZE = 128 * 1024 * 1024

DRIVER_HELP = """
  --scheduler ADDRESS  the cluster's scheduler; without it, a cluster of this machine's
                       cores is started, on 127.0.0.1 and with no dashboard
  --workers N          the worker processes of that cluster of this machine
  --part-size BYTES    a plain log larger than this is read in parts of about this size
                       (default 134217728; 0: each log whole)
  --converter PROGRAM  graphview-referers, as every worker finds it (by default, on its PATH)
"""

USAGE = ("usage: dask-referers.py [--scheduler ADDRESS | --workers N] [--part-size BYTES]\n"
         "                        [--converter PROGRAM] [OPTION]... LOG...\n")


def shown(text):
    """`text` (a name from the command line or a message) as it may be written to a terminal:
    UTF-8, with control characters, backslashes and bytes that are not UTF-8 as \\xHH, so that
    a crafted file name sends no escape sequence."""
    raw = os.fsencode(text) if isinstance(text, str) else text
    decoded = raw.decode("utf-8", errors="surrogateescape")
    out = []
    for character in decoded:
        code = ord(character)
        if 0xDC80 <= code <= 0xDCFF:
            out.append("\\x%02X" % (code - 0xDC00))
        elif code < 0x20 or code == 0x7F or character == "\\" or 0x80 <= code < 0xA0:
            out.append("\\x%02X" % code)
        else:
            out.append(character)
    return "".join(out)


# The converter's options the driver knows, by short name: whether each takes a value, and
# where it goes. The graph's (-o, -n, -e) go to the merge; those that shape the counts (the
# site's hosts among them, which decide which requests count) to every task and to the merge,
# which reads counts made with the same ones only.
CONVERTER_OPTIONS = {"-o": (True, "merge"), "-n": (True, "merge"), "-e": (True, "merge"),
                     "-H": (True, "shards"), "-f": (True, "shards"), "-s": (True, "shards"),
                     "-q": (False, "shards"), "-j": (True, "shards")}
CONVERTER_LONG_OPTIONS = {"output": "-o", "out": "-o", "host": "-H", "top": "-n",
                          "top-edges": "-e", "format": "-f", "status": "-s", "keep-query": "-q",
                          "jobs": "-j"}
# The driver's own, all long and with a value.
DRIVER_OPTIONS = ("scheduler", "workers", "part-size", "converter")


class Usage(Exception):
    """A wrong command line, with what is wrong with it."""


def long_option(name):
    """The driver's or the converter's long option that `name` names, whole or by a prefix of
    one option alone, as the converter reads them; None for one the driver does not know."""
    known = [*DRIVER_OPTIONS, *CONVERTER_LONG_OPTIONS, "help"]
    if name in known:
        return name
    matches = [option for option in known if option.startswith(name)]
    if len(matches) > 1 and len({CONVERTER_LONG_OPTIONS.get(m, m) for m in matches}) > 1:
        raise Usage("--%s is ambiguous: %s" % (shown(name), ", ".join("--" + m for m in matches)))
    return matches[0] if matches else None


def read_command_line(arguments):
    """The driver's settings (a dict of its long options), the converter's options for the
    merge and for the tasks, each as the user gave them, in order, and the logs, from
    `arguments`; raises Usage on a wrong one. Options may come before or after the logs, and
    -- ends them, as for the converter."""
    settings = {"part-size": str(DEFAULT_PART_SIZE), "converter": "graphview-referers",
                "merge": [], "shards": [], "logs": []}
    at = 0

    def value_of(option, rest):
        """The value of `option`: `rest` of its word, or the next argument."""
        nonlocal at
        if rest:
            return rest
        if at >= len(arguments):
            raise Usage("%s needs a value" % option)
        at += 1
        return arguments[at - 1]

    while at < len(arguments):
        word = arguments[at]
        at += 1
        if word == "--":
            settings["logs"].extend(arguments[at:])
            break
        if word == "-" or not word.startswith("-"):
            settings["logs"].append(word)
        elif word.startswith("--"):
            name, equals, rest = word[2:].partition("=")
            option = long_option(name)
            if option is None:
                # Another option of the converter's: it shapes the counts, so every task and
                # the merge get it as it was given.
                settings["shards"].append(word)
            elif option == "help":
                settings["help"] = True
            elif option in DRIVER_OPTIONS:
                settings[option] = value_of("--" + option, rest if equals else "")
            else:
                short = CONVERTER_LONG_OPTIONS[option]
                takes_value, where = CONVERTER_OPTIONS[short]
                if takes_value:
                    settings[where] += [short, value_of("--" + option, rest if equals else "")]
                elif equals:
                    raise Usage("--%s takes no value" % option)
                else:
                    settings[where].append(short)
        else:
            letters = word[1:]
            while letters:
                short, letters = "-" + letters[0], letters[1:]
                if short == "-h":
                    settings["help"] = True
                    continue
                if short not in CONVERTER_OPTIONS:
                    raise Usage("unknown option %s" % shown(short))
                takes_value, where = CONVERTER_OPTIONS[short]
                if takes_value:
                    settings[where] += [short, value_of(short, letters)]
                    break
                settings[where].append(short)
    if settings.get("help"):
        return settings
    if not settings["logs"]:
        raise Usage("no LOG: name the logs, at the path every worker sees them")
    if "-" in settings["logs"]:
        raise Usage("standard input cannot be handed to the workers: name the logs")
    for option in ("workers", "part-size"):
        if option in settings and not settings[option].isdigit():
            raise Usage("--%s is a number, not %s" % (option, shown(settings[option])))
    return settings


def parts_of(path, part_size):
    """The tasks of the log at `path`: its name alone, or for a plain regular file larger than
    `part_size`, its name with each (K, N) of its N parts. A log that cannot be looked at here
    is one task, so that the converter names what is wrong with it."""
    try:
        size = os.stat(path).st_size
        with open(path, "rb") as log:
            start = log.read(len(COUNTS_START))
    except OSError:
        return [(path, None)]
    if (part_size == 0 or size <= part_size or start.startswith(COMPRESSED_MAGIC) or
            start == COUNTS_START):
        return [(path, None)]
    count = math.ceil(size / part_size)
    return [(path, (k, count)) for k in range(1, count + 1)]


def count_shard(converter, options, path, part):
    """Runs on a worker: `converter --counts` with `options` over the log at `path` (or its
    `part`, K of N), into a folder of its own; returns its exit status, its standard error and
    the counts file's bytes (None when it wrote none)."""
    with tempfile.TemporaryDirectory(prefix="graphview-counts-") as folder:
        counts = os.path.join(folder, "counts")
        command = [converter, "--counts", "-o", counts, *options]
        if part is not None:
            command.append("--part=%d/%d" % part)
        # After --, a log whose name starts with - is still a log.
        command += ["--", path]
        try:
            run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
        except OSError as error:
            return 2, ("%s: %s\n" % (shown(converter), error.strerror)).encode(), None
        data = None
        if os.path.exists(counts):
            with open(counts, "rb") as written:
                data = written.read()
        return run.returncode, run.stderr, data


def say(message):
    """Writes one line of the driver's own on standard error."""
    sys.stderr.write("dask-referers.py: %s\n" % message)
    sys.stderr.flush()


def task_name(path, part):
    """How the messages name a task: its log, and its part."""
    return shown(path) + ("" if part is None else " (part %d of %d)" % part)


def count_on_cluster(client, settings, tasks):
    """Runs every task's counts on the cluster of `client`; returns the counts, in the order of
    `tasks`, and whether some log was damaged (a task that exited 1), or None after saying
    which task failed and why."""
    from distributed import as_completed

    futures = client.map(count_shard, [settings["converter"]] * len(tasks),
                         [settings["shards"]] * len(tasks), [path for path, _ in tasks],
                         [part for _, part in tasks], pure=False)
    order = {future.key: index for index, future in enumerate(futures)}
    counts = [None] * len(tasks)
    damaged = False
    for future in as_completed(futures):
        index = order[future.key]
        try:
            status, errors, data = future.result()
        except Exception as error:  # a worker lost, or a task that could not run there
            say("the task for %s did not run: %s" % (task_name(*tasks[index]), shown(str(error))))
            client.cancel(futures)
            return None
        if status not in (0, 1) or data is None:
            said = "killed by signal %d" % -status if status < 0 else "exit status %d" % status
            say("graphview-referers --counts failed on %s (%s):" % (task_name(*tasks[index]),
                                                                    said))
            sys.stderr.buffer.write(errors)
            sys.stderr.flush()
            client.cancel(futures)
            return None
        # A damaged log's counts stand, as far as it was read: they carry its damage, which the
        # merge's summary says, so that its warning is said once, where one run says it.
        damaged = damaged or status == 1
        counts[index] = data
    return counts, damaged


def merge(settings, counts):
    """Writes each of `counts` to a file of a temporary folder and runs the converter over them
    all with the user's options, which writes the graph and the summary; returns its exit
    status."""
    with tempfile.TemporaryDirectory(prefix="graphview-counts-") as folder:
        files = []
        for index, data in enumerate(counts):
            files.append(os.path.join(folder, "%06d.counts" % index))
            with open(files[-1], "wb") as file:
                file.write(data)
        command = [settings["converter"], *settings["shards"], *settings["merge"], "--", *files]
        try:
            status = subprocess.run(command, stdin=subprocess.DEVNULL).returncode
            # A merge killed by a signal wrote nothing, as one that failed.
            return 2 if status < 0 else status
        except OSError as error:
            say("%s: %s" % (shown(settings["converter"]), error.strerror))
            return 2


def local_cluster(workers):
    """A cluster of `workers` worker processes of one thread each (a task runs a program, which
    takes its core) on this machine, every socket of it on 127.0.0.1, with no dashboard."""
    from distributed import LocalCluster

    # Without a dashboard, the scheduler and every worker still serve their plain HTTP routes
    # (health, metrics): the scheduler on 8787, which a second cluster finds taken, and each
    # worker on every interface. Both go to a free port of the loopback.
    # Its processes write on the driver's standard error, which is the summary's: what goes
    # wrong in them reaches the driver as a task that failed, which it says.
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address=None, silence_logs=logging.CRITICAL,
                        scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                        worker_dashboard_address="127.0.0.1:0")


def start_client(settings):
    """A client of the cluster at --scheduler, or of a cluster of this machine's cores that it
    starts, on 127.0.0.1 with no dashboard; returns it and the cluster to close (or None)."""
    from distributed import Client

    if "scheduler" in settings:
        return Client(settings["scheduler"]), None
    cluster = local_cluster(int(settings.get("workers", 0)) or len(os.sched_getaffinity(0)))
    return Client(cluster), cluster


def main(arguments):
    """Counts each log on the cluster and merges the counts into the graph; returns the exit
    status: the merge's, 1 when a log was damaged, 2 when a task failed."""
    try:
        settings = read_command_line(arguments)
    except Usage as error:
        say(str(error))
        sys.stderr.write(USAGE)
        return 2
    if settings.get("help"):
        sys.stdout.write(USAGE + "\n" + __doc__.split("\n\n", 2)[2] + "\n" + DRIVER_HELP)
        return 0
    try:
        import distributed  # noqa: F401, here only to say what is missing before any work
    except ImportError:
        say("Dask is not installed for %s: apt-get install --no-install-recommends "
            "python3-distributed" % shown(sys.executable))
        return 2
    # The client's connections closing at the end, on a busy machine, may leave a future with
    # an error nobody asked for, which asyncio would write among the summary's lines.
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    part_size = int(settings["part-size"])
    tasks = [task for path in settings["logs"] for task in parts_of(path, part_size)]
    client, cluster = start_client(settings)
    try:
        counted = count_on_cluster(client, settings, tasks)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if counted is None:
        return 2
    counts, damaged = counted
    status = merge(settings, counts)
    return max(status, 1) if damaged else status


def leave(number, frame):
    """Ends the run on SIGTERM or SIGHUP as on an interrupt, so that the temporary folders go."""
    raise KeyboardInterrupt


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, leave)
    signal.signal(signal.SIGHUP, leave)
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        sys.exit(130)
