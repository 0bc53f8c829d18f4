"""Expected tag files of one source fixture, built from hand-written tags:
the qtags section and the sorted vitags lines of the same tags."""
from tagcase import b, empty_section, entry, section, vi_line, vi_text, write


class T:
    """One expected tag: its line, its search text as qtags writes it, its
    name (None: unnamed), whether qtags writes the name (EXPLICIT) and the
    function flag.  VI_FUNC overrides the flag for the vi format."""

    def __init__(self, line, text, name=None, explicit=False, func=True, vi_func=None):
        self.line, self.text, self.name = line, b(text), None if name is None else b(name)
        self.explicit, self.func = explicit, func
        self.vi_func = func if vi_func is None else vi_func


def X(line, text, name, **kw):
    """A tag whose name qtags writes out."""
    return T(line, text, name, explicit=True, **kw)


def source_lines(src):
    return b(src).split(b"\n")


def line_start(src, line):
    return sum(len(l) + 1 for l in source_lines(src)[:line - 1])


def qtags_section(fname, src, tags):
    lines = source_lines(src)
    for t in tags:
        assert t.text in lines[t.line - 1], (fname, t.line, t.text)  # the fixture's own typos
    if not tags:
        return empty_section(fname)
    return section(fname, *[entry(t.text, t.line, line_start(src, t.line), t.name if t.explicit else None)
                            for t in tags])


def vitags_lines(fname, src, tags, vi_names=None):
    """Named tags sorted by name, equal names in creation order; VI_NAMES maps
    a name to the one vitags writes (the "main" rule)."""
    lines = source_lines(src)
    out = []
    for t in sorted((t for t in tags if t.name is not None), key=lambda t: (vi_names or {}).get(t.name, t.name)):
        name = (vi_names or {}).get(t.name, t.name)
        if t.vi_func:
            out.append(vi_line(name, fname, vi_text(lines[t.line - 1].rstrip(b"\r"))))
        else:
            out.append(name + b"\t" + b(fname) + b"\t" + b(t.line) + b"\n")
    return b"".join(out)


def check_lang(c, label, fname, src, tags, args=(), vi_args=None, env=None, vi_names=None):
    """Both formats of FNAME holding SRC, with ARGS (VI_ARGS for vitags, or
    False when the setting has no vitags form)."""
    c.fresh(label)
    write(fname, src)
    c.expect(["qtags", "-o", "-", *args, fname], out=qtags_section(fname, src, tags), env=env)
    if vi_args is not False:
        c.expect(["vitags", "-o", "-", *(args if vi_args is None else vi_args), fname],
                 out=vitags_lines(fname, src, tags, vi_names), env=env)
