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


def shown(ns):
    """ns, or us past a thousand, in nine columns and a unit letter."""
    return f"{ns:>9.1f}n" if ns < 1000 else f"{ns / 1000:>9.2f}u"


def report(cases, number, rounds, env):
    """Times and prints each case (name, first statement, second statement, target ratio or None,
    calls per round as a fraction of `number`) with the ratio first / second, then how many of
    the targets were met."""
    missed = []
    print(f"{'case':<31}{'first':>10}{'second':>10}{'ratio':>7}{'target':>8}")
    for name, first, second, target, share in cases:
        mine, floor = best_ns([first, second], max(int(number * share), 10), rounds, env)
        ratio = mine / floor
        if target is None:
            mark, shown_target = "", "-"
        else:
            mark = "met" if ratio <= target else "MISSED"
            shown_target = f"{target:.2f}"
            if ratio > target:
                missed.append(name)
        print(f"{name:<31}{shown(mine)}{shown(floor)}{ratio:>7.2f}{shown_target:>8}  {mark}")
    targeted = sum(1 for case in cases if case[3] is not None)
    print(f"targets met: {targeted - len(missed)} of {targeted}")
    return missed
