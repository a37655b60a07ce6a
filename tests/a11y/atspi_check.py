#!/usr/bin/python3
"""Reads the program's windows through the accessibility bus (AT-SPI), as a screen reader does.

    atspi_check.py idle        the main window before a run
    atspi_check.py settings    the open "Com Setting" dialog
    atspi_check.py running V C P
                               the main window during a run whose readouts show V, C and P;
                               the readouts must reach them through the changes they announce

Prints what it found; on a fault prints 'FAIL: ...' and exits 1.
"""
import re
import sys
import time

import pyatspi
from gi.repository import GLib

TIMEOUT_S = 20


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def application(name="Drenavo"):
    end = time.monotonic() + TIMEOUT_S
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    fail("no application %r on the accessibility bus" % name)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def window(app, role, name):
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.getRoleName() == role and w.name == name:
            return w
    found = [(w.getRoleName(), w.name) for w in (app.getChildAtIndex(i) for i in range(app.childCount))]
    fail("no %s named %r among %s" % (role, name, found))


def nodes(win, role):
    return [n for n in walk(win) if n.getRoleName() == role]


def value_of(node):
    try:
        return node.queryValue().currentValue
    except NotImplementedError:
        return None


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def readouts(main):
    """The seven-segment readouts: labels with a value, keyed by their quantity."""
    found = {}
    for n in nodes(main, "label"):
        v = value_of(n)
        if v is not None:
            found[n.name.split(" ")[0]] = (n.name, v)
    return found


def check_idle():
    main = window(application(), "frame", "Drenavo")
    seen = readouts(main)
    for quantity, unit in (("Voltage", "volts"), ("Current", "amperes"), ("Power", "watts")):
        if seen.get(quantity) != ("%s 0.00" % quantity, 0.0):
            fail("readout %s before a run: %r" % (quantity, seen.get(quantity)))
    labels = [n.name for n in nodes(main, "label")]
    if "Run time 00:00:00" not in labels:
        fail("no run clock showing 00:00:00 among %s" % labels)
    charts = {n.name: n.description for n in nodes(main, "chart")}
    expected = {"Vol-Run chart": "VolChart: no readings", "Cur-Run Chart": "CurChart: no readings",
                "Pow-Run Chart": "PowChart: no readings"}
    if charts != expected:
        fail("charts: %r" % charts)
    entries = [(n.name, text_of(n)) for n in nodes(main, "text")]
    if entries != [("Minimum Voltage:", "0.01")]:
        fail("entry fields: %r" % entries)
    buttons = sorted(n.name for n in nodes(main, "push button"))
    if buttons != sorted(["Setting", "Query", "About", "Close", "PC Control", "Self Control",
                          "Load ON", "Load OFF"]):
        fail("buttons: %r" % buttons)
    print("main window: %d readouts, clock, %d charts, %r, %d buttons" %
          (len(seen), len(charts), entries[0][0], len(buttons)))


def check_settings():
    dialog = window(application(), "dialog", "Com Setting")
    fields = {}
    for n in walk(dialog):
        role = n.getRoleName()
        # The text field inside a drop-down box belongs to the box.
        if role == "combo box" or (role == "text" and n.parent.getRoleName() != "combo box"):
            fields[n.name] = (role, text_of(n) if role == "text" else None)
    expected = {"Comm Port": "combo box", "Baud Rate": "combo box", "Data Bits": "text",
                "Parity": "text", "Stop Bits": "text", "Send-frequency": "text"}
    if {name: role for name, (role, _) in fields.items()} != expected:
        fail("settings fields: %r" % fields)
    boxes = {n.name: text_of(n.getChildAtIndex(1)) for n in nodes(dialog, "combo box")}
    if boxes != {"Comm Port": "Com1", "Baud Rate": "9600"}:
        fail("drop-down boxes: %r" % boxes)
    print("settings dialog: %s" % ", ".join("%s (%s)" % (k, v[0]) for k, v in sorted(fields.items())))


def check_running(voltage, current, power):
    main = window(application(), "frame", "Drenavo")
    wanted = {"Voltage": voltage, "Current": current, "Power": power}
    announced = set()

    def on_change(event):
        name = event.source.name if event.source is not None else ""
        announced.add((event.type, name.split(" ")[0]))

    for kind in ("object:property-change:accessible-value", "object:property-change:accessible-name",
                 "object:property-change:accessible-description"):
        pyatspi.Registry.registerEventListener(on_change, kind)

    state = {"result": None}
    deadline = time.monotonic() + TIMEOUT_S

    def look():
        seen = readouts(main)
        clock = [n.name for n in nodes(main, "label") if n.name.startswith("Run time ")]
        charts = {n.name: n.description for n in nodes(main, "chart")}
        ok = all(seen.get(q) == ("%s %s" % (q, v), float(v)) for q, v in wanted.items())
        ok = ok and any(t.endswith("accessible-value") and s == "Voltage" for t, s in announced)
        ok = ok and bool(clock) and clock[0] != "Run time 00:00:00"
        last = {"Vol-Run chart": voltage, "Cur-Run Chart": current, "Pow-Run Chart": power}
        ok = ok and all(re.fullmatch(r"\w+Chart: \d+ readings?, last " + re.escape(v),
                                     charts.get(c, "")) for c, v in last.items())
        if ok or time.monotonic() > deadline:
            state["result"] = (ok, seen, clock, charts)
            pyatspi.Registry.stop()
            return False
        return True

    GLib.timeout_add(100, look)
    pyatspi.Registry.start()
    ok, seen, clock, charts = state["result"]
    if not ok:
        fail("during the run: readouts %r, clock %r, charts %r, announced %r" %
             (seen, clock, charts, sorted(announced)))
    print("during the run: %s; %s; %s; %d kinds of change announced" %
          (", ".join(name for name, _ in seen.values()), clock[0], charts["Vol-Run chart"],
           len(announced)))


if __name__ == "__main__":
    phase = sys.argv[1]
    if phase == "idle":
        check_idle()
    elif phase == "settings":
        check_settings()
    elif phase == "running":
        check_running(*sys.argv[2:5])
    else:
        fail("unknown phase " + phase)
