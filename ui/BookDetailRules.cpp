/*
 * Pure functions behind the publication detail dialog. They cover the single-placeholder text
 * format, the price, ISBN and date labels, and the button table derived from
 * TCoverRules::Commands. They also map a download kind to its button and caption, and give the
 * button colours and the window height. None keeps state, and every rounding for captions and
 * heights goes through RoundHalfEven.
 */
#include "ui/BookDetailRules.h"

#include "app/core/KvLang.h"
#include "store/BookMetaData.h"

#include <algorithm>
#include <cmath>

QString TBookDetailRules::FormatText(const QString& AFormat, const QString& AValue)
{
    QString result;
    result.reserve(AFormat.size() + AValue.size());
    bool filled = false;
    for (qsizetype i = 0; i < AFormat.size(); ++i) {
        const QChar c = AFormat.at(i);
        // A '%' at the very end has no following character, so it falls through and is copied as
        // it is; "50%" stays "50%".
        if (c == QLatin1Char('%') && i + 1 < AFormat.size()) {
            const QChar next = AFormat.at(i + 1);
            if (next == QLatin1Char('%')) {
                result += QLatin1Char('%');
                ++i;
                continue;
            }
            // Only the first %s or %d is filled; a later one is copied literally, so "%d z %d"
            // with "3" gives "3 z %d".
            if (!filled && (next == QLatin1Char('s') || next == QLatin1Char('d'))) {
                result += AValue;
                filled = true;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QString TBookDetailRules::PriceText(int APrice)
{
    return QString::number(APrice) + QLatin1Char(' ') + TranslateText(QStringLiteral("Kč"));
}

bool TBookDetailRules::ShowsIsbn(const QString& AIsbn)
{
    return !AIsbn.isEmpty() && AIsbn != QLatin1String("000-00-000-0000-0");
}

QString TBookDetailRules::LastUpdateText(const QDateTime& ALastUpdate, const QLocale& ALocale)
{
    if (!ALastUpdate.isValid())
        return {};
    return ALocale.toString(ALastUpdate.toLocalTime().date(), QLocale::ShortFormat);
}

TCoverRules::TCommands TBookDetailRules::Buttons(const TBookMetaData& AMeta, bool AEnabled)
{
    // The menu's table, except that a stored copy is not offered next to "get".
    TCoverRules::TCommands c = TCoverRules::Commands(AMeta, AEnabled);
    // Detail has no button in the dialog, so its entry is reset to the default-constructed command
    // state.
    c[TCoverRules::Index(TCoverCommand::Detail)] = {};
    if (c[TCoverRules::Index(TCoverCommand::Buy)].Visible)
        for (TCoverCommand command :
             {TCoverCommand::Read, TCoverCommand::Update, TCoverCommand::Remove})
            c[TCoverRules::Index(command)].Visible = false;
    return c;
}

bool TBookDetailRules::ShowsDemoRow(const TBookMetaData& AMeta)
{
    return AMeta.DemoMetaData() != nullptr;
}

TCoverCommand TBookDetailRules::ProgressButton(int AType)
{
    switch (AType) {
    case 1:
        return TCoverCommand::Download;
    case 2:
        return TCoverCommand::Update;
    case 3:
        return TCoverCommand::DownloadDemo;
    case 4:
        return TCoverCommand::UpdateDemo;
    default:
        return TCoverCommand::Detail;
    }
}

QString TBookDetailRules::ProgressCaption(double APercent)
{
    // With 42.5 the rounding gives 42 (halves to even), so a translation that keeps the format
    // yields "Stahování... 42%".
    return FormatText(TranslateText(QStringLiteral("Stahování... %d%%")),
                      QString::number(RoundHalfEven(APercent)));
}

TKvColor TBookDetailRules::ButtonColor(TCoverCommand ACommand)
{
    switch (ACommand) {
    case TCoverCommand::Read:
    case TCoverCommand::ReadDemo:
        return 0xFF26990F;
    case TCoverCommand::Update:
    case TCoverCommand::UpdateDemo:
        return 0xFF0B7BDE;
    case TCoverCommand::Remove:
    case TCoverCommand::RemoveDemo:
        return 0xFFB32D12;
    default:
        return 0xFF1262B3;
    }
}

int TBookDetailRules::WindowHeight(double AAnnotationTop, double AAnnotationHeight,
                                   bool AHasAnnotation)
{
    // With an annotation, top 200.4 and height 120 give 370.4, rounded to 370; without one, 200.4
    // + 33 = 233.4 rounds to 233.
    return RoundHalfEven(AHasAnnotation ? AAnnotationTop + AAnnotationHeight + 50
                                        : AAnnotationTop + 33);
}

int TBookDetailRules::RoundHalfEven(double AValue)
{
    // NaN and infinities give 0; finite values are clamped to the int range before the cast so it
    // cannot overflow, e.g. 1e12 becomes 2147483647.
    if (!std::isfinite(AValue))
        return 0;
    // std::nearbyint follows the default rounding mode: to nearest, halves to even.
    return static_cast<int>(std::nearbyint(std::clamp(AValue, -2147483648.0, 2147483647.0)));
}
