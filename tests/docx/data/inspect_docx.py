"""Opens a Word document with python-docx and prints what it sees, for the tests:

    comment <id> <author> <initials>: <text>     one line per comment of the comments part
    paragraph: <text>                            one line per body paragraph

Run it with the system interpreter in isolated mode (python3 -I).
"""
import sys

import docx
from docx.opc.constants import RELATIONSHIP_TYPE
from docx.oxml import parse_xml

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"

document = docx.Document(sys.argv[1])
for rel in document.part.rels.values():
    if rel.reltype == RELATIONSHIP_TYPE.COMMENTS:
        comments = parse_xml(rel.target_part.blob)
        for comment in comments.iter(W + "comment"):
            text = "".join(t.text or "" for t in comment.iter(W + "t"))
            print(f"comment {comment.get(W + 'id')} {comment.get(W + 'author')} {comment.get(W + 'initials')}: {text}")
for paragraph in document.paragraphs:
    print(f"paragraph: {paragraph.text}")
