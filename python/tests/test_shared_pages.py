"""The shared sample pages: every way in reads them alike, and queries agree with the tree."""
import re

import pytest

import quill
from conftest import ROOT, shared_files

HTML = shared_files("html", "*.htm*")
KML = shared_files("kml", "*.kml")


def both_or_neither(read_bytes, read_file):
    """The document read both ways, or None when both refuse it with the same failure."""
    try:
        doc = read_bytes()
    except quill.Error as e:
        with pytest.raises(type(e)) as again:
            read_file()
        assert str(again.value) == str(e)
        return None
    assert str(read_file()) == str(doc)
    return doc


@pytest.mark.parametrize("page", HTML, ids=lambda p: p.name)
def test_html_pages(page):
    doc = both_or_neither(lambda: quill.parse_html(page.read_bytes()),
                          lambda: quill.load(page, encoding=None))
    if doc is None:  # an encoding quill does not read (UTF-16BE)
        return
    tags = [e.tag_name for e in doc.root.iter()]
    for tag in ("div", "a", "p", "li"):
        assert len(doc.query_selector_all(tag)) == tags.count(tag)
        assert len(doc.get_elements_by_tag_name(tag)) == tags.count(tag)
    # The markup written reads back as the same tree.
    again = quill.parse_html(str(doc))
    assert [e.tag_name for e in again.root.iter()] == tags


@pytest.mark.parametrize("page", KML, ids=lambda p: p.name)
def test_kml_files(page):
    doc = both_or_neither(lambda: quill.parse_xml(page.read_bytes()),
                          lambda: quill.load(page, xml=True))
    if doc is None:  # a file that is not well-formed
        return
    assert isinstance(doc, quill.XmlDocument)
    folders = doc.query_selector_all("Folder")
    assert len(folders) == len(re.findall(rb"<Folder[\s>]", page.read_bytes()))


def test_readme_example_runs(capsys):
    """The Python section of the README shows code that must keep working."""
    readme = (ROOT / "README.md").read_text()
    section = readme.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    exec(compile(code, "README.md", "exec"), {})
    assert capsys.readouterr().out.strip()
