"""The command line every table generator shares: write the generated text to its file, or with
--check fail when the committed file differs from it."""

import sys


def write_or_check(argv, default_out, text, program):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    out = args[0] if args else default_out
    if check:
        with open(out) as f:
            if f.read() != text:
                sys.exit("%s: %s is out of date" % (program, out))
        return
    with open(out, "w") as f:
        f.write(text)
