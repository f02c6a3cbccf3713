#!/usr/bin/python3
# A screen reader's side of the accessibility test: finds Quillon on the accessibility bus and
# times calls to it, as a screen reader makes them.
#   a11y_client.py idle     times calls on the main window
#   a11y_client.py busy     waits for the progress window, times calls on its Cancel button
#                           while the transfer runs, then presses Cancel through the bus
# Prints "median_ms max_ms" of 60 calls; fails if the program cannot be found in 20 s.
import statistics
import sys
import time

import pyatspi

CALLS = 60


def find(predicate, root, depth=0):
    if predicate(root):
        return root
    if depth > 8:
        return None
    for i in range(root.childCount):
        found = find(predicate, root.getChildAtIndex(i), depth + 1)
        if found is not None:
            return found
    return None


def wait_for(what, predicate):
    end = time.monotonic() + 20
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name.lower() == "quillon":
                found = find(predicate, app)
                if found is not None:
                    return found
        time.sleep(0.1)
    sys.exit(f"a11y: {what} not found on the accessibility bus")


def timed_calls(target):
    component = target.queryComponent()
    times = []
    for _ in range(CALLS):
        start = time.perf_counter()
        component.getExtents(pyatspi.DESKTOP_COORDS)
        times.append((time.perf_counter() - start) * 1000)
    return times


def report(times):
    print(f"{statistics.median(times):.2f} {max(times):.2f}")


mode = sys.argv[1]
if mode == "idle":
    window = wait_for("the main window", lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == "Quillon 2.1")
    report(timed_calls(window))
elif mode == "busy":
    progress = wait_for(
        "the progress window",
        lambda a: a.name == "Upload/Download" and a.getState().contains(pyatspi.STATE_SHOWING),
    )
    cancel = find(lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Cancel", progress)
    if cancel is None:
        sys.exit("a11y: the progress window has no Cancel")
    time.sleep(1)  # well into the download
    times = timed_calls(cancel)
    report(times)
    action = cancel.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == "press":
            action.doAction(i)
            break
else:
    sys.exit("usage: a11y_client.py idle|busy")
