/*
 * Turns HTML into plain text: Gumbo parses it into a tree, and Extract walks that tree depth-first
 * on its own stack, dropping skipped and hidden elements and appending text with white space
 * collapsed. Each element that is not inline gets a line break before and after its content, so
 * blocks land on separate lines while inline text runs on. After the walk the tree is freed,
 * spaces before line breaks are removed and the result is trimmed.
 */
#include "FtHtmlText.h"

#include <gumbo.h>

#include <cstring>
#include <vector>

namespace {

// A skipped element ends the walk at that node, so none of its descendants' text reaches the
// output.
bool IsSkipped(GumboTag ATag)
{
    switch (ATag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
        return true;
    default:
        return false;
    }
}

// Any tag not listed here counts as a block: "a<span>b</span>" gives "ab", while "a<p>b</p>" gives
// "a\nb".
bool IsInline(GumboTag ATag)
{
    switch (ATag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_ABBR:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BDI:
    case GUMBO_TAG_BDO:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_DATA:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_I:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TIME:
    case GUMBO_TAG_U:
    case GUMBO_TAG_VAR:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_LABEL:
        return true;
    default:
        return false;
    }
}

// The inline style's declarations, without spaces and in lower case.
bool HiddenByStyle(const GumboElement& AElement)
{
    const GumboAttribute* style = gumbo_get_attribute(&AElement.attributes, "style");
    if (!style)
        return false;
    // Only the space character is removed, so "Display: None" becomes "display:none" and matches.
    const QString decl = QString::fromUtf8(style->value).toLower().remove(QLatin1Char(' '));
    return decl.contains(QLatin1String("display:none")) ||
           decl.contains(QLatin1String("visibility:hidden"));
}

bool IsHidden(const GumboElement& AElement)
{
    if (gumbo_get_attribute(&AElement.attributes, "hidden"))
        return true;
    // An input element counts as hidden whatever its type.
    if (AElement.tag == GUMBO_TAG_INPUT)
        return true;
    return HiddenByStyle(AElement);
}

void Separate(QString& AOut)
{
    // Adds no break to empty output and never two in a row, so nested blocks closing together
    // leave one line break.
    if (!AOut.isEmpty() && !AOut.endsWith(QLatin1Char('\n')))
        AOut.append(QLatin1Char('\n'));
}

void AppendText(QString& AOut, const char* AText)
{
    // Runs of white space become one space; a soft hyphen is invisible and splits no word.
    for (const QChar c : QString::fromUtf8(AText)) {
        if (c == QChar(0x00AD))
            continue;
        if (c.isSpace()) {
            // No space at the start or after another white-space character, so "a \n  b" yields "a
            // b".
            if (!AOut.isEmpty() && !AOut.back().isSpace())
                AOut.append(QLatin1Char(' '));
            continue;
        }
        AOut.append(c);
    }
}

} // namespace

QString TFtHtmlText::Extract(const QByteArray& AHtml)
{
    GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = gumbo_parse_with_options(&options, AHtml.constData(), AHtml.size());
    QString out;
    // Iterative walk: a hostile file nests elements deeper than any stack would allow.
    struct TItem
    {
        const GumboNode* Node;
        bool Closing;
    };
    // The document node is not an element, so it is never skipped and gets no breaks of its own.
    std::vector<TItem> stack{{output->root, false}};
    while (!stack.empty()) {
        const TItem item = stack.back();
        stack.pop_back();
        const GumboNode* node = item.Node;
        if (item.Closing) {
            Separate(out);
            continue;
        }
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            AppendText(out, node->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
        case GUMBO_NODE_DOCUMENT: {
            const bool element = node->type != GUMBO_NODE_DOCUMENT;
            if (element && (IsSkipped(node->v.element.tag) || IsHidden(node->v.element)))
                break;
            const bool block = element && !IsInline(node->v.element.tag);
            if (block) {
                Separate(out);
                // The closing marker goes under the children, so it pops after all of them and
                // ends the block with a break.
                stack.push_back({node, true});
            }
            const GumboVector& children =
                element ? node->v.element.children : node->v.document.children;
            // Children are pushed last to first, so the first child is popped first and text keeps
            // document order.
            for (unsigned int i = children.length; i > 0; --i)
                stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), false});
            break;
        }
        case GUMBO_NODE_COMMENT:
            break;
        }
    }
    gumbo_destroy_output(&options, output);
    // Spaces before line breaks and at either end carry nothing.
    out.replace(QLatin1String(" \n"), QLatin1String("\n"));
    return out.trimmed();
}
