"""Reading documents: the inputs parse_html, parse_xml and load take, and their failures."""
import gc

import pytest

import quill
from quill._quill import _diagnostics as diag

PAGE = "<html><head><title>T</title></head><body><p class=a>caf\u00e9 &amp; bar</p></body></html>"
PAGE_OUT = ('<html><head><title>T</title></head><body><p class="a">caf&#233; &amp; bar</p>'
            "</body></html>")


@pytest.mark.parametrize("make", [
    lambda: PAGE,
    lambda: PAGE.encode(),
    lambda: bytearray(PAGE.encode()),
    lambda: memoryview(PAGE.encode()),
], ids=["str", "bytes", "bytearray", "memoryview"])
def test_html_inputs_read_alike(make):
    doc = quill.parse_html(make())
    assert str(doc.root) == PAGE_OUT
    assert doc.query_selector("p").text == "caf\u00e9 & bar"
    assert doc.lenient and doc.title == "T"


@pytest.mark.parametrize("data, encoding, text", [
    (b"<p>caf\xe9</p>", None, "caf\u00e9"),                      # not UTF-8: Windows-1252
    ('<html><meta charset="iso-8859-7"><p>\xe1</p></html>'.encode("latin-1"), None, "\u03b1"),
    (b"\xef\xbb\xbf<p>\xc3\xa9</p>", None, "\u00e9"),            # UTF-8 byte-order mark
    ("<p>\u00e9</p>".encode("utf-16-le"), "UTF-16LE", "\u00e9"),
    (b"<p>\xe9</p>", "windows-1252", "\u00e9"),
], ids=["cp1252-fallback", "meta-charset", "utf8-bom", "utf16-declared", "declared"])
def test_html_encodings(data, encoding, text):
    assert quill.parse_html(data, encoding).query_selector("p").text == text


def test_a_writable_buffer_is_taken_over_and_released():
    buf = bytearray(b"<p>a &amp; b</p>")
    doc = quill.parse_html(buf, "utf-8")
    assert diag.adopted_buffers() == 1
    with pytest.raises(BufferError):
        buf.extend(b"x")  # the document reads it: it must not move
    p = doc.query_selector("p")
    del doc
    gc.collect()
    assert p.text == "a & b"  # the node keeps the document, and so the buffer
    assert diag.adopted_buffers() == 1
    del p
    gc.collect()
    assert diag.adopted_buffers() == 0
    buf.extend(b"x")


def test_a_buffer_already_taken_is_copied():
    buf = bytearray(b"<p>x</p>")
    first = quill.parse_html(buf, "utf-8")
    second = quill.parse_html(buf, "utf-8")
    assert diag.adopted_buffers() == 1
    assert str(first) == str(second)


def test_invalid_utf8_in_a_buffer_falls_back_to_a_copy():
    assert quill.parse_html(bytearray(b"<p>\xe9</p>"), "utf-8").query_selector("p").text == "\u00e9"


@pytest.mark.parametrize("text, kind, offset, line", [
    ("<a><b></a>", "mismatched_tag", 10, 1),
    ("<a>\n<b x=1/></a>", "unquoted_attribute", 9, 2),
    ("<a x='1' x='2'/>", "repeated_attribute", 9, 1),
    ("<a>", "input_ended", 3, 1),
    ("<a><!-- x", "truncated", 9, 1),
])
def test_xml_failures_carry_their_place(text, kind, offset, line):
    with pytest.raises(quill.MarkupError) as caught:
        quill.parse_xml(text)
    e = caught.value
    assert (e.kind, e.offset, e.line) == (kind, offset, line)
    assert isinstance(e, quill.Error) and e.source_file.endswith(".cpp")


def test_xml_keeps_case_and_writes_its_declaration():
    doc = quill.parse_xml(b"<Kml><Folder Id='f'><name>N</name></Folder></Kml>")
    assert isinstance(doc, quill.XmlDocument) and not doc.lenient
    assert doc.query_selector("Folder")["Id"] == "f"
    assert doc.query_selector("folder") is None
    assert str(doc).startswith("<?xml")


def test_load_reads_files(tmp_path):
    html = tmp_path / "page.html"
    html.write_bytes(PAGE.encode())
    assert str(quill.load(html).root) == PAGE_OUT
    assert str(quill.load(str(html), encoding=None).root) == PAGE_OUT
    xml = tmp_path / "doc.kml"
    xml.write_text("<kml><Folder/></kml>")
    assert isinstance(quill.load(xml, xml=True), quill.XmlDocument)
    cp1252 = tmp_path / "old.html"
    cp1252.write_bytes(b"<p>\xe9</p>")
    assert quill.load(cp1252, encoding="windows-1252").query_selector("p").text == "\u00e9"


@pytest.mark.parametrize("call", [
    lambda p: quill.load(p / "missing.html"),
    lambda p: quill.load(p / "missing.kml", xml=True),
    lambda p: quill.parse_html("<p>").save(p / "no" / "such" / "dir.html"),
], ids=["load", "load-xml", "save"])
def test_file_failures_are_oserrors(tmp_path, call):
    with pytest.raises(quill.FileError) as caught:
        call(tmp_path)
    assert isinstance(caught.value, OSError) and str(tmp_path) in str(caught.value)


def test_save_writes_what_str_gives(tmp_path):
    doc = quill.parse_html(PAGE)
    doc.save(tmp_path / "out.html")
    assert (tmp_path / "out.html").read_text() == str(doc)
    assert bytes(doc) == str(doc).encode()


@pytest.mark.parametrize("bad", [None, 12, ["<p>"]])
def test_other_inputs_are_type_errors(bad):
    with pytest.raises(TypeError):
        quill.parse_html(bad)


def test_an_empty_document():
    doc = quill.Document()
    assert doc.root is None and doc.body is None and doc.title == ""
    with pytest.raises(quill.Error):
        doc.query_selector("p")
