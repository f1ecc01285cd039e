#!/usr/bin/env python3
"""Sums the logs of parallel zarn_querycheck runs (scripts/querycheck): the
queries each oracle checked, the refusals, the known faults met, and every
disagreement once per fault signature with the first report of it."""
import re
import sys
from collections import Counter, OrderedDict


def main(paths):
    checked, new, known = Counter(), Counter(), Counter()
    refused, refused_rewrites, errors, known_faults = Counter(), Counter(), Counter(), Counter()
    queries = 0
    reports = OrderedDict()  # signature -> (report text, count)
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as log:
            text = log.read()
        for block in re.split(r"\n(?=====)", text):
            if not block.startswith("==== disagreement"):
                continue
            report = block.split("\n\n")[0]
            match = re.search(r"^signature: (.*)$", report, re.M)
            signature = match.group(1) if match else report.splitlines()[0]
            first, count = reports.get(signature, (report, 0))
            reports[signature] = (first, count + 1)
        for line in text.splitlines():
            parts = line.split(" ")
            if line.startswith("@oracle "):
                checked[parts[1]] += int(parts[2])
                new[parts[1]] += int(parts[3])
                known[parts[1]] += int(parts[4])
            elif line.startswith("@queries "):
                queries += int(parts[1])
            elif line.startswith("@refused "):
                refused[" ".join(parts[2:])] += int(parts[1])
            elif line.startswith("@refused-rewrite "):
                refused_rewrites[" ".join(parts[2:])] += int(parts[1])
            elif line.startswith("@error "):
                errors[" ".join(parts[2:])] += int(parts[1])
            elif line.startswith("@known "):
                known_faults[" ".join(parts[2:])] += int(parts[1])
    print(f"== {queries} queries in {len(paths)} runs")
    print(f"{'oracle':26} {'checked':>10} {'new':>8} {'known':>8}")
    for name in sorted(checked):
        print(f"{name:26} {checked[name]:>10} {new[name]:>8} {known[name]:>8}")
    print(f"refused by every route (skipped): {sum(refused.values())}; the most frequent causes:")
    for cause, count in refused.most_common(12):
        print(f"  {count:>7} {cause}")
    if refused_rewrites:
        print(f"rewrites the engine refused (skipped): {sum(refused_rewrites.values())}")
        for cause, count in refused_rewrites.most_common(8):
            print(f"  {count:>7} {cause}")
    if errors:
        print(f"errors on every route: {sum(errors.values())}")
        for cause, count in errors.most_common(8):
            print(f"  {count:>7} {cause}")
    print("known faults met:")
    for name, count in sorted(known_faults.items(), key=lambda item: -item[1]):
        print(f"  {count:>7} {name}")
    print(f"disagreements not in the known list: {sum(new.values())}, {len(reports)} signatures")
    for signature, (report, count) in reports.items():
        print(f"\n[{count}x] {report}")
    return 1 if sum(new.values()) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
