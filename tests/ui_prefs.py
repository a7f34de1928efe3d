"""The preferences file end to end through the control server of the real program: a theme chosen
by automation and a preference set by command reach preferences.json, merged with a member that
another process added to the file meanwhile; a member this run did not change keeps the value a
hand edit gave it; a restart with the same configuration folder comes up in the chosen theme.

    ui_prefs.py <corvanthel executable>
"""
import json, os, sys, tempfile, time

from control_session import Program


def wait_for(check, what, tries=300):
    for _ in range(tries):
        value = check()
        if value: return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        prefs = {"performance": {"renderingMode": "cpu"}, "interface": {"language": "en"}}
        program = Program(exe, tmp, preferences=prefs)
        call = program.call
        path = os.path.join(program.config, "preferences.json")

        def stored():
            try:
                with open(path) as f:
                    return json.load(f)
            except (OSError, ValueError):
                return None

        # Another process changes the file while the program runs: a member of its own, and a
        # value the program has no reason to touch.
        wait_for(lambda: call("ui.inspect")["theme"] == "Ondrel", "the preference's theme")
        other = stored() or {}
        other["fromElsewhere"] = {"kept": True}
        other.setdefault("general", {})["beepWhenDone"] = True
        with open(path + ".tmp", "w") as f:
            json.dump(other, f)
        os.replace(path + ".tmp", path)

        assert call("ui.set", theme="pearl") is None
        program.run("prefs.set", path="fileHandling.autosaveMinutes", value=7)

        def merged():
            now = stored()
            return now if now and now.get("interface", {}).get("theme") == "pearl" and \
                now.get("fileHandling", {}).get("autosaveMinutes") == 7 else None
        now = wait_for(merged, "the merged preferences file")
        assert now.get("fromElsewhere") == {"kept": True}, now.get("fromElsewhere")
        assert now["general"]["beepWhenDone"] is True, now["general"]
        # Written in the file's form: two-space indents, keys in order.
        with open(path) as f:
            text = f.read()
        assert text == json.dumps(now, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
        program.quit()

        again = Program(exe, tmp, preferences=None)
        wait_for(lambda: again.call("ui.inspect")["theme"] == "Pearl", "the theme after a restart")
        again.quit()
    print("ui prefs: the preferences file merged with another process's changes, and the theme "
          "kept across a restart")


main()
