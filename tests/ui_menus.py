"""The in-window menus end to end through the control server of the real program: the menu list
of "ui.menu.list", pointer clicks that open File, slide to Edit, open Filter > Blur, Filter >
Plug-ins with an installed plug-in's entry and View > Show, the keyboard in an open menu, and a shortcut whose command cannot run; screenshots
in the Ondrel and Pearl themes compared with stored PNGs within 2/255.

    ui_menus.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import base64, os, subprocess, sys, tempfile

from control_session import FLOATING_PANELS, Program, compare_with_golden

# Where the title bar puts the menu titles in a 1440-point-wide window, in points: the bar
# starts 10 points in (the window manager draws the window buttons), each title padded by 6.
TITLES = {"File": (26, 14), "Edit": (58, 14), "Filter": (232, 14), "View": (272, 14)}
# Rows of the open menus, by where they show.
BLUR_ROW = (245, 246)
PLUGINS_ROW = (245, 546)
SHOW_ROW = (290, 544)


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences={"panelLayout": FLOATING_PANELS, "performance": {"renderingMode": "cpu"},
                                                 "general": {"autoShowHomeScreen": False}})
        call = program.call

        items = call("ui.menu.list")
        ids = [i["id"] for i in items]
        assert len(items) >= 765 and ids[0] == "file.new", ids[:3]
        window = [i["label"] for i in items if i["path"] == ["Window"]]
        assert window[-3:] == ["Options", "Tools", "Next Theme"], window[-3:]
        assert not [i for i in ids if i.startswith("window.toggle.")]
        recent = [i for i in items if i["path"] == ["File", "Open Recent"]]
        assert [(i["id"], i["enabled"]) for i in recent] == [("file.clearRecent", False)], recent
        help_items = [i["id"] for i in items if i["path"] == ["Help"]]
        assert help_items[0] == "---", help_items

        # A shortcut whose command cannot run says why in the status line.
        call("ui.key", key="S", ctrl=True, command=True)
        status = call("ui.inspect")["status"]
        assert status == "Save is not available: no document open", status

        # A plug-in, installed from its bytes, gets its own entry under Filter > Plug-ins.
        wat = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "libs", "engine",
                           "tests", "wasm", "plugin_white.wat")
        module = program.path("white.wasm")
        subprocess.run(["wat2wasm", wat, "-o", module], check=True, capture_output=True)
        with open(module, "rb") as f:
            program.run("plugin.install", data=base64.b64encode(f.read()).decode())

        def move(at):
            # Two steps, so that the pointer is seen moving where it arrives.
            call("ui.move", x=at[0] - 1, y=at[1] - 1)
            call("ui.move", x=at[0], y=at[1])

        failures = []
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            call("ui.click", x=TITLES["File"][0], y=TITLES["File"][1])
            steps = [
                ("menu-edit", lambda: move(TITLES["Edit"])),
                ("menu-filter-blur", lambda: (move(TITLES["Filter"]), move(BLUR_ROW))),
                ("menu-filter-plugins", lambda: move(PLUGINS_ROW)),
                ("menu-view-show", lambda: (call("ui.key", key="Escape"),
                                            call("ui.click", x=TITLES["View"][0],
                                                 y=TITLES["View"][1]),
                                            move(SHOW_ROW))),
            ]
            shot = call("ui.screenshot", path=f"menu-file-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"menu-file-{theme}.png", failures)
            for name, step in steps:
                step()
                shot = call("ui.screenshot", path=f"{name}-{theme}.png")
                compare_with_golden(program.path(shot["path"]), f"{name}-{theme}.png", failures)
            call("ui.key", key="Escape")

        # A shortcut typed into an open menu fires nothing, nor in the frame after Escape closed
        # it; once closed it works.
        def rulers():
            return next(i["checked"] for i in call("ui.menu.list") if i["id"] == "view.rulers")
        before = rulers()
        call("ui.click", x=TITLES["View"][0], y=TITLES["View"][1])
        call("ui.key", key="R", ctrl=True, command=True)
        call("ui.key", key="Escape")
        assert rulers() == before
        call("ui.key", key="R", ctrl=True, command=True)
        assert rulers() != before

        program.quit()
        assert not failures, failures
    print("ui menus: the menu list, four menus in two themes, keys in open menus")


main()
