"""Pinning the speed table to two CPUs with taskset: the two that were idle
longest over a short look, since the machine may be shared."""
import os
import shutil
import sys
import time

PINNED = "KS_SPEED_TABLE_PINNED"


def _idle_ticks():
    ticks = {}
    with open("/proc/stat") as stat:
        for fields in (line.split() for line in stat):
            if fields[0].startswith("cpu") and fields[0] != "cpu":
                ticks[int(fields[0][3:])] = int(fields[4]) + int(fields[5])  # idle + iowait
    return ticks


def idlest_cpus(count, look_seconds=0.5):
    allowed = os.sched_getaffinity(0)
    before = _idle_ticks()
    time.sleep(look_seconds)
    after = _idle_ticks()
    idle = {cpu: after.get(cpu, 0) - before.get(cpu, 0) for cpu in allowed}
    return sorted(sorted(allowed, key=idle.get, reverse=True)[:count])


def pin_to_two_cpus(script, argv):
    """Runs `script` again under taskset, unless already pinned or unable."""
    if os.environ.get(PINNED) or not shutil.which("taskset") or len(os.sched_getaffinity(0)) < 2:
        return
    cpus = ",".join(map(str, idlest_cpus(2)))
    env = dict(os.environ, **{PINNED: cpus})
    os.execvpe("taskset", ["taskset", "-c", cpus, sys.executable, script, *argv], env)


def pinned_cpus():
    return os.environ.get(PINNED)
