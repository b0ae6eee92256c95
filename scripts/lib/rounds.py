"""Fresh processes timed in turns, for the scripts that print figures."""
import os
import statistics
import time

ROUNDS = 15


def run(argv, statuses=(0, 65)):
    """One fresh process with its output to /dev/null: seconds and peak KiB."""
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in statuses:
        raise SystemExit("%s ended with %d" % (" ".join(argv), code))
    return elapsed, usage.ru_maxrss


def rounds(commands, count=ROUNDS):
    """The commands in turns, count times after one round to warm up: each one's times, KiB."""
    times = {name: [] for name in commands}
    memory = {name: 0 for name in commands}
    for k in range(count + 1):
        for name, argv in commands.items():
            seconds, kib = run(argv)
            if k > 0:
                times[name].append(seconds)
                memory[name] = max(memory[name], kib)
    return times, memory


def ms(values):
    return "%6.1f ms (%.1f-%.1f)" % (statistics.median(values) * 1000, min(values) * 1000,
                                     max(values) * 1000)


def ratio(ours, theirs, goal=None):
    """The ratios within each round: median (range), beside the goal when there is one."""
    ratios = [a / b for a, b in zip(ours, theirs)]
    median = statistics.median(ratios)
    figures = "%.2f x (%.2f-%.2f)" % (median, min(ratios), max(ratios))
    if goal is None:
        return figures
    return "%s; goal at most %.1f -> %s" % (figures, goal, "met" if median <= goal else "NOT MET")
