#!/usr/bin/python3
"""Reads a JUnit XML file with junitparser, as a CI server's JUnit reader would,
and prints what it found:
    declared TESTS FAILURES ERRORS SKIPPED   (the suites' own attributes)
    counted TESTS FAILURES ERRORS SKIPPED    (from the test cases' results)
    case NAME RESULT                          (one a case; RESULT pass, failure, error or skipped)
Exit status 3 when junitparser is missing, 1 when the file cannot be read."""

import sys

try:
    from junitparser import Error, Failure, JUnitXml, Skipped
except ImportError:
    print("junitparser is missing (Debian package python3-junitparser)", file=sys.stderr)
    sys.exit(3)


def main(path):
    try:
        xml = JUnitXml.fromfile(path)
    except Exception as problem:  # any reading fault is the report's
        print(f"{path}: {problem}", file=sys.stderr)
        return 1
    suites = [xml] if xml._tag == "testsuite" else list(xml)
    declared = [0, 0, 0, 0]
    counted = [0, 0, 0, 0]
    cases = []
    for suite in suites:
        for i, n in enumerate((suite.tests, suite.failures, suite.errors, suite.skipped)):
            declared[i] += n or 0
        for case in suite:
            counted[0] += 1
            kinds = {type(r) for r in case.result}
            if Failure in kinds:
                result, slot = "failure", 1
            elif Error in kinds:
                result, slot = "error", 2
            elif Skipped in kinds:
                result, slot = "skipped", 3
            else:
                result, slot = "pass", None
            if slot is not None:
                counted[slot] += 1
            cases.append((case.name, result))
    print("declared", *declared)
    print("counted", *counted)
    for name, result in cases:
        print("case", name.split(" ")[0], result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
