// kvlangtool compile <table.txt> <out.lng>
// kvlangtool dump <in.lng>            (prints the readable form)
//
// Readable form, UTF-8:
//   # comment                  ignored, as are blank lines
//   [source]                   lines that follow are source texts with no translation
//   [lang <code>]              lines that follow are "<source>=<translation>" of that language
//   [lang <code> identity]     a language that maps every translated source text to itself
// Within texts, \uXXXX stands for that UTF-16 code unit and \\ for a backslash, so that
// invisible characters such as the no-break space stay visible in the file.
#include "app/core/KvLangFile.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// One "[lang …]" section as parsed: its code, whether it was marked identity, and its lines after
// unescaping, each holding "source=translation". An identity section never receives lines, because
// Compile points no target at it, and its table is made later from the collected keys.
struct TSection
{
    QString Code;
    bool Identity = false;
    QStringList Lines;
};

bool Unescape(const QString& AText, QString& AOut)
{
    AOut.clear();
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] != QLatin1Char('\\')) {
            AOut.append(AText[i]);
            continue;
        }
        if (i + 1 < AText.size() && AText[i + 1] == QLatin1Char('\\')) {
            AOut.append(QLatin1Char('\\'));
            ++i;
            continue;
        }
        if (i + 5 < AText.size() && AText[i + 1] == QLatin1Char('u')) {
            bool ok = false;
            const ushort unit = AText.mid(i + 2, 4).toUShort(&ok, 16);
            if (!ok)
                return false;
            AOut.append(QChar(unit));
            i += 5;
            continue;
        }
        return false;
    }
    return true;
}

QString Escape(const QString& AText)
{
    QString out;
    for (QChar c : AText) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0xA0 || c.isSurrogate() ||
                 (c.category() == QChar::Separator_Space && c != QLatin1Char(' ')))
            out += QStringLiteral("\\u") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Returns exit code 1 so that callers can write "return Fail(...)" straight from main's commands.
int Fail(const QString& AMessage)
{
    std::fprintf(stderr, "kvlangtool: %s\n", qPrintable(AMessage));
    return 1;
}

int Compile(const QString& AIn, const QString& AOut)
{
    QFile in(AIn);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read %1").arg(AIn));
    // Splitting on '\n' and later cutting a trailing '\r' lets the table use either LF or CRLF
    // line endings.
    const QStringList raw = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));

    QStringList placeholders;
    QList<TSection> sections;
    // The list that text lines go into. It is null before the first header and after an identity
    // header, so text in those places is rejected.
    QStringList* target = nullptr;
    for (qsizetype n = 0; n < raw.size(); ++n) {
        QString line = raw[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only built for lines that matter, with 1-based line numbers, for example "table.txt:12".
        const QString where = QStringLiteral("%1:%2").arg(AIn).arg(n + 1);
        if (line == QLatin1String("[source]")) {
            target = &placeholders;
            continue;
        }
        if (line.startsWith(QLatin1String("[lang ")) && line.endsWith(QLatin1Char(']'))) {
            // The words between "[lang " and "]". "[lang cs identity]" gives ["cs", "identity"].
            // Splitting on single spaces means a doubled space yields an empty word, so "[lang
            // cs]" fails with an empty code.
            const QStringList words = line.mid(6, line.size() - 7).split(QLatin1Char(' '));
            TSection section;
            section.Code = words.value(0);
            section.Identity = words.size() == 2 && words[1] == QLatin1String("identity");
            if (section.Code.isEmpty() || words.size() > 2 ||
                (words.size() == 2 && !section.Identity))
                return Fail(where + QStringLiteral(": bad section header"));
            sections.append(section);
            target = sections.last().Identity ? nullptr : &sections.last().Lines;
            continue;
        }
        QString text;
        // Escapes are checked before the section test, so a bad escape is reported even when the
        // line sits outside any section.
        if (!Unescape(line, text))
            return Fail(where + QStringLiteral(": bad escape"));
        if (target == nullptr)
            return Fail(where + QStringLiteral(": text outside a section"));
        // indexOf <= 0 rejects a line with no '=' and a line that starts with '=' (an empty
        // source). Because the source ends at the first '=', a source cannot contain '=', but a
        // translation can.
        if (target != &placeholders && text.indexOf(QLatin1Char('=')) <= 0)
            return Fail(where + QStringLiteral(": a table line needs source=translation"));
        target->append(text);
    }

    // Every distinct source text from all non-identity sections, in first-seen order and compared
    // case-sensitively. These keys lead SourceTexts and are what identity sections map to
    // themselves.
    QStringList keys;
    for (const TSection& section : sections) {
        for (const QString& line : section.Lines) {
            const QString key = line.left(line.indexOf(QLatin1Char('=')));
            if (!keys.contains(key))
                keys.append(key);
        }
    }
    TKvLangFile file;
    // The [source] lines are added after the keys without being checked against them, so a text
    // that appears in both places is listed twice.
    file.SourceTexts = (keys + placeholders).join(QStringLiteral("\r\n"));
    for (const TSection& section : sections) {
        QStringList lines = section.Lines;
        // An identity section has no lines of its own, so its table is exactly "key=key" for each
        // collected key.
        if (section.Identity) {
            for (const QString& key : keys)
                lines.append(key + QLatin1Char('=') + key);
        }
        // Sections keep their file order. A code given twice yields two entries.
        file.Entries.append({section.Code, lines.join(QStringLiteral("\r\n"))});
    }

    QFile out(AOut);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file.Serialize()) < 0 ||
        !out.flush())
        return Fail(QStringLiteral("cannot write %1").arg(AOut));
    return 0;
}

// Prints the file in the readable form that Compile reads, with every text escaped. Identity
// entries are printed as plain "[lang code]" sections with their explicit key=key lines. An empty
// SourceTexts prints one blank line, which Compile skips.
int Dump(const QString& AIn)
{
    QFile in(AIn);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read %1").arg(AIn));
    const auto file = TKvLangFile::Parse(in.readAll());
    if (!file)
        return Fail(QStringLiteral("%1 is not a translation table").arg(AIn));
    QTextStream out(stdout);
    out << "[source]\n";
    for (const QString& line : file->SourceTexts.split(QStringLiteral("\r\n")))
        out << Escape(line) << '\n';
    for (const TKvLangEntry& entry : file->Entries) {
        out << "\n[lang " << entry.Code << "]\n";
        for (const QString& line : entry.Table.split(QStringLiteral("\r\n")))
            out << Escape(line) << '\n';
    }
    return 0;
}

} // namespace

// Exit codes: 0 on success, 1 from Fail, 2 for a wrong command or argument count. Arguments are
// decoded with the local 8-bit encoding.
int main(int argc, char* argv[])
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == QLatin1String("compile") && argc == 4)
        return Compile(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (command == QLatin1String("dump") && argc == 3)
        return Dump(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: kvlangtool compile <table.txt> <out.lng>\n"
                         "       kvlangtool dump <in.lng>\n");
    return 2;
}
