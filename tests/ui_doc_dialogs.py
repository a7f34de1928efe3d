"""The document dialogs end to end through the control server of the real program: New Document
opens on Film & Video with 1920 x 1080 "Untitled-1", creates an A4 document, and opens again
with A4 first under Recent, in inches; Image Size in the ruler unit; Canvas Size with its
anchor grid, relative to the current size; screenshots in the Ondrel and Pearl themes compared
with stored PNGs within 2/255. The File menu's dialogs (Export As, Import PDF, Save As and the
layered-TIFF question, Save for Web, Print) are refused to automation.

    ui_doc_dialogs.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import os, subprocess, sys, tempfile

from control_session import Program, compare_with_golden

PREFERENCES = {"performance": {"renderingMode": "cpu"}, "general": {"autoShowHomeScreen": False}}


def dialog_of(call, dialog):
    shown = [d for d in call("ui.inspect")["dialogs"] if d["id"] == dialog]
    assert shown, dialog
    return shown[0]


def write_pdf(folder, pages):
    """A PDF of `pages` pages of 72 x 96 points, each with a red bar as long as its number and a
    blue square, written by mutool."""
    files = []
    for n in range(1, pages + 1):
        page = os.path.join(folder, f"page{n}.txt")
        with open(page, "w") as f:
            f.write(f"%%MediaBox 0 0 72 96\n1 0 0 rg\n4 4 {5 * n} 10 re f\n0 0 1 rg\n20 40 24 24 re f\n")
        files.append(page)
    out = os.path.join(folder, "pages.pdf")
    subprocess.run(["mutool", "create", "-o", out, *files], check=True)
    return out


def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        program = Program(exe, tmp, preferences=PREFERENCES)
        call = program.call
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            dialog = call("ui.menu.invoke", id="file.new")["dialog"]
            shown = dialog_of(call, dialog)
            assert shown["title"] == "New Document", shown
            fields = shown["fields"]
            assert (fields["name"], fields["width"], fields["height"]) == ("Untitled-1", 1920, 1080), fields
            assert "__preset" not in fields and "__category" not in fields, fields
            shot = call("ui.screenshot", path=f"newdoc-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"newdoc-{theme}.png", failures)
            call("ui.dialog.cancel", dialog=dialog)

        # What a click on the A4 card copies into the form, then Create.
        dialog = call("ui.menu.invoke", id="file.new")["dialog"]
        for field, value in (("__category", "Print"), ("width", 2480), ("height", 3508),
                             ("resolution", 300), ("__preset", "A4"), ("__unit", "in")):
            call("ui.dialog.set", dialog=dialog, field=field, value=value)
        call("ui.dialog.confirm", dialog=dialog)
        document = call("ui.inspect")["document"]
        assert (document["name"], document["width"], document["height"]) == ("Untitled-1", 2480, 3508), document

        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            dialog = call("ui.menu.invoke", id="file.new")["dialog"]
            fields = dialog_of(call, dialog)["fields"]
            assert (fields["__preset"], fields["__unit"], fields["width"]) == ("__recent0", "in", 2480), fields
            shot = call("ui.screenshot", path=f"newdoc-recent-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"newdoc-recent-{theme}.png", failures)
            call("ui.dialog.cancel", dialog=dialog)

        # Image Size in the ruler unit, inches, of an 8-bit RGBA 1000 x 1000 document at 300 ppi.
        program.run("file.new", name="Sized", width=1000, height=1000, resolution=300,
                    background="transparent")
        program.run("prefs.set", values={"unitsAndRulers.rulers": "inches"})
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            dialog = call("ui.dialog.open", kind="command", command="image.imageSize")["dialog"]
            shown = dialog_of(call, dialog)
            assert shown["title"] == "Image Size", shown
            fields = shown["fields"]
            assert (fields["__unit"], fields["__bytesPerPixel"], fields["width"]) == ("in", 4, 1000), fields
            shot = call("ui.screenshot", path=f"imagesize-inches-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"imagesize-inches-{theme}.png", failures)
            call("ui.dialog.cancel", dialog=dialog)

        # The File menu's ids are refused to automation whatever they would open: Export As,
        # Open (here of a PDF, whose Import PDF dialog would come first), Save As (here to a
        # layered TIFF, whose question would come first), Save for Web and Print; the refusal is
        # the whole answer and nothing opens or is written.
        def refused(command, params=None):
            request = {"id": command} if params is None else {"id": command, "params": params}
            reply = program.ask("ui.menu.invoke", request)
            expected = (f"automation command `{command}` uses ambient filesystem paths and is "
                        "disabled; use capability-scoped document methods")
            assert reply == {"ok": False, "error": expected}, reply
            assert not call("ui.inspect")["dialogs"], "a refused command opened a dialog"

        refused("file.export.exportAs")

        # Canvas Size with its anchor grid, then 100 pixels narrower from the top-left corner.
        program.run("prefs.set", values={"unitsAndRulers.rulers": "pixels"})
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            dialog = call("ui.dialog.open", kind="command", command="image.canvasSize")["dialog"]
            call("ui.dialog.set", dialog=dialog, field="anchor", value="topLeft")
            shot = call("ui.screenshot", path=f"canvassize-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"canvassize-{theme}.png", failures)
            if theme == "pearl":
                for field, value in (("relative", True), ("width", -100), ("height", 0)):
                    call("ui.dialog.set", dialog=dialog, field=field, value=value)
                call("ui.dialog.confirm", dialog=dialog)
            else:
                call("ui.dialog.cancel", dialog=dialog)
        document = call("ui.inspect")["document"]
        assert (document["name"], document["width"], document["height"]) == ("Sized", 900, 1000), document

        # Nothing opens a PDF named by its path.
        pdf = write_pdf(tmp, 12)
        before = call("ui.inspect")["document"]["name"]
        refused("file.open", {"path": pdf})
        assert call("ui.inspect")["document"]["name"] == before, "a document opened"

        # Nor is a TIFF written by its path.
        program.run("layer.duplicate")
        target = program.path("layers.tif")
        refused("file.saveAs", {"path": target})
        assert not os.path.exists(target), "automation wrote a file by its path"

        # Save for Web, Save As and Print are refused with their dialogs' parameters too; a save
        # into the workspace goes through "app.save".
        program.run("file.new", name="Web", width=400, height=300, background="white")
        for command in ("file.export.saveForWebLegacy", "file.saveAs", "file.print"):
            refused(command)
        refused("file.export.saveForWebLegacy", {"path": program.path("web.jpg")})
        assert not os.path.exists(program.path("web.jpg")), "automation wrote a web file by its path"
        outside = os.path.join(tmp, "outside.psd")
        for escape in ("../outside.psd", outside):
            refused("file.saveAs", {"path": escape})
            reply = program.ask("app.save", {"path": escape})
            assert not reply["ok"] and "automation path rejected" in reply["error"], reply
        assert not os.path.exists(outside), "automation wrote outside its workspace"
        call("app.save", path="web.psd")
        assert os.path.exists(program.path("web.psd")), "the save inside the workspace was not written"

        program.quit()
    assert not failures, failures
    print("ui doc dialogs: New Document, Image Size and Canvas Size in two themes; the File menu's dialogs refused to automation")


main()
