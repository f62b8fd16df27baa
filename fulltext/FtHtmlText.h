// The readable text of an HTML file, from a real HTML parser: what a reader sees, without
// scripts, styles, templates, the document's head and elements hidden from view (the hidden
// attribute, an inline display:none or visibility:hidden). Block elements and line breaks
// separate their text by a line break, so words of adjacent paragraphs never run together.
#pragma once

#include <QByteArray>
#include <QString>

class TFtHtmlText
{
public:
    static QString Extract(const QByteArray& AHtml);
};
