// The call of a web book's openBook(...) that hands the page the publication's record and the
// signed-in user's data, and the script that makes it in every frame of the book once the frame
// has loaded.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TBookMetaData;

class TOpenBookScript
{
public:
    struct TInputs
    {
        QString PackageKey;  // build setting
        QString ChapterType; // "readable" or "secured"
        // The user defaults: key, default -> value.
        std::function<QString(const QString& AKey, const QString& ADefault)> UserDefault;
        int AppBuild = 0;
        QString LanguageCode;
    };

    // The 18 arguments in order, as JavaScript source: each a string literal, the 14th (the user
    // id) a bare integer.
    static QStringList Arguments(const TBookMetaData& ABook, const TInputs& AInputs);
    // openBook(<arguments>)
    static QString Call(const QStringList& AArguments);
    // A string literal in double quotes: backslash, quote and line breaks escaped, other control
    // characters as \u escapes.
    static QString JsString(const QString& AText);

    // A script for every frame, run after the frame's load event in an isolated world (never
    // the page's own): when the frame shows a page from ABookDirUrl (the publication folder's
    // file: URL, ending in "/"), it calls the page's openBook with AArguments, waiting a short
    // while for a page that defines the function late.
    static QString FrameScript(const QStringList& AArguments, const QString& ABookDirUrl);

    static const QString Platform;    // the platform name the packages know
    static const QString ServiceName; // the service's name
};
