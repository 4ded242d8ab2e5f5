"""The timing the bench scripts share: every variant of a case timed in alternation, round after
round, each keeping its best round, so that a slow moment of the machine does not fall on one
variant only."""
import timeit


def best_ns(statements, number, rounds, env):
    """The best time of each statement over the rounds, in ns per execution."""
    timers = [timeit.Timer(s, globals=env) for s in statements]
    for timer in timers:  # a warm-up: the caches and the specializing interpreter settle
        timer.timeit(max(number // 10, 1))
    best = [float("inf")] * len(timers)
    for _ in range(rounds):
        for i, timer in enumerate(timers):
            best[i] = min(best[i], timer.timeit(number))
    return [b / number * 1e9 for b in best]
