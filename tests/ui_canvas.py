"""Screenshots of the document canvas through the control server of the real program, compared
with stored PNGs within 2/255 in the Ondrel and Pearl themes: a test image at 100 %, 400 % and
12.5 %, zoomed in and panned to a corner with its scrollbars, a half-transparent image over the
transparency checkerboard, five document tabs and the dotted empty area. The images are written
by ImageMagick.

    ui_canvas.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import os, sys, tempfile

from control_session import FLOATING_PANELS, Program, compare_with_golden, magick


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        # The CPU renderer by choice: on a software adapter the canvas draws on the CPU anyway,
        # and chosen so it shows no fall-back window over the frames.
        program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"}})
        work, call, run = program.work, program.call, program.run

        def close_all():
            """Closes every open document; with none open there is nothing to close."""
            if call("ui.inspect")["document"] is not None:
                run("file.closeAll")

        # The test images: a photo-like gradient with shapes whose edges show the zoom, a large
        # one for zooming out, and a half-transparent one.
        shapes = ["-fill", "#f2c12e", "-draw", "circle 80,60 80,20",
                  "-fill", "#1b1b1b", "-draw", "rectangle 180,40 280,70",
                  "-stroke", "white", "-strokewidth", "1", "-draw", "line 20,200 300,130"]
        magick("-size", "320x240", "gradient:#2f6fb3-#c2410c", *shapes,
               os.path.join(work, "scene.png"))
        magick("-size", "2400x1600", "gradient:#0f766e-#f5f5f4", "-fill", "#7c3aed",
               "-draw", "circle 1200,800 1200,200", "-fill", "#111827",
               "-draw", "rectangle 200,200 800,500", os.path.join(work, "large.png"))
        magick("-size", "200x150", "xc:none", "-fill", "rgba(220,38,38,0.5)",
               "-draw", "circle 100,75 100,15", "-fill", "rgba(37,99,235,1)",
               "-draw", "rectangle 10,10 60,40", os.path.join(work, "clear.png"))

        def shots(theme):
            """(name, setup) pairs: each setup leaves the window as its screenshot shows it."""
            def scene(**view):
                def setup():
                    close_all()
                    call("app.open", path="scene.png")
                    call("ui.set", **view)
                return setup

            def large():
                close_all()
                call("app.open", path="large.png")
                call("ui.set", zoom=0.125, center=[1200, 800])

            def clear():
                close_all()
                call("app.open", path="clear.png")
                call("ui.set", zoom=2)

            def five():
                close_all()
                for name in ("One", "Two", "Three", "Four", "Five"):
                    run("file.new", width=300, height=200, background="white", name=name)

            def empty():
                close_all()
                # The empty document area, not the home screen that covers it by default.
                run("prefs.set", path="general.autoShowHomeScreen", value=False)

            return [(f"canvas-100-{theme}.png", scene(zoom=1, center=[160, 120])),
                    (f"canvas-400-{theme}.png", scene(zoom=4, center=[80, 60])),
                    (f"canvas-12-{theme}.png", large),
                    (f"canvas-corner-{theme}.png", scene(zoom=4, center=[0, 0])),
                    (f"canvas-clear-{theme}.png", clear),
                    (f"canvas-tabs-{theme}.png", five),
                    (f"canvas-empty-{theme}.png", empty)]

        failures = []
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            for name, setup in shots(theme):
                setup()
                shot = call("ui.screenshot", path=name)
                compare_with_golden(os.path.join(work, shot["path"]), name, failures)

        # The screenshots above show what the view setter asked for: the zoom reached the
        # active document's view.
        close_all()
        call("app.open", path="scene.png")
        call("ui.set", zoom=4, center=[0, 0])
        views = call("ui.inspect")["views"]
        assert len(views) == 1 and abs(views[0]["zoom"] - 4) < 1e-6, views

        program.quit()
        assert not failures, failures
    print("ui canvas: seven canvas screenshots in two themes")


main()
