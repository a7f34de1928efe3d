"""The document dialogs end to end through the control server of the real program: New Document
opens on Film & Video with 1920 x 1080 "Untitled-1", creates an A4 document, and opens again
with A4 first under Recent, in inches; Image Size in the ruler unit; Export As with a JPEG estimate; Canvas Size with its
anchor grid, relative to the current size; Save for Web in 2-Up and 4-Up, Save As with a layered
format, Print with an image larger than the paper; the layered-TIFF question; the Import PDF dialog; screenshots in the Ondrel and Pearl themes compared
with stored PNGs within 2/255.

    ui_doc_dialogs.py <corvanthel executable>

With CORVANTHEL_UPDATE_GOLDEN=1 the screenshots are stored as the new reference images.
"""
import os, subprocess, sys, tempfile, time

from control_session import Program, compare_with_golden, settled_screenshot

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

        # Export As with a JPEG estimate: the name and size it offers, the file it writes.
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            dialog = call("ui.menu.invoke", id="file.export.exportAs")["dialog"]
            for field, value in (("format", "jpg"), ("quality", 60), ("scale", 34)):
                call("ui.dialog.set", dialog=dialog, field=field, value=value)
            # Settings that change within 0.12 seconds keep the estimate they found: the last
            # change, after a pause, is estimated afresh.
            time.sleep(0.3)
            call("ui.dialog.set", dialog=dialog, field="scale", value=33)
            shown = dialog_of(call, dialog)
            assert shown["title"] == "Export As", shown
            shot = call("ui.screenshot", path=f"export-jpeg-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"export-jpeg-{theme}.png", failures)
            call("ui.dialog.cancel", dialog=dialog)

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

        # The Import PDF dialog on a 12-page file that mutool writes (before the TIFF question,
        # whose status line names the temporary folder): it opens nothing until confirmed.
        pdf = write_pdf(tmp, 12)
        before = call("ui.inspect")["document"]["name"]
        call("ui.menu.invoke", id="file.open", params={"path": pdf})
        assert call("ui.inspect")["document"]["name"] == before, "the picker opened a document"
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            # The thumbnails load one a frame, each asking for the next, so two screens in a row
            # are the same only once every visible one is in: the settled screenshot waits for
            # that however loaded the machine is.
            shot = settled_screenshot(call, program.path, f"pdf-picker-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"pdf-picker-{theme}.png", failures)
        # Enter from automation confirms as a user's would, under automation's rules: the import
        # names a file by its path, which automation may not, and the refusal is told.
        call("ui.key", key="Enter")
        seen = call("ui.inspect")
        assert seen["document"]["name"] == before, seen["document"]["name"]
        assert seen["statusError"] and "file.importPdf" in seen["status"], seen["status"]

        # The layered-TIFF question holds a Save As to a TIFF path; Enter writes it.
        program.run("layer.duplicate")
        target = program.path("layers.tif")
        call("ui.menu.invoke", id="file.saveAs", params={"path": target})
        assert not os.path.exists(target)
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            shot = call("ui.screenshot", path=f"tiff-question-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"tiff-question-{theme}.png", failures)
        call("ui.key", key="Enter")
        assert os.path.exists(target), "the TIFF was not written"

        # Save for Web in 2-Up and 4-Up, Save As in its document-format mode and Print with an
        # image larger than the paper, on a noisy orange document.
        program.run("file.new", name="Web", width=400, height=300, background="white")
        program.run("edit.fill", color=[1.0, 0.55, 0.1])
        program.run("filter.noise.addNoise", amount=40)
        for theme in ("ondrel", "pearl"):
            call("ui.set", theme=theme)
            for view in ("2up", "4up"):
                dialog = call("ui.menu.invoke", id="file.export.saveForWebLegacy")["dialog"]
                shown = dialog_of(call, dialog)
                assert shown["title"] == "Save for Web (Legacy)", shown
                assert (shown["fields"]["format"], shown["fields"]["quality"]) == ("jpeg", 60), shown
                call("ui.dialog.set", dialog=dialog, field="__view", value=view)
                shot = settled_screenshot(call, program.path, f"saveforweb-{view}-{theme}.png")
                compare_with_golden(program.path(shot["path"]), f"saveforweb-{view}-{theme}.png", failures)
                call("ui.dialog.cancel", dialog=dialog)
            dialog = call("ui.menu.invoke", id="file.saveAs")["dialog"]
            fields = dialog_of(call, dialog)["fields"]
            assert (fields["__label"], fields["format"]) == ("Save As", "psd"), fields
            call("ui.dialog.set", dialog=dialog, field="format", value="pdf")
            shot = settled_screenshot(call, program.path, f"saveas-document-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"saveas-document-{theme}.png", failures)
            call("ui.dialog.cancel", dialog=dialog)
            dialog = call("ui.menu.invoke", id="file.print")["dialog"]
            call("ui.dialog.set", dialog=dialog, field="scale", value=200)
            call("ui.dialog.set", dialog=dialog, field="registrationMarks", value=True)
            call("ui.dialog.set", dialog=dialog, field="cornerCropMarks", value=True)
            shot = settled_screenshot(call, program.path, f"print-larger-{theme}.png")
            compare_with_golden(program.path(shot["path"]), f"print-larger-{theme}.png", failures)
            call("ui.dialog.cancel", dialog=dialog)
        # A Save for Web that automation confirms names a file by its path, which automation may
        # not: the refusal is told and nothing is written.
        dialog = call("ui.menu.invoke", id="file.export.saveForWebLegacy")["dialog"]
        web = program.path("web.jpg")
        call("ui.dialog.set", dialog=dialog, field="path", value=web)
        reply = program.ask("ui.dialog.confirm", {"dialog": dialog})
        assert not reply["ok"] and "file.export.saveForWebLegacy" in reply["error"], reply
        assert not os.path.exists(web), "automation wrote a web file by its path"
        # A layered Save As that automation confirms writes only inside its workspace.
        outside = os.path.join(tmp, "outside.psd")
        for escape in ("../outside.psd", outside):
            dialog = call("ui.menu.invoke", id="file.saveAs")["dialog"]
            call("ui.dialog.set", dialog=dialog, field="path", value=escape)
            reply = program.ask("ui.dialog.confirm", {"dialog": dialog})
            assert not reply["ok"] and "automation path rejected" in reply["error"], reply
        assert not os.path.exists(outside), "automation wrote outside its workspace"
        dialog = call("ui.menu.invoke", id="file.saveAs")["dialog"]
        call("ui.dialog.set", dialog=dialog, field="path", value="web.psd")
        call("ui.dialog.confirm", dialog=dialog)
        assert os.path.exists(program.path("web.psd")), "the Save As inside the workspace was not written"

        program.quit()
    assert not failures, failures
    print("ui doc dialogs: New Document, Image Size, Export As, Canvas Size, Save for Web, Save As, Print, Import PDF and the TIFF question, in two themes")


main()
