"""Reads an HTML file with html.parser and reports what a browser would see.

Prints one line per finding:
  START <tag> <attr>=<value>...   every start tag (tags lower-case, values unescaped)
  TITLE <text>                    the text of the TITLE element
  P <text>                        the text of each p element
  NEST <message>                  an end tag that does not close the innermost open element
  CRLF <message>                  a line end that is not CR LF
"""
import sys
from html.parser import HTMLParser

VOID = {"meta", "img", "br", "hr", "link", "input"}


class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.title = None
        self.para = None

    def handle_starttag(self, tag, attrs):
        print("START " + tag + "".join(" %s=%s" % (k, v) for k, v in attrs))
        if tag in VOID:
            return
        self.stack.append(tag)
        if tag == "title":
            self.title = ""
        if tag == "p":
            self.para = ""

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            print("NEST </%s> while open: %s" % (tag, "/".join(self.stack)))
            if tag in self.stack:
                while self.stack and self.stack.pop() != tag:
                    pass
            return
        self.stack.pop()
        if tag == "title":
            print("TITLE " + self.title)
            self.title = None
        if tag == "p":
            print("P " + self.para)
            self.para = None

    def handle_data(self, data):
        if self.title is not None:
            self.title += data
        if self.para is not None:
            self.para += data


def main():
    raw = open(sys.argv[1], "rb").read()
    text = raw.decode("ascii")  # the writer writes ASCII only
    for i, ch in enumerate(text):
        if ch == "\n" and (i == 0 or text[i - 1] != "\r"):
            print("CRLF bare line feed at %d" % i)
        if ch == "\r" and (i + 1 >= len(text) or text[i + 1] != "\n"):
            print("CRLF bare carriage return at %d" % i)
    checker = Checker()
    checker.feed(text.replace("\r\n", "\n"))
    checker.close()
    if checker.stack:
        print("NEST unclosed: " + "/".join(checker.stack))


main()
