"""The rows of the speed table and how they are printed."""
from dataclasses import dataclass, field

from timing import seconds_text


@dataclass
class Row:
    what: str
    ours: str
    baseline: str
    ratio: float = None
    # (">=", n): the ratio is baseline / ours, higher is better;
    # ("<=", n): the ratio is ours / baseline, lower is better.
    target: tuple = None
    peer: str = ""
    ours_seconds: float = None
    peer_job: dict = field(default=None, repr=False)
    # The peer's time is the baseline: the ratio is ours / the peer's.
    against_peer: bool = False

    def ratio_text(self):
        return "" if self.ratio is None else f"{self.ratio:.2f}×"

    def target_text(self):
        if self.target is None:
            return ""
        sign, bound = self.target
        return f"{'≥' if sign == '>=' else '≤'} {bound:g}×"

    def met_text(self):
        if self.target is None or self.ratio is None:
            return ""
        sign, bound = self.target
        return "yes" if (self.ratio >= bound if sign == ">=" else self.ratio <= bound) else "NO"


def faster(what, ours, baseline, target):
    """A row where we should beat the baseline: ratio = its time / ours."""
    return Row(what, seconds_text(ours), seconds_text(baseline), baseline / ours, (">=", target),
               ours_seconds=ours)


def no_slower(what, ours, baseline, target):
    """A row where we may cost at most `target` times the baseline: ratio = ours / its time."""
    return Row(what, seconds_text(ours), seconds_text(baseline), ours / baseline, ("<=", target),
               ours_seconds=ours)


def with_peer(row, job):
    row.peer_job = job
    return row


def against_peer(what, ours, job, target=None):
    """A row whose baseline is the peer's time on the same input: ratio = ours / its time,
    filled in by set_peer_baseline() once the peers have run."""
    return Row(what, seconds_text(ours), "(peer not found)", None, None if target is None else ("<=", target),
               ours_seconds=ours, peer_job=job, against_peer=True)


def set_peer_baseline(row, answer):
    seconds = answer.get("seconds")
    if seconds is None:
        return
    row.baseline = f"{seconds_text(seconds)} (peer)"
    row.ratio = row.ours_seconds / seconds


def peer_text(row, answer):
    seconds = answer.get("seconds")
    if seconds is None:
        return ""
    if row.against_peer:
        return answer["label"] + (f"; {answer['check']}" if answer.get("check") else "")
    text = f"{seconds_text(seconds)}, ours {row.ours_seconds / seconds:.2f}× its time ({answer['label']})"
    if answer.get("check"):
        text += f"; {answer['check']}"
    return text


HEADERS = ("what", "ours", "baseline", "ratio", "target", "met", "peer, in another interpreter")


def render(rows):
    cells = [HEADERS] + [(r.what, r.ours, r.baseline, r.ratio_text(), r.target_text(), r.met_text(), r.peer)
                         for r in rows]
    widths = [max(len(line[i]) for line in cells) for i in range(len(HEADERS) - 1)]
    lines = []
    for n, line in enumerate(cells):
        lines.append("  ".join(cell.ljust(w) if i == 0 else cell.rjust(w) for i, (cell, w) in
                               enumerate(zip(line, widths))) + "  " + line[-1])
        if n == 0:
            lines.append("-" * len(lines[0]))
    return "\n".join(line.rstrip() for line in lines)
