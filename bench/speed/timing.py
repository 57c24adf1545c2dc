"""Best-of-rounds timing, shared by the speed table and its runs in other
interpreters (standard library only).

Each function is called enough times per round to fill `min_seconds`, and the
functions compared in one row take turns round by round, so that a burst of
load from elsewhere on the machine hits all of them alike. The figure kept is
the fastest round: noise only ever adds time."""
import math
import timeit


def per_call(fn, number):
    return timeit.Timer(fn).timeit(number) / number


def calls_per_round(fn, min_seconds):
    number = 1
    while True:
        elapsed = timeit.Timer(fn).timeit(number)
        if elapsed >= min_seconds:
            return number
        if elapsed <= 0:
            number *= 10
        else:
            number = min(number * 100, math.ceil(number * 1.2 * min_seconds / elapsed))


def best_of(fns, rounds, min_seconds):
    """Seconds per call of each function, best round of `rounds`."""
    numbers = [calls_per_round(fn, min_seconds) for fn in fns]
    best = [math.inf] * len(fns)
    for _ in range(rounds):
        for i, (fn, number) in enumerate(zip(fns, numbers)):
            best[i] = min(best[i], per_call(fn, number))
    return best


def seconds_text(seconds):
    if seconds < 1e-3:
        return f"{seconds * 1e6:.1f} µs"
    if seconds < 1:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds:.2f} s"
