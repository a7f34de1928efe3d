"""The analysis tools end to end through the control server of the real program: a ruler with its
protractor, two count groups and note icons over a test image, the Notes panel, the Measurement
Log panel with three rows, the Histogram panel on RGB and on Red and the three analysis dialogs;
screenshots in the Ondrel and Pearl themes compared with stored PNGs within 2/255. The log panel's
export, clicked by automation, writes no file. The image is written by ImageMagick.

    ui_analysis.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import os, sys, tempfile

from control_session import Program, compare_with_golden, magick

PREFERENCES = {"performance": {"renderingMode": "cpu"}, "interface": {"language": "en"},
               "general": {"autoShowHomeScreen": False}}
DOCKED = {"floating": []}
NO_GROUPS = {"color": False, "properties": False, "layers": False, "navigator": False,
             "history": False}
NOWHERE = (120, 760)
# The Measurement Log panel's export button in the 1280 x 800 window.
EXPORT_BUTTON = (894, 624)
# The Histogram panel's Channel menu button in the dock, and its second entry, Red.
HISTOGRAM_CHANNEL = (1112, 116)
HISTOGRAM_RED = (1085, 176)


def export_refused(call, program, answer):
    """The panel's export button, clicked by automation, writes nothing: automation input may not
    write files at paths of the system's save panel. The status line says so."""
    exported = os.path.join(program.work, "Measurements.csv")
    with open(answer, "w") as f:
        f.write(exported + "\n")
    call("ui.click", x=EXPORT_BUTTON[0], y=EXPORT_BUTTON[1])
    assert not os.path.exists(exported)
    status = call("ui.inspect")["status"]
    assert "measurementLog.export" in status, status


def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        # The save panel: a stand-in for zenity that answers the path written to `answer`.
        stubs = os.path.join(tmp, "stubs")
        os.mkdir(stubs)
        answer = os.path.join(tmp, "answer")
        with open(os.path.join(stubs, "zenity"), "w") as f:
            f.write(f'#!/bin/sh\ncat "{answer}"\n')
        os.chmod(os.path.join(stubs, "zenity"), 0o755)
        program = Program(exe, tmp, preferences=PREFERENCES,
                          env={"PATH": stubs + os.pathsep + os.environ["PATH"],
                               # no session bus, whose file chooser portal would come first
                               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(tmp, "no-bus")})
        call, run = program.call, program.run
        call("ui.resize", width=1280, height=800)
        magick("-size", "320x240", "gradient:#2f6fb3-#c2410c", "-fill", "#f2c12e",
               "-draw", "circle 80,60 80,20", "-fill", "#1b1b1b",
               "-draw", "rectangle 180,40 280,70", "-define", "png:exclude-chunks=date,time",
               os.path.join(program.work, "scene.png"))
        call("app.open", path="scene.png")
        run("image.analysis.rulerTool", start=[40, 180], end=[260, 120], protractor=[40, 60])
        for x, y in ((70, 90), (120, 100), (150, 150)):
            run("count.add", x=x, y=y)
        run("count.newGroup")
        for x, y in ((220, 190), (260, 200)):
            run("count.add", x=x, y=y)
        run("notes.add", x=200, y=20, author="Ann", text="Check the sky.")
        run("notes.add", x=280, y=150, author="", text="Second note")

        def shoot(name, tool, groups=None, tabs=None):
            for theme in ("ondrel", "pearl"):
                call("ui.set", theme=theme, tool=tool, dock=DOCKED,
                     panels={**NO_GROUPS, **(groups or {})}, dockTabs=tabs or {})
                call("ui.move", x=NOWHERE[0], y=NOWHERE[1])
                shot = call("ui.screenshot", path=f"{name}-{theme}.png")
                compare_with_golden(program.path(shot["path"]), f"{name}-{theme}.png", failures)

        shoot("analysis-ruler", "Ruler")
        shoot("analysis-count-notes", "Count")
        call("ui.menu.invoke", id="window.panel.notes")
        shoot("analysis-notes-panel", "Note")
        call("ui.menu.invoke", id="window.panel.notes", params={"show": False})
        # Rows without their time, which changes from run to run.
        points = run("image.analysis.selectDataPoints")["dataPoints"]
        run("image.analysis.selectDataPoints", selection=points["selection"], count=points["count"],
            ruler=[k for k in points["ruler"] if k != "dateTime"])
        for _ in range(3):
            call("ui.menu.invoke", id="image.analysis.recordMeasurements")
        shoot("analysis-log-panel", "Ruler")
        export_refused(call, program, answer)
        call("ui.menu.invoke", id="window.panel.measurementLog", params={"show": False})
        shoot("analysis-histogram", "Move", {"navigator": True}, {"navigator": 1})
        # The Red channel, chosen from the panel's Channel menu: its button, then the entry.
        call("ui.click", x=HISTOGRAM_CHANNEL[0], y=HISTOGRAM_CHANNEL[1])
        call("ui.click", x=HISTOGRAM_RED[0], y=HISTOGRAM_RED[1])
        shoot("analysis-histogram-red", "Move", {"navigator": True}, {"navigator": 1})
        for kind in ("selectDataPoints", "setMeasurementScale", "placeScaleMarker"):
            call("ui.menu.invoke", id="image.analysis." + kind)
            shoot("analysis-dialog-" + kind, "Ruler")
        program.quit()
    assert not failures, failures
    print("ui analysis: the ruler with its protractor, count groups and notes, the Notes and "
          "Measurement Log panels, the Histogram panel and the analysis dialogs in screenshots")


main()
