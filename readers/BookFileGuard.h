// Keeps a web book to its own publication folder. With file-URL access on, any page loaded from
// a file could otherwise read every file the user can read (the database included) and send it
// anywhere; and a document or link the page hands to the system could start anything the
// system's handler opens.
#pragma once

#include <QString>

class QUrl;

class TBookFileGuard
{
public:
    // ABookDir: the publication's folder.
    explicit TBookFileGuard(const QString& ABookDir = QString());

    QString BookDir() const { return FBookDir; }

    // A local path lies inside the folder: by its cleaned absolute path, and, when it exists,
    // by the path with every link resolved as well.
    bool IsInside(const QString& APath) const;
    // The page a reader may open first: ARelative, a path relative to the folder as an index of
    // the book names it, when it is an existing HTML file inside the folder; else empty.
    QString StartFile(const QString& ARelative) const;
    // Any request but a file: one outside the folder.
    bool AllowsRequest(const QUrl& AUrl) const;
    // What may be handed to the system for a page's link or document: an http, https or mailto
    // URL as it is, a "www." address as an http URL, or the local path of an existing file
    // inside the folder given as a file: URL. Empty for anything else.
    QString SystemOpenTarget(const QString& AURL) const;
    // Whether a target that SystemOpenTarget gave may reach the system's handler: a web or mail
    // address, or a file that is a document (PDF, picture, text, office document, audio,
    // video) by its name and by its content alike. Programs, scripts, desktop entries and
    // Java archives are not, whatever they are called.
    static bool IsHandOverTarget(const QString& ATarget);
    static bool IsDocument(const QString& APath);

private:
    QString FBookDir;          // cleaned absolute path
    QString FCanonicalBookDir; // links resolved; empty while the folder does not exist
};
