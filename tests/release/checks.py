"""What the release tests written in Python share: each check that fails is
noted and the test goes on, so that one run names every failure."""

import sys

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)
    return condition


def report_failures():
    """Prints each failure on the error stream; True when there was none."""
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return not failures
