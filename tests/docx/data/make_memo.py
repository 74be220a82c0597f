"""Writes a Word document with python-docx, for the tests.

    make_memo.py OUT.docx                 the memo: split runs, a tab, a break, an
                                          ampersand, accented text, earlier comments
                                          (ids 2 and "+7"), a run inside an earlier
                                          insertion, a text box and a table
    make_memo.py OUT.docx PARAGRAPH...    one plain paragraph per argument

Run it with the system interpreter in isolated mode (python3 -I).
"""
import sys

import docx
from docx.opc.constants import RELATIONSHIP_TYPE
from docx.opc.packuri import PackURI
from docx.opc.part import Part
from docx.oxml import parse_xml

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
DRAWING_NAMESPACES = (
    W + ' xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
    ' xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"'
    ' xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
    ' xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"'
    ' xmlns:v="urn:schemas-microsoft-com:vml"'
)

TEXT_BOX_RUN = f"""<w:r {DRAWING_NAMESPACES}><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>
<wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="1828800" cy="457200"/>
<wp:docPr id="1" name="Box 1"/><a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">
<wps:wsp><wps:cNvSpPr txBox="1"/><wps:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1828800" cy="457200"/></a:xfrm>
<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent><w:p><w:r><w:t>Boxed words</w:t></w:r></w:p>
</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing></mc:Choice>
<mc:Fallback><w:pict><v:shape style="width:144pt;height:36pt"><v:textbox><w:txbxContent><w:p><w:r><w:t>Boxed words</w:t></w:r>
</w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>"""

COMMENTS = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:comments {W}><w:comment w:id="2" w:author="Earlier Reviewer" w:initials="ER"><w:p><w:r><w:t>Check this.</w:t></w:r></w:p></w:comment><w:comment w:id="+7" w:author="Earlier Reviewer" w:initials="ER"><w:p><w:r><w:t>And this.</w:t></w:r></w:p></w:comment></w:comments>"""


def add_comments_part(document):
    part = Part(PackURI("/word/comments.xml"),
                "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml",
                COMMENTS.encode("utf-8"), document.part.package)
    document.part.relate_to(part, RELATIONSHIP_TYPE.COMMENTS)


def memo(document):
    first = document.add_paragraph()
    first.add_run("The parties ")
    first.add_run("hereby agree").bold = True
    first.add_run(" to the terms & conditions.")
    p = first._p
    p.insert(0, parse_xml(f'<w:commentRangeStart {W} w:id="2"/>'))
    p.append(parse_xml(f'<w:commentRangeEnd {W} w:id="2"/>'))
    p.append(parse_xml(f'<w:r {W}><w:commentReference w:id="2"/></w:r>'))

    second = document.add_paragraph()
    run = second.add_run("Tab")
    run.add_tab()
    run.add_text("then")
    run.add_break()
    run.add_text("a break.")
    second.add_run(" Caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u2014 fine.")

    third = document.add_paragraph("Plain start. ")
    third._p.append(parse_xml(f'<w:ins {W} w:id="1" w:author="Earlier" w:date="2025-01-01T00:00:00Z">'
                              '<w:r><w:t>Inserted earlier.</w:t></w:r></w:ins>'))

    fourth = document.add_paragraph("Before the box. ")
    fourth._p.append(parse_xml(TEXT_BOX_RUN.replace("\n", "")))

    table = document.add_table(rows=2, cols=2)
    for row, texts in zip(table.rows, (("Cell one", "Cell two"), ("Cell three", "Cell four"))):
        for cell, text in zip(row.cells, texts):
            cell.text = text

    document.add_paragraph("The last paragraph is here.")
    add_comments_part(document)


def main():
    out = sys.argv[1]
    document = docx.Document()
    if len(sys.argv) > 2:
        for text in sys.argv[2:]:
            document.add_paragraph(text)
    else:
        memo(document)
    document.save(out)


if __name__ == "__main__":
    main()
