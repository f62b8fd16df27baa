// A read/write stream over a fresh temporary file that is deleted when the stream goes away.
// Downloads land here first, so that a broken transfer never touches the real file.
#pragma once

#include <QTemporaryFile>

class TTempFileStream : public QTemporaryFile
{
    Q_OBJECT

public:
    // Creates and opens a new, empty file with a unique name in ADir (the user's temporary
    // folder when empty). isOpen() is false when that failed; ErrorString() says why.
    explicit TTempFileStream(const QString& ADir = QString());
    // Its files' names: this prefix, a unique part, this suffix.
    static constexpr const char* NamePrefix = "ekorvina-";
    static constexpr const char* NameSuffix = ".tmp";
    ~TTempFileStream() override;

    QString TempFileName() const { return fileName(); }

    // Writes the whole content, from position 0, to AFN, replacing an existing file only once
    // the copy is complete (an earlier file survives a failed copy). Afterwards the stream is
    // positioned at its end again, so writing can go on. False with AError on failure.
    bool SaveToFile(const QString& AFN, QString* AError = nullptr);

    // Puts the content in place as AFN by renaming the file (atomic, no second copy) when both
    // lie on one file system, else by SaveToFile. On success the stream is closed and AFN is no
    // longer temporary; on failure nothing changed.
    bool MoveToFile(const QString& AFN, QString* AError = nullptr);

private:
    bool FMoved = false;
};
