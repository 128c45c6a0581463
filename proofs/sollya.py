"""Runs a Sollya script and hands back its output; any warning (an
evaluation Sollya could not make faithful, a comparison it could not
decide) or error fails the proof that asked."""

import os
import subprocess
import sys
import tempfile


def run(script):
    with tempfile.NamedTemporaryFile("w", prefix="tamberlo-proof-", suffix=".sollya", delete=False) as f:
        f.write(script)
        f.write("\nquit;\n")
        name = f.name
    p = subprocess.run(["sollya", "--warnonstderr", "--nocolor", name], capture_output=True, text=True)
    if p.returncode != 0 or p.stderr.strip():
        sys.stderr.write("sollya failed on %s:\n%s%s" % (name, p.stdout, p.stderr))
        sys.exit(1)
    os.unlink(name)
    return p.stdout
