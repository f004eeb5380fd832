#!/usr/bin/env python3
"""The target check's naming rule: each case is a set of libraries and their folders, and the
findings it must give."""
import importlib.util
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
spec = importlib.util.spec_from_file_location("check_targets", os.path.join(ROOT, "scripts", "check_targets.py"))
checker = importlib.util.module_from_spec(spec)
spec.loader.exec_module(checker)

CASES = [
    ("the application's own folder", [("mv_app", "app")], 0),
    ("a module's subfolder", [("mv_modules_pos_screens", "app/modules/pos/screens")], 0),
    ("a folder of the back end", [("mv_backend_pg", "backend/pg")], 0),
    ("a test support library keeps its own name", [("mv_test_http", "tests/support/http")], 0),
    ("a screen folder's name cut short", [("mv_screens_pos", "app/screens/pos_screen")], 1),
    ("a nested folder cut short", [("mv_screens_ban_voids", "app/screens/ban_screen/voids")], 1),
    ("a back-end library without its layer", [("mv_pg", "backend/pg")], 1),
    ("two libraries of one folder", [("mv_core_providers", "app/core/providers"),
                                     ("mv_core_app_providers", "app/core/providers")], 2),
    ("two test libraries of one folder", [("mv_test_a", "tests/support"), ("mv_test_b", "tests/support")], 1),
]


def main():
    failures = 0
    for label, entries, expected in CASES:
        found = checker.naming_problems(entries)
        if len(found) != expected:
            failures += 1
            print(f"FAIL {label}: {len(found)} finding(s), expected {expected}: {found}")
    # The folders a configured build lists, as CMake wrote them.
    listed = os.path.join(os.environ.get("MELVORA_BINARY_DIR", os.path.join(ROOT, "build")),
                          "melvora_library_folders.txt")
    if os.path.exists(listed):
        with open(listed, encoding="utf-8") as f:
            entries = [tuple(line.rstrip("\n").split("=", 1)) for line in f if "=" in line]
        found = checker.naming_problems(entries)
        if found:
            failures += 1
            print("FAIL the configured build:\n  " + "\n  ".join(found))
    print(f"{len(CASES)} cases, {failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
