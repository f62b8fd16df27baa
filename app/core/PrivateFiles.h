// Files that belong to one user alone: the data folder, its database, settings, covers and
// publications, and the single-instance lock and socket. Folders are made 0700 and files 0600
// whatever the umask; what an older version left open to others is tightened by taking the
// group's and others' permissions away (the owner's are never added to).
#pragma once

#include <QString>

class TPrivateFiles
{
public:
    // Makes every later file and folder of this process private (umask 077). Called first thing
    // by the program, before any thread runs: the browser engine and the downloads create files
    // whose permissions we do not choose.
    static void RestrictNewFiles();

    // Creates the folder (with missing parents) and leaves it 0700 when it is ours. False when
    // it cannot be made or is not a folder.
    static bool MakeFolder(const QString& APath);
    // Creates an empty file 0600 when it does not exist; an existing one is tightened.
    static bool MakeFile(const QString& APath);
    // Takes group and other permissions away from a file or folder (never follows a link).
    static void Tighten(const QString& APath);
    // The same for the folder and everything below it.
    static void TightenTree(const QString& APath);
    // True when the group or others have any permission on the path.
    static bool IsOpenToOthers(const QString& APath);
};
