"""How a package check ends: its failures, one line of counts, its exit code."""


def report(name, problems):
    for p in problems:
        print(f"FAIL {p}")
    print(f"{name}: {0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0
