#!/usr/bin/env python3
"""The bash completion of furlox in a real interactive bash on a pseudo-terminal: a line is
typed, TAB pressed, and the line run as the arguments of printf, so that what the shell makes of
the completed words is what is checked (an open quote leaves bash waiting for more).

    completion_pty_test.py FURLOX COMPLETION_SCRIPT CHARTS_DIR
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

furlox, script, charts = (os.path.abspath(a) for a in sys.argv[1:4])
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
PROMPT = "PTY-READY> "


def read_until(fd, pattern, timeout):
    """What the terminal shows until pattern (a regex) appears; None on a timeout."""
    text, end = "", time.monotonic() + timeout
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            text += chunk.decode("utf-8", "replace")
            if re.search(pattern, text):
                return text
    return None


def settle(fd, quiet=0.4, limit=5.0):
    """What the terminal shows until it has been quiet for a while."""
    text, end, last = "", time.monotonic() + limit, time.monotonic()
    while time.monotonic() < end and time.monotonic() - last < quiet:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            text += os.read(fd, 4096).decode("utf-8", "replace")
            last = time.monotonic()
    return text


class Shell:
    def __init__(self, home, rcfile):
        env = {
            "HOME": home,
            "PATH": os.path.join(home, ".local/bin") + ":/usr/bin:/bin",
            "TERM": "dumb",
            "INPUTRC": "/dev/null",
            "LANG": "C.UTF-8",
        }
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(home)
            os.execve("/bin/bash", ["bash", "--noprofile", "--rcfile", rcfile, "-i"], env)
        if read_until(self.fd, re.escape(PROMPT), 10) is None:
            raise RuntimeError("bash did not start")

    def complete(self, line):
        """The words bash makes of line once TAB has completed it; None when the line was left
        open (bash asked for more)."""
        os.write(self.fd, line.encode() + b"\t")
        settle(self.fd)
        # The line as printf's arguments (Control-A: to its start, Control-E: to its end), and a
        # mark that only the shell's running of the line prints.
        os.write(self.fd, b"\x01printf '[%s]\\n' \x05; echo END$((6*7))\r")
        shown = read_until(self.fd, r"END42\r?\n|\n> $", 5)
        if shown is None or not re.search(r"END42\r?\n", shown):
            os.write(self.fd, b"\x03")
            settle(self.fd)
            return None
        shown += read_until(self.fd, re.escape(PROMPT) + "$", 5) or ""
        if os.environ.get("PTY_DEBUG"):
            print(repr(shown))
        return re.findall(r"^\[(.*)\]\r?$", shown, re.M)

    def close(self):
        os.write(self.fd, b"exit\r")
        os.waitpid(self.pid, 0)


def main():
    if not os.path.exists(BASH_COMPLETION):
        print("SKIP: bash-completion is not installed (scripts/deps.sh installs it)")
        return 0
    home = tempfile.mkdtemp()
    try:
        # The completion where bash-completion loads a user's own, furlox on the PATH; the
        # default data folder holds one card, the folder of --data another.
        os.makedirs(os.path.join(home, ".local/bin"))
        os.symlink(furlox, os.path.join(home, ".local/bin/furlox"))
        completions = os.path.join(home, ".local/share/bash-completion/completions")
        os.makedirs(completions)
        shutil.copy(script, os.path.join(completions, "furlox"))
        default = os.path.join(home, "Vellacor/Furlox/Data")
        other = os.path.join(home, "other data")
        for folder, card in ((default, "cd20240518tch.xml"), (other, "cd20240525tch.xml")):
            subprocess.run([furlox, "import", "--into", folder, os.path.join(charts, card)],
                           check=True, stdout=subprocess.DEVNULL)
        rcs = {}
        for mode, setup in (("bash-completion", f"source {BASH_COMPLETION}"),
                            ("plain", f"source '{script}'")):
            rc = os.path.join(home, f"rc-{mode}")
            with open(rc, "w") as f:
                f.write(f"{setup}\nPS1='{PROMPT}'\nPS2='> '\n"
                        "bind 'set enable-bracketed-paste off'\nbind 'set bell-style none'\n")
            rcs[mode] = rc

        d = "'" + other + "'"  # the folder of --data, quoted as typed
        # (typed line, the words it must give after the command's word)
        cases = [
            ("furlox ho", ["horse"]),
            ("furlox horse GIDEON", ["horse", "GIDEON'S COMPASS"]),
            ("furlox horse 'GIDEON", ["horse", "GIDEON'S COMPASS"]),
            ('furlox horse "GIDEON', ["horse", "GIDEON'S COMPASS"]),
            ("furlox horse GIDEON\\'S\\ C", ["horse", "GIDEON'S COMPASS"]),
            ("furlox horse GIDEON'S C", ["horse", "GIDEON'S COMPASS"]),
            ("furlox horse GIDEON'", ["horse", "GIDEON'S COMPASS"]),
            # What stands before an open quote stays as typed; the name is folded when looked up.
            ("furlox horse gideon's", ["horse", "gideon'S COMPASS"]),
            ("furlox horse MARIGOLD", ["horse", "MARIGOLD'S WISH"]),
            ("furlox chart MARIGOLD'S W", ["chart", "MARIGOLD'S WISH"]),
            ("furlox jockey O'K", ["jockey", "O'KEEFFE BRAM"]),
            ("furlox jockey OK", ["jockey", "OKAFOR IMANI R"]),
            ("furlox trainer ALCANTAR-", ["trainer", "ALCANTAR-REYES JOSEFINA"]),
            ("furlox stats combo O'FA", ["stats", "combo", "O'FAOLAIN CYRUS P II"]),
            # The names of the folder of --data, however it is given.
            (f"furlox --data {d} horse BISHOP", ["--data", other, "horse", "BISHOP'S ERRAND"]),
            (f"furlox --data={d} horse 'BISHOP", ["--data=" + other, "horse", "BISHOP'S ERRAND"]),
            (f"furlox horse --data={d} RUNNIN", ["horse", "--data=" + other, "RUNNIN' REUBEN"]),
            # The default folder has no BISHOP: nothing is completed.
            ("furlox horse BISHOP", ["horse", "BISHOP"]),
        ]
        failures = 0
        for mode, rc in rcs.items():
            shell = Shell(home, rc)
            for line, want in cases:
                got = shell.complete(line)
                got = got[1:] if got and got[0] == "furlox" else got
                if got != want:
                    failures += 1
                    print(f"FAIL ({mode}): {line!r}<TAB> gave {got}, want {want}")
            shell.close()
        if failures:
            return 1
        print(f"completion in a pty: all {len(cases)} cases passed in both shells")
        return 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


sys.exit(main())
