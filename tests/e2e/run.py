#!/usr/bin/env python3
"""Runs the end-to-end cases: every test_*.py file beside this one, or the cases named on the
command line (`test_switcher`, `test_switcher.Switcher.test_a_touch_switches_to_the_app`).
`--list` prints every case's name, one a line, for the build to make a test of each."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def main(arguments):
    sys.path.insert(0, HERE)
    loader = unittest.TestLoader()
    if arguments[:1] == ["--list"]:
        for test in cases(loader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)):
            print(test.id())
        return 0
    if arguments:
        suite = loader.loadTestsFromNames(arguments)
    else:
        suite = loader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
