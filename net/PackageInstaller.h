// Installs an HTML5 publication package (a ZIP archive) into the publication's folder.
//
// Nothing in the folder changes until the whole archive has been read and checked: every entry
// is inflated once into a staging folder beside the target (each entry's CRC and size checked
// at its end). The staging folder then gets the old version's files that the package does not
// replace (an update keeps files the new package no longer has, and the user's own files), and
// takes the target's place by rename, so the folder holds either the whole old or the whole new
// version. Names that could reach outside the folder, links and special files, encrypted
// entries, duplicate names, archives that inflate out of proportion and a file where the old
// version has a folder are refused; so is a package larger than the free space.
#pragma once

#include <QString>

#include <functional>

class TPackageInstaller
{
public:
    // A package is inflated into a folder of this prefix, the target's name and a unique part,
    // beside the target, before it moves into place.
    static constexpr const char* StagingPrefix = ".staging-";
    // The old version is renamed to this prefix, the target's name, "-" and a unique part while
    // the new one moves in, and deleted afterwards.
    static constexpr const char* BackupPrefix = ".previous-";

    enum class TError
    {
        None,
        Damaged,     // not a ZIP archive, truncated, CRC or size mismatch, unsupported method
        Unsafe,      // a name or entry kind that could write outside the folder, or encryption
        TooLarge,    // too many entries, too many bytes, or out of proportion (a bomb)
        WriteFailed, // the local disk: no space, no permission, I/O error
        NoSpace,     // the unpacked package is larger than the free space (checked beforehand)
        Cancelled
    };

    struct TLimits
    {
        qint64 MaxEntries = 100000;
        qint64 MaxTotalBytes = qint64(8) << 30; // uncompressed, whole archive
        // Above RatioFreeBytes uncompressed, the archive may inflate to at most MaxRatio times
        // its own size; deflate cannot go beyond about 1032, text and markup stay below 20.
        qint64 RatioFreeBytes = qint64(64) << 20;
        qint64 MaxRatio = 200;
    };

    TPackageInstaller(const QString& AArchivePath, const QString& ATargetDir);

    void SetLimits(const TLimits& ALimits) { FLimits = ALimits; }
    // Called on the installing thread whenever another per mille of the uncompressed bytes has
    // been written (and once with ADone == ATotal at the end of the extraction).
    void SetProgressHandler(std::function<void(qint64 ADone, qint64 ATotal)> AHandler)
    {
        FProgress = std::move(AHandler);
    }
    // Checked between blocks; when it returns true the install stops and changes nothing.
    void SetCancelCheck(std::function<bool()> ACheck) { FCancel = std::move(ACheck); }

    bool Install();

    TError Error() const { return FError; }
    QString ErrorString() const { return FErrorString; }
    // The archive itself is at fault (as opposed to the local disk or a cancel).
    bool IsArchiveFault() const
    {
        return FError == TError::Damaged || FError == TError::Unsafe || FError == TError::TooLarge;
    }

    // A name is safe when it is a relative path of plain components: no "." or "..", no empty
    // component, no backslash, colon (drive letters, alternate streams) or control character,
    // not absolute. A trailing "/" marks a directory (AIsDir).
    static bool IsSafeEntryName(const QString& AName, bool* AIsDir = nullptr);

private:
    bool Fail(TError AError, const QString& AText);

    QString FArchivePath;
    QString FTargetDir;
    TLimits FLimits;
    std::function<void(qint64, qint64)> FProgress;
    std::function<bool()> FCancel;
    TError FError = TError::None;
    QString FErrorString;
};
