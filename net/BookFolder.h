// Where a downloaded publication lives under the books folder, and its removal, which never
// reaches outside that folder.
#pragma once

#include <QString>
#include <QStringList>

class TBookFolder
{
public:
    // ABooksPath + the decimal id, without a trailing separator.
    static QString Path(const QString& ABooksPath, int ABookId);
    // The PDF file of a PDF publication: <id>/<id>.pdf under the books folder.
    static QString PdfFile(const QString& ABooksPath, int ABookId);

    // Deletes the publication's folder with everything in it. Links inside it (or in its place)
    // are removed themselves, never followed. True when nothing of it is left, including when
    // there was nothing to delete; false with AError otherwise (an id <= 0 deletes nothing).
    static bool Remove(const QString& ABooksPath, int ABookId, QString* AError = nullptr);

    // Puts back an old version that an update killed between its two renames left under its
    // backup name (its publication folder missing). Run at start, before Leftovers.
    static void RestoreInterrupted(const QString& ABooksPath);
    // What an interrupted download or installation left in the books folder (a program killed
    // meanwhile): its temporary files, staging folders and old versions, by their paths.
    static QStringList Leftovers(const QString& ABooksPath);
    // Deletes those paths the way Remove deletes a folder (links removed, never followed).
    static void RemovePaths(const QStringList& APaths);
};
