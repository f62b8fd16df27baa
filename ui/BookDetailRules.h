// The decisions of the publication detail dialog that need no window: the texts of its data
// labels and of the progress button, which command buttons it offers (its table differs from the
// tile's menu), the colours of the buttons and the height of the window.
#pragma once

#include "ui/CoverRules.h"
#include "ui/controls/KvB2ColorSettings.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

class TBookMetaData;

class TBookDetailRules
{
public:
    // The placeholder of AFormat ("%s" or "%d") filled with AValue, "%%" written as "%". One
    // pass, so a value that itself holds a placeholder or a percent sign is shown as it is.
    static QString FormatText(const QString& AFormat, const QString& AValue);

    // The price label: the number, a blank and the translated currency; shown only above 0.
    static QString PriceText(int APrice);
    static bool ShowsPrice(int APrice) { return APrice > 0; }
    // The placeholder ISBN of the catalogue means "none".
    static bool ShowsIsbn(const QString& AIsbn);
    // A stored date-time as a short date of ALocale in local time; empty when there is none.
    static QString LastUpdateText(const QDateTime& ALastUpdate, const QLocale& ALocale = QLocale());

    // Visibility and enabling of the command buttons (Detail: no button, never visible). Unlike
    // the menu, reading, updating and removing the full version hide while "get" is offered.
    static TCoverRules::TCommands Buttons(const TBookMetaData& AMeta, bool AEnabled);
    static bool ShowsDemoRow(const TBookMetaData& AMeta);

    // The button that shows the progress of a download of kind AType (1 full version, 2 its
    // update, 3 demo, 4 its update); Detail for any other kind (no button).
    static TCoverCommand ProgressButton(int AType);
    // The translated "Stahování... %d%%" with APercent rounded to the nearest, halves to even.
    static QString ProgressCaption(double APercent);

    static constexpr TKvColor ProgressColor = 0xFFE6A117;
    // Background of a command button in every state.
    static TKvColor ButtonColor(TCoverCommand ACommand);

    // Window height for the annotation label at AAnnotationTop: below its measured height when
    // there is an annotation, otherwise a fixed bottom margin.
    static int WindowHeight(double AAnnotationTop, double AAnnotationHeight, bool AHasAnnotation);

    static int RoundHalfEven(double AValue);
};
